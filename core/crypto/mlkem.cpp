#include "core/crypto/mlkem.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/crypto/gcry.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// ML-KEM-768 parameters. η1 = η2 = 2, so one noise sampler serves every noise polynomial.
constexpr std::size_t kK = 3;
constexpr std::size_t kN = 256;
constexpr std::uint32_t kQ = 3329;
constexpr unsigned kDu = 10;
constexpr unsigned kDv = 4;
constexpr std::size_t kNoiseBytes = 64 * 2;  // 64·η bytes of PRF output per noise polynomial

constexpr std::size_t kSeedBytes = 32;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kPolyBytes = 32 * 12;
constexpr std::size_t kPkeKeyBytes = kK * kPolyBytes;
constexpr std::size_t kUPolyBytes = 32 * kDu;
constexpr std::size_t kUBytes = kK * kUPolyBytes;
constexpr std::size_t kVBytes = 32 * kDv;
static_assert(kPkeKeyBytes + kSeedBytes == kMlkem768EncapsKeySize);
static_assert(kUBytes + kVBytes == kMlkem768CiphertextSize);
static_assert(2 * kMlkem768SeedHalfSize == kMlkem768SeedSize);

// The decapsulation key is dk_PKE ‖ ek ‖ H(ek) ‖ z.
constexpr std::size_t kDkEkOffset = kPkeKeyBytes;
constexpr std::size_t kDkHashOffset = kDkEkOffset + kMlkem768EncapsKeySize;
constexpr std::size_t kDkZOffset = kDkHashOffset + kHashBytes;
static_assert(kDkZOffset + kSeedBytes == kMlkem768DecapsKeySize);

constexpr std::size_t kShake128Rate = 168;

// Coefficients are kept fully reduced, in [0, q).
using Poly = std::array<std::uint16_t, kN>;
using PolyVec = std::array<Poly, kK>;
using Matrix = std::array<PolyVec, kK>;

template <std::size_t N, class T, std::size_t E>
std::span<T, N> slice(std::span<T, E> bytes, std::size_t offset) {
  return bytes.subspan(offset).template first<N>();
}

void wipe_bytes(void* data, std::size_t size) {
  std::memset(data, 0, size);
  // Makes the zeroes observable, so the compiler cannot drop the stores as dead.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

// The secret temporaries of one operation, wiped on every way out of its scope.
template <class T>
struct Scrubbed : T {
  static_assert(std::is_trivially_copyable_v<T>);
  Scrubbed() : T{} {}
  Scrubbed(const Scrubbed&) = delete;
  Scrubbed& operator=(const Scrubbed&) = delete;
  ~Scrubbed() { wipe_bytes(static_cast<T*>(this), sizeof(T)); }
};

// ---- Arithmetic modulo q, free of branches and of division instructions (whose timing can
// depend on their operands).

constexpr std::uint64_t kBarrettFactor = (std::uint64_t{1} << 32) / kQ;

// floor(x / q) for any 32-bit x: the Barrett estimate is at most one too small.
constexpr std::uint32_t divide_q(std::uint32_t x) {
  auto quotient = static_cast<std::uint32_t>((x * kBarrettFactor) >> 32);
  const std::uint32_t rest = x - quotient * kQ;
  quotient += (kQ - 1 - rest) >> 31;
  return quotient;
}

constexpr std::uint16_t reduce(std::uint32_t x) {
  return static_cast<std::uint16_t>(x - divide_q(x) * kQ);
}

// For x in [0, 2q).
constexpr std::uint16_t reduce_once(std::uint32_t x) {
  const std::uint32_t t = x - kQ;
  return static_cast<std::uint16_t>(t + (kQ & (0u - (t >> 31))));
}

constexpr std::uint16_t fq_add(std::uint32_t a, std::uint32_t b) { return reduce_once(a + b); }
constexpr std::uint16_t fq_sub(std::uint32_t a, std::uint32_t b) { return reduce_once(a + kQ - b); }
constexpr std::uint16_t fq_mul(std::uint32_t a, std::uint32_t b) { return reduce(a * b); }

static_assert(divide_q(0xFFFFFFFFu) == 0xFFFFFFFFu / kQ);
static_assert(divide_q(kQ - 1) == 0 && divide_q(kQ) == 1 && divide_q(2 * kQ - 1) == 1);

// ---- The number-theoretic transform over Z_q with the primitive 256th root of unity 17.

constexpr std::uint32_t kZeta = 17;
constexpr std::uint32_t kNttScale = 3303;  // 128⁻¹ mod q
static_assert(128 * kNttScale % kQ == 1);

constexpr std::uint32_t power_q(std::uint32_t base, unsigned exponent) {
  std::uint32_t result = 1;
  for (unsigned i = 0; i < exponent; ++i) result = result * base % kQ;
  return result;
}

constexpr unsigned bit_reverse7(unsigned value) {
  unsigned result = 0;
  for (unsigned bit = 0; bit < 7; ++bit) result |= ((value >> bit) & 1) << (6 - bit);
  return result;
}

// ζ^BitRev7(i): the butterfly factors.
constexpr auto kZetas = [] {
  std::array<std::uint16_t, 128> table{};
  for (unsigned i = 0; i < 128; ++i)
    table[i] = static_cast<std::uint16_t>(power_q(kZeta, bit_reverse7(i)));
  return table;
}();

// ζ^(2·BitRev7(i)+1): the moduli X² − γ of the 128 degree-one factors.
constexpr auto kGammas = [] {
  std::array<std::uint16_t, 128> table{};
  for (unsigned i = 0; i < 128; ++i)
    table[i] = static_cast<std::uint16_t>(power_q(kZeta, 2 * bit_reverse7(i) + 1));
  return table;
}();

void ntt(Poly& f) {
  std::size_t k = 1;
  for (std::size_t len = 128; len >= 2; len /= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::uint32_t zeta = kZetas[k++];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint16_t t = fq_mul(zeta, f[j + len]);
        f[j + len] = fq_sub(f[j], t);
        f[j] = fq_add(f[j], t);
      }
    }
  }
}

void inverse_ntt(Poly& f) {
  std::size_t k = 127;
  for (std::size_t len = 2; len <= 128; len *= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::uint32_t zeta = kZetas[k--];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint16_t t = f[j];
        f[j] = fq_add(t, f[j + len]);
        f[j + len] = fq_mul(zeta, fq_sub(f[j + len], t));
      }
    }
  }
  for (auto& x : f) x = fq_mul(x, kNttScale);
}

// acc += a·b for two polynomials in the transform domain: 128 products of degree-one
// polynomials modulo X² − γ. Both sums stay below 2q² < 2³², so each is reduced once.
void multiply_add(Poly& acc, const Poly& a, const Poly& b) {
  for (std::size_t i = 0; i < kN / 2; ++i) {
    const std::uint32_t a0 = a[2 * i], a1 = a[2 * i + 1];
    const std::uint32_t b0 = b[2 * i], b1 = b[2 * i + 1];
    const std::uint16_t c0 = reduce(a0 * b0 + std::uint32_t{fq_mul(a1, b1)} * kGammas[i]);
    const std::uint16_t c1 = reduce(a0 * b1 + a1 * b0);
    acc[2 * i] = fq_add(acc[2 * i], c0);
    acc[2 * i + 1] = fq_add(acc[2 * i + 1], c1);
  }
}

void add_to(Poly& acc, const Poly& b) {
  for (std::size_t i = 0; i < kN; ++i) acc[i] = fq_add(acc[i], b[i]);
}

// ---- Encodings. Loop shapes depend only on the bit width, never on the values.

template <unsigned D>
void byte_encode(const Poly& f, std::span<std::byte, 32 * D> out) {
  std::uint32_t pending = 0;
  unsigned bits = 0;
  std::size_t pos = 0;
  for (const std::uint32_t x : f) {
    pending |= x << bits;
    bits += D;
    for (; bits >= 8; bits -= 8, pending >>= 8) out[pos++] = static_cast<std::byte>(pending & 0xFF);
  }
}

template <unsigned D>
void byte_decode(std::span<const std::byte, 32 * D> in, Poly& f) {
  constexpr std::uint32_t kMask = (1u << D) - 1;
  std::uint32_t pending = 0;
  unsigned bits = 0;
  std::size_t pos = 0;
  for (const std::byte b : in) {
    pending |= std::to_integer<std::uint32_t>(b) << bits;
    bits += 8;
    for (; bits >= D; bits -= D, pending >>= D) f[pos++] = static_cast<std::uint16_t>(pending & kMask);
  }
}

// ByteDecode₁₂ as the standard defines it, modulo q. Keys that passed their checks hold no
// coefficient of q or more, so the reduction changes nothing for them.
void decode_reduced(std::span<const std::byte, kPolyBytes> in, Poly& f) {
  byte_decode<12>(in, f);
  for (auto& x : f) x = reduce_once(x);
}

void encode_vector(const PolyVec& v, std::span<std::byte, kPkeKeyBytes> out) {
  for (std::size_t i = 0; i < kK; ++i) byte_encode<12>(v[i], slice<kPolyBytes>(out, i * kPolyBytes));
}

void decode_vector(std::span<const std::byte, kPkeKeyBytes> in, PolyVec& v) {
  for (std::size_t i = 0; i < kK; ++i) decode_reduced(slice<kPolyBytes>(in, i * kPolyBytes), v[i]);
}

// round(2^D·x / q) mod 2^D; q is odd, so no value lies exactly half-way.
template <unsigned D>
constexpr std::uint16_t compress(std::uint32_t x) {
  return static_cast<std::uint16_t>(divide_q((x << D) + kQ / 2) & ((1u << D) - 1));
}

// round(q·y / 2^D)
template <unsigned D>
constexpr std::uint16_t decompress(std::uint32_t y) {
  return static_cast<std::uint16_t>((y * kQ + (1u << (D - 1))) >> D);
}

static_assert(compress<1>(832) == 0 && compress<1>(833) == 1 && compress<1>(2496) == 1 &&
              compress<1>(2497) == 0);
static_assert(decompress<1>(1) == 1665);

// ---- Hashes.

// libgcrypt refuses these calls only when it is out of memory or built without SHA-3: states
// the program cannot continue from, not errors of the input.
[[noreturn]] void hash_failure() { std::abort(); }

// H (SHA3-256) or G (SHA3-512) of the concatenation of one or two byte strings.
void hash_concat(int algorithm, std::span<std::byte> digest, std::span<const std::byte> first,
                 std::span<const std::byte> second = {}) {
  if (digest.size() != gcry_md_get_algo_dlen(algorithm)) hash_failure();
  gcry_buffer_t parts[2] = {};
  parts[0].len = first.size();
  parts[0].data = const_cast<std::byte*>(first.data());
  parts[1].len = second.size();
  parts[1].data = const_cast<std::byte*>(second.data());
  if (gcry_md_hash_buffers(algorithm, 0, digest.data(), parts, second.empty() ? 1 : 2) != 0)
    hash_failure();
}

// A SHAKE context. Successive squeezes continue one output stream; closing wipes the state.
class Shake {
 public:
  explicit Shake(int algorithm) : algorithm_(algorithm) {
    if (gcry_md_open(&handle_, algorithm, 0) != 0) hash_failure();
  }
  ~Shake() { gcry_md_close(handle_); }
  Shake(const Shake&) = delete;
  Shake& operator=(const Shake&) = delete;

  void restart() { gcry_md_reset(handle_); }
  void absorb(std::span<const std::byte> data) { gcry_md_write(handle_, data.data(), data.size()); }
  void squeeze(std::span<std::byte> out) {
    if (gcry_md_extract(handle_, algorithm_, out.data(), out.size()) != 0) hash_failure();
  }

 private:
  int algorithm_;
  gcry_md_hd_t handle_ = nullptr;
};

// ---- Sampling.

// SampleNTT: rejection sampling from SHAKE128(ρ ‖ j ‖ i). ρ is public, so the data-dependent
// loop reveals nothing.
void sample_ntt(Shake& xof, std::span<const std::byte, kSeedBytes> rho, std::uint8_t j,
                std::uint8_t i, Poly& f) {
  xof.restart();
  xof.absorb(rho);
  const std::array<std::byte, 2> index{std::byte{j}, std::byte{i}};
  xof.absorb(index);
  // Whole rate blocks, and a multiple of the three bytes that make two candidates.
  std::array<std::byte, 3 * kShake128Rate> stream;
  std::size_t pos = stream.size();
  std::size_t n = 0;
  while (n < kN) {
    if (pos == stream.size()) {
      xof.squeeze(stream);
      pos = 0;
    }
    const auto b0 = std::to_integer<std::uint32_t>(stream[pos]);
    const auto b1 = std::to_integer<std::uint32_t>(stream[pos + 1]);
    const auto b2 = std::to_integer<std::uint32_t>(stream[pos + 2]);
    pos += 3;
    const std::uint32_t d1 = b0 | ((b1 & 0x0F) << 8);
    const std::uint32_t d2 = (b1 >> 4) | (b2 << 4);
    if (d1 < kQ) f[n++] = static_cast<std::uint16_t>(d1);
    if (d2 < kQ && n < kN) f[n++] = static_cast<std::uint16_t>(d2);
  }
}

// Â[i][j] = SampleNTT(ρ ‖ j ‖ i)
void expand_matrix(std::span<const std::byte, kSeedBytes> rho, Matrix& a) {
  Shake xof(GCRY_MD_SHAKE128);
  for (std::uint8_t i = 0; i < kK; ++i)
    for (std::uint8_t j = 0; j < kK; ++j) sample_ntt(xof, rho, j, i, a[i][j]);
}

// SamplePolyCBD₂(PRF₂(seed, nonce)): each coefficient is (b0 + b1) − (b2 + b3) of four
// consecutive bits of the PRF output.
void sample_noise(Shake& prf, std::span<const std::byte, kSeedBytes> seed, std::uint8_t nonce,
                  std::span<std::byte, kNoiseBytes> buffer, Poly& f) {
  prf.restart();
  prf.absorb(seed);
  const std::array<std::byte, 1> nonce_byte{std::byte{nonce}};
  prf.absorb(nonce_byte);
  prf.squeeze(buffer);
  for (std::size_t i = 0; i < kN; ++i) {
    const std::uint32_t bits = std::to_integer<std::uint32_t>(buffer[i / 2]) >> (4 * (i % 2));
    const std::uint32_t x = (bits & 1) + ((bits >> 1) & 1);
    const std::uint32_t y = ((bits >> 2) & 1) + ((bits >> 3) & 1);
    f[i] = fq_sub(x, y);
  }
}

// ---- K-PKE, the inner public-key encryption.

struct KeygenSecrets {
  std::array<std::byte, 2 * kSeedBytes> rho_sigma;
  std::array<std::byte, kNoiseBytes> noise;
  PolyVec s;
  PolyVec e;
};

void pke_keygen(std::span<const std::byte, kSeedBytes> d,
                std::span<std::byte, kMlkem768EncapsKeySize> ek,
                std::span<std::byte, kPkeKeyBytes> dk_pke) {
  Scrubbed<KeygenSecrets> secret;
  const std::array<std::byte, 1> k_byte{std::byte{kK}};
  hash_concat(GCRY_MD_SHA3_512, secret.rho_sigma, d, k_byte);
  const auto rho = slice<kSeedBytes>(std::span(secret.rho_sigma), 0);
  const auto sigma = slice<kSeedBytes>(std::span(secret.rho_sigma), kSeedBytes);

  Matrix a;
  expand_matrix(rho, a);
  Shake prf(GCRY_MD_SHAKE256);
  std::uint8_t nonce = 0;
  for (auto& p : secret.s) sample_noise(prf, sigma, nonce++, secret.noise, p);
  for (auto& p : secret.e) sample_noise(prf, sigma, nonce++, secret.noise, p);
  for (auto& p : secret.s) ntt(p);
  for (auto& p : secret.e) ntt(p);

  PolyVec t;
  for (std::size_t i = 0; i < kK; ++i) {
    t[i] = secret.e[i];
    for (std::size_t j = 0; j < kK; ++j) multiply_add(t[i], a[i][j], secret.s[j]);
  }
  encode_vector(t, ek.first<kPkeKeyBytes>());
  std::ranges::copy(rho, ek.begin() + kPkeKeyBytes);
  encode_vector(secret.s, dk_pke);
}

struct EncryptSecrets {
  std::array<std::byte, kNoiseBytes> noise;
  PolyVec y;
  PolyVec e1;
  Poly e2;
  Poly mu;
  PolyVec u;
  Poly v;
};

void pke_encrypt(std::span<const std::byte, kMlkem768EncapsKeySize> ek,
                 std::span<const std::byte, kMlkem768MessageSize> m,
                 std::span<const std::byte, kSeedBytes> r,
                 std::span<std::byte, kMlkem768CiphertextSize> c) {
  PolyVec t;
  decode_vector(ek.first<kPkeKeyBytes>(), t);
  Matrix a;
  expand_matrix(ek.last<kSeedBytes>(), a);

  Scrubbed<EncryptSecrets> secret;
  Shake prf(GCRY_MD_SHAKE256);
  std::uint8_t nonce = 0;
  for (auto& p : secret.y) sample_noise(prf, r, nonce++, secret.noise, p);
  for (auto& p : secret.e1) sample_noise(prf, r, nonce++, secret.noise, p);
  sample_noise(prf, r, nonce, secret.noise, secret.e2);
  for (auto& p : secret.y) ntt(p);

  // u = NTT⁻¹(Âᵀ·ŷ) + e1
  for (std::size_t i = 0; i < kK; ++i) {
    auto& u = secret.u[i];
    u.fill(0);
    for (std::size_t j = 0; j < kK; ++j) multiply_add(u, a[j][i], secret.y[j]);
    inverse_ntt(u);
    add_to(u, secret.e1[i]);
  }

  // v = NTT⁻¹(t̂ᵀ·ŷ) + e2 + Decompress₁(m)
  secret.v.fill(0);
  for (std::size_t j = 0; j < kK; ++j) multiply_add(secret.v, t[j], secret.y[j]);
  inverse_ntt(secret.v);
  add_to(secret.v, secret.e2);
  byte_decode<1>(m, secret.mu);
  for (auto& x : secret.mu) x = decompress<1>(x);
  add_to(secret.v, secret.mu);

  for (std::size_t i = 0; i < kK; ++i) {
    for (auto& x : secret.u[i]) x = compress<kDu>(x);
    byte_encode<kDu>(secret.u[i], slice<kUPolyBytes>(c, i * kUPolyBytes));
  }
  for (auto& x : secret.v) x = compress<kDv>(x);
  byte_encode<kDv>(secret.v, c.last<kVBytes>());
}

struct DecryptSecrets {
  PolyVec s;
  Poly w;
};

void pke_decrypt(std::span<const std::byte, kPkeKeyBytes> dk_pke,
                 std::span<const std::byte, kMlkem768CiphertextSize> c,
                 std::span<std::byte, kMlkem768MessageSize> m) {
  PolyVec u;
  for (std::size_t i = 0; i < kK; ++i) {
    byte_decode<kDu>(slice<kUPolyBytes>(c, i * kUPolyBytes), u[i]);
    for (auto& x : u[i]) x = decompress<kDu>(x);
    ntt(u[i]);
  }
  Poly v;
  byte_decode<kDv>(c.last<kVBytes>(), v);
  for (auto& x : v) x = decompress<kDv>(x);

  // w = v − NTT⁻¹(ŝᵀ·NTT(u)), then m = ByteEncode₁(Compress₁(w))
  Scrubbed<DecryptSecrets> secret;
  decode_vector(dk_pke, secret.s);
  secret.w.fill(0);
  for (std::size_t i = 0; i < kK; ++i) multiply_add(secret.w, secret.s[i], u[i]);
  inverse_ntt(secret.w);
  for (std::size_t i = 0; i < kN; ++i) secret.w[i] = compress<1>(fq_sub(v[i], secret.w[i]));
  byte_encode<1>(secret.w, m);
}

// 0xFF when the strings are equal, 0x00 otherwise, in time independent of where they differ.
std::byte equal_mask(std::span<const std::byte> a, std::span<const std::byte> b) {
  std::uint32_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= std::to_integer<std::uint32_t>(a[i] ^ b[i]);
  // diff is 0..255; subtracting 1 borrows into the upper bits only from 0.
  std::uint32_t mask = ((diff - 1) >> 8) & 0xFF;
  // Hides the mask's origin, so the compiler cannot turn the select below into a branch.
  __asm__("" : "+r"(mask));
  return static_cast<std::byte>(mask);
}

Status corrupted(const char* detail) { return fail(CoreError::corrupted(detail)); }

}  // namespace

void mlkem768_keygen_from_seed(std::span<const std::byte, kMlkem768SeedHalfSize> d,
                               std::span<const std::byte, kMlkem768SeedHalfSize> z,
                               std::span<std::byte, kMlkem768EncapsKeySize> ek,
                               std::span<std::byte, kMlkem768DecapsKeySize> dk) {
  gcrypt_init();
  pke_keygen(d, ek, dk.first<kPkeKeyBytes>());
  std::ranges::copy(ek, dk.begin() + kDkEkOffset);
  hash_concat(GCRY_MD_SHA3_256, dk.subspan(kDkHashOffset, kHashBytes), ek);
  std::ranges::copy(z, dk.begin() + kDkZOffset);
}

Status mlkem768_check_encapsulation_key(std::span<const std::byte> ek) {
  if (ek.size() != kMlkem768EncapsKeySize)
    return corrupted("ML-KEM: encapsulation key has the wrong length");
  // A decode/encode round trip changes the key exactly where a 12-bit value is q or more.
  for (std::size_t i = 0; i < kK; ++i) {
    Poly f;
    byte_decode<12>(slice<kPolyBytes>(ek, i * kPolyBytes), f);
    if (std::ranges::any_of(f, [](std::uint32_t x) { return x >= kQ; }))
      return corrupted("ML-KEM: invalid encapsulation key");
  }
  return {};
}

Status mlkem768_check_decapsulation_key(std::span<const std::byte> dk) {
  if (dk.size() != kMlkem768DecapsKeySize)
    return corrupted("ML-KEM: decapsulation key has the wrong length");
  gcrypt_init();
  // Both sides of the comparison derive from the public key alone: no constant time needed.
  std::array<std::byte, kHashBytes> hash;
  hash_concat(GCRY_MD_SHA3_256, hash, dk.subspan(kDkEkOffset, kMlkem768EncapsKeySize));
  if (!std::ranges::equal(hash, dk.subspan(kDkHashOffset, kHashBytes)))
    return corrupted("ML-KEM: invalid decapsulation key");
  return {};
}

namespace {

struct EncapsSecrets {
  std::array<std::byte, kMlkem768SharedSecretSize + kSeedBytes> key_and_r;  // (K, r) = G(m ‖ H(ek))
};

}  // namespace

Status mlkem768_encaps(std::span<const std::byte> ek,
                       std::span<const std::byte, kMlkem768MessageSize> m,
                       std::span<std::byte, kMlkem768CiphertextSize> ciphertext,
                       std::span<std::byte, kMlkem768SharedSecretSize> shared_secret) {
  if (auto checked = mlkem768_check_encapsulation_key(ek); !checked) {
    wipe_bytes(shared_secret.data(), shared_secret.size());
    return checked;
  }
  gcrypt_init();
  const auto key = ek.first<kMlkem768EncapsKeySize>();
  std::array<std::byte, kHashBytes> key_hash;
  hash_concat(GCRY_MD_SHA3_256, key_hash, key);
  Scrubbed<EncapsSecrets> secret;
  hash_concat(GCRY_MD_SHA3_512, secret.key_and_r, m, key_hash);
  const std::span<const std::byte, kMlkem768SharedSecretSize + kSeedBytes> g(secret.key_and_r);
  pke_encrypt(key, m, g.last<kSeedBytes>(), ciphertext);
  std::ranges::copy(g.first<kMlkem768SharedSecretSize>(), shared_secret.begin());
  return {};
}

namespace {

struct MessageSecret {
  std::array<std::byte, kMlkem768MessageSize> m;
};

}  // namespace

Status mlkem768_encaps(std::span<const std::byte> ek,
                       std::span<std::byte, kMlkem768CiphertextSize> ciphertext,
                       std::span<std::byte, kMlkem768SharedSecretSize> shared_secret) {
  Scrubbed<MessageSecret> secret;
  if (auto drawn = fill_random(secret.m); !drawn) {
    wipe_bytes(shared_secret.data(), shared_secret.size());
    return drawn;
  }
  return mlkem768_encaps(ek, secret.m, ciphertext, shared_secret);
}

namespace {

struct DecapsSecrets {
  std::array<std::byte, kMlkem768MessageSize> m;
  std::array<std::byte, kMlkem768SharedSecretSize + kSeedBytes> key_and_r;  // (K′, r′)
  std::array<std::byte, kMlkem768SharedSecretSize> rejection_key;          // K̄ = J(z ‖ c)
  std::array<std::byte, kMlkem768CiphertextSize> reencrypted;
};

}  // namespace

Status mlkem768_decaps(std::span<const std::byte> dk, std::span<const std::byte> ciphertext,
                       std::span<std::byte, kMlkem768SharedSecretSize> shared_secret) {
  Status checked = ciphertext.size() == kMlkem768CiphertextSize
                       ? mlkem768_check_decapsulation_key(dk)
                       : corrupted("ML-KEM: ciphertext has the wrong length");
  if (!checked) {
    wipe_bytes(shared_secret.data(), shared_secret.size());
    return checked;
  }
  const auto c = ciphertext.first<kMlkem768CiphertextSize>();
  Scrubbed<DecapsSecrets> secret;
  pke_decrypt(dk.first<kPkeKeyBytes>(), c, secret.m);
  hash_concat(GCRY_MD_SHA3_512, secret.key_and_r, secret.m, dk.subspan(kDkHashOffset, kHashBytes));
  {
    Shake j(GCRY_MD_SHAKE256);
    j.absorb(dk.subspan(kDkZOffset, kSeedBytes));
    j.absorb(c);
    j.squeeze(secret.rejection_key);
  }
  const std::span<const std::byte, kMlkem768SharedSecretSize + kSeedBytes> g(secret.key_and_r);
  pke_encrypt(slice<kMlkem768EncapsKeySize>(dk, kDkEkOffset), secret.m, g.last<kSeedBytes>(),
              secret.reencrypted);

  const std::byte keep = equal_mask(c, secret.reencrypted);
  for (std::size_t i = 0; i < kMlkem768SharedSecretSize; ++i)
    shared_secret[i] = secret.rejection_key[i] ^ (keep & (g[i] ^ secret.rejection_key[i]));
  return {};
}

}  // namespace kovra
