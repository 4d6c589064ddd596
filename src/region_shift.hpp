// The conversion rule: inside four fixed regions of the first 4 KiB of the
// image every byte moves one place toward the start; the first byte of each
// region is dropped and its last place becomes 0x00. Every other byte passes
// unchanged. Pure functions of their arguments: no files, no state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace romtweak {

// Input positions are counted in 64 bits so that past the last region every
// byte passes unchanged, even in an input of 4 GiB or more.
using Position = std::uint64_t;

struct ShiftRegion {
    Position first;  // its byte is dropped
    Position last;   // its byte is emitted, then 0x00
};

inline constexpr auto shift_regions = std::to_array<ShiftRegion>({
    {0x200, 0x5FF},
    {0x610, 0x7FF},
    {0xA00, 0xDFF},
    {0xFC0, 0xFCF},
});

// From this input position on, every byte passes unchanged.
inline constexpr Position rewrite_end = shift_regions.back().last + 1;

// Room enough for the rewritten bytes of any block: those of the whole rewrite,
// and one extra 0x00 for each region end that a block holds without the
// region's start.
inline constexpr std::size_t scratch_size = rewrite_end + shift_regions.size();

// What one input byte yields: none, the byte alone, or the byte then 0x00.
struct Emission {
    std::array<std::uint8_t, 2> bytes;
    std::size_t count;
};

// The reference rule, one byte at a time.
Emission rewrite_byte(Position position, std::uint8_t byte);

// What to write for a block: first `rewritten`, then `unchanged`.
struct BlockOutput {
    std::span<const std::uint8_t> rewritten;  // in the scratch room
    std::span<const std::uint8_t> unchanged;  // the block's own bytes past the rewrite
};

// The scratch room a block is rewritten into, of a size that the compiler
// checks at each call.
using Scratch = std::span<std::uint8_t, scratch_size>;

// The bytes to write for a block of input whose first byte sits at input
// position `position`. The part of the block below rewrite_end is rewritten
// into `scratch`; the rest is handed back as it is, with no copy. Equals
// rewrite_byte applied to every byte in turn, however the input is cut into
// blocks.
BlockOutput rewrite_block(Position position, std::span<const std::uint8_t> input, Scratch scratch);

}  // namespace romtweak
