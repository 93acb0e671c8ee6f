// The inside of BLAKE3 (core/crypto/blake3.hpp): its constants, the compression function and the
// batch kernels that compress several inputs side by side, one per instruction set. Only the
// BLAKE3 module includes this header.
//
// A batch is `lanes` inputs of equal length laid out at a fixed distance from each other: whole
// chunks of the message (16 blocks each, counters stepping by one) or parent nodes (one block
// each: two chaining values, counter 0). Every kernel writes one 32-byte chaining value per
// input, in input order. The vector kernels use only intrinsics and raw pointers, so nothing
// they compile for a wider instruction set can leak into code that runs everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovra::blake3_detail {

inline constexpr std::size_t kBlockBytes = 64;
inline constexpr std::size_t kChunkBytes = 1024;
inline constexpr std::size_t kBlocksPerChunk = kChunkBytes / kBlockBytes;
inline constexpr std::size_t kCvWords = 8;
inline constexpr std::size_t kCvBytes = 32;
inline constexpr int kRounds = 7;

// The chaining value of hash mode: the SHA-256 initial words.
inline constexpr std::uint32_t kIv[kCvWords] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                               0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Domain flags of the compression function.
inline constexpr std::uint8_t kChunkStart = 1;
inline constexpr std::uint8_t kChunkEnd = 2;
inline constexpr std::uint8_t kParent = 4;
inline constexpr std::uint8_t kRoot = 8;
inline constexpr std::uint8_t kKeyedHash = 16;
inline constexpr std::uint8_t kDeriveKeyContext = 32;
inline constexpr std::uint8_t kDeriveKeyMaterial = 64;

// The message words each round reads, in the order its eight G steps take them: round 0 reads
// them in order, every later round applies the fixed permutation once more.
struct MessageSchedule {
  std::uint8_t word[kRounds][16];
};

constexpr MessageSchedule make_schedule() {
  constexpr std::uint8_t kPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  MessageSchedule schedule{};
  for (std::uint8_t i = 0; i < 16; ++i) schedule.word[0][i] = i;
  for (int round = 1; round < kRounds; ++round) {
    for (int i = 0; i < 16; ++i) schedule.word[round][i] = schedule.word[round - 1][kPermutation[i]];
  }
  return schedule;
}

inline constexpr MessageSchedule kSchedule = make_schedule();

struct Batch {
  const std::byte* input = nullptr;  // input i starts at input + i * stride
  std::size_t stride = 0;
  std::size_t blocks = 0;            // 64-byte blocks per input, all full
  std::uint64_t counter = 0;         // input i uses counter + i when counter_steps
  bool counter_steps = false;
  std::uint8_t flags = 0;            // on every block
  std::uint8_t first_flags = 0;      // besides, on each input's first block
  std::uint8_t last_flags = 0;       // besides, on each input's last block
};

// Compresses one block (`length` bytes of it used, the rest zero) into all 16 output words: the
// first eight are the new chaining value, all sixteen the extended output of a root.
void compress(const std::uint32_t cv[kCvWords], const std::byte block[kBlockBytes], std::uint64_t counter,
              std::uint32_t length, std::uint8_t flags, std::uint32_t out[16]);

// The batch kernels. The portable one takes any number of inputs; the others exactly their
// width, and may run only where the processor has their instructions.
void hash_batch_portable(const std::uint32_t key[kCvWords], const Batch& batch, std::size_t inputs, std::byte* out);
inline constexpr std::size_t kSse41Lanes = 4;
inline constexpr std::size_t kAvx2Lanes = 8;
inline constexpr std::size_t kAvx512Lanes = 16;
void hash_batch_sse41(const std::uint32_t key[kCvWords], const Batch& batch, std::byte* out);
void hash_batch_avx2(const std::uint32_t key[kCvWords], const Batch& batch, std::byte* out);
void hash_batch_avx512(const std::uint32_t key[kCvWords], const Batch& batch, std::byte* out);

// The flags of block `block` of a batch input.
inline std::uint8_t block_flags(const Batch& batch, std::size_t block) {
  std::uint8_t flags = batch.flags;
  if (block == 0) flags = static_cast<std::uint8_t>(flags | batch.first_flags);
  if (block + 1 == batch.blocks) flags = static_cast<std::uint8_t>(flags | batch.last_flags);
  return flags;
}

inline std::uint64_t lane_counter(const Batch& batch, std::size_t lane) {
  return batch.counter_steps ? batch.counter + lane : batch.counter;
}

// Writes the chaining values of `lanes` inputs from word-major form (cv[word * lanes + lane],
// as the vector kernels hold them) to input order, little endian.
void store_cvs_transposed(const std::uint32_t* words, std::size_t lanes, std::byte* out);

}  // namespace kovra::blake3_detail
