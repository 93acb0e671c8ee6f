#include "core/base/block_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/base/bytes.hpp"

namespace kovra {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

TEST(BlockMemoryTest, EverySizeIsWholeWritableAndAligned) {
  for (const std::size_t bytes : {kBlockMemoryMinBytes, kBlockMemoryMinBytes + 1, 4 * kMiB + 64 * 1024 + 3, 9 * kMiB}) {
    auto* memory = static_cast<unsigned char*>(allocate_block_memory(bytes));
    ASSERT_NE(memory, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0u) << bytes;
    std::memset(memory, 0xA5, bytes);
    EXPECT_EQ(memory[0], 0xA5) << bytes;
    EXPECT_EQ(memory[bytes - 1], 0xA5) << bytes;
    free_block_memory(memory, bytes);
  }
}

// A buffer that grows from the heap into block memory and shrinks back is moved between the two
// kinds of memory, and each must be given back to the one it came from.
TEST(BlockMemoryTest, ABufferKeepsItsBytesAcrossTheThreshold) {
  BlockBytes buffer;
  const auto fill_from = [&](std::size_t from) {
    for (std::size_t at = from; at < buffer.size(); ++at) buffer[at] = static_cast<std::byte>(at % 251);
  };
  const auto holds_pattern = [&] {
    for (std::size_t at = 0; at < buffer.size(); ++at) {
      if (buffer[at] != static_cast<std::byte>(at % 251)) return false;
    }
    return true;
  };
  std::size_t filled = 0;
  for (const std::size_t size : {kMiB, kBlockMemoryMinBytes - 1, kBlockMemoryMinBytes, 4 * kMiB + 64 * 1024 + 3}) {
    buffer.resize(size);
    fill_from(filled);
    filled = size;
    ASSERT_TRUE(holds_pattern()) << size;
  }
  buffer.resize(kMiB);
  buffer.shrink_to_fit();
  EXPECT_LT(buffer.capacity(), kBlockMemoryMinBytes);
  EXPECT_TRUE(holds_pattern());
}

}  // namespace
}  // namespace kovra
