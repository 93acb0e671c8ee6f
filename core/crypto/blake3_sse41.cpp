// BLAKE3 over four inputs at once with SSE4.1 (128-bit vectors). Runs only where the processor
// has SSE4.1; blake3.cpp decides.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/crypto/blake3_kernels.hpp"

#define KOVRA_BLAKE3_TARGET __attribute__((target("sse4.1")))

namespace kovra::blake3_detail {
namespace {

struct Sse41 {
  using V = __m128i;
  static constexpr std::size_t lanes = kSse41Lanes;

  KOVRA_BLAKE3_TARGET static V set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  KOVRA_BLAKE3_TARGET static V add(V a, V b) { return _mm_add_epi32(a, b); }
  KOVRA_BLAKE3_TARGET static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
  // Rotations by whole bytes are byte shuffles within each word.
  KOVRA_BLAKE3_TARGET static V rot16(V x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  }
  KOVRA_BLAKE3_TARGET static V rot12(V x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
  KOVRA_BLAKE3_TARGET static V rot8(V x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
  }
  KOVRA_BLAKE3_TARGET static V rot7(V x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }
  KOVRA_BLAKE3_TARGET static V load(const std::uint32_t* words) {
    return _mm_loadu_si128(reinterpret_cast<const V*>(words));
  }
  KOVRA_BLAKE3_TARGET static void store(std::uint32_t* words, V x) { _mm_storeu_si128(reinterpret_cast<V*>(words), x); }

  // Four words of each lane at a time, turned so that each vector holds one word of all lanes.
  KOVRA_BLAKE3_TARGET static void load_block(const std::byte* first, std::size_t stride, V m[16]) {
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
      V row[lanes];
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        row[lane] = _mm_loadu_si128(reinterpret_cast<const V*>(first + lane * stride + 16 * quarter));
      }
      const V ab_low = _mm_unpacklo_epi32(row[0], row[1]);
      const V ab_high = _mm_unpackhi_epi32(row[0], row[1]);
      const V cd_low = _mm_unpacklo_epi32(row[2], row[3]);
      const V cd_high = _mm_unpackhi_epi32(row[2], row[3]);
      m[4 * quarter + 0] = _mm_unpacklo_epi64(ab_low, cd_low);
      m[4 * quarter + 1] = _mm_unpackhi_epi64(ab_low, cd_low);
      m[4 * quarter + 2] = _mm_unpacklo_epi64(ab_high, cd_high);
      m[4 * quarter + 3] = _mm_unpackhi_epi64(ab_high, cd_high);
    }
  }
};

}  // namespace
}  // namespace kovra::blake3_detail

#include "core/crypto/blake3_lanes.hpp"

namespace kovra::blake3_detail {

KOVRA_BLAKE3_TARGET void hash_batch_sse41(const std::uint32_t key[kCvWords], const Batch& batch, std::byte* out) {
  hash_lanes<Sse41>(key, batch, out);
}

}  // namespace kovra::blake3_detail
