// The one BLAKE3 batch kernel for every vector width. Each state word is a vector holding that
// word of all `lanes` inputs, so one pass of the rounds compresses a block of every input.
//
// Included only by the kernel files (blake3_sse41.cpp, blake3_avx2.cpp, blake3_avx512.cpp),
// after each defines KOVRA_BLAKE3_TARGET as its target attribute and a traits class with:
//   using V;  static constexpr std::size_t lanes;
//   static V set1(std::uint32_t);  add(V, V);  bxor(V, V);  rot16/rot12/rot8/rot7(V)  (right)
//   static V load(const std::uint32_t* words);  static void store(std::uint32_t* words, V);
//   static void load_block(const std::byte* first, std::size_t stride, V m[16]);
//     the 16 message words of the block at `first` + lane * stride, as vectors over the lanes.
// Everything here has internal linkage and the including file's target: no code built for a
// wide instruction set can be picked by the linker for a caller that runs everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/crypto/blake3_kernels.hpp"

#ifndef KOVRA_BLAKE3_TARGET
#error "define KOVRA_BLAKE3_TARGET before including blake3_lanes.hpp"
#endif

namespace kovra::blake3_detail {
namespace {

template <class T>
[[gnu::always_inline]] KOVRA_BLAKE3_TARGET inline void g(typename T::V& a, typename T::V& b, typename T::V& c,
                                                          typename T::V& d, typename T::V x, typename T::V y) {
  a = T::add(T::add(a, b), x);
  d = T::rot16(T::bxor(d, a));
  c = T::add(c, d);
  b = T::rot12(T::bxor(b, c));
  a = T::add(T::add(a, b), y);
  d = T::rot8(T::bxor(d, a));
  c = T::add(c, d);
  b = T::rot7(T::bxor(b, c));
}

template <class T, int R>
[[gnu::always_inline]] KOVRA_BLAKE3_TARGET inline void round(typename T::V* v, const typename T::V* m) {
  constexpr const std::uint8_t* s = kSchedule.word[R];
  g<T>(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  g<T>(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  g<T>(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  g<T>(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  g<T>(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  g<T>(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  g<T>(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  g<T>(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

// One block of every lane into the chaining values h.
template <class T>
[[gnu::always_inline]] KOVRA_BLAKE3_TARGET inline void compress_lanes(typename T::V* h, const typename T::V* m,
                                                                       typename T::V counter_low,
                                                                       typename T::V counter_high,
                                                                       std::uint8_t flags) {
  typename T::V v[16] = {h[0],
                         h[1],
                         h[2],
                         h[3],
                         h[4],
                         h[5],
                         h[6],
                         h[7],
                         T::set1(kIv[0]),
                         T::set1(kIv[1]),
                         T::set1(kIv[2]),
                         T::set1(kIv[3]),
                         counter_low,
                         counter_high,
                         T::set1(static_cast<std::uint32_t>(kBlockBytes)),
                         T::set1(flags)};
  round<T, 0>(v, m);
  round<T, 1>(v, m);
  round<T, 2>(v, m);
  round<T, 3>(v, m);
  round<T, 4>(v, m);
  round<T, 5>(v, m);
  round<T, 6>(v, m);
  for (std::size_t i = 0; i < kCvWords; ++i) h[i] = T::bxor(v[i], v[i + 8]);
}

template <class T>
KOVRA_BLAKE3_TARGET void hash_lanes(const std::uint32_t key[kCvWords], const Batch& batch, std::byte* out) {
  using V = typename T::V;
  constexpr std::size_t lanes = T::lanes;
  std::uint32_t low[lanes];
  std::uint32_t high[lanes];
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const std::uint64_t counter = lane_counter(batch, lane);
    low[lane] = static_cast<std::uint32_t>(counter);
    high[lane] = static_cast<std::uint32_t>(counter >> 32);
  }
  const V counter_low = T::load(low);
  const V counter_high = T::load(high);
  V h[kCvWords];
  for (std::size_t i = 0; i < kCvWords; ++i) h[i] = T::set1(key[i]);
  for (std::size_t block = 0; block < batch.blocks; ++block) {
    V m[16];
    T::load_block(batch.input + block * kBlockBytes, batch.stride, m);
    compress_lanes<T>(h, m, counter_low, counter_high, block_flags(batch, block));
  }
  std::uint32_t words[kCvWords * lanes];
  for (std::size_t i = 0; i < kCvWords; ++i) T::store(words + i * lanes, h[i]);
  store_cvs_transposed(words, lanes, out);
}

}  // namespace
}  // namespace kovra::blake3_detail
