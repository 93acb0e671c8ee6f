#include "core/base/buffer_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/base/bytes.hpp"

namespace kovra {
namespace {

constexpr std::size_t kCapacity = 1024 * 1024;

TEST(BufferPoolTest, AGivenBufferServesTheNextTakeWithoutGrowingOrClearingIt) {
  BufferPool<BlockBytes> pool(kCapacity, 4);
  BlockBytes first = pool.take(kCapacity);
  ASSERT_EQ(first.size(), kCapacity);
  EXPECT_EQ(first.capacity(), kCapacity);
  first[10] = std::byte{0x5A};
  const std::byte* storage = first.data();
  pool.give(std::move(first));

  // Any size the pool serves takes the idle buffer, whatever size it had.
  BlockBytes again = pool.take(kBufferPoolMinBytes);
  EXPECT_EQ(again.data(), storage);
  EXPECT_EQ(again.size(), kBufferPoolMinBytes);
  EXPECT_EQ(again[10], std::byte{0x5A});
  pool.give(std::move(again));

  BlockBytes room = pool.take_room(kCapacity);
  EXPECT_EQ(room.data(), storage);
  EXPECT_TRUE(room.empty());
  EXPECT_GE(room.capacity(), kCapacity);
}

TEST(BufferPoolTest, SmallOversizedAndForeignBuffersAreTheAllocators) {
  BufferPool<std::vector<std::byte>> pool(kCapacity, 4);
  std::vector<std::byte> small = pool.take(kBufferPoolMinBytes - 1);
  EXPECT_EQ(small.size(), kBufferPoolMinBytes - 1);
  EXPECT_LT(small.capacity(), kCapacity);
  std::vector<std::byte> oversized = pool.take(kCapacity + 1);
  EXPECT_EQ(oversized.size(), kCapacity + 1);
  std::vector<std::byte> foreign(kCapacity / 2);
  const std::byte* foreign_storage = foreign.data();
  pool.give(std::move(small));
  pool.give(std::move(oversized));
  pool.give(std::move(foreign));
  // None of them was kept: the next pooled take is a new buffer of the pool's capacity.
  std::vector<std::byte> fresh = pool.take(kCapacity / 2);
  EXPECT_NE(fresh.data(), foreign_storage);
  EXPECT_EQ(fresh.capacity(), kCapacity);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](std::byte b) { return b == std::byte{0}; }));
}

TEST(BufferPoolTest, KeepsNoMoreIdleBuffersThanItsLimit) {
  BufferPool<std::vector<std::byte>> pool(kCapacity, 2);
  std::vector<std::vector<std::byte>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(pool.take(kCapacity));
    held.back()[0] = std::byte{0x5A};
  }
  for (auto& buffer : held) pool.give(std::move(buffer));
  // Two came back with what they held; the third take gets a new, cleared buffer.
  int reused = 0;
  for (auto& buffer : held) {
    buffer = pool.take(kCapacity);
    if (buffer[0] == std::byte{0x5A}) ++reused;
  }
  EXPECT_EQ(reused, 2);
}

}  // namespace
}  // namespace kovra
