/*
 * Checks that zeroed_byte_vec gives the requested number of zero bytes, even for none, and that
 * saturating_add stops at the largest 64-bit value.
 */
#include "core/base/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kovra {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(BytesTest, ZeroedByteVec) {
  EXPECT_TRUE(zeroed_byte_vec(0).empty());
  const auto bytes = zeroed_byte_vec(65536);
  ASSERT_EQ(bytes.size(), 65536u);
  for (const std::byte b : bytes) ASSERT_EQ(b, std::byte{0});
}

TEST(BytesTest, SaturatingAddStopsAtTheTop) {
  struct Case {
    std::uint64_t a, b, sum;
  };
  // kMax - 1 plus 1 reaches the top exactly; plus 2 would wrap to 0 in plain arithmetic.
  const Case cases[] = {{0, 0, 0}, {2, 3, 5}, {kMax - 1, 1, kMax}, {kMax - 1, 2, kMax}, {kMax, kMax, kMax}, {1, kMax, kMax}};
  for (const Case& c : cases) EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

}  // namespace
}  // namespace kovra
