// Decodes from a read function: what open reads, read functions that misbehave, one byte at a
// time, and a decoder used twice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/face/face_test_support.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// A 256-colour picture of random indices: its stream takes more than two input fills.
Bytes MultiFillFile() {
    const Bytes file = WritePiFile(PiHeaderOfSize(320, 300, 8), RandomPixels(320, 300, 8, 11));
    // The tests below rely on data beyond the first fill, so a stream that became too short must
    // be noticed here.
    EXPECT_GT(file.size(), 2u * MIRELBOK_PI_PROBE_BYTES);
    return Prefix(file, file.size());
}

// Hands out the data correctly until `from` bytes are gone, then claims one byte more than it
// is asked for (writing none).
struct OverReader {
    // Held by reference, so the data must outlive the reader.
    const Bytes& data;
    std::size_t from;
    std::size_t position = 0;
};

std::size_t OverReadCopy(void* user, std::uint8_t* into, std::size_t max) {
    auto& reader = *static_cast<OverReader*>(user);
    // The claim of max + 1 comes without touching the buffer, so the test itself never writes out
    // of bounds.
    if (reader.position >= reader.from) return max + 1;
    // Takes the smallest of the room offered, the bytes left before `from` and the bytes left in
    // the data. With `from` at 1000, a large first request gets 1000 bytes and the next call makes
    // the false claim.
    const std::size_t count = std::min({max, reader.from - reader.position, reader.data.size() - reader.position});
    std::memcpy(into, reader.data.data() + reader.position, count);
    reader.position += count;
    return count;
}

TEST(ReadFunctionTest, MoreThanAskedFailsTheOpen) {
    const Bytes file = MultiFillFile();
    OverReader reader{file, 0};
    // Starts as a non-null value that is no decoder, so finding nullptr afterwards proves that a
    // failed open clears it.
    mirelbok_pi_decoder* decoder = reinterpret_cast<mirelbok_pi_decoder*>(&reader);
    mirelbok_pi_info info;
    EXPECT_EQ(mirelbok_pi_decoder_open(&OverReadCopy, &reader, &decoder, &info), MIRELBOK_READ_FAILED);
    EXPECT_EQ(decoder, nullptr);
    // Also when the header itself came whole and the rest of the first fill is over-read.
    OverReader late{file, 1000};
    EXPECT_EQ(mirelbok_pi_decoder_open(&OverReadCopy, &late, &decoder, &info), MIRELBOK_READ_FAILED);
    EXPECT_EQ(decoder, nullptr);
}

TEST(ReadFunctionTest, MoreThanAskedFailsTheDecode) {
    const Bytes file = MultiFillFile();
    // The false claim comes 5000 bytes into the second fill. Open reads only the first, so it
    // succeeds and the decode meets the failure.
    OverReader reader{file, MIRELBOK_PI_PROBE_BYTES + 5000};
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_decoder_open(&OverReadCopy, &reader, &decoder, &info), MIRELBOK_OK);
    std::vector<std::uint8_t> pixels(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, pixels.size(), {}};
    mirelbok_pi_report report{};
    EXPECT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &image, &report), MIRELBOK_READ_FAILED);
    EXPECT_EQ(report.status, MIRELBOK_READ_FAILED);
    EXPECT_EQ(report.complete, 0);
    // The picture can't be finished from the data delivered, so fewer rows than the full height
    // must be reported.
    EXPECT_LT(report.rows, info.height);
    mirelbok_pi_decoder_close(decoder);
}

// Returning 0 means the end of the data, not a request to try again.
std::size_t NothingAtAll(void*, std::uint8_t*, std::size_t) { return 0; }

TEST(ReadFunctionTest, NoDataIsTruncated) {
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    EXPECT_EQ(mirelbok_pi_decoder_open(&NothingAtAll, nullptr, &decoder, &info), MIRELBOK_TRUNCATED);
    EXPECT_EQ(decoder, nullptr);
}

TEST(ReadFunctionTest, DataEndingInsideTheHeader) {
    const Bytes header = WritePiHeader(PiHeaderOfSize(8, 4, 4));
    // Starts at 1, because a reader without any data has its own test above.
    for (std::size_t size = 1; size < header.size(); ++size) {
        const Bytes cut = Prefix(header, size);
        // The reader works on the cut copy, which is declared before it and so lives longer.
        ChunkedReader reader(cut, static_cast<unsigned>(size));
        mirelbok_pi_decoder* decoder = nullptr;
        mirelbok_pi_info info;
        EXPECT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &info), MIRELBOK_TRUNCATED)
            << size << " bytes";
        EXPECT_EQ(decoder, nullptr);
    }
    // The magic decides at two bytes, as for probe.
    for (const char* magic : {"X", "Xi", "PI"}) {
        const Bytes bytes(magic, magic + std::strlen(magic));
        ChunkedReader reader(bytes, 1);
        mirelbok_pi_decoder* decoder = nullptr;
        EXPECT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, nullptr), MIRELBOK_NOT_PI)
            << magic;
    }
}

TEST(ReadFunctionTest, OpenReadsOnlyTheFirstFill) {
    const Bytes file = MultiFillFile();
    ChunkedReader reader(file, 4);
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
    // Exactly one full fill is taken, although the reader has more and may deliver it in several
    // pieces.
    EXPECT_EQ(reader.position(), std::size_t{MIRELBOK_PI_PROBE_BYTES});
    mirelbok_pi_decoder_close(decoder);

    const Bytes small = WritePiFile(PiHeaderOfSize(8, 4, 4), RandomPixels(8, 4, 4, 1));
    ChunkedReader whole(small, 4);
    ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &whole, &decoder, &info), MIRELBOK_OK);
    // The file is shorter than one fill, so open reads it to its end and the later decode needs
    // nothing more.
    EXPECT_EQ(whole.position(), small.size());
    mirelbok_pi_decoder_close(decoder);
}

// Read in pieces of any length or one byte at a time, the first fill is the whole 40176 bytes:
// the header may end at byte 40174 and no later.
TEST(ReadFunctionTest, LongestHeaderFromAReadFunction) {
    for (const std::size_t largest : {std::size_t{70000}, std::size_t{1}}) {
        SCOPED_TRACE("reads of up to " + std::to_string(largest) + " bytes");
        PiHeaderFields fields = PiHeaderOfSize(8, 4, 4);
        const std::size_t rest = WritePiHeader(fields).size();
        // Brings the header to 40175 bytes, the longest allowed.
        fields.text.assign(MIRELBOK_PI_PROBE_BYTES - 1 - rest, 'a');
        const Bytes longest = WritePiFile(fields, RandomPixels(8, 4, 4, 2));
        ChunkedReader reader(longest, 8, largest);
        mirelbok_pi_decoder* decoder = nullptr;
        mirelbok_pi_info info;
        ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
        EXPECT_EQ(info.header_size, MIRELBOK_PI_PROBE_BYTES - 1u);
        std::vector<std::uint8_t> pixels(32);
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), 8, pixels.size(), {}};
        mirelbok_pi_report report{};
        // The first fill of 40176 bytes holds the header and a single byte of the pixel stream, so
        // the decode has to carry that byte over into the next fill.
        EXPECT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &image, &report), MIRELBOK_OK);
        EXPECT_EQ(report.complete, 1);
        EXPECT_EQ(pixels, RandomPixels(8, 4, 4, 2));
        mirelbok_pi_decoder_close(decoder);

        // One more letter makes the header 40176 bytes long, which fills the first fill
        // completely.
        fields.text.push_back('a');
        const Bytes tooLong = WritePiFile(fields, RandomPixels(8, 4, 4, 2));
        ChunkedReader second(tooLong, 8, largest);
        EXPECT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &second, &decoder, &info), MIRELBOK_HEADER_TOO_LONG);
        // The refusal comes only after the full fill was read, and nothing beyond it is taken.
        EXPECT_EQ(second.position(), std::size_t{MIRELBOK_PI_PROBE_BYTES});
        // The variable still held the pointer of the decoder closed above, so nullptr shows that
        // open reset it.
        EXPECT_EQ(decoder, nullptr);
    }
}

TEST(ReadFunctionTest, OneByteAtATime) {
    const Bytes file = MultiFillFile();
    // The same file decoded from memory serves as the reference for the piecewise reading.
    const FaceDecode fromBytes = DecodeThroughFace(file, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes);
    ASSERT_EQ(fromBytes.status, MIRELBOK_OK);
    ASSERT_EQ(fromBytes.report.complete, 1);

    // The last argument caps each read at one byte.
    ChunkedReader reader(file, 1, 1);
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
    std::vector<std::uint8_t> pixels(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, pixels.size(), {}};
    mirelbok_pi_report report{};
    ASSERT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &image, &report), MIRELBOK_OK);
    mirelbok_pi_decoder_close(decoder);
    EXPECT_EQ(report.complete, 1);
    EXPECT_EQ(report.rows, info.height);
    // At most one byte per call means at least as many calls as the file has bytes; fewer would
    // show that the cap had no effect.
    EXPECT_GE(reader.calls(), file.size()) << "the reads were not one byte each";
    EXPECT_TRUE(SameBytes(pixels.data(), fromBytes.pixels.data(), pixels.size(), info.width));
    // Compared with the source pixels as well, so an error shared by both ways of reading can't
    // hide.
    EXPECT_EQ(pixels, RandomPixels(320, 300, 8, 11));
}

TEST(ReadFunctionTest, SecondDecodeIsRefused) {
    const Bytes file = WritePiFile(PiHeaderOfSize(8, 4, 4), RandomPixels(8, 4, 4, 3));
    ChunkedReader reader(file, 2);
    mirelbok_pi_decoder* decoder = nullptr;
    // Unlike the probe, open accepts a null info when the caller doesn't want it.
    ASSERT_EQ(mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, nullptr), MIRELBOK_OK);
    std::vector<std::uint8_t> pixels(32);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), 8, pixels.size(), {}};
    ASSERT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &image, nullptr), MIRELBOK_OK);
    EXPECT_EQ(pixels, RandomPixels(8, 4, 4, 3));

    // The picture's indices stay below 16, so any pixel written by the refused decode would differ
    // from 0xCD.
    std::vector<std::uint8_t> again(32, 0xCD);
    mirelbok_pi_image second{MIRELBOK_FORMAT_INDEX8, again.data(), 8, again.size(), {}};
    mirelbok_pi_report report{};
    // A decoder consumes its input and can be used once; a second picture needs a new open.
    EXPECT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &second, &report), MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(report.status, MIRELBOK_INVALID_ARGUMENT);
    EXPECT_EQ(again, std::vector<std::uint8_t>(32, 0xCD)) << "the refused decode wrote pixels";
    // The refusal doesn't release the decoder, so the caller still has to close it.
    mirelbok_pi_decoder_close(decoder);
}

}  // namespace
}  // namespace mirelbok::testing
