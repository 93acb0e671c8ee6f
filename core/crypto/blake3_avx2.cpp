// BLAKE3 over eight inputs at once with AVX2 (256-bit vectors). Runs only where the processor
// and the system have AVX2; blake3.cpp decides.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/crypto/blake3_kernels.hpp"

#define KOVRA_BLAKE3_TARGET __attribute__((target("avx2")))

namespace kovra::blake3_detail {
namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr std::size_t lanes = kAvx2Lanes;

  KOVRA_BLAKE3_TARGET static V set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  KOVRA_BLAKE3_TARGET static V add(V a, V b) { return _mm256_add_epi32(a, b); }
  KOVRA_BLAKE3_TARGET static V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
  KOVRA_BLAKE3_TARGET static V rot16(V x) {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1,
                                                   6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  }
  KOVRA_BLAKE3_TARGET static V rot12(V x) {
    return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
  }
  KOVRA_BLAKE3_TARGET static V rot8(V x) {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0,
                                                   5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
  }
  KOVRA_BLAKE3_TARGET static V rot7(V x) { return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)); }
  KOVRA_BLAKE3_TARGET static V load(const std::uint32_t* words) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(words));
  }
  KOVRA_BLAKE3_TARGET static void store(std::uint32_t* words, V x) {
    _mm256_storeu_si256(reinterpret_cast<V*>(words), x);
  }

  // Eight words of each lane at a time: an 8 x 8 transpose.
  KOVRA_BLAKE3_TARGET static void load_block(const std::byte* first, std::size_t stride, V m[16]) {
    for (std::size_t half = 0; half < 2; ++half) {
      V row[lanes];
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        row[lane] = _mm256_loadu_si256(reinterpret_cast<const V*>(first + lane * stride + 32 * half));
      }
      // Pairs, then quads of lanes, each 128-bit half on its own: word w and w + 4 of four lanes.
      V quad[lanes];
      for (std::size_t group = 0; group < 2; ++group) {
        const V* r = row + 4 * group;
        const V ab_low = _mm256_unpacklo_epi32(r[0], r[1]);
        const V ab_high = _mm256_unpackhi_epi32(r[0], r[1]);
        const V cd_low = _mm256_unpacklo_epi32(r[2], r[3]);
        const V cd_high = _mm256_unpackhi_epi32(r[2], r[3]);
        quad[4 * group + 0] = _mm256_unpacklo_epi64(ab_low, cd_low);
        quad[4 * group + 1] = _mm256_unpackhi_epi64(ab_low, cd_low);
        quad[4 * group + 2] = _mm256_unpacklo_epi64(ab_high, cd_high);
        quad[4 * group + 3] = _mm256_unpackhi_epi64(ab_high, cd_high);
      }
      // Join the halves of lanes 0-3 and lanes 4-7.
      for (std::size_t word = 0; word < 4; ++word) {
        m[8 * half + word] = _mm256_permute2x128_si256(quad[word], quad[4 + word], 0x20);
        m[8 * half + word + 4] = _mm256_permute2x128_si256(quad[word], quad[4 + word], 0x31);
      }
    }
  }
};

}  // namespace
}  // namespace kovra::blake3_detail

#include "core/crypto/blake3_lanes.hpp"

namespace kovra::blake3_detail {

KOVRA_BLAKE3_TARGET void hash_batch_avx2(const std::uint32_t key[kCvWords], const Batch& batch, std::byte* out) {
  hash_lanes<Avx2>(key, batch, out);
}

}  // namespace kovra::blake3_detail
