// The reference the block form is held to: the one-byte rule applied to every
// byte of an image in turn, from position 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "region_shift.hpp"

inline std::vector<std::uint8_t> rewrite_by_byte(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> output;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const romtweak::Emission emission = romtweak::rewrite_byte(i, image[i]);
        output.insert(output.end(), emission.bytes.begin(),
                      emission.bytes.begin() + static_cast<std::ptrdiff_t>(emission.count));
    }
    return output;
}
