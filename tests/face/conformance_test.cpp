// The conformance pictures through every source and every target: the face from bytes and
// from a read function in each format, DecodePiFile and DecodePiSource into new and caller's
// records. One test per picture, named after it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "tests/face/face_test_support.h"

namespace mirelbok::testing {
namespace {

namespace fs = std::filesystem;

// Decodes each conformance picture by every route and checks that the results agree with each
// other and with the expected values stored beside it. A JSON file gives the header fields, the
// palette and the name of the raw pixel file. The INDEX8 decode from bytes serves as the reference
// for the other face decodes and for most record decodes, and is itself compared with the record
// made by DecodePiFile, which is checked against the raw pixels. The test then takes one of three
// paths: no picture at all, a complete picture, or data that ends early.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    // Takes two digits at a time, so "0aff" gives 10 and 255. A single digit left at the end is
    // ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The face's palette: the picture's colours, then zeros to 768 bytes.
std::vector<std::uint8_t> PaddedPalette(const std::vector<std::uint8_t>& colours) {
    std::vector<std::uint8_t> palette(768, 0);
    // There must be no more than 768 bytes of colours. Sixteen colours fill 48 bytes and leave 720
    // zeros.
    std::copy(colours.begin(), colours.end(), palette.begin());
    return palette;
}

struct FaceVariant {
    const char* name;
    int32_t format;
    bool transparentAlpha;
    FaceInput input;
};

// The order matters: the test uses the result of entry 0, INDEX8 from bytes, as its reference.
constexpr FaceVariant kFaceVariants[] = {
    {"index8 from bytes", MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes},
    {"rgba8 from bytes", MIRELBOK_FORMAT_RGBA8, false, FaceInput::kBytes},
    {"rgba8 with transparent alpha from bytes", MIRELBOK_FORMAT_RGBA8, true, FaceInput::kBytes},
    {"index8 from a read function", MIRELBOK_FORMAT_INDEX8, false, FaceInput::kReadFunction},
    {"rgba8 from a read function", MIRELBOK_FORMAT_RGBA8, false, FaceInput::kReadFunction},
    {"rgba8 with transparent alpha from a read function", MIRELBOK_FORMAT_RGBA8, true,
     FaceInput::kReadFunction},
};

struct DibVariant {
    const char* name;
    DibInput input;
};

// The file entry is treated differently from the other two when the data ends early.
constexpr DibVariant kDibVariants[] = {
    {"DecodePiFile", DibInput::kFile},
    {"DecodePiSource from memory", DibInput::kMemory},
    {"DecodePiSource from a read function", DibInput::kReadFunction},
};

// What a caller's record holds after a decode at 0, 0 with the file's transparent colour:
// the first `rows` rows of `picture` where they are not transparent, `fill` everywhere else.
std::vector<std::uint8_t> KeyedRecord(const std::vector<std::uint8_t>& picture, int width,
                                      std::size_t rows, int key, std::uint8_t fill) {
    std::vector<std::uint8_t> record(picture.size(), fill);
    // A key of -1 matches no byte, so every pixel is copied. With pixels 3, 5, 5, 1, width 2, one
    // row and key 5, only the 3 is copied and the other three places keep the fill. The size check
    // stops the loop if the rows go past the picture.
    for (std::size_t i = 0; i < rows * width && i < picture.size(); ++i)
        if (picture[i] != key) record[i] = picture[i];
    return record;
}

class FaceConformanceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FaceConformanceTest, EverySourceAndTargetAgrees) {
    // An empty name is the placeholder that CaseParameters adds when it finds no pictures.
    ASSERT_FALSE(GetParam().empty()) << "The conformance pictures are missing: no *.json in "
                                     << ConformanceFolder();
    std::ifstream in(ConformanceFolder() / (GetParam() + ".json"));
    ASSERT_TRUE(in);
    const nlohmann::json expected = nlohmann::json::parse(in);
    const Bytes file = ReadWholeFile(ConformanceFolder() / expected.at("file").get<std::string>());

    // Results are kept in the order of kFaceVariants, so the loops below can use one index for
    // both.
    std::vector<FaceDecode> faces;
    for (std::size_t v = 0; v < std::size(kFaceVariants); ++v)
        faces.push_back(DecodeThroughFace(file, kFaceVariants[v].format, kFaceVariants[v].transparentAlpha,
                                          kFaceVariants[v].input, static_cast<unsigned>(v + 1)));
    // Whether this decode made a record is checked only once a picture is known to be expected.
    const DibDecode fileDib = DecodeToNewDib(file, DibInput::kFile);
    constexpr std::uint8_t kFill = 0xA5;

    if (expected.at("expect") == "no_picture") {
        for (std::size_t v = 0; v < faces.size(); ++v) {
            SCOPED_TRACE(kFaceVariants[v].name);
            EXPECT_LT(faces[v].status, 0);
            // It is not enough for every route to fail; each must return the same code as the
            // first.
            EXPECT_EQ(faces[v].status, faces[0].status) << "the sources disagree on the failure";
        }
        for (const DibVariant& variant : kDibVariants) {
            SCOPED_TRACE(variant.name);
            const DibDecode made = DecodeToNewDib(file, variant.input);
            EXPECT_FALSE(made.made);
            // No size is known for a file without a picture, so a record of 8 by 8 stands ready,
            // and its 64 pixels must all keep the fill.
            const DibDecode into = DecodeToCallerDib(file, variant.input, 8, 8, kFill);
            EXPECT_FALSE(into.made);
            EXPECT_EQ(into.pixels, std::vector<std::uint8_t>(64, kFill)) << "the record was written";
            EXPECT_EQ(into.palette, std::vector<std::uint8_t>(768, 0xEE)) << "the colours were written";
        }
        return;
    }
    ASSERT_EQ(expected.at("expect"), "picture");

    const int width = expected.at("width");
    const int height = expected.at("height");
    const unsigned planes = expected.at("planes");
    const bool doubled = expected.at("doubled");
    // A doubled picture shows every stored row twice, so 200 stored rows give a height of 400. The
    // face reports both counts, while the record decodes report stored rows.
    const unsigned perStoredRow = doubled ? 2 : 1;
    const std::vector<std::uint8_t> colours = FromHex(expected.at("palette"));
    const Bytes raw = ReadWholeFile(ConformanceFolder() / expected.at("raw").get<std::string>());

    // The viewer's decode, as the decoder's own conformance test checks it.
    ASSERT_TRUE(fileDib.made);
    ASSERT_EQ(fileDib.width, width);
    ASSERT_EQ(fileDib.height, height);
    // The comparison below reads raw.size() bytes from both buffers, so the sizes must match
    // first.
    ASSERT_EQ(raw.size(), fileDib.pixels.size());
    EXPECT_TRUE(SameBytes(fileDib.pixels.data(), raw.data(), raw.size(), std::max(width, 1)));
    EXPECT_EQ(fileDib.palette, colours);

    // What the face reads from the header.
    const FaceDecode& index8 = faces[0];
    ASSERT_EQ(index8.status, MIRELBOK_OK) << mirelbok_status_string(index8.status);
    EXPECT_EQ(index8.info.width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(index8.info.height, static_cast<std::uint32_t>(height));
    EXPECT_EQ(index8.info.stored_height, static_cast<std::uint32_t>(height) / perStoredRow);
    EXPECT_EQ(index8.info.planes, planes);
    EXPECT_EQ(index8.info.colours, 1u << planes);
    EXPECT_EQ(index8.info.doubled, doubled ? 1 : 0);
    EXPECT_EQ(index8.info.x, expected.at("x").get<int>());
    EXPECT_EQ(index8.info.y, expected.at("y").get<int>());
    EXPECT_EQ(index8.info.transparent, expected.at("transparent").get<int>());
    EXPECT_EQ(std::vector<std::uint8_t>(index8.info.palette, index8.info.palette + 768),
              PaddedPalette(colours));

    // Every face decode agrees with the INDEX8 one from bytes.
    const std::uint32_t rows = index8.report.rows;
    EXPECT_EQ(index8.report.rows, index8.report.stored_rows * perStoredRow);
    for (std::size_t v = 0; v < faces.size(); ++v) {
        SCOPED_TRACE(kFaceVariants[v].name);
        const FaceDecode& face = faces[v];
        ASSERT_EQ(face.status, MIRELBOK_OK) << mirelbok_status_string(face.status);
        EXPECT_EQ(face.openStatus, MIRELBOK_OK);
        EXPECT_EQ(face.report.complete, index8.report.complete);
        EXPECT_EQ(face.report.rows, rows);
        EXPECT_EQ(face.report.stored_rows, index8.report.stored_rows);
        EXPECT_EQ(face.info.width, index8.info.width);
        EXPECT_EQ(face.info.height, index8.info.height);
        EXPECT_EQ(face.info.transparent, index8.info.transparent);
        EXPECT_TRUE(face.paddingIntact) << "bytes between rows were written";
        EXPECT_EQ(face.palette, PaddedPalette(colours));
        if (kFaceVariants[v].format == MIRELBOK_FORMAT_INDEX8) {
            EXPECT_TRUE(SameBytes(face.pixels.data(), index8.pixels.data(), index8.pixels.size(),
                                  std::max(width, 1)));
        } else {
            // -1 means that no colour is made transparent.
            const int clear = kFaceVariants[v].transparentAlpha ? ClearIndex(index8.info) : -1;
            // The expected RGBA8 pixels are built from the reference indices and this decode's own
            // palette, which has just been checked against the picture's colours.
            const std::vector<std::uint8_t> rgba = ToRgba(index8.pixels, face.palette.data(), clear);
            ASSERT_EQ(face.pixels.size(), rgba.size());
            EXPECT_TRUE(SameBytes(face.pixels.data(), rgba.data(), rgba.size(), 4 * std::max(width, 1)));
        }
    }

    // The transparent value may be larger than a byte while pixels are compared as bytes, so only
    // its low eight bits count: 0x105 becomes 5. -1 is kept apart, since masking it would turn
    // "none" into colour 255.
    const int key = index8.info.transparent == -1 ? -1 : index8.info.transparent & 0xFF;
    if (index8.report.complete) {
        EXPECT_EQ(rows, static_cast<std::uint32_t>(height));
        EXPECT_TRUE(SameBytes(index8.pixels.data(), fileDib.pixels.data(), fileDib.pixels.size(),
                              std::max(width, 1)));
        for (const DibVariant& variant : kDibVariants) {
            SCOPED_TRACE(variant.name);
            const DibDecode made = DecodeToNewDib(file, variant.input, 7);
            ASSERT_TRUE(made.made);
            EXPECT_TRUE(made.memoryReturned);
            EXPECT_TRUE(made.report.complete);
            // The delivered rows are stored rows, so they are multiplied before being compared
            // with the face's picture rows.
            EXPECT_EQ(made.report.rowsDelivered * perStoredRow, rows);
            ASSERT_EQ(made.width, width);
            ASSERT_EQ(made.height, height);
            EXPECT_TRUE(SameBytes(made.pixels.data(), index8.pixels.data(), index8.pixels.size(),
                                  std::max(width, 1)));
            EXPECT_EQ(made.palette, colours);
            EXPECT_TRUE(made.reservedZero);

            const DibDecode into = DecodeToCallerDib(file, variant.input, width, height, kFill, 9);
            ASSERT_TRUE(into.made);
            EXPECT_TRUE(into.memoryReturned);
            EXPECT_TRUE(into.report.complete);
            EXPECT_EQ(into.report.rowsDelivered * perStoredRow, rows);
            // A caller's record differs from a new one: transparent pixels leave what was there
            // before, so the fill must still show through.
            const std::vector<std::uint8_t> keyed = KeyedRecord(index8.pixels, width, rows, key, kFill);
            EXPECT_TRUE(SameBytes(into.pixels.data(), keyed.data(), keyed.size(), std::max(width, 1)));
            // Only the picture's own colours may be written. With 16 colours the first 48 bytes
            // change and the other 720 stay 0xEE, whereas the face pads its palette with zeros.
            std::vector<std::uint8_t> table(768, 0xEE);
            std::copy(colours.begin(), colours.end(), table.begin());
            EXPECT_EQ(into.palette, table);
            EXPECT_TRUE(into.reservedZero);
        }
        return;
    }

    // The data ends early: the face's rows are the ones the data completed, and colour 0 below.
    EXPECT_LT(rows, static_cast<std::uint32_t>(height));
    const std::size_t realBytes = std::size_t{rows} * width;
    // Only the completed rows are compared, because the record from the file may hold more rows
    // than the face delivered.
    EXPECT_TRUE(SameBytes(index8.pixels.data(), fileDib.pixels.data(), realBytes, width));
    EXPECT_EQ(std::vector<std::uint8_t>(index8.pixels.begin() + realBytes, index8.pixels.end()),
              std::vector<std::uint8_t>(index8.pixels.size() - realBytes, 0))
        << "rows below the decoded ones are not colour 0";

    // The exact sources end where the face's does; the file source may go on with the last
    // fill's bytes.
    for (const DibVariant& variant : kDibVariants) {
        SCOPED_TRACE(variant.name);
        const bool exact = variant.input != DibInput::kFile;
        const DibDecode made = DecodeToNewDib(file, variant.input, 7);
        ASSERT_TRUE(made.made);
        EXPECT_TRUE(made.memoryReturned);
        if (exact) {
            EXPECT_FALSE(made.report.complete);
            EXPECT_EQ(made.report.rowsDelivered, index8.report.stored_rows);
            // The whole record is compared, so the rows below the decoded ones must be colour 0
            // here too.
            EXPECT_TRUE(SameBytes(made.pixels.data(), index8.pixels.data(), index8.pixels.size(), width));
        }
        const DibDecode into = DecodeToCallerDib(file, variant.input, width, height, kFill, 9);
        ASSERT_TRUE(into.made);
        // The same source must stop at the same point whether it fills a new record or the
        // caller's.
        EXPECT_EQ(into.report.complete, made.report.complete);
        // The expected record follows the source. The exact ones use the face's pixels and rows,
        // while the file source uses its own earlier decode and row count, so 150 delivered rows
        // of a doubled picture make 300.
        const std::vector<std::uint8_t> keyed =
            exact ? KeyedRecord(index8.pixels, width, rows, key, kFill)
                  : KeyedRecord(fileDib.pixels, width, fileDib.report.rowsDelivered * perStoredRow, key, kFill);
        EXPECT_TRUE(SameBytes(into.pixels.data(), keyed.data(), keyed.size(), width));
    }
}

std::vector<std::string> CaseParameters() {
    std::vector<std::string> names = ConformanceNames();
    if (names.empty()) names.push_back("");  // one case that reports the missing folder
    return names;
}

INSTANTIATE_TEST_SUITE_P(Files, FaceConformanceTest, ::testing::ValuesIn(CaseParameters()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // A test name cannot be empty, so the placeholder case gets a name
                             // that tells what is wrong.
                             return info.param.empty() ? std::string("ConformanceFolderMissing")
                                                       : TestNameOf(info.param);
                         });

}  // namespace
}  // namespace mirelbok::testing
