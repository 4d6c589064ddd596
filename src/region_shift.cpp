#include "region_shift.hpp"

#include <algorithm>
#include <cstring>

namespace romtweak {

// The block form walks the regions in order, each one past the one before.
static_assert([] {
    Position next_free = 0;
    for (const ShiftRegion& region : shift_regions) {
        if (region.first < next_free || region.last <= region.first) {
            return false;
        }
        next_free = region.last + 1;
    }
    return true;
}());

Emission rewrite_byte(Position position, std::uint8_t byte) {
    for (const ShiftRegion& region : shift_regions) {
        if (position == region.first) {
            return {{}, 0};
        }
        if (position == region.last) {
            return {{byte, 0x00}, 2};
        }
    }
    return {{byte}, 1};
}

BlockOutput rewrite_block(Position position, std::span<const std::uint8_t> input, Scratch scratch) {
    if (position >= rewrite_end) {
        return {{}, input};
    }
    const auto ruled =
        static_cast<std::size_t>(std::min<Position>(rewrite_end - position, input.size()));
    const Position stop = position + ruled;

    // In runs: the bytes up to a region's first, which is dropped, the rest of
    // the region, then its 0x00; each clipped to this block.
    Position cursor = position;
    std::size_t written = 0;
    const auto pass_until = [&](Position until) {
        until = std::min(until, stop);
        if (until > cursor) {
            const auto count = static_cast<std::size_t>(until - cursor);
            std::memcpy(scratch.data() + written, input.data() + (cursor - position), count);
            written += count;
            cursor = until;
        }
    };
    for (const ShiftRegion& region : shift_regions) {
        pass_until(region.first);
        if (cursor == region.first && cursor < stop) {
            ++cursor;
        }
        pass_until(region.last + 1);
        if (region.last >= position && region.last < stop) {
            scratch[written++] = 0x00;
        }
    }
    return {scratch.first(written), input.subspan(ruled)};
}

}  // namespace romtweak
