// BuildPalette: the picture's own colours up to 8 bits per pixel, the 216-colour cube above,
// as the window layer's palette object holds them.
#include "viewer/palette_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "window/window.h"
#include "window/window_testing.h"

namespace mirelbok {

// The layer looks menus up in the program's resources; this program has none.
const ModuleResources& ApplicationResources() {
    static const BYTE kNoNames[2] = {0, 0};  // the name table's end mark alone
    // Both objects are static because the function hands out a reference that must outlive the
    // call. The lambda answers nullptr for any id and leaves the size untouched.
    static const ModuleResources resources{
        kNoNames, sizeof kNoNames, [](WORD, std::size_t*) -> const BYTE* { return nullptr; }};
    return resources;
}

namespace {

enum class Table {
    Pattern,  // entry i: blue i, green 255 - i, red 7 i, rgbReserved 0xAB
    Zero,     // a blank canvas
};

// The product 7 * i wraps at a byte: entry 37 gives 259, stored as 3. RGBQUAD starts with blue, so
// entry 5 is blue 5, green 250, red 35, and a swap of red and blue shows up.
RGBQUAD PatternEntry(std::size_t i) {
    return RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(7 * i), 0xAB};
}

// An expected colour in red, green, blue order, the reverse of RGBQUAD's initialiser order.
struct Entry {
    std::size_t index;
    BYTE red;
    BYTE green;
    BYTE blue;
};

struct Case {
    const char* name;
    WORD bitCount;
    DWORD clrUsed;
    // Kept apart from clrUsed because a biClrUsed of 0 can still go with a full table, such as 256
    // entries at 8 bits. For a table case it must be at least expectedCount, since the test reads
    // that many entries back from the buffer.
    std::size_t tableEntries;  // entries after the header in the block handed over
    Table table;
    UINT expectedCount;
    bool cube;                 // entries are the 216-colour cube, not the table's
    std::vector<Entry> spotChecks;
    // Replaces single entries after the table's fill rule has been applied; the default lets a row
    // leave it out.
    std::vector<std::pair<std::size_t, RGBQUAD>> tableOverrides = {};
};

// GoogleTest finds this by argument-dependent lookup, so a failure names the case instead of
// dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A header and colour table in one buffer of exactly their size.
std::vector<BYTE> MakeDib(const Case& c) {
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = 640;
    header.biHeight = 480;
    header.biPlanes = 1;
    header.biBitCount = c.bitCount;
    header.biClrUsed = c.clrUsed;
    // 256 entries make 40 + 1024 = 1064 bytes. With no entries the buffer ends right after the
    // header, so any table read would run past it.
    std::vector<BYTE> dib(sizeof header + 4 * c.tableEntries, 0);
    std::memcpy(dib.data(), &header, sizeof header);
    for (std::size_t i = 0; i < c.tableEntries; ++i) {
        RGBQUAD quad = c.table == Table::Pattern ? PatternEntry(i) : RGBQUAD{0, 0, 0, 0};
        for (const auto& [index, value] : c.tableOverrides)
            if (index == i) quad = value;
        std::memcpy(dib.data() + sizeof header + 4 * i, &quad, sizeof quad);
    }
    return dib;
}

// Index is 36 r + 6 g + b with each level from 0 to 5 and a step of 51. Entry 36 is therefore red
// 51 alone, and 215 = 180 + 30 + 5 is white.
const std::vector<Entry> kCubeCorners = {
    {0, 0, 0, 0}, {1, 0, 0, 51}, {5, 0, 0, 255}, {6, 0, 51, 0}, {36, 51, 0, 0}, {215, 255, 255, 255},
};

const Case kCases[] = {
    {"8-bit, 256 colours, byte order", 8, 256, 256, Table::Pattern, 256, false,
     {{5, 30, 20, 10}}, {{5, RGBQUAD{10, 20, 30, 0}}}},
    {"8-bit, biClrUsed 0", 8, 0, 256, Table::Pattern, 256, false, {}},
    {"8-bit, 20 colours", 8, 20, 20, Table::Pattern, 20, false, {}},
    {"8-bit, biClrUsed 300: the first 256", 8, 300, 300, Table::Pattern, 256, false, {}},
    {"4-bit, biClrUsed 0", 4, 0, 16, Table::Pattern, 16, false, {}},
    {"1-bit, biClrUsed 0", 1, 0, 2, Table::Pattern, 2, false, {}},
    {"rgbReserved 0xFF never reaches peFlags", 8, 3, 3, Table::Pattern, 3, false,
     {{1, 9, 8, 7}}, {{1, RGBQUAD{7, 8, 9, 0xFF}}}},
    {"blank canvas", 8, 256, 256, Table::Zero, 256, false, {{0, 0, 0, 0}, {255, 0, 0, 0}}},
    {"24-bit, biClrUsed 0", 24, 0, 0, Table::Pattern, 216, true, kCubeCorners},
    {"24-bit, biClrUsed 10: the table is not read", 24, 10, 10, Table::Pattern, 216, true, kCubeCorners},
    {"16-bit", 16, 0, 0, Table::Pattern, 216, true, kCubeCorners},
    {"32-bit", 32, 0, 0, Table::Pattern, 216, true, kCubeCorners},
};

int CreatePaletteCalls(const std::vector<std::string>& trace) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    return static_cast<int>(std::count_if(trace.begin(), trace.end(), [](const std::string& line) {
        return line.rfind("CreatePalette(", 0) == 0;
    }));
}

class PaletteBuilderTest : public ::testing::TestWithParam<Case> {};

TEST_P(PaletteBuilderTest, EntriesComeFromTheTableOrTheCube) {
    const Case& c = GetParam();
    std::vector<BYTE> dib = MakeDib(c);
    const std::vector<BYTE> before = dib;

    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    const HPALETTE palette = BuildPalette(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
    // The trace is switched off before the first ASSERT, which may leave the function early while
    // the layer would still hold a pointer to this local vector.
    SetWindowCallTrace(nullptr);
    ASSERT_NE(palette, 0);
    EXPECT_EQ(CreatePaletteCalls(trace), 1);
    EXPECT_EQ(dib, before) << "the picture was written to";

    ASSERT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), c.expectedCount);
    // The filler makes an entry that was not written visible: its peFlags would be 4, not 0.
    std::vector<PALETTEENTRY> entries(256, PALETTEENTRY{1, 2, 3, 4});
    // Asks for 256 whatever the palette's size, so a 20-colour palette must report 20.
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries.data()), c.expectedCount);

    for (std::size_t i = 0; i < c.expectedCount; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const PALETTEENTRY& got = entries[i];
        EXPECT_EQ(got.peFlags, 0);
        if (c.cube) {
            // Undoes the index formula: entry 100 gives r 2, g 16 % 6 = 4, b 4, hence 102, 204,
            // 204.
            const std::size_t r = i / 36, g = i / 6 % 6, b = i % 6;
            EXPECT_EQ(got.peRed, 51 * r);
            EXPECT_EQ(got.peGreen, 51 * g);
            EXPECT_EQ(got.peBlue, 51 * b);
        } else {
            RGBQUAD quad;
            // The expected colour is read from the same buffer the builder was given, 40 bytes of
            // header and then 4 per entry. Cube cases stay out of this branch, as their buffer may
            // hold no table.
            std::memcpy(&quad, dib.data() + 40 + 4 * i, sizeof quad);
            EXPECT_EQ(got.peRed, quad.rgbRed);
            EXPECT_EQ(got.peGreen, quad.rgbGreen);
            EXPECT_EQ(got.peBlue, quad.rgbBlue);
        }
    }
    // Literal values check the channel order independently of the RGBQUAD fields used above.
    for (const Entry& spot : c.spotChecks) {
        SCOPED_TRACE("spot check of entry " + std::to_string(spot.index));
        const PALETTEENTRY& got = entries[spot.index];
        EXPECT_EQ(got.peRed, spot.red);
        EXPECT_EQ(got.peGreen, spot.green);
        EXPECT_EQ(got.peBlue, spot.blue);
        EXPECT_EQ(got.peFlags, 0);
    }
    EXPECT_TRUE(DeleteObject(palette));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PaletteBuilderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must stay distinct after the replacement. "16-bit" becomes
                             // "16_bit".
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(PaletteBuilderNullTest, NullHeaderGivesZeroWithoutCreatingAPalette) {
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    EXPECT_EQ(BuildPalette(nullptr), 0);
    SetWindowCallTrace(nullptr);
    EXPECT_EQ(CreatePaletteCalls(trace), 0);
}

// The packed DIB's count rule reads biClrUsed's low 16 bits, so 65536 means a table of no
// entries, and the builder reads none: nothing is left to make a palette of.
TEST(PaletteBuilderNullTest, CountWhoseLow16BitsAreZeroGivesNoPalette) {
    // 65536 is 0x10000, whose low 16 bits are 0. The buffer still carries 256 entries, so the zero
    // result comes from the count and not from a lack of data.
    Case c{"65536", 8, 65536, 256, Table::Pattern, 0, false, {}};
    const std::vector<BYTE> dib = MakeDib(c);
    EXPECT_EQ(BuildPalette(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data())), 0);
}

}  // namespace
}  // namespace mirelbok
