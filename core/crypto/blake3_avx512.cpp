// BLAKE3 over sixteen inputs at once with AVX-512 (512-bit vectors, the foundation set only).
// Runs only where the processor and the system have AVX-512; blake3.cpp decides.

// GCC 12 takes the deliberately undefined inputs inside its own AVX-512 intrinsics for
// uninitialised variables of this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/crypto/blake3_kernels.hpp"

#define KOVRA_BLAKE3_TARGET __attribute__((target("avx512f")))

namespace kovra::blake3_detail {
namespace {

struct Avx512 {
  using V = __m512i;
  static constexpr std::size_t lanes = kAvx512Lanes;

  KOVRA_BLAKE3_TARGET static V set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  KOVRA_BLAKE3_TARGET static V add(V a, V b) { return _mm512_add_epi32(a, b); }
  KOVRA_BLAKE3_TARGET static V bxor(V a, V b) { return _mm512_xor_si512(a, b); }
  KOVRA_BLAKE3_TARGET static V rot16(V x) { return _mm512_ror_epi32(x, 16); }
  KOVRA_BLAKE3_TARGET static V rot12(V x) { return _mm512_ror_epi32(x, 12); }
  KOVRA_BLAKE3_TARGET static V rot8(V x) { return _mm512_ror_epi32(x, 8); }
  KOVRA_BLAKE3_TARGET static V rot7(V x) { return _mm512_ror_epi32(x, 7); }
  KOVRA_BLAKE3_TARGET static V load(const std::uint32_t* words) { return _mm512_loadu_si512(words); }
  KOVRA_BLAKE3_TARGET static void store(std::uint32_t* words, V x) { _mm512_storeu_si512(words, x); }

  // The whole block of each lane: a 16 x 16 transpose. After the unpacks, quad[4g + k] holds in
  // its 128-bit part q the word 4q + k of lanes 4g to 4g + 3; the shuffles then gather part q of
  // the four groups into one vector.
  KOVRA_BLAKE3_TARGET static void load_block(const std::byte* first, std::size_t stride, V m[16]) {
    V row[lanes];
    for (std::size_t lane = 0; lane < lanes; ++lane) row[lane] = _mm512_loadu_si512(first + lane * stride);
    V quad[lanes];
    for (std::size_t group = 0; group < 4; ++group) {
      const V* r = row + 4 * group;
      const V ab_low = _mm512_unpacklo_epi32(r[0], r[1]);
      const V ab_high = _mm512_unpackhi_epi32(r[0], r[1]);
      const V cd_low = _mm512_unpacklo_epi32(r[2], r[3]);
      const V cd_high = _mm512_unpackhi_epi32(r[2], r[3]);
      quad[4 * group + 0] = _mm512_unpacklo_epi64(ab_low, cd_low);
      quad[4 * group + 1] = _mm512_unpackhi_epi64(ab_low, cd_low);
      quad[4 * group + 2] = _mm512_unpacklo_epi64(ab_high, cd_high);
      quad[4 * group + 3] = _mm512_unpackhi_epi64(ab_high, cd_high);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // Parts 0 and 1, and parts 2 and 3, of groups 0 and 1, then of groups 2 and 3.
      const V front01 = _mm512_shuffle_i32x4(quad[k], quad[4 + k], 0x44);
      const V back01 = _mm512_shuffle_i32x4(quad[k], quad[4 + k], 0xEE);
      const V front23 = _mm512_shuffle_i32x4(quad[8 + k], quad[12 + k], 0x44);
      const V back23 = _mm512_shuffle_i32x4(quad[8 + k], quad[12 + k], 0xEE);
      m[k] = _mm512_shuffle_i32x4(front01, front23, 0x88);
      m[4 + k] = _mm512_shuffle_i32x4(front01, front23, 0xDD);
      m[8 + k] = _mm512_shuffle_i32x4(back01, back23, 0x88);
      m[12 + k] = _mm512_shuffle_i32x4(back01, back23, 0xDD);
    }
  }
};

}  // namespace
}  // namespace kovra::blake3_detail

#include "core/crypto/blake3_lanes.hpp"

namespace kovra::blake3_detail {

KOVRA_BLAKE3_TARGET void hash_batch_avx512(const std::uint32_t key[kCvWords], const Batch& batch, std::byte* out) {
  hash_lanes<Avx512>(key, batch, out);
}

}  // namespace kovra::blake3_detail
