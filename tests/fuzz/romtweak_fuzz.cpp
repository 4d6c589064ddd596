// Differential fuzzer: the block form, fed an image in reads of sizes that the
// fuzzer chooses, must write exactly what the one-byte rule makes of the whole
// image. Any difference aborts.
//
// An input is one byte giving how many read sizes follow, three bytes (little
// endian) for each, and then the image. The sizes are used in turn, over and
// over, until the image is used up; with none, the image is one read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "region_shift.hpp"
#include "rewrite_by_byte.hpp"

namespace {

// More than the tool's 256 KiB reads, so that reads of every size occur.
constexpr std::size_t largest_read = std::size_t{1} << 19;
constexpr std::size_t size_bytes = 3;

using Bytes = std::vector<std::uint8_t>;

// As the tool streams: read after read, each through the block form.
Bytes rewrite_in_reads(std::span<const std::uint8_t> image, const std::vector<std::size_t>& reads) {
    Bytes output;
    romtweak::Position position = 0;
    for (std::size_t next = 0; position < image.size(); ++next) {
        const std::size_t wanted = reads.empty() ? image.size() : reads[next % reads.size()];
        const auto block =
            image.subspan(position).first(std::min<std::size_t>(wanted, image.size() - position));
        // Exactly the room the block form asks for, so that AddressSanitizer
        // catches a write past it.
        Bytes scratch(romtweak::scratch_size);
        const auto [rewritten, unchanged] = romtweak::rewrite_block(
            position, block, romtweak::Scratch{scratch.data(), romtweak::scratch_size});
        // The bytes past the rewrite must be the block's own, not a copy.
        if (unchanged.data() + unchanged.size() != block.data() + block.size()) {
            std::abort();
        }
        output.insert(output.end(), rewritten.begin(), rewritten.end());
        output.insert(output.end(), unchanged.begin(), unchanged.end());
        position += block.size();
    }
    return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (input.empty()) {
        return 0;
    }
    const std::size_t read_count = input[0];
    if (input.size() < 1 + (read_count * size_bytes)) {
        return 0;
    }
    std::vector<std::size_t> reads;
    for (std::size_t i = 0; i < read_count; ++i) {
        const auto field = input.subspan(1 + (i * size_bytes), size_bytes);
        const std::size_t value =
            field[0] | (std::size_t{field[1]} << 8) | (std::size_t{field[2]} << 16);
        reads.push_back(1 + (value % largest_read));
    }
    const auto image = input.subspan(1 + (read_count * size_bytes));
    if (rewrite_in_reads(image, reads) != rewrite_by_byte(image)) {
        std::abort();
    }
    return 0;
}
