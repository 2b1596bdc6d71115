// The face called from inside its own read and write functions, from eight threads at once,
// and the memory it keeps after returning: none.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/global_memory.h"
#include "tests/face/face_test_support.h"
#include "tests/support/random_pixels.h"

namespace mirelbok::testing {
namespace {

// Checks that the codec can be re-entered from its own callbacks, run from many threads at once,
// and leaves no memory allocated after a call. Pictures are built from seeded random pixels, so a
// test gets its expected result by calling the generator again with the same arguments. The
// nesting tests start a second decode or encode from inside a read or write callback and then
// check both the inner and the outer result. The thread test compares parallel decodes with
// results collected beforehand on one thread. The memory test compares allocator counts around a
// repeated call.
Bytes RandomPicture(int width, int height, int planes, unsigned seed) {
    const Bytes file = WritePiFile(PiHeaderOfSize(width, height, planes), RandomPixels(width, height, planes, seed));
    return Prefix(file, file.size());
}

// The indices of a whole INDEX8 decode from bytes, or empty when it failed.
std::vector<std::uint8_t> DecodeIndices(const Bytes& file, int32_t* status = nullptr) {
    mirelbok_pi_info info;
    int32_t result = mirelbok_pi_probe(file.data(), file.size(), &info);
    std::vector<std::uint8_t> pixels;
    if (result == MIRELBOK_OK) {
        // Widening the width first makes the product a size_t, so it cannot wrap at 32 bits.
        pixels.resize(std::size_t{info.width} * info.height);
        mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, pixels.size(), {}};
        result = mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr);
    }
    if (status) *status = result;
    // A decode that fails part way may already have written pixels, so they are dropped. A caller
    // that passes no status sees the failure as an empty result.
    if (result != MIRELBOK_OK) pixels.clear();
    return pixels;
}

// A read function over the outer picture that, on its `at`-th call, runs `inner` first.
struct NestingReader {
    ChunkedReader bytes;
    std::size_t at;
    std::function<void()> inner;
    std::size_t calls = 0;
    bool ran = false;

    static std::size_t Read(void* user, std::uint8_t* into, std::size_t max) {
        auto& reader = *static_cast<NestingReader*>(user);
        // The count goes up before the comparison, so 1 means the first call, and equality makes
        // the inner work run once only. It runs before the outer read has its bytes, while the
        // outer call is still in progress.
        if (++reader.calls == reader.at) {
            reader.inner();
            // Set after the inner work returns. The tests check it to be sure that the nesting
            // took place at all.
            reader.ran = true;
        }
        // The codec's user pointer is the whole NestingReader, while ChunkedReader's function
        // expects its own object, so the address of that member is passed on.
        return ChunkedReader::Read(&reader.bytes, into, max);
    }
};

struct NestingCase {
    const char* name;
    std::size_t at;            // the outer read call that runs the inner one (1: inside open)
    bool innerFromFunction;    // the inner decode reads through a read function too
};

class ReentrancyTest : public ::testing::TestWithParam<NestingCase> {};

TEST_P(ReentrancyTest, DecodeInsideARead) {
    const Bytes outer = RandomPicture(400, 300, 8, 21);   // several fills, many reads
    const Bytes inner = RandomPicture(97, 61, 4, 22);
    const std::vector<std::uint8_t> innerExpected = RandomPixels(97, 61, 4, 22);

    std::vector<std::uint8_t> innerPixels;
    // Starts as an error, so an inner decode that never ran cannot pass for a successful one.
    int32_t innerStatus = MIRELBOK_INVALID_ARGUMENT;
    // The lambda holds references to the inner file, pixels and status, which are declared before
    // the reader and so outlive it.
    NestingReader reader{ChunkedReader(outer, 23, 5000), GetParam().at, [&] {
        if (!GetParam().innerFromFunction) {
            innerPixels = DecodeIndices(inner, &innerStatus);
            return;
        }
        const FaceDecode decoded = DecodeThroughFace(inner, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kReadFunction, 24);
        innerStatus = decoded.status;
        innerPixels = decoded.pixels;
    }};
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    // Decode takes no read function of its own, so the reader given here has to stay alive and in
    // place until the decoder is closed.
    ASSERT_EQ(mirelbok_pi_decoder_open(&NestingReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
    std::vector<std::uint8_t> pixels(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, pixels.size(), {}};
    mirelbok_pi_report report{};
    ASSERT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &image, &report), MIRELBOK_OK);
    mirelbok_pi_decoder_close(decoder);

    // If the outer picture needed fewer reads than the case asks for, the checks below would say
    // nothing about nesting, so the test stops here.
    ASSERT_TRUE(reader.ran) << "the outer decode made fewer than " << GetParam().at << " reads";
    EXPECT_EQ(innerStatus, MIRELBOK_OK);
    EXPECT_TRUE(SameBytes(innerPixels.data(), innerExpected.data(), innerExpected.size(), 97));
    EXPECT_EQ(report.complete, 1);
    const std::vector<std::uint8_t> outerExpected = RandomPixels(400, 300, 8, 21);
    EXPECT_TRUE(SameBytes(pixels.data(), outerExpected.data(), outerExpected.size(), 400));
}

// Call 1 falls inside open, before a decoder has been handed back. Call 60 is meant to fall in the
// middle of the pixel data, which needs an outer picture large enough to cause that many reads.
const NestingCase kNestingCases[] = {
    {"inside_open_from_bytes", 1, false},
    {"inside_open_from_a_read_function", 1, true},
    {"mid_decode_from_bytes", 60, false},
    {"mid_decode_from_a_read_function", 60, true},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Nesting, ReentrancyTest, ::testing::ValuesIn(kNestingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NestedCallTest, DecodeInsideAWrite) {
    const std::vector<std::uint8_t> indices = RandomPixels(33, 17, 4, 25);
    const std::vector<std::uint8_t> palette = TestPalette(4);
    const mirelbok_pi_picture picture{33, 17, 4, indices.data(), 33, palette.data()};
    const Bytes other = RandomPicture(50, 40, 8, 26);
    // Carries the state of the write function, which captures nothing so that it can convert to a
    // plain function pointer.
    struct Sink {
        Bytes file;
        const Bytes* other;
        std::vector<std::uint8_t> decoded;
    } sink{{}, &other, {}};
    const auto write = [](void* user, const std::uint8_t* bytes, std::size_t size) -> int {
        auto& s = *static_cast<Sink*>(user);
        // The other picture is decoded before the encoder's bytes are copied. If the nested call
        // disturbed the buffer behind them, the file collected here would come out wrong.
        s.decoded = DecodeIndices(*s.other);
        s.file.insert(s.file.end(), bytes, bytes + size);
        return 0;
    };
    ASSERT_EQ(mirelbok_pi_encode(&picture, nullptr, write, &sink, nullptr, 0), MIRELBOK_OK);
    // Each write replaces the decoded pixels, so this compares the last nested decode. It also
    // fails if the write function was never called, because the vector would still be empty.
    EXPECT_EQ(sink.decoded, RandomPixels(50, 40, 8, 26));
    EXPECT_EQ(DecodeIndices(Prefix(sink.file, sink.file.size())), indices);
}

TEST(NestedCallTest, EncodeInsideARead) {
    const Bytes outer = RandomPicture(200, 100, 8, 27);
    const std::vector<std::uint8_t> indices = RandomPixels(20, 10, 8, 28);
    const std::vector<std::uint8_t> palette = TestPalette(8);
    Bytes encoded;
    NestingReader reader{ChunkedReader(outer, 29, 300), 5, [&] {
        const mirelbok_pi_picture picture{20, 10, 8, indices.data(), 20, palette.data()};
        std::uint8_t* file = nullptr;
        std::size_t size = 0;
        // A failed assertion returns from the lambda only, not from the test. The encoded bytes
        // then stay empty and the last comparison of the test fails as well.
        ASSERT_EQ(mirelbok_pi_encode_to_memory(&picture, nullptr, &file, &size, nullptr, 0), MIRELBOK_OK);
        // The codec owns the allocation, so the bytes are copied out before mirelbok_free gives it
        // back.
        encoded.assign(file, file + size);
        mirelbok_free(file);
    }};
    mirelbok_pi_decoder* decoder = nullptr;
    mirelbok_pi_info info;
    ASSERT_EQ(mirelbok_pi_decoder_open(&NestingReader::Read, &reader, &decoder, &info), MIRELBOK_OK);
    std::vector<std::uint8_t> pixels(std::size_t{info.width} * info.height);
    mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), info.width, pixels.size(), {}};
    ASSERT_EQ(mirelbok_pi_decoder_decode(decoder, nullptr, &image, nullptr), MIRELBOK_OK);
    mirelbok_pi_decoder_close(decoder);
    ASSERT_TRUE(reader.ran);
    EXPECT_EQ(pixels, RandomPixels(200, 100, 8, 27));
    EXPECT_EQ(DecodeIndices(Prefix(encoded, encoded.size())), indices);
}

// Eight threads at once, each going through every picture from a place of its own, in both
// formats and from both inputs; every result must be the single-threaded one.
TEST(ThreadTest, EightThreadsGiveTheSingleThreadedResults) {
    std::vector<Bytes> files;
    for (const std::string& name : SampleNames()) files.push_back(ReadWholeFile(SamplesFolder() / name));
    for (const char* name : {"009_noise16_48x48", "043_doubled_640x200", "058_ext_transparent_ffff_then_5",
                                    "071_plasma256_640x480", "076_truncated_50000", "082_bad_magic_pi"})
        files.push_back(ReadWholeFile(ConformanceFolder() / (name + std::string(".PI"))));
    files.push_back(RandomPicture(300, 200, 8, 30));
    files.push_back(RandomPicture(111, 77, 4, 31));
    // With eight files or more, the eight threads each start at a different one.
    ASSERT_GE(files.size(), 8u);

    struct Expected {
        FaceDecode index8;
        FaceDecode rgba;
    };
    // Filled before the first thread starts and only read afterwards, so the threads can share it
    // without a lock.
    std::vector<Expected> expected;
    for (const Bytes& file : files)
        expected.push_back({DecodeThroughFace(file, MIRELBOK_FORMAT_INDEX8, false, FaceInput::kBytes),
                            DecodeThroughFace(file, MIRELBOK_FORMAT_RGBA8, true, FaceInput::kBytes)});

    constexpr int kThreads = 8;
    // One counter per thread, so no two threads write the same element. The counters are checked
    // on the main thread after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. All else is
        // captured by reference and must live until the threads are joined.
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < 2 * files.size(); ++k) {
                // Thread 3 at k = 0 takes file 3 as RGBA8 through a read function, since 3 / 2 + 0
                // is odd. At k = 1 it takes the next file as INDEX8 from bytes.
                const std::size_t i = (t + k) % files.size();
                const bool rgba = (t + k) % 2 == 1;
                const FaceInput input = (t / 2 + k) % 2 ? FaceInput::kReadFunction : FaceInput::kBytes;
                const FaceDecode got = DecodeThroughFace(files[i], rgba ? MIRELBOK_FORMAT_RGBA8 : MIRELBOK_FORMAT_INDEX8,
                                                         rgba, input, static_cast<unsigned>(t * 100 + k));
                const FaceDecode& want = rgba ? expected[i].rgba : expected[i].index8;
                // The status is compared too, so a file that cannot be decoded must fail with the
                // same code as it did on one thread.
                if (got.status != want.status || got.pixels != want.pixels || got.palette != want.palette ||
                    got.report.rows != want.report.rows || got.report.complete != want.report.complete)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Heap in use as the C library counts it: its arenas and its mapped blocks.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // The C library maps large blocks separately and leaves them out of uordblks, so both numbers
    // are needed.
    return info.uordblks + info.hblkhd;
}

// Runs `call` once to warm the allocator's caches, then again, and returns what the heap and
// the memory layer hold more after the second call than before it.
struct Kept {
    std::ptrdiff_t heap;
    std::ptrdiff_t global;
};

Kept KeptBy(const std::function<void()>& call) {
    call();
    const std::size_t heapBefore = HeapInUse();
    const std::size_t globalBefore = GlobalMemoryInUse();
    call();
    // The subtraction is unsigned and wraps when usage fell; the cast turns that into a negative
    // number. From 100 to 84 bytes gives -16, which a check against 0 also catches.
    return {static_cast<std::ptrdiff_t>(HeapInUse() - heapBefore),
            static_cast<std::ptrdiff_t>(GlobalMemoryInUse() - globalBefore)};
}

TEST(MemoryTest, NothingIsKeptAfterAReturn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not keep the C library's count";
#else
    const Bytes file = RandomPicture(320, 300, 8, 40);  // several fills
    const Bytes cut = Prefix(file, file.size() / 2);
    PiHeaderFields fields = PiHeaderOfSize(8, 4, 4);
    fields.text = "comment";
    const Bytes commented = Prefix(WritePiFile(fields, RandomPixels(8, 4, 4, 41)), ~std::size_t{0});
    // Sized for the largest use, RGBA8 at 4 * 320 * 300 = 384000 bytes, and allocated before any
    // measurement, so it does not show up in the counts.
    std::vector<std::uint8_t> pixels(4 * 320 * 300);
    const std::vector<std::uint8_t> indices = RandomPixels(64, 48, 8, 42);
    const std::vector<std::uint8_t> palette = TestPalette(8);
    const mirelbok_pi_picture picture{64, 48, 8, indices.data(), 64, palette.data()};

    struct Call {
        const char* name;
        std::function<void()> run;
    };
    // The calls ignore most results, because only the memory balance is judged here. Each one sets
    // up its own readers and output variables, since it is run twice.
    const Call calls[] = {
        {"probe", [&] {
             mirelbok_pi_info info;
             mirelbok_pi_probe(commented.data(), commented.size(), &info);
         }},
        {"decode from bytes", [&] {
             mirelbok_pi_image image{MIRELBOK_FORMAT_RGBA8, pixels.data(), 4 * 320, pixels.size(), {}};
             mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr);
         }},
        {"decode of cut-off bytes", [&] {
             mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), 320, pixels.size(), {}};
             mirelbok_pi_decode(cut.data(), cut.size(), nullptr, &image, nullptr);
         }},
        {"refused decode", [&] {
             // The row stride of 319 is one byte short of the picture's 320 pixels, which leads to
             // the refusal.
             mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), 319, pixels.size(), {}};
             mirelbok_pi_decode(file.data(), file.size(), nullptr, &image, nullptr);
         }},
        {"open, decode and close", [&] {
             ChunkedReader reader(commented, 43);
             mirelbok_pi_decoder* decoder = nullptr;
             // Without a decoder there is nothing to decode with or to close.
             if (mirelbok_pi_decoder_open(&ChunkedReader::Read, &reader, &decoder, nullptr) != MIRELBOK_OK) return;
             mirelbok_pi_image image{MIRELBOK_FORMAT_INDEX8, pixels.data(), 8, pixels.size(), {}};
             mirelbok_pi_decoder_decode(decoder, nullptr, &image, nullptr);
             mirelbok_pi_decoder_close(decoder);
         }},
        {"failed open", [&] {
             // Ten bytes end inside the header. No close follows, so whatever a failed open had
             // allocated must already have been released by open itself.
             const Bytes header = Prefix(commented, 10);
             ChunkedReader shortReader(header, 45);
             mirelbok_pi_decoder* decoder = nullptr;
             mirelbok_pi_decoder_open(&ChunkedReader::Read, &shortReader, &decoder, nullptr);
         }},
        {"encode to memory", [&] {
             std::uint8_t* out = nullptr;
             std::size_t size = 0;
             mirelbok_pi_encode_to_memory(&picture, nullptr, &out, &size, nullptr, 0);
             mirelbok_free(out);
         }},
        {"refused encode", [&] {
             mirelbok_pi_encode_options options;
             // The defaults fill the whole uninitialised struct, so the comment has to be set
             // after them.
             mirelbok_pi_encode_defaults(&options);
             options.comment_utf8 = "\xF0\x9F\x98\x80";
             std::uint8_t* out = nullptr;
             std::size_t size = 0;
             char message[200];
             // Nothing is freed afterwards, so a refused encode that left its output allocated
             // would show up in the count.
             mirelbok_pi_encode_to_memory(&picture, &options, &out, &size, message, sizeof message);
         }},
    };
    for (const Call& call : calls) {
        const Kept kept = KeptBy(call.run);
        EXPECT_EQ(kept.heap, 0) << call.name << ": heap bytes kept";
        EXPECT_EQ(kept.global, 0) << call.name << ": memory-layer bytes kept";
    }
#endif
}

}  // namespace
}  // namespace mirelbok::testing
