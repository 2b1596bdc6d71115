// Logical palettes and their realization into the emulated system palette.
#include <cstring>

#include "tests/window/window_test_support.h"

namespace mirelbok::test {
namespace {

// A LOGPALETTE buffer with these colours (0xRRGGBB), as the palette builder lays one out.
struct LogicalPalette {
    // Owns the memory that get() points into, so the pointer is good only while this object lives.
    // A temporary passed as Logical(...).get() lasts until the end of the full expression, which
    // covers the call.
    std::vector<BYTE> bytes;
    const LOGPALETTE* get() const { return reinterpret_cast<const LOGPALETTE*>(bytes.data()); }
};

// Writes a four-byte header, version and entry count, followed by four bytes per colour. A count
// of 0 means the real number of colours.
LogicalPalette Logical(const std::vector<std::uint32_t>& colours, WORD count = 0) {
    LogicalPalette palette;
    // Room for at least one entry, as LOGPALETTE declares one: an empty list still gives 8 bytes.
    palette.bytes.resize(4 + 4 * std::max<std::size_t>(colours.size(), 1));
    const WORD version = 0x300;
    const WORD entries = count ? count : static_cast<WORD>(colours.size());
    std::memcpy(palette.bytes.data(), &version, 2);
    std::memcpy(palette.bytes.data() + 2, &entries, 2);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        palette.bytes[4 + 4 * i] = static_cast<BYTE>(colours[i] >> 16);
        palette.bytes[5 + 4 * i] = static_cast<BYTE>(colours[i] >> 8);
        palette.bytes[6 + 4 * i] = static_cast<BYTE>(colours[i]);
        // Odd entries get flag 1, so 0x405060 at index 1 is stored as 40 50 60 01.
        palette.bytes[7 + 4 * i] = static_cast<BYTE>(i & 1);  // flags are kept as given
    }
    return palette;
}

// Colours that are none of the static twenty, starting at `first`.
std::vector<std::uint32_t> Fresh(std::uint32_t first, int count) {
    std::vector<std::uint32_t> colours;
    // Each step raises green and blue by one: 0x0A0B0C is followed by 0x0A0C0D and 0x0A0D0E. From
    // 0x200000, 256 colours end at 0x20FFFF, without a carry into red.
    for (int i = 0; i < count; ++i) colours.push_back(first + 0x000101 * i);
    return colours;
}

// Gives each test a one-pixel memory DC to select palettes into, since realizing goes through a
// DC. Palettes from Make are deleted at the end; a test that calls CreatePalette directly deletes
// its own.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override { dc_ = CreateMemoryDC(1, 1); }
    void TearDown() override {
        // The DC goes first, so that no palette is still selected into it when it is deleted.
        DeleteMemoryDC(dc_);
        for (HPALETTE palette : made_) DeleteObject(palette);
    }
    HPALETTE Make(const std::vector<std::uint32_t>& colours) {
        HPALETTE palette = CreatePalette(Logical(colours).get());
        EXPECT_NE(palette, 0);
        made_.push_back(palette);
        return palette;
    }
    // Selects and realizes in one step and returns how many system entries changed.
    UINT Realize(HPALETTE palette, BOOL background = 0) {
        SelectPalette(dc_, palette, background);
        return RealizePalette(dc_);
    }
    HDC dc_ = 0;

private:
    std::vector<HPALETTE> made_;
};

TEST_F(PaletteTest, EntriesAreCopiedAndReadBack) {
    const LogicalPalette logical = Logical({0x102030, 0x405060, 0x708090});
    HPALETTE palette = CreatePalette(logical.get());
    ASSERT_NE(palette, 0);
    PALETTEENTRY entries[4]{};
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 3u);  // how many
    // Asks for four entries from index 1 on, but only 3 - 1 = 2 are left.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 4, entries), 2u);
    EXPECT_EQ(entries[0].peRed, 0x40);
    EXPECT_EQ(entries[0].peGreen, 0x50);
    EXPECT_EQ(entries[0].peBlue, 0x60);
    EXPECT_EQ(entries[0].peFlags, 1);
    EXPECT_EQ(entries[1].peRed, 0x70);
    // Index 3 is just past the last entry, so nothing is copied.
    EXPECT_EQ(GetPaletteEntries(palette, 3, 1, entries), 0u);
    EXPECT_NE(DeleteObject(palette), 0);
    EXPECT_EQ(DeleteObject(palette), 0);  // released once
    EXPECT_EQ(GetPaletteEntries(palette, 0, 1, entries), 0u);
}

TEST_F(PaletteTest, SizesOutsideOneTo256AreRefused) {
    EXPECT_EQ(CreatePalette(Logical({}, 0).get()), 0);
    EXPECT_EQ(CreatePalette(Logical(Fresh(0x010000, 257)).get()), 0);
    EXPECT_EQ(CreatePalette(nullptr), 0);
    HPALETTE full = CreatePalette(Logical(Fresh(0x010000, 256)).get());
    EXPECT_NE(full, 0);
    DeleteObject(full);
}

TEST_F(PaletteTest, DeleteObjectKnowsOnlyPalettes) {
    EXPECT_EQ(DeleteObject(0), 0);
    // A live handle of another kind must be refused too, and the DC must survive the attempt.
    EXPECT_EQ(DeleteObject(dc_), 0);
    EXPECT_EQ(DeleteObject(0x7EEE), 0);
    EXPECT_EQ(CaptureDC(dc_).width, 1);  // the DC is untouched
}

TEST_F(PaletteTest, SelectPaletteReturnsTheOneBefore) {
    HPALETTE a = Make({0x111111});
    HPALETTE b = Make({0x222222});
    EXPECT_EQ(SelectPalette(dc_, a, 0), 0);  // the default palette at first
    EXPECT_EQ(SelectPalette(dc_, b, 0), a);
    // 0 is both the answer for a bad handle and the name of the default palette, so only the next
    // call, which returns b, proves that b stayed selected.
    EXPECT_EQ(SelectPalette(dc_, 0x7EEE, 0), 0);  // refused, b stays
    EXPECT_EQ(SelectPalette(dc_, a, 0), b);
    EXPECT_EQ(SelectPalette(dc_, 0, 0), a);
    EXPECT_EQ(SelectPalette(0, a, 0), 0);
}

TEST_F(PaletteTest, RealizingCountsTheSystemEntriesThatChange) {
    const std::vector<std::uint32_t> first = Fresh(0x010203, 30);
    std::vector<std::uint32_t> second = first;  // shares 20 colours with the first
    // These are 0x400014 to 0x40001D, none of which occurs in the first palette.
    for (int i = 20; i < 30; ++i) second[i] = 0x400000 + i;
    HPALETTE a = Make(first);
    HPALETTE b = Make(second);
    HPALETTE onlyStatic = Make({0x000000, 0xFFFFFF, 0x808080, 0xFF0000});
    HPALETTE repeats = Make({0x123456, 0x123456, 0x654321});

    EXPECT_EQ(RealizePalette(dc_), 0u);  // the default palette changes nothing
    EXPECT_EQ(Realize(a), 30u);
    EXPECT_EQ(Realize(a), 0u);             // the same again
    // The twenty shared colours are found where the first palette put them, leaving 30 - 20 = 10
    // to write.
    EXPECT_EQ(Realize(b), 10u);            // only its own ten new colours
    EXPECT_EQ(Realize(b), 0u);
    EXPECT_EQ(Realize(onlyStatic), 0u);    // static colours are always there
    // Three entries hold two different colours, and both land on entries that a was using.
    EXPECT_EQ(Realize(repeats), 2u);       // one entry per colour
    // b took the entries of a's last ten colours, repeats those of its first two.
    EXPECT_EQ(Realize(a), 12u);
}

TEST_F(PaletteTest, SystemPaletteKeepsItsStaticEntriesAndFillsFromTen) {
    Realize(Make(Fresh(0x0A0B0C, 3)));
    const std::vector<std::uint32_t> system = SystemPaletteColours();
    ASSERT_EQ(system.size(), 256u);
    EXPECT_EQ(system[0], 0x000000u);
    EXPECT_EQ(system[7], 0xC0C0C0u);
    EXPECT_EQ(system[248], 0x808080u);
    EXPECT_EQ(system[255], 0xFFFFFFu);
    // Entries 0 to 9 are static, so the palette's own colours begin at 10, in their given order.
    EXPECT_EQ(system[10], 0x0A0B0Cu);
    EXPECT_EQ(system[11], 0x0A0C0Du);
    EXPECT_EQ(system[12], 0x0A0D0Eu);
}

TEST_F(PaletteTest, MoreColoursThanFreeEntriesFillThemAll) {
    // Twenty of the 256 colours find no entry of their own, and the result counts only entries
    // written.
    EXPECT_EQ(Realize(Make(Fresh(0x200000, 256))), 236u);  // 256 less the twenty static
    // This is a different palette object, so the match must be by colour and not by handle.
    EXPECT_EQ(Realize(Make(Fresh(0x200000, 256))), 0u);    // a copy finds them all there
}

TEST_F(PaletteTest, ABackgroundPaletteLeavesTheForegroundsEntries) {
    HPALETTE foreground = Make(Fresh(0x300000, 5));
    HPALETTE background = Make(Fresh(0x500000, 5));
    ASSERT_EQ(Realize(foreground), 5u);
    // The background palette takes the next entries, 15 to 19, instead of reusing 10 to 14.
    EXPECT_EQ(Realize(background, 1), 5u);
    const std::vector<std::uint32_t> system = SystemPaletteColours();
    EXPECT_EQ(system[10], 0x300000u);  // still the foreground's
    EXPECT_EQ(system[15], 0x500000u);
    // No change here means that all five foreground colours kept their entries.
    EXPECT_EQ(Realize(foreground), 0u);
}

TEST_F(PaletteTest, ADeletedPaletteLeavesItsDCWithTheDefault) {
    HPALETTE palette = CreatePalette(Logical(Fresh(0x600000, 4)).get());
    SelectPalette(dc_, palette, 0);
    // Deleted while still selected: the call succeeds and the DC falls back to the default
    // palette.
    ASSERT_NE(DeleteObject(palette), 0);
    EXPECT_EQ(RealizePalette(dc_), 0u);
    // The palette reported as the previous one is 0, not the deleted handle.
    EXPECT_EQ(SelectPalette(dc_, 0, 0), 0);
}

TEST_F(PaletteTest, TraceLines) {
    std::vector<std::string> trace;
    SetWindowCallTrace(&trace);
    HPALETTE palette = CreatePalette(Logical(Fresh(0x700000, 2)).get());
    SelectPalette(dc_, palette, 0);
    RealizePalette(dc_);
    // The second call is traced as well, with 0 because both colours are already in place.
    RealizePalette(dc_);
    SelectPalette(dc_, 0, 0);
    DeleteObject(palette);
    // This fixture's TearDown does not detach the trace, and the vector is gone before TearDown
    // deletes the DC.
    SetWindowCallTrace(nullptr);
    const std::string d = std::to_string(dc_);
    const std::string p = std::to_string(palette);
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "CreatePalette(2)",
                         "SelectPalette(" + d + ", " + p + ", 0)",
                         "RealizePalette(" + d + ") = 2",
                         "RealizePalette(" + d + ") = 0",
                         "SelectPalette(" + d + ", 0, 0)",
                         "DeleteObject(" + p + ")",
                     }));
}

}  // namespace
}  // namespace mirelbok::test
