/*
 * Checks the rewrite rule from its smallest step up: what one position yields, how long an output
 * gets, what a full image looks like, and last whether cutting the input changes anything. The
 * first three compare with values written out by hand, while the cut test takes the one-byte rule
 * as its reference and so relies on the tests before it. Blocks go through one helper, which joins
 * the two parts that rewrite_block returns. Random images come from generators with fixed seeds,
 * so a failure can be repeated.
 */
#include "region_shift.hpp"

#include "rewrite_by_byte.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using romtweak::Position;
using Bytes = std::vector<std::uint8_t>;

// The 1 is widened to 64 bits before the shift; shifting a 32-bit int by 32 places would be
// undefined.
constexpr Position four_gib = Position{1} << 32;

// The generator is taken by reference, so later draws in the same test carry on from where this
// one stopped.
Bytes random_bytes(std::size_t count, std::mt19937& random) {
    // Drawn as int because the standard distribution is not defined for 8-bit types; the range
    // keeps the cast below lossless.
    std::uniform_int_distribution<int> byte_value(0, 255);
    Bytes bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(byte_value(random));
    }
    return bytes;
}

// Two byte strings compared as a reader of a wrong image would want it: the
// offset of the first byte that differs, what it was and what was expected,
// or the lengths where one is a prefix of the other.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const Bytes& actual, const Bytes& expected) {
    // With both ends given, the search stops at the shorter string, so strings of different
    // lengths are never read past their end.
    const auto differs =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first;
    const auto offset = static_cast<std::size_t>(differs - actual.begin());
    // The offset reaches both ends only when the lengths agree and no byte differs; two empty
    // strings count as equal.
    if (offset == actual.size() && offset == expected.size()) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure()
                   << actual_text << " differs from " << expected_text << ": ";
    // Must come before the report below, which indexes both strings at the offset: at either one's
    // end there is no byte to read.
    if (offset == actual.size() || offset == expected.size()) {
        return failure << "it is " << actual.size() << " bytes long, where " << expected.size()
                       << " were expected, and equal up to there";
    }
    // The cast makes a byte print as a number, where a stream would otherwise write it as a
    // character.
    const auto hex = [](auto value) {
        std::ostringstream text;
        text << "0x" << std::uppercase << std::hex << static_cast<unsigned>(value);
        return text.str();
    };
    return failure << "at offset " << hex(offset) << " (" << offset << ") it has "
                   << hex(actual[offset]) << " where " << hex(expected[offset]) << " was expected";
}

// The block form over one block, with no more scratch room than it promises to
// need: AddressSanitizer catches a write past it.
Bytes rewrite_as_block(Position position, const Bytes& input) {
    Bytes scratch(romtweak::scratch_size);
    const auto [rewritten, unchanged] = romtweak::rewrite_block(
        position, input, romtweak::Scratch{scratch.data(), romtweak::scratch_size});
    // What passes unchanged is the block's own end, not a copy of it.
    EXPECT_EQ(unchanged.data() + unchanged.size(), input.data() + input.size());
    // Copied out before returning, since the rewritten part lies in the local scratch room, which
    // ends with this call.
    Bytes output(rewritten.begin(), rewritten.end());
    output.insert(output.end(), unchanged.begin(), unchanged.end());
    return output;
}

enum class Yield : std::uint8_t { nothing, byte, byte_then_zero };

struct PositionCase {
    Position position;
    Yield expected;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside the struct; without it a
// failure would show the case as raw bytes.
void PrintTo(const PositionCase& test_case, std::ostream* out) {
    *out << "position " << test_case.position;
}

class RewriteByte : public testing::TestWithParam<PositionCase> {};

TEST_P(RewriteByte, YieldsWhatThePositionCallsFor) {
    const auto [position, expected] = GetParam();
    // The rule must look at the position alone, whatever the byte. At a region's last place 0x00
    // gives two equal bytes, so the other values are what prove the order.
    for (const int value : {0x00, 0x5A, 0xFF}) {
        const auto byte = static_cast<std::uint8_t>(value);
        const romtweak::Emission emission = romtweak::rewrite_byte(position, byte);
        switch (expected) {
            case Yield::nothing:
                EXPECT_EQ(emission.count, 0U);
                break;
            case Yield::byte:
                // ASSERT rather than EXPECT: with a wrong count the bytes compared next would mean
                // nothing.
                ASSERT_EQ(emission.count, 1U);
                EXPECT_EQ(emission.bytes[0], byte);
                break;
            case Yield::byte_then_zero:
                ASSERT_EQ(emission.count, 2U);
                EXPECT_EQ(emission.bytes[0], byte);
                EXPECT_EQ(emission.bytes[1], 0x00);
                break;
        }
    }
}

// Every region end and both of its neighbours, and positions past 4 GiB,
// where a 32-bit count would wrap and match the region ends again.
INSTANTIATE_TEST_SUITE_P(
    RegionEnds, RewriteByte,
    testing::Values(PositionCase{0, Yield::byte}, PositionCase{511, Yield::byte},
                    PositionCase{512, Yield::nothing}, PositionCase{513, Yield::byte},
                    PositionCase{1534, Yield::byte}, PositionCase{1535, Yield::byte_then_zero},
                    PositionCase{1536, Yield::byte}, PositionCase{1551, Yield::byte},
                    PositionCase{1552, Yield::nothing}, PositionCase{1553, Yield::byte},
                    PositionCase{2046, Yield::byte}, PositionCase{2047, Yield::byte_then_zero},
                    PositionCase{2048, Yield::byte}, PositionCase{2559, Yield::byte},
                    PositionCase{2560, Yield::nothing}, PositionCase{2561, Yield::byte},
                    PositionCase{3582, Yield::byte}, PositionCase{3583, Yield::byte_then_zero},
                    PositionCase{3584, Yield::byte}, PositionCase{4031, Yield::byte},
                    PositionCase{4032, Yield::nothing}, PositionCase{4033, Yield::byte},
                    PositionCase{4046, Yield::byte}, PositionCase{4047, Yield::byte_then_zero},
                    PositionCase{4048, Yield::byte}, PositionCase{4095, Yield::byte},
                    PositionCase{four_gib, Yield::byte}, PositionCase{four_gib + 512, Yield::byte},
                    PositionCase{four_gib + 1535, Yield::byte},
                    PositionCase{four_gib + 4032, Yield::byte},
                    PositionCase{four_gib + 4047, Yield::byte},
                    PositionCase{~Position{0}, Yield::byte}),
    [](const testing::TestParamInfo<PositionCase>& info) {
        // Test names must be unique within the suite, so no position may be listed twice.
        return "position_" + std::to_string(info.param.position);
    });

struct LengthCase {
    std::size_t input_length;
    std::size_t output_length;
};

void PrintTo(const LengthCase& test_case, std::ostream* out) {
    *out << "input of " << test_case.input_length << " bytes";
}

class OutputLength : public testing::TestWithParam<LengthCase> {};

// The output is one byte short while the input ends inside a region: 513 bytes give 512, as the
// byte at 512 is dropped, and 1535 give 1534. The 1536th byte, at position 1535, yields two and
// evens the lengths again.
TEST_P(OutputLength, FollowsTheLengthTable) {
    const auto [input_length, output_length] = GetParam();
    const Bytes input(input_length, 0xFF);
    EXPECT_EQ(rewrite_by_byte(input).size(), output_length);
    EXPECT_EQ(rewrite_as_block(0, input).size(), output_length);
}

// The first and last length of every row of the table of output lengths.
INSTANTIATE_TEST_SUITE_P(
    ShortAndFullImages, OutputLength,
    testing::Values(LengthCase{0, 0}, LengthCase{1, 1}, LengthCase{512, 512}, LengthCase{513, 512},
                    LengthCase{1535, 1534}, LengthCase{1536, 1536}, LengthCase{1552, 1552},
                    LengthCase{1553, 1552}, LengthCase{2047, 2046}, LengthCase{2048, 2048},
                    LengthCase{2560, 2560}, LengthCase{2561, 2560}, LengthCase{3583, 3582},
                    LengthCase{3584, 3584}, LengthCase{4032, 4032}, LengthCase{4033, 4032},
                    LengthCase{4047, 4046}, LengthCase{4048, 4048}, LengthCase{262144, 262144}),
    [](const testing::TestParamInfo<LengthCase>& info) {
        return "length_" + std::to_string(info.param.input_length);
    });

// The layout of a full image, written out range by range as the format gives it.
TEST(RewriteImage, FullImageHasTheRegionLayout) {
    std::mt19937 random(1);
    const Bytes input = random_bytes(6000, random);
    struct Range {
        std::size_t output_first, output_last;
        std::size_t input_first;  // none: the range is the single byte 0x00
    };
    constexpr std::size_t zero = SIZE_MAX;
    const Range layout[] = {
        {0, 511, 0},        {512, 1534, 513},   {1535, 1535, zero}, {1536, 1551, 1536},
        {1552, 2046, 1553}, {2047, 2047, zero}, {2048, 2559, 2048}, {2560, 3582, 2561},
        {3583, 3583, zero}, {3584, 4031, 3584}, {4032, 4046, 4033}, {4047, 4047, zero},
        {4048, 5999, 4048},
    };
    Bytes expected;
    for (const Range& range : layout) {
        // Both ends of a range are inclusive, hence the <=. The range 512 to 1534 takes 1023
        // bytes, from input 513 up to input 1535.
        for (std::size_t i = 0; i <= range.output_last - range.output_first; ++i) {
            expected.push_back(range.input_first == zero ? 0x00 : input[range.input_first + i]);
        }
    }
    // Guards the table itself: a range left out or given a wrong end shows here as a wrong total,
    // before either form is blamed.
    ASSERT_EQ(expected.size(), input.size());
    EXPECT_PRED_FORMAT2(same_bytes, rewrite_by_byte(input), expected);
    EXPECT_PRED_FORMAT2(same_bytes, rewrite_as_block(0, input), expected);
}

TEST(RewriteBlock, PassesBytesPastFourGibUnchanged) {
    std::mt19937 random(2);
    const Bytes input = random_bytes(8192, random);
    // A position cut to 32 bits would be 0 here, and the 8192 bytes would then run through all
    // four regions.
    EXPECT_PRED_FORMAT2(same_bytes, rewrite_as_block(four_gib, input), input);
    // Starts just below the boundary, so a 32-bit count would wrap to 0 inside the block, after
    // 100 bytes.
    EXPECT_PRED_FORMAT2(same_bytes, rewrite_as_block(four_gib - 100, input), input);
}

// The tool reads in blocks of whatever size the system gives; the result must
// not depend on where the cuts fall.
TEST(RewriteBlock, EqualsTheOneByteRuleForEveryCut) {
    std::mt19937 random(3);
    // Long enough to reach well past rewrite_end, so the last blocks also exercise the part handed
    // back without a copy.
    const Bytes input = random_bytes(9000, random);
    const Bytes expected = rewrite_by_byte(input);

    // Cuts just around each region end and the end of the rewrite, then random ones.
    std::vector<std::vector<std::size_t>> cut_sets;
    for (const romtweak::ShiftRegion& region : romtweak::shift_regions) {
        for (const Position end : {region.first, region.last}) {
            const auto cut = static_cast<std::size_t>(end);
            // Neighbouring cuts make one-byte blocks. Around 512 the block holding only that byte
            // must give nothing; around 1535 the block holding only that byte must give two, its
            // 0x00 included, although the region began in an earlier block.
            cut_sets.push_back({cut - 1, cut, cut + 1, cut + 2});
        }
    }
    // A block starting at 4048 sits exactly at rewrite_end and takes the early return.
    cut_sets.push_back({4046, 4047, 4048, 4049});
    // Leaves out 0 and the full length, which are added to every set further down.
    std::uniform_int_distribution<std::size_t> cut_at(1, input.size() - 1);
    std::uniform_int_distribution<std::size_t> cut_count(1, 40);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::size_t> cuts(cut_count(random));
        for (auto& cut : cuts) {
            cut = cut_at(random);
        }
        cut_sets.push_back(cuts);
    }
    // One cut at each position through the whole rewrite and a little beyond, so every split into
    // two blocks there is tried.
    for (std::size_t cut = 1; cut < 4100; ++cut) {
        cut_sets.push_back({cut});
    }
    // Cuts at 1 to 4100: the first 4100 bytes go in one at a time, and the remaining 4900 as one
    // block.
    std::vector<std::size_t> single_bytes(4100);
    for (std::size_t i = 0; i < single_bytes.size(); ++i) {
        single_bytes[i] = i + 1;
    }
    cut_sets.push_back(single_bytes);

    for (auto cuts : cut_sets) {
        cuts.push_back(0);
        cuts.push_back(input.size());
        // Random cuts come unordered and may repeat. Sorting makes each neighbouring pair a valid
        // range; a repeated cut gives an empty block, which must add nothing to the output.
        std::sort(cuts.begin(), cuts.end());
        Bytes output;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const Bytes block(input.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                              input.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1]));
            // The position is the block's place in the input, not the output's length so far,
            // which is one less inside a region.
            const Bytes converted = rewrite_as_block(cuts[i], block);
            output.insert(output.end(), converted.begin(), converted.end());
        }
        // Stops at the first cut set that fails, rather than reporting the same mistake for
        // thousands of sets.
        ASSERT_PRED_FORMAT2(same_bytes, output, expected)
            << "cut into " << cuts.size() - 1 << " blocks";
    }
}

}  // namespace
