// The heap memory an encode takes: measured by counting every allocation of this program
// (operator new and delete are replaced here, in a program of its own, so that the other
// tests keep the ordinary ones), it stays within PiEncodeMemoryBound for pictures and options
// of every kind, and grows by less than 4 bytes a pixel.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "encoder/pi_encoder.h"
#include "mirelbok/pi.h"
#include "tests/encoder/picture_maker.h"

namespace {

// Every block carries the size asked for in the 16 bytes before it (more when a larger
// alignment is asked for), so that delete knows what to take off.
constexpr std::size_t kHeader = 16;

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* Allocate(std::size_t size, std::size_t alignment) {
    if (alignment < kHeader) alignment = kHeader;
    void* base = nullptr;
    if (posix_memalign(&base, alignment, size + alignment) != 0) throw std::bad_alloc();
    char* block = static_cast<char*>(base) + alignment;
    reinterpret_cast<std::size_t*>(block)[-1] = size;
    reinterpret_cast<std::size_t*>(block)[-2] = alignment;
    const std::size_t now = live.fetch_add(size) + size;
    std::size_t high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
    return block;
}

void Release(void* pointer) {
    if (!pointer) return;
    char* block = static_cast<char*>(pointer);
    const std::size_t size = reinterpret_cast<std::size_t*>(block)[-1];
    const std::size_t alignment = reinterpret_cast<std::size_t*>(block)[-2];
    live.fetch_sub(size);
    std::free(block - alignment);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

namespace mirelbok::testing {
namespace {

struct Measured {
    std::size_t peak = 0;  // bytes beyond those live before the encode
    std::size_t fileBytes = 0;
};

Measured MeasureEncode(const PiPicture& picture, const PiEncodeOptions& options) {
    std::vector<std::uint8_t> file;
    std::string error;
    const std::size_t before = live.load();
    peak.store(before);
    const bool ok = EncodePi(picture, options, file, error);
    Measured measured{peak.load() - before, file.size()};
    EXPECT_TRUE(ok) << error;
    return measured;
}

struct MemoryCase {
    const char* name;
    Drawing drawing;
    int width;
    int height;  // of the picture given
    int planes;
    int effort;
    bool renumber = false;
    bool halve = false;
    std::size_t commentBytes = 0;
};

// Noise is the longest stream; pictures larger than one window (about 74000 pairs) use the
// estimates a byte a pair; odd widths try two fill pairs, so the parse written at the end is
// not always the last one measured; renumbering measures a stream first; halving reads every
// other row; a long comment makes the longest header.
TEST(EncoderMemory, StaysWithinTheBound) {
    const MemoryCase cases[] = {
        {"tiny", Drawing::Noise, 2, 1, 4, 1},
        {"noise 256, effort 0", Drawing::Noise, 1024, 300, 8, 0},
        {"noise 256, effort 1", Drawing::Noise, 1024, 300, 8, 1},
        {"noise 256, effort 2", Drawing::Noise, 1024, 300, 8, 2},
        {"noise 16, effort 2", Drawing::Noise, 1024, 300, 4, 2},
        {"odd width noise", Drawing::Noise, 1023, 301, 8, 1},
        {"odd width blocks", Drawing::Blocks, 1023, 301, 8, 2},
        {"flat", Drawing::Flat, 4096, 64, 8, 1},
        {"gradient", Drawing::Gradient, 4096, 77, 4, 1},
        {"narrow and tall", Drawing::Noise, 2, 32767, 8, 1},
        {"renumbered noise", Drawing::Noise, 640, 400, 8, 2, true},
        {"renumbered blocks", Drawing::Blocks, 641, 400, 8, 0, true},
        {"halved", Drawing::Blocks, 640, 400, 8, 1, false, true},
        {"long comment", Drawing::Noise, 640, 64, 8, 1, false, false, 39000},
    };
    unsigned seed = 1;
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        PiPicture picture = Draw(c.drawing, c.width, c.halve ? c.height / 2 : c.height, c.planes, seed++);
        if (c.halve) {
            std::vector<std::uint8_t> doubled;
            const auto w = static_cast<std::ptrdiff_t>(c.width);
            for (int y = 0; y < c.height / 2; ++y)
                for (int twice = 0; twice < 2; ++twice)
                    doubled.insert(doubled.end(), picture.pixels.begin() + y * w, picture.pixels.begin() + (y + 1) * w);
            picture.pixels = std::move(doubled);
            picture.height = c.height;
        }
        PiEncodeOptions options;
        options.effort = c.effort;
        options.renumber = c.renumber;
        options.halveRows = c.halve;
        options.comment.assign(c.commentBytes, 'a');
        const Measured measured = MeasureEncode(picture, options);
        const std::uint64_t bound = PiEncodeMemoryBound(c.width, c.height, c.planes, c.effort);
        EXPECT_LE(measured.peak, bound) << "file " << measured.fileBytes << " bytes";
        EXPECT_GT(measured.fileBytes, 0u);
    }
}

// Twice the rows of noise, the longest stream, at the effort that keeps the most estimates:
// the encode takes less than 4 bytes more for each pixel more.
TEST(EncoderMemory, GrowsByLessThanFourBytesAPixel) {
    for (int planes : {4, 8}) {
        SCOPED_TRACE(planes);
        PiEncodeOptions options;
        options.effort = 2;
        const Measured smaller = MeasureEncode(Draw(Drawing::Noise, 1024, 300, planes, 5), options);
        const Measured larger = MeasureEncode(Draw(Drawing::Noise, 1024, 600, planes, 5), options);
        EXPECT_LT(larger.peak - smaller.peak, 4u * 1024 * 300);
    }
}

// At the largest picture there is, the bound itself keeps to 4 bytes a pixel and a few tens
// of megabytes, for both plane counts and every effort.
TEST(EncoderMemory, TheLargestPictureIsBoundedByFourBytesAPixel) {
    const std::uint64_t pixels = 4096ull * 32767;
    for (int planes : {4, 8})
        for (int effort = 0; effort <= 2; ++effort) {
            SCOPED_TRACE(std::to_string(planes) + " planes, effort " + std::to_string(effort));
            EXPECT_LE(PiEncodeMemoryBound(4096, 32767, planes, effort), 4 * pixels + 40ull * 1024 * 1024);
        }
}

// Through the library face, with its copies of the picture and the file handed to the write
// function: within mirelbok_pi_encode_memory_bound, for the face's callers' memory caps.
TEST(EncoderMemory, TheFaceStaysWithinItsBound) {
    struct FaceCase {
        const char* name;
        Drawing drawing;
        int width, height, planes, effort;
    };
    const FaceCase cases[] = {
        {"tiny", Drawing::Noise, 2, 1, 4, 1},
        {"noise 256, effort 2", Drawing::Noise, 1024, 300, 8, 2},
        {"noise 16, effort 0", Drawing::Noise, 1023, 301, 4, 0},
        {"flat widest", Drawing::Flat, 4096, 64, 8, 1},
    };
    unsigned seed = 11;
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PiPicture picture = Draw(c.drawing, c.width, c.height, c.planes, seed++);
        std::vector<std::uint8_t> palette(3u << c.planes, 7);
        const mirelbok_pi_picture in{static_cast<std::uint32_t>(c.width),
                                     static_cast<std::uint32_t>(c.height),
                                     static_cast<std::uint32_t>(c.planes), picture.pixels.data(),
                                     static_cast<std::size_t>(c.width), palette.data()};
        mirelbok_pi_encode_options options;
        mirelbok_pi_encode_defaults(&options);
        options.effort = c.effort;
        std::size_t written = 0;
        const auto count = [](void* user, const std::uint8_t*, std::size_t size) {
            *static_cast<std::size_t*>(user) += size;
            return 0;
        };
        const std::size_t before = live.load();
        peak.store(before);
        ASSERT_EQ(mirelbok_pi_encode(&in, &options, count, &written, nullptr, 0), MIRELBOK_OK);
        const std::size_t measured = peak.load() - before;
        EXPECT_GT(written, 0u);
        EXPECT_LE(measured, mirelbok_pi_encode_memory_bound(in.width, in.height, in.planes,
                                                             c.effort));
    }
}

// Arguments the encoder would not take count as the nearest it would: a side of 0 as the
// smallest picture, an effort outside 0 to 2 as the nearest one, a plane count other than 4 as
// 8; and past the format's sizes (which the encode refuses) the bound still only grows.
TEST(EncoderMemory, TheFaceBoundAtItsEdges) {
    EXPECT_EQ(mirelbok_pi_encode_memory_bound(0, 0, 4, 1), mirelbok_pi_encode_memory_bound(2, 1, 4, 1));
    EXPECT_EQ(mirelbok_pi_encode_memory_bound(64, 64, 5, 1), mirelbok_pi_encode_memory_bound(64, 64, 8, 1));
    EXPECT_EQ(mirelbok_pi_encode_memory_bound(64, 64, 8, -1), mirelbok_pi_encode_memory_bound(64, 64, 8, 0));
    EXPECT_EQ(mirelbok_pi_encode_memory_bound(64, 64, 8, 3), mirelbok_pi_encode_memory_bound(64, 64, 8, 2));
    EXPECT_LE(mirelbok_pi_encode_memory_bound(1024, 1024, 4, 2), mirelbok_pi_encode_memory_bound(1024, 1024, 8, 2));
    EXPECT_LT(mirelbok_pi_encode_memory_bound(4096, 32767, 8, 2),
              mirelbok_pi_encode_memory_bound(4097, 32767, 8, 2));
    EXPECT_GT(mirelbok_pi_encode_memory_bound(UINT32_MAX, 2, 8, 2),
              mirelbok_pi_encode_memory_bound(4096, 2, 8, 2));
}

}  // namespace
}  // namespace mirelbok::testing
