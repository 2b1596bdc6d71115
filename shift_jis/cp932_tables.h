// Shift-JIS (code page 932) to Unicode and back, as tables made at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirelbok {

// Lead bytes 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0xFC without 0x7F.
constexpr std::size_t kCp932Leads = 60;
constexpr std::size_t kCp932Trails = 188;

// The character of each byte standing alone; 0xFFFF for lead bytes and bytes with none.
extern const std::uint16_t kCp932Single[256];
// The character of each lead and trail byte pair; 0 for pairs with none.
extern const std::uint16_t kCp932Pairs[kCp932Leads * kCp932Trails];
// Character << 16 | its bytes (one byte, or lead << 8 | trail), sorted by character.
extern const std::size_t kCp932ReverseCount;
extern const std::uint32_t kCp932Reverse[];

}  // namespace mirelbok
