#include "region_shift.hpp"

#include <algorithm>
#include <cstring>

namespace romtweak {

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

std::span<const std::uint8_t> rewrite_block(Position position, std::span<const std::uint8_t> input,
                                            std::uint8_t* scratch) {
    if (position >= rewrite_end) {
        return input;
    }
    // Only the positions below rewrite_end need the byte-by-byte rule.
    const auto ruled =
        static_cast<std::size_t>(std::min<Position>(rewrite_end - position, input.size()));
    std::size_t written = 0;
    for (std::size_t i = 0; i < ruled; ++i) {
        const Emission emission = rewrite_byte(position + i, input[i]);
        std::memcpy(scratch + written, emission.bytes.data(), emission.count);
        written += emission.count;
    }
    const std::size_t rest = input.size() - ruled;
    if (rest > 0) {
        std::memcpy(scratch + written, input.data() + ruled, rest);
    }
    return {scratch, written + rest};
}

}  // namespace romtweak
