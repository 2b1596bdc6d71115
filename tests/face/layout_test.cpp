// mirelbok_pi_probe_layout: where each part of a header lies (DMY block, comment, extension
// blocks of every type, palette, pixel stream), the blocks lent and counted, its agreement with
// the probe on every status, and headers at the edge of the bytes a header may take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mirelbok/pi.h"
#include "tests/support/pi_stream_writer.h"

namespace mirelbok::testing {
namespace {

struct Layout {
    std::int32_t status = 0;
    mirelbok_pi_info info{};
    mirelbok_pi_layout layout{};
    std::vector<mirelbok_pi_extension_block> blocks;
};

// The layout with room for `capacity` blocks, of which only the filled ones are kept.
Layout ProbeLayout(const Bytes& file, std::size_t capacity = 64) {
    Layout result;
    result.blocks.resize(capacity);
    result.status = mirelbok_pi_probe_layout(file.data(), file.size(), &result.info,
                                             &result.layout, result.blocks.data(), capacity);
    result.blocks.resize(std::min<std::size_t>(capacity, result.layout.extension_count));
    return result;
}

// The bytes before the extension area: "Pi", the comment and its zero, mode, aspect pair,
// planes, tag and the area's length.
std::size_t ExtensionOffset(const PiHeaderFields& fields) {
    return 2 + fields.text.size() + 1 + 1 + 2 + 1 + 4 + 2;
}

struct BlockExpectation {
    std::uint8_t type;
    bool complete;
    std::size_t offset;  // inside the area
    std::size_t size;
    std::int16_t x, y;
    std::uint16_t value;
};

struct LayoutCase {
    const char* name;
    Bytes extension;
    std::vector<BlockExpectation> blocks;
};

Bytes Area(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

std::vector<LayoutCase> LayoutCases() {
    Bytes two;  // a position and a transparent colour, as writers store them
    AppendPositionBlock(two, 100, 7);
    AppendTransparentBlock(two, 3);
    Bytes each;  // two of each type, an unknown type between them, the last position counts
    AppendPositionBlock(each, 1, 2);
    AppendTransparentBlock(each, 5);
    each.push_back(9);
    AppendPositionBlock(each, -1, 32767);
    AppendTransparentBlock(each, 0xFFFF);
    return {
        {"NoArea", {}, {}},
        {"PositionAndTransparent", two,
         {{1, true, 0, 5, 100, 7, 0}, {2, true, 5, 5, 0, 0, 3}}},
        {"SeveralOfEachType", each,
         {{1, true, 0, 5, 1, 2, 0}, {2, true, 5, 5, 0, 0, 5}, {9, true, 10, 1, 0, 0, 0},
          {1, true, 11, 5, -1, 32767, 0}, {2, true, 16, 5, 0, 0, 0xFFFF}}},
        // A block that runs past the area's end takes the rest of it and is ignored.
        {"PositionCutByTheArea", Area({1, 0, 1, 0}), {{1, false, 0, 4, 0, 0, 0}}},
        {"TransparentCutByTheArea", Area({7, 2, 0, 0, 0}),
         {{7, true, 0, 1, 0, 0, 0}, {2, false, 1, 4, 0, 0, 0}}},
        {"UnknownTypesOneByteEach", Area({0, 3, 255}),
         {{0, true, 0, 1, 0, 0, 0}, {3, true, 1, 1, 0, 0, 0}, {255, true, 2, 1, 0, 0, 0}}},
    };
}

class LayoutBlocksTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutBlocksTest, LendsEachBlockAsStored) {
    const LayoutCase& c = GetParam();
    PiHeaderFields fields;
    fields.text = "hello";
    fields.extension = c.extension;
    const Bytes file = WritePiHeader(fields);
    const Layout got = ProbeLayout(file);
    ASSERT_EQ(got.status, MIRELBOK_OK);
    const std::size_t area = ExtensionOffset(fields);
    EXPECT_EQ(got.layout.extension_offset, area);
    EXPECT_EQ(got.layout.extension_size, c.extension.size());
    ASSERT_EQ(got.layout.extension_count, c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        SCOPED_TRACE(i);
        const BlockExpectation& want = c.blocks[i];
        const mirelbok_pi_extension_block& block = got.blocks[i];
        EXPECT_EQ(block.type, want.type);
        EXPECT_EQ(block.complete, want.complete ? 1 : 0);
        EXPECT_EQ(block.offset, area + want.offset);
        EXPECT_EQ(block.size, want.size);
        EXPECT_EQ(block.x, want.x);
        EXPECT_EQ(block.y, want.y);
        EXPECT_EQ(block.value, want.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Areas, LayoutBlocksTest, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every offset of a header with a DMY block, a comment, blocks and a palette, against the bytes
// it was written from, and the info exactly as the probe gives it.
TEST(LayoutTest, EveryPartWhereItWasWritten) {
    PiHeaderFields fields;
    fields.dmy = std::pair<std::uint8_t, std::uint8_t>{0x21, 0x30};  // 144 bytes passed over
    fields.text = "a comment";
    AppendPositionBlock(fields.extension, 3, 4);
    const Bytes file = WritePiHeader(fields);
    const Layout got = ProbeLayout(file);
    ASSERT_EQ(got.status, MIRELBOK_OK);
    EXPECT_EQ(got.layout.has_dmy, 1);
    EXPECT_EQ(got.layout.dmy_c1, 0x21);
    EXPECT_EQ(got.layout.dmy_c2, 0x30);
    EXPECT_EQ(got.layout.dmy_skip, 144u);
    // "Pi", "DMY", c1, c2, the 144 bytes and its own two more.
    const std::size_t comment = 2 + 5 + 144 + 2;
    EXPECT_EQ(got.layout.comment_offset, comment);
    EXPECT_EQ(std::memcmp(file.data() + comment, "a comment", 9), 0);
    EXPECT_EQ(got.layout.extension_offset, comment + 9 + 1 + 10);
    EXPECT_EQ(got.layout.palette_stored, 1);
    EXPECT_EQ(got.layout.palette_offset, got.layout.extension_offset + 5 + 4);
    EXPECT_EQ(std::memcmp(file.data() + got.layout.palette_offset, TestPalette(4).data(), 48), 0);
    EXPECT_EQ(got.layout.pixel_offset, file.size());

    mirelbok_pi_info probed;
    ASSERT_EQ(mirelbok_pi_probe(file.data(), file.size(), &probed), MIRELBOK_OK);
    EXPECT_EQ(std::memcmp(&probed, &got.info, sizeof probed), 0);
    EXPECT_EQ(got.info.comment, file.data() + comment);
}

TEST(LayoutTest, NoDmyBlockAndTheDefaultPalette) {
    PiHeaderFields fields;
    fields.mode = 0x80;
    const Bytes file = WritePiHeader(fields);
    const Layout got = ProbeLayout(file);
    ASSERT_EQ(got.status, MIRELBOK_OK);
    EXPECT_EQ(got.layout.has_dmy, 0);
    EXPECT_EQ(got.layout.dmy_skip, 0u);
    EXPECT_EQ(got.layout.comment_offset, 2u);
    EXPECT_EQ(got.layout.palette_stored, 0);
    EXPECT_EQ(got.layout.palette_offset, 0u);
    EXPECT_EQ(got.layout.pixel_offset, ExtensionOffset(fields) + 4);
}

// Fewer blocks lent than stored: those lent are filled, the count tells all, and nothing past
// the lent ones is written.
TEST(LayoutTest, CountsTheBlocksItHasNoRoomFor) {
    PiHeaderFields fields;
    for (int i = 0; i < 5; ++i) AppendTransparentBlock(fields.extension, i);
    const Bytes file = WritePiHeader(fields);
    for (std::size_t capacity : {0u, 1u, 4u, 5u, 6u}) {
        SCOPED_TRACE(capacity);
        std::vector<mirelbok_pi_extension_block> blocks(capacity + 1);
        std::memset(blocks.data(), 0xAB, blocks.size() * sizeof blocks[0]);
        mirelbok_pi_layout layout;
        ASSERT_EQ(mirelbok_pi_probe_layout(file.data(), file.size(), nullptr, &layout,
                                           capacity ? blocks.data() : nullptr, capacity),
                  MIRELBOK_OK);
        EXPECT_EQ(layout.extension_count, 5u);
        for (std::size_t i = 0; i < std::min<std::size_t>(capacity, 5); ++i)
            EXPECT_EQ(blocks[i].value, i);
        const auto* past = reinterpret_cast<const std::uint8_t*>(&blocks[std::min<std::size_t>(capacity, 5)]);
        for (std::size_t i = 0; i < sizeof blocks[0]; ++i) ASSERT_EQ(past[i], 0xAB) << "written past";
    }
}

// The most blocks a header can hold: every byte of the longest header's area a block.
TEST(LayoutTest, TheLongestAreaOfOneByteBlocks) {
    PiHeaderFields fields;
    fields.mode = 0x80;
    const std::size_t area = MIRELBOK_PI_PROBE_BYTES - 1 - ExtensionOffset(fields) - 4;
    fields.extension.assign(area, 9);
    const Bytes file = WritePiHeader(fields);
    ASSERT_EQ(file.size(), MIRELBOK_PI_PROBE_BYTES - 1u);
    const Layout got = ProbeLayout(file, MIRELBOK_PI_MAX_EXTENSION_BLOCKS);
    ASSERT_EQ(got.status, MIRELBOK_OK);
    EXPECT_EQ(got.layout.extension_count, area);
    EXPECT_EQ(got.blocks.back().offset, ExtensionOffset(fields) + area - 1);
    EXPECT_LE(got.layout.extension_count, std::size_t{MIRELBOK_PI_MAX_EXTENSION_BLOCKS});
}

// Headers whose pixel stream begins at the last byte a header may reach, and one byte later;
// and every header cut short: the layout call says what the probe says.
TEST(LayoutTest, AgreesWithTheProbeAtTheLimitsAndOnEveryCut) {
    for (std::size_t pixelStart : {std::size_t{40175}, std::size_t{40176}}) {
        SCOPED_TRACE(pixelStart);
        PiHeaderFields fields;
        fields.text = std::string(pixelStart - 65, 'a');
        Bytes file = WritePiHeader(fields);
        ASSERT_EQ(file.size(), pixelStart);
        file.resize(file.size() + 100, 0);
        mirelbok_pi_info info;
        const std::int32_t probed = mirelbok_pi_probe(file.data(), file.size(), &info);
        const Layout got = ProbeLayout(file);
        EXPECT_EQ(got.status, probed);
        EXPECT_EQ(got.status, pixelStart == 40175 ? MIRELBOK_OK : MIRELBOK_HEADER_TOO_LONG);
        if (got.status == MIRELBOK_OK) EXPECT_EQ(got.layout.pixel_offset, pixelStart);
    }
    PiHeaderFields fields;
    fields.dmy = std::pair<std::uint8_t, std::uint8_t>{0x20, 0x22};
    AppendPositionBlock(fields.extension, 1, 1);
    const Bytes whole = WritePiHeader(fields);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        mirelbok_pi_info info;
        const Layout got = ProbeLayout(cut);
        EXPECT_EQ(got.status, mirelbok_pi_probe(cut.data(), cut.size(), &info));
        if (got.status != MIRELBOK_OK) EXPECT_EQ(got.layout.extension_count, 0u);
    }
}

struct RefusalCase {
    const char* name;
    Bytes file;
    std::int32_t status;
};

TEST(LayoutTest, RefusesWhatTheProbeRefuses) {
    PiHeaderFields planes;
    planes.planeCountByte = 5;
    const RefusalCase cases[] = {
        {"NotPi", Bytes{'P', 'I', 0}, MIRELBOK_NOT_PI},
        {"BadPlanes", WritePiHeader(planes), MIRELBOK_BAD_PLANES},
        {"WidthOne", WritePiHeader(PiHeaderOfSize(1, 4)), MIRELBOK_WIDTH_OUT_OF_RANGE},
        {"Height32768", WritePiHeader(PiHeaderOfSize(8, 32768)), MIRELBOK_HEIGHT_OUT_OF_RANGE},
        {"AreaPastTheEnd", Bytes{'P', 'i', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 16, 1, 0},
         MIRELBOK_TRUNCATED},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout got = ProbeLayout(c.file);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.layout.extension_count, 0u);
        EXPECT_EQ(got.layout.pixel_offset, 0u);
    }
}

TEST(LayoutTest, NullArguments) {
    const Bytes file = WritePiHeader(PiHeaderFields{});
    mirelbok_pi_layout layout;
    mirelbok_pi_extension_block block;
    EXPECT_EQ(mirelbok_pi_probe_layout(file.data(), file.size(), nullptr, nullptr, &block, 1),
              MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(mirelbok_pi_probe_layout(file.data(), file.size(), nullptr, &layout, nullptr, 1),
              MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(mirelbok_pi_probe_layout(nullptr, 5, nullptr, &layout, nullptr, 0),
              MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(mirelbok_pi_probe_layout(nullptr, 0, nullptr, &layout, nullptr, 0),
              MIRELBOK_TRUNCATED);
    EXPECT_EQ(mirelbok_pi_probe_layout(file.data(), file.size(), nullptr, &layout, nullptr, 0),
              MIRELBOK_OK);
    EXPECT_EQ(layout.pixel_offset, file.size());
}

}  // namespace
}  // namespace mirelbok::testing
