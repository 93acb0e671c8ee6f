/*
 * Runs the table path, and the hardware path where the processor has one, over the same data and
 * compares them with known values and a bit-by-bit reference. The chosen path is state shared by
 * the whole process, so tests that switch it use the fixture, which puts the earlier choice back.
 */
#include "core/base/crc32c.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;

// Restores the start-up choice after a test that forced a path.
class Crc32cTest : public ::testing::Test {
 protected:
  void TearDown() override { crc32c_use(saved_); }

  std::vector<Crc32cPath> paths() const {
    std::vector<Crc32cPath> out{Crc32cPath::table};
    // Listed only when available, so that the tests can insist that switching to each listed path
    // succeeds.
    if (crc32c_hardware_available()) out.push_back(Crc32cPath::hardware);
    return out;
  }

  // Set while the fixture is built, before the test body can switch paths.
  Crc32cPath saved_ = crc32c_path();
};

// Bitwise reference: the definition itself, independent of both paths.
std::uint32_t reference_crc32c(std::span<const std::byte> data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::byte b : data) {
    crc ^= std::to_integer<std::uint32_t>(b);
    // The low bit leaves first, so the polynomial is in its bit-reversed form. With no data the
    // loops do nothing and the inverted start value gives 0.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x82F63B78 : crc >> 1;
  }
  return ~crc;
}

TEST_F(Crc32cTest, CheckValues) {
  Bytes ascending(32);
  for (std::size_t i = 0; i < ascending.size(); ++i) ascending[i] = static_cast<std::byte>(i);
  for (const Crc32cPath path : paths()) {
    ASSERT_TRUE(crc32c_use(path));
    EXPECT_EQ(crc32c(testing::from_text("123456789")), 0xE3069283U);
    EXPECT_EQ(crc32c({}), 0U);
    // RFC 3720 appendix B.4.
    EXPECT_EQ(crc32c(Bytes(32, std::byte{0})), 0x8A9136AAU);
    EXPECT_EQ(crc32c(Bytes(32, std::byte{0xFF})), 0x62A8AB43U);
    EXPECT_EQ(crc32c(ascending), 0x46DD794EU);
  }
}

// Lengths around every stretch boundary of the hardware path, at every alignment, and split
// at arbitrary points, against the bitwise definition.
TEST_F(Crc32cTest, PathsAgreeWithTheDefinitionAtAllLengthsAndSplits) {
  // A fixed seed keeps the data and the split points the same in every run.
  std::mt19937 random(12345);
  // Room for the longest piece at the highest offset: 49927 + 7 = 49934 of 49984 bytes.
  Bytes data(3 * 8192 * 2 + 3 * 256 + 64);
  for (std::byte& b : data) b = static_cast<std::byte>(random());
  const std::size_t lengths[] = {
      0, 1, 7, 8, 9, 63, 255, 256, 767, 768, 769, 1000, 3 * 8192 - 1, 3 * 8192, 3 * 8192 + 1,
      3 * 8192 + 3 * 256 + 13, 6 * 8192 + 3 * 256 + 7,
  };
  for (const Crc32cPath path : paths()) {
    ASSERT_TRUE(crc32c_use(path));
    for (const std::size_t length : lengths) {
      for (std::size_t offset = 0; offset < 8; ++offset) {
        const auto piece = std::span(data).subspan(offset, length);
        const std::uint32_t expected = reference_crc32c(piece);
        EXPECT_EQ(crc32c(piece), expected) << length << "+" << offset;
        // Length 0 is kept apart because the remainder by zero is undefined.
        const std::size_t split = length == 0 ? 0 : random() % length;
        // The checksum of the first part is the starting value for the second, and the result must
        // equal that of the whole piece.
        EXPECT_EQ(crc32c(piece.subspan(split), crc32c(piece.first(split))), expected)
            << length << " split " << split;
      }
    }
  }
}

TEST_F(Crc32cTest, HardwarePathIsRefusedWhenMissing) {
  // The switch reports success exactly when the hardware is there; the table path must be
  // selectable either way.
  EXPECT_EQ(crc32c_use(Crc32cPath::hardware), crc32c_hardware_available());
  EXPECT_TRUE(crc32c_use(Crc32cPath::table));
  EXPECT_EQ(crc32c_path(), Crc32cPath::table);
}

}  // namespace
}  // namespace kovra
