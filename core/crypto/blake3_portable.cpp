// The BLAKE3 compression function in plain C++: the reference every vector kernel is tested
// against, the path of processors without SSE4.1, and the single compressions (partial chunks,
// parent merges, root output) that every path shares.
#include <cstring>

#include "core/crypto/blake3_kernels.hpp"

namespace kovra::blake3_detail {

namespace {

std::uint32_t load_word(const std::byte* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;  // little endian: both builds run on x86-64
}

void store_word(std::byte* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }

constexpr std::uint32_t rotate_right(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The quarter-round G on four state words with two message words.
[[gnu::always_inline]] inline void g(std::uint32_t* v, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = rotate_right(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = rotate_right(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + y;
  v[d] = rotate_right(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = rotate_right(v[b] ^ v[c], 7);
}

// Columns first, then diagonals.
[[gnu::always_inline]] inline void round(std::uint32_t* v, const std::uint32_t* m, const std::uint8_t* s) {
  g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

}  // namespace

void compress(const std::uint32_t cv[kCvWords], const std::byte block[kBlockBytes], std::uint64_t counter,
              std::uint32_t length, std::uint8_t flags, std::uint32_t out[16]) {
  // `out` may be `cv`: read everything before writing.
  std::uint32_t m[16];
  for (std::size_t i = 0; i < 16; ++i) m[i] = load_word(block + 4 * i);
  const std::uint32_t h[kCvWords] = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7]};
  std::uint32_t v[16] = {h[0],   h[1],   h[2],   h[3],   h[4],   h[5],
                         h[6],   h[7],   kIv[0], kIv[1], kIv[2], kIv[3],
                         static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(counter >> 32), length, flags};
  // Unrolled, with G inlined, every message index is a constant and the state stays in
  // registers; as calls, the state went through memory 56 times a block.
#pragma GCC unroll 7
  for (int r = 0; r < kRounds; ++r) round(v, m, kSchedule.word[r]);
  for (std::size_t i = 0; i < kCvWords; ++i) {
    out[i] = v[i] ^ v[i + 8];
    out[i + 8] = v[i + 8] ^ h[i];
  }
}

void hash_batch_portable(const std::uint32_t key[kCvWords], const Batch& batch, std::size_t inputs, std::byte* out) {
  for (std::size_t lane = 0; lane < inputs; ++lane) {
    std::uint32_t cv[16];
    std::memcpy(cv, key, kCvBytes);
    const std::byte* input = batch.input + lane * batch.stride;
    for (std::size_t block = 0; block < batch.blocks; ++block) {
      compress(cv, input + block * kBlockBytes, lane_counter(batch, lane), kBlockBytes, block_flags(batch, block), cv);
    }
    for (std::size_t word = 0; word < kCvWords; ++word) store_word(out + lane * kCvBytes + 4 * word, cv[word]);
  }
}

void store_cvs_transposed(const std::uint32_t* words, std::size_t lanes, std::byte* out) {
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    for (std::size_t word = 0; word < kCvWords; ++word) {
      store_word(out + lane * kCvBytes + 4 * word, words[word * lanes + lane]);
    }
  }
}

}  // namespace kovra::blake3_detail
