#include "core/base/crc32c.hpp"

#include <nmmintrin.h>

#include <array>
#include <atomic>
#include <cstring>

namespace kovra {
namespace {

// The polynomial bit-reversed, as the reflected CRC uses it.
constexpr std::uint32_t kPolynomial = 0x82F63B78;

// ---- Arithmetic modulo the polynomial, for joining CRCs of neighbouring stretches ----------
// In the reflected representation bit 31 is x^0. A CRC register r followed by n zero bytes
// becomes r · x^(8n) mod P, so the register over A ‖ B is shift(reg(A), |B|) ⊕ reg(B from 0).

constexpr std::uint32_t multiply_mod(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1U << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(8 · bytes) mod P.
constexpr std::uint32_t shift_operator(std::uint64_t bytes) {
  std::uint32_t result = 1U << 31;  // x^0
  std::uint32_t power = 1U << 23;   // x^8: one byte
  for (; bytes != 0; bytes >>= 1) {
    if ((bytes & 1) != 0) result = multiply_mod(power, result);
    power = multiply_mod(power, power);
  }
  return result;
}

// ---- Table path: slicing by eight ----------------------------------------------------------

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    tables[0][byte] = crc;
  }
  for (std::size_t slice = 1; slice < 8; ++slice) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t previous = tables[slice - 1][byte];
      tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = make_tables();

std::uint64_t load64(const std::byte* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;  // little endian: both builds run on x86-64
}

std::uint32_t table_update(std::uint32_t crc, const std::byte* p, std::size_t size) {
  for (; size >= 8; size -= 8, p += 8) {
    const std::uint64_t word = load64(p) ^ crc;
    crc = kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^
          kTables[5][(word >> 16) & 0xFF] ^ kTables[4][(word >> 24) & 0xFF] ^
          kTables[3][(word >> 32) & 0xFF] ^ kTables[2][(word >> 40) & 0xFF] ^
          kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56];
  }
  for (; size > 0; --size, ++p) {
    crc = (crc >> 8) ^ kTables[0][(crc ^ std::to_integer<std::uint32_t>(*p)) & 0xFF];
  }
  return crc;
}

// ---- Hardware path -------------------------------------------------------------------------
// The CRC32 instruction takes 3 cycles but can start one every cycle, so three independent
// stretches are computed side by side and joined afterwards.

constexpr std::size_t kLongStretch = 8192;
constexpr std::size_t kShortStretch = 256;
constexpr std::uint32_t kLongShift = shift_operator(kLongStretch);
constexpr std::uint32_t kShortShift = shift_operator(kShortStretch);

[[gnu::target("sse4.2")]] std::uint32_t hardware_three_way(std::uint32_t crc, const std::byte*& p,
                                                           std::size_t& size, std::size_t stretch,
                                                           std::uint32_t shift) {
  while (size >= 3 * stretch) {
    std::uint64_t c0 = crc;
    std::uint64_t c1 = 0;
    std::uint64_t c2 = 0;
    for (std::size_t i = 0; i < stretch; i += 8) {
      c0 = _mm_crc32_u64(c0, load64(p + i));
      c1 = _mm_crc32_u64(c1, load64(p + stretch + i));
      c2 = _mm_crc32_u64(c2, load64(p + 2 * stretch + i));
    }
    crc = multiply_mod(shift, static_cast<std::uint32_t>(c0)) ^ static_cast<std::uint32_t>(c1);
    crc = multiply_mod(shift, crc) ^ static_cast<std::uint32_t>(c2);
    p += 3 * stretch;
    size -= 3 * stretch;
  }
  return crc;
}

[[gnu::target("sse4.2")]] std::uint32_t hardware_update(std::uint32_t crc, const std::byte* p,
                                                        std::size_t size) {
  crc = hardware_three_way(crc, p, size, kLongStretch, kLongShift);
  crc = hardware_three_way(crc, p, size, kShortStretch, kShortShift);
  std::uint64_t wide = crc;
  for (; size >= 8; size -= 8, p += 8) wide = _mm_crc32_u64(wide, load64(p));
  crc = static_cast<std::uint32_t>(wide);
  for (; size > 0; --size, ++p) crc = _mm_crc32_u8(crc, std::to_integer<std::uint8_t>(*p));
  return crc;
}

bool detect_hardware() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2") != 0;
}

std::atomic<Crc32cPath>& active_path() {
  static std::atomic<Crc32cPath> path{detect_hardware() ? Crc32cPath::hardware : Crc32cPath::table};
  return path;
}

}  // namespace

std::uint32_t crc32c(std::span<const std::byte> data, std::uint32_t previous) {
  const std::uint32_t crc = ~previous;
  if (active_path().load(std::memory_order_relaxed) == Crc32cPath::hardware) {
    return ~hardware_update(crc, data.data(), data.size());
  }
  return ~table_update(crc, data.data(), data.size());
}

bool crc32c_hardware_available() {
  static const bool available = detect_hardware();
  return available;
}

Crc32cPath crc32c_path() { return active_path().load(); }

bool crc32c_use(Crc32cPath path) {
  if (path == Crc32cPath::hardware && !crc32c_hardware_available()) return false;
  active_path().store(path);
  return true;
}

}  // namespace kovra
