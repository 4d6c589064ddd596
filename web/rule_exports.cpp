// The web page's way into the conversion rule, compiled to WebAssembly. The
// page copies the image's first bytes (no more than head_capacity) into
// head_bytes, calls rewrite_head, and saves the rewritten bytes followed by
// the rest of the image, which the rule passes unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "region_shift.hpp"

namespace {

std::uint8_t head[romtweak::rewrite_end];
std::uint8_t scratch[romtweak::scratch_size];
std::span<const std::uint8_t> rewritten;

}  // namespace

extern "C" {

[[clang::export_name("head_capacity")]] std::size_t head_capacity() { return sizeof head; }

[[clang::export_name("head_bytes")]] std::uint8_t* head_bytes() { return head; }

// Rewrites the first `length` bytes of the image, as placed in head_bytes,
// and gives the length of the result, which rewritten_bytes then holds.
[[clang::export_name("rewrite_head")]] std::size_t rewrite_head(std::size_t length) {
    const std::span<const std::uint8_t> image_head{head, std::min(length, sizeof head)};
    rewritten = romtweak::rewrite_block(0, image_head, scratch).rewritten;
    return rewritten.size();
}

[[clang::export_name("rewritten_bytes")]] const std::uint8_t* rewritten_bytes() {
    return rewritten.data();
}

}  // extern "C"
