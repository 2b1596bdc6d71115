// Writes the Shift-JIS (code page 932) tables of the library's comment conversion as C++
// source, from the C library's own converter: run once at build time, so that the library
// converts comments with plain look-ups, allocating nothing and holding no converter.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The one Unicode character `bytes` stand for, or 0 when they are not exactly one character.
std::uint32_t Decode(iconv_t converter, const std::string& bytes) {
    // A call with null buffers puts the converter back in its initial state, so a sequence that
    // failed in the previous call cannot affect this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes;
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    std::uint32_t out[4] = {};
    char* outPointer = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    // iconv returns -1 for an invalid or incomplete sequence, such as a lead byte with no trail; a
    // count of inexact conversions is not -1 and passes.
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
        return 0;
    // One character is exactly four bytes of UTF-32, so a pair that turns into two characters
    // writes eight and counts as none.
    if (inLeft != 0 || sizeof out - outLeft != 4) return 0;
    return out[0];
}

// The Shift-JIS bytes the converter writes for one character, or an empty string.
std::string Encode(iconv_t converter, std::uint32_t character) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::uint32_t in[1] = {character};
    char* inPointer = reinterpret_cast<char*>(in);
    std::size_t inLeft = sizeof in;
    char out[8];
    char* outPointer = out;
    std::size_t outLeft = sizeof out;
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
        return {};
    return std::string(out, sizeof out - outLeft);
}

// 31 + 29 values, the 60 of kCp932Leads; the ranges must match LeadIndex in shift_jis.cpp, or
// look-ups land in the wrong row.
bool IsLead(unsigned byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cp932_table OUTPUT.cpp\n");
        return 2;
    }
    // iconv_open takes the target first. Naming the byte order keeps a byte order mark out of the
    // output, which Decode would count as a second character.
    iconv_t toUnicode = iconv_open("UTF-32LE", "CP932");
    iconv_t fromUnicode = iconv_open("CP932", "UTF-32LE");
    if (toUnicode == reinterpret_cast<iconv_t>(-1) || fromUnicode == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "make_cp932_table: the C library has no CP932 converter\n");
        return 1;
    }

    std::vector<std::uint32_t> single(256, 0xFFFF);
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (IsLead(byte)) continue;
        const std::uint32_t character = Decode(toUnicode, std::string(1, static_cast<char>(byte)));
        // Decode gives 0 both for failure and for the NUL character, so byte 0 is let through by
        // its value.
        if (character != 0 || byte == 0) single[byte] = character;
    }
    std::vector<std::uint32_t> pairs;  // lead index x 188 + trail index
    std::map<std::uint32_t, unsigned> reverse;  // character: the bytes written for it
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLead(lead)) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            const std::uint32_t character = Decode(toUnicode, bytes);
            // Failed pairs are stored too, as 0, since position is the only index: E0 40 must land
            // at 31 x 188 + 0 = 5828.
            pairs.push_back(character <= 0xFFFF ? character : 0);
            // Several pairs may give one character. The map keeps one key for it, and the 0 is a
            // placeholder until Encode picks the bytes below.
            if (character != 0) reverse[character] = 0;
        }
    }
    for (unsigned byte = 0; byte < 256; ++byte)
        if (single[byte] != 0xFFFF) reverse[single[byte]] = 0;
    // Two bytes are packed lead first, so 82 A0 becomes 0x82A0. A character that does not come
    // back as one or two bytes is marked 0xFFFFFFFF and left out of the reverse table.
    for (auto& [character, code] : reverse) {
        const std::string bytes = Encode(fromUnicode, character);
        if (bytes.size() == 1)
            code = static_cast<unsigned char>(bytes[0]);
        else if (bytes.size() == 2)
            code = static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]);
        else
            code = 0xFFFFFFFF;
    }

    // Opened only once the tables are complete, so a missing converter leaves an existing output
    // file untouched.
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made at build time by make_cp932_table from the C library's CP932 converter.\n");
    std::fprintf(out, "#include \"shift_jis/cp932_tables.h\"\n\nnamespace mirelbok {\n\n");
    std::fprintf(out, "const std::uint16_t kCp932Single[256] = {");
    for (unsigned i = 0; i < 256; ++i) std::fprintf(out, "%s0x%04X,", i % 12 ? "" : "\n    ", single[i]);
    std::fprintf(out, "\n};\n\nconst std::uint16_t kCp932Pairs[kCp932Leads * kCp932Trails] = {");
    for (std::size_t i = 0; i < pairs.size(); ++i)
        std::fprintf(out, "%s0x%04X,", i % 12 ? "" : "\n    ", pairs[i]);
    // Counted ahead because the size is written before the entries; the test must stay the same as
    // the one in the loop below.
    std::size_t count = 0;
    for (const auto& [character, code] : reverse) count += code != 0xFFFFFFFF;
    std::fprintf(out, "\n};\n\nconst std::size_t kCp932ReverseCount = %zu;\n", count);
    std::fprintf(out, "const std::uint32_t kCp932Reverse[%zu] = {", count);
    std::size_t written = 0;
    // The map runs in ascending character order, which the binary search in Utf8ToShiftJis relies
    // on. U+3042 with bytes 82 A0 is written as 0x304282A0.
    for (const auto& [character, code] : reverse) {
        if (code == 0xFFFFFFFF) continue;
        std::fprintf(out, "%s0x%08X,", written++ % 6 ? "" : "\n    ", character << 16 | code);
    }
    std::fprintf(out, "\n};\n\n}  // namespace mirelbok\n");
    // Buffered text may reach the disk only at this point, so a full disk can first show up here.
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    iconv_close(toUnicode);
    iconv_close(fromUnicode);
    return 0;
}
