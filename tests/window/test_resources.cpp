// The resources a test program carries in place of the viewer's: a name table naming two
// menus, the viewer's FILE menu (1) and a menu that uses every kind of item (2).
#include "tests/window/window_test_support.h"

namespace mirelbok {
namespace {

// [length][type 4 = menu][0x8000 | number][empty type name][name], then the closing 0.
constexpr BYTE kNameTable[] = {
    14, 0, 4, 0, 0x01, 0x80, 0, 'M', 'E', 'N', 'U', '_', '1', 0,
    14, 0, 4, 0, 0x02, 0x80, 0, 'M', 'E', 'N', 'U', '_', '2', 0,
    0,  0,
};

}  // namespace

const ModuleResources& ApplicationResources() {
    static const ModuleResources resources{kNameTable, sizeof kNameTable,
                                           [](WORD number, std::size_t* size) -> const BYTE* {
                                               const std::vector<BYTE>* menu =
                                                   number == 1   ? &test::FileMenuTemplate()
                                                   : number == 2 ? &test::MixedMenuTemplate()
                                                                 : nullptr;
                                               if (!menu) return nullptr;
                                               *size = menu->size();
                                               return menu->data();
                                           }};
    return resources;
}

namespace test {

void AppendWord(std::vector<BYTE>& bytes, WORD value) {
    bytes.push_back(static_cast<BYTE>(value & 0xFF));
    bytes.push_back(static_cast<BYTE>(value >> 8));
}

void AppendText(std::vector<BYTE>& bytes, const char* text) {
    for (; *text; ++text) bytes.push_back(static_cast<BYTE>(*text));
    bytes.push_back(0);
}

void AppendItem(std::vector<BYTE>& bytes, WORD flags, WORD id, const char* text) {
    AppendWord(bytes, flags);
    AppendWord(bytes, id);
    AppendText(bytes, text);
}

void AppendPopup(std::vector<BYTE>& bytes, WORD flags, const char* text) {
    AppendWord(bytes, static_cast<WORD>(flags | 0x10));
    AppendText(bytes, text);
}

const std::vector<BYTE>& FileMenuTemplate() {
    static const std::vector<BYTE> bytes = [] {
        std::vector<BYTE> out;
        AppendWord(out, 0);  // version
        AppendWord(out, 0);  // header size
        AppendPopup(out, 0x80, "&FILE");
        AppendItem(out, 0, 256, "&OPEN");
        AppendItem(out, 0, 258, "&MAKE DIB");
        AppendItem(out, 0, 259, "&DIRECT");
        AppendItem(out, 0x80, 257, "&EXIT");
        return out;
    }();
    return bytes;
}

const std::vector<BYTE>& MixedMenuTemplate() {
    static const std::vector<BYTE> bytes = [] {
        std::vector<BYTE> out;
        AppendWord(out, 0);
        AppendWord(out, 0);
        AppendPopup(out, 0, "&VIEW");
        AppendItem(out, 0x08, 300, "&ZOOM");  // checked
        AppendItem(out, 0, 0, "");            // separator
        AppendPopup(out, 0, "&MORE");
        AppendItem(out, 0x01, 301, "&GREY");  // greyed
        AppendItem(out, 0x80, 302, "&LAST");
        AppendItem(out, 0x80, 303, "&END");   // closes VIEW
        AppendItem(out, 0x80, 304, "&HELP");  // a command on the bar itself, the last item
        return out;
    }();
    return bytes;
}

}  // namespace test
}  // namespace mirelbok
