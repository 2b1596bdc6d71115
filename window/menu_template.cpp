// Reads menu templates and the resource name table, with every length checked against the
// bytes given, since a resource is data the layer did not write.
#include "window/menu_template.h"

#include <cstring>

#include "window/window.h"

namespace mirelbok::window_layer {
namespace {

// Decodes menu resources through a bounded little-endian cursor. LoadProgramMenu joins the two
// parsers: FindMenuNumber turns a name into a number, the program's findMenu callback turns the
// number into bytes, and ParseMenuTemplate turns the bytes into a tree of MenuEntry. A failure at
// any step comes back as nullopt, so a half-read menu is not handed on.
constexpr WORD kMenuResourceType = 4;
constexpr WORD kNumberedResource = 0x8000;
// Real menus nest two or three levels; a deeper template is damaged, and the limit keeps
// the recursion small.
constexpr int kMaxNesting = 8;

// `position` must not pass `size`, or the unsigned `size - position` would wrap and the length
// checks would pass. A read that fails leaves `position` where it was.
struct Reader {
    const BYTE* bytes;
    std::size_t size;
    std::size_t position = 0;

    bool word(WORD* value) {
        if (size - position < 2) return false;
        *value = static_cast<WORD>(bytes[position] | (bytes[position + 1] << 8));
        position += 2;
        return true;
    }

    bool text(std::string* value) {
        // The search covers just the bytes left, so a string without its zero fails. "File" at
        // position 4 has length 4 and moves the cursor to 9, past the zero.
        const void* end = std::memchr(bytes + position, 0, size - position);
        if (!end) return false;
        std::size_t length = static_cast<const BYTE*>(end) - (bytes + position);
        value->assign(reinterpret_cast<const char*>(bytes + position), length);
        position += length + 1;
        return true;
    }
};

// Reads items up to and including the one marked MF_END.
bool ReadItems(Reader& reader, int depth, std::vector<MenuEntry>* items) {
    if (depth > kMaxNesting) return false;
    for (;;) {
        MenuEntry item;
        if (!reader.word(&item.flags)) return false;
        // A popup has no id word: its text follows the flags directly, and its id stays 0.
        if (!item.popup() && !reader.word(&item.id)) return false;
        if (!reader.text(&item.text)) return false;
        // The popup's own items come right after its text and end at their own MF_END. The popup's
        // MF_END closes this level, so it is acted on only after the children are read.
        if (item.popup() && !ReadItems(reader, depth + 1, &item.items)) return false;
        bool last = (item.flags & MF_END) != 0;
        items->push_back(std::move(item));
        if (last) return true;
    }
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<MenuEntry>> ParseMenuTemplate(const BYTE* bytes, std::size_t size) {
    if (!bytes) return std::nullopt;
    Reader reader{bytes, size};
    WORD version = 0;
    WORD headerSize = 0;
    if (!reader.word(&version) || !reader.word(&headerSize)) return std::nullopt;
    if (version != 0 || headerSize != 0) return std::nullopt;
    std::vector<MenuEntry> items;
    if (!ReadItems(reader, 0, &items)) return std::nullopt;
    return items;
}

std::optional<WORD> FindMenuNumber(const BYTE* nameTable, std::size_t size,
                                   const std::string& name) {
    if (!nameTable) return std::nullopt;
    std::size_t position = 0;
    for (;;) {
        Reader header{nameTable, size, position};
        WORD length = 0;
        if (!header.word(&length)) return std::nullopt;  // the closing 0 is missing
        if (length == 0) return std::nullopt;
        // length, type and number words, then two zero-terminated strings
        if (length < 8 || length > size - position) return std::nullopt;
        // The reader ends where this entry ends, so a string cannot run on into the next one. Its
        // bounds count from the table's start: an entry at 20 with length 30 is read from 22 up to
        // 50.
        Reader entry{nameTable, position + length, position + 2};
        WORD type = 0;
        WORD number = 0;
        std::string typeName;
        std::string entryName;
        if (!entry.word(&type) || !entry.word(&number) || !entry.text(&typeName) ||
            !entry.text(&entryName))
            return std::nullopt;
        // The high bit marks a numbered resource and is removed from the result, so 0x8003 gives
        // menu 3.
        if (type == kMenuResourceType && (number & kNumberedResource) &&
            EqualIgnoringAsciiCase(entryName, name))
            return static_cast<WORD>(number & ~kNumberedResource);
        // Steps by the stated length, whatever the strings used. The minimum of 8 makes sure that
        // the loop advances.
        position += length;
    }
}

std::optional<std::vector<MenuEntry>> LoadProgramMenu(const std::string& name, WORD number) {
    const ModuleResources& resources = ApplicationResources();
    // A name takes precedence over `number`, and one that is not found fails rather than falling
    // back to it.
    if (!name.empty()) {
        std::optional<WORD> found =
            FindMenuNumber(resources.nameTable, resources.nameTableSize, name);
        if (!found) return std::nullopt;
        number = *found;
    }
    if (!resources.findMenu) return std::nullopt;
    std::size_t size = 0;
    const BYTE* bytes = resources.findMenu(number, &size);
    if (!bytes) return std::nullopt;
    return ParseMenuTemplate(bytes, size);
}

}  // namespace mirelbok::window_layer
