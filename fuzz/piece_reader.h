// A read function for the face's decoder that hands an input over in pieces of sizes drawn
// from a seed, or that says the data has ended at once, or that fails partway: and a check
// that the decoder stops asking once it was told either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.h"

namespace mirelbok::fuzzing {

// SplitMix64: a few instructions a number, and the same numbers from the same seed.
struct Random {
    std::uint64_t state;

    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
};

enum class ReadKind {
    kPieces,      // the whole input, in pieces of 1 to `max` bytes
    kEndsAtOnce,  // 0 at the first call: no data at all
    kFails,       // pieces up to `failAt`, then more than was asked for
};

struct PieceReader {
    const std::uint8_t* data;
    std::size_t size;
    ReadKind kind;
    std::size_t failAt;  // kFails: the input's bytes from here on are never handed over
    Random random;
    std::size_t at = 0;
    bool ended = false;   // it returned 0
    bool failed = false;  // it returned more than asked for
    int callsAfterward = 0;
};

// A decoder may ask again at the next fill after it was told the end, but one that keeps on
// asking would never finish on a source that keeps saying so.
constexpr int kMostCallsAfterward = 64;

// Mostly short pieces, where a decoder that takes a short count for the end goes wrong, with
// whole requests among them.
inline std::size_t PieceSize(Random& random, std::size_t max) {
    const std::uint64_t draw = random.Next();
    std::size_t size;
    switch (draw & 3) {
    case 0: size = 1; break;
    case 1: size = 1 + (draw >> 8) % 16; break;
    case 2: size = 1 + (draw >> 8) % 4096; break;
    default: size = max; break;
    }
    return std::min(size, max);
}

inline std::size_t ReadPiece(void* user, std::uint8_t* into, std::size_t max) {
    auto& reader = *static_cast<PieceReader*>(user);
    if (reader.ended || reader.failed) {
        Check(++reader.callsAfterward <= kMostCallsAfterward,
              "the decoder keeps asking a read function that said the data ended or failed");
        return reader.failed ? max + 1 : 0;
    }
    // Asked for nothing, the answer 0 would say the data has ended.
    Check(max > 0, "the decoder asks the read function for 0 bytes");
    if (reader.kind == ReadKind::kEndsAtOnce || reader.at == reader.size) {
        reader.ended = true;
        return 0;
    }
    if (reader.kind == ReadKind::kFails && reader.at >= reader.failAt) {
        reader.failed = true;
        return max + 1;
    }
    std::size_t count = std::min(PieceSize(reader.random, max), reader.size - reader.at);
    if (reader.kind == ReadKind::kFails) count = std::min(count, reader.failAt - reader.at);
    std::memcpy(into, reader.data + reader.at, count);
    reader.at += count;
    return count;
}

}  // namespace mirelbok::fuzzing
