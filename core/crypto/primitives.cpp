#include "core/crypto/primitives.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/argon2.hpp"
#include "core/crypto/gcry.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {
namespace {

// Sizes that our own types already rule out; neither is a condition a caller could handle.
void require(bool condition) {
  if (!condition) std::abort();
}

const unsigned char* uchars(const std::byte* data) {
  return reinterpret_cast<const unsigned char*>(data);
}

unsigned char* uchars(std::byte* data) { return reinterpret_cast<unsigned char*>(data); }

int md_algorithm(HashFunction function) {
  switch (function) {
    case HashFunction::sha256: return GCRY_MD_SHA256;
    case HashFunction::sha512: return GCRY_MD_SHA512;
    case HashFunction::sha384: return GCRY_MD_SHA384;
    case HashFunction::sha3_256: return GCRY_MD_SHA3_256;
    case HashFunction::shake128: return GCRY_MD_SHAKE128;
    case HashFunction::shake256: return GCRY_MD_SHAKE256;
    case HashFunction::sha1: return GCRY_MD_SHA1;
  }
  std::abort();
}

int mac_algorithm(HashFunction function) {
  switch (function) {
    case HashFunction::sha256: return GCRY_MAC_HMAC_SHA256;
    case HashFunction::sha512: return GCRY_MAC_HMAC_SHA512;
    case HashFunction::sha384: return GCRY_MAC_HMAC_SHA384;
    case HashFunction::sha3_256: return GCRY_MAC_HMAC_SHA3_256;
    case HashFunction::sha1: return GCRY_MAC_HMAC_SHA1;
    case HashFunction::shake128:
    case HashFunction::shake256: break;
  }
  std::abort();
}

}  // namespace

bool constant_time_equal(std::span<const std::byte> a, std::span<const std::byte> b) {
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= std::to_integer<unsigned>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// ---- Hashes -------------------------------------------------------------------------------

std::size_t digest_size(HashFunction function) {
  switch (function) {
    case HashFunction::sha256: return kSha256Size;
    case HashFunction::sha512: return kSha512Size;
    case HashFunction::sha384: return kSha384Size;
    case HashFunction::sha3_256: return kSha3_256Size;
    case HashFunction::sha1: return kSha1Size;
    case HashFunction::shake128:
    case HashFunction::shake256: return 0;
  }
  std::abort();
}

namespace {

gcry_cipher_hd_t open_aes256_cbc(std::span<const std::byte, kAes256KeySize> key, std::span<const std::byte, kAesBlockSize> iv) {
  gcrypt_init();
  gcry_cipher_hd_t handle = nullptr;
  require_gcry_ok(gcry_cipher_open(&handle, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CBC, 0));
  require_gcry_ok(gcry_cipher_setkey(handle, key.data(), key.size()));
  require_gcry_ok(gcry_cipher_setiv(handle, iv.data(), iv.size()));
  return handle;
}

}  // namespace

Aes256CbcDecryptor::Aes256CbcDecryptor(std::span<const std::byte, kAes256KeySize> key,
                                       std::span<const std::byte, kAesBlockSize> iv) {
  handle_ = open_aes256_cbc(key, iv);
}

Aes256CbcDecryptor::~Aes256CbcDecryptor() { gcry_cipher_close(handle_); }

void Aes256CbcDecryptor::decrypt(std::span<std::byte> data) {
  require(data.size() % kAesBlockSize == 0);
  require_gcry_ok(gcry_cipher_decrypt(handle_, data.data(), data.size(), nullptr, 0));
}

Aes256CbcEncryptor::Aes256CbcEncryptor(std::span<const std::byte, kAes256KeySize> key,
                                       std::span<const std::byte, kAesBlockSize> iv) {
  handle_ = open_aes256_cbc(key, iv);
}

Aes256CbcEncryptor::~Aes256CbcEncryptor() { gcry_cipher_close(handle_); }

void Aes256CbcEncryptor::encrypt(std::span<std::byte> data) {
  require(data.size() % kAesBlockSize == 0);
  require_gcry_ok(gcry_cipher_encrypt(handle_, data.data(), data.size(), nullptr, 0));
}

void aes128_cbc_encrypt(std::span<const std::byte, kAes128KeySize> key, std::span<const std::byte, kAesBlockSize> iv,
                        std::span<std::byte> data) {
  require(data.size() % kAesBlockSize == 0);
  gcrypt_init();
  gcry_cipher_hd_t handle = nullptr;
  require_gcry_ok(gcry_cipher_open(&handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0));
  require_gcry_ok(gcry_cipher_setkey(handle, key.data(), key.size()));
  require_gcry_ok(gcry_cipher_setiv(handle, iv.data(), iv.size()));
  require_gcry_ok(gcry_cipher_encrypt(handle, data.data(), data.size(), nullptr, 0));
  gcry_cipher_close(handle);
}

Hasher::Hasher(HashFunction function) : function_(function) {
  gcrypt_init();
  require_gcry_ok(gcry_md_open(&handle_, md_algorithm(function), 0));
}

Hasher::Hasher(Hasher&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), function_(other.function_) {}

Hasher& Hasher::operator=(Hasher&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(function_, other.function_);
  return *this;
}

// gcry_md_close wipes the hash state.
Hasher::~Hasher() { gcry_md_close(handle_); }

Hasher& Hasher::update(std::span<const std::byte> data) {
  gcry_md_write(handle_, data.data(), data.size());
  return *this;
}

void Hasher::finish(std::span<std::byte> out) {
  const int algorithm = md_algorithm(function_);
  const std::size_t size = digest_size(function_);
  if (size == 0) {
    require_gcry_ok(gcry_md_extract(handle_, algorithm, out.data(), out.size()));
  } else {
    require(out.size() == size);
    const unsigned char* digest = gcry_md_read(handle_, algorithm);
    require(digest != nullptr);
    std::memcpy(out.data(), digest, size);
  }
  gcry_md_reset(handle_);
}

void Hasher::reset() { gcry_md_reset(handle_); }

namespace {

template <std::size_t N>
std::array<std::byte, N> hash_buffer(int algorithm, std::span<const std::byte> data) {
  gcrypt_init();
  std::array<std::byte, N> out;
  gcry_md_hash_buffer(algorithm, out.data(), data.data(), data.size());
  return out;
}

}  // namespace

Sha256Digest sha256(std::span<const std::byte> data) {
  return hash_buffer<kSha256Size>(GCRY_MD_SHA256, data);
}

Sha512Digest sha512(std::span<const std::byte> data) {
  return hash_buffer<kSha512Size>(GCRY_MD_SHA512, data);
}

Sha256Digest sha3_256(std::span<const std::byte> data) {
  return hash_buffer<kSha3_256Size>(GCRY_MD_SHA3_256, data);
}

void shake128(std::span<const std::byte> data, std::span<std::byte> out) {
  Hasher(HashFunction::shake128).update(data).finish(out);
}

void shake256(std::span<const std::byte> data, std::span<std::byte> out) {
  Hasher(HashFunction::shake256).update(data).finish(out);
}

// ---- HMAC and HKDF ------------------------------------------------------------------------

Hmac::Hmac(HashFunction function, std::span<const std::byte> key) : function_(function) {
  gcrypt_init();
  require_gcry_ok(gcry_mac_open(&handle_, mac_algorithm(function), 0, nullptr));
  // libgcrypt refuses an empty key; HMAC pads keys with zeros, so one zero byte is the same key.
  static constexpr std::byte kZero[1] = {};
  if (key.empty()) key = kZero;
  require_gcry_ok(gcry_mac_setkey(handle_, key.data(), key.size()));
}

Hmac::Hmac(Hmac&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), function_(other.function_) {}

Hmac& Hmac::operator=(Hmac&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(function_, other.function_);
  return *this;
}

// gcry_mac_close wipes the keyed state.
Hmac::~Hmac() { gcry_mac_close(handle_); }

Hmac& Hmac::update(std::span<const std::byte> data) {
  require_gcry_ok(gcry_mac_write(handle_, data.data(), data.size()));
  return *this;
}

void Hmac::finish(std::span<std::byte> out) {
  require(out.size() == digest_size(function_));
  std::size_t length = out.size();
  require_gcry_ok(gcry_mac_read(handle_, out.data(), &length));
  require(length == out.size());
  require_gcry_ok(gcry_mac_reset(handle_));
}

namespace {

template <std::size_t N>
std::array<std::byte, N> hmac_once(HashFunction function, std::span<const std::byte> key,
                                   std::span<const std::byte> data) {
  std::array<std::byte, N> out;
  Hmac(function, key).update(data).finish(out);
  return out;
}

}  // namespace

Sha512Digest hmac_sha512(std::span<const std::byte> key, std::span<const std::byte> data) {
  return hmac_once<kSha512Size>(HashFunction::sha512, key, data);
}

Sha256Digest hmac_sha256(std::span<const std::byte> key, std::span<const std::byte> data) {
  return hmac_once<kSha256Size>(HashFunction::sha256, key, data);
}

void hkdf_extract(HashFunction function, std::span<const std::byte> salt,
                  std::span<const std::byte> input_key, std::span<std::byte> prk) {
  // An absent salt is a string of zeros as long as the digest; Hmac's zero padding gives that.
  Hmac(function, salt).update(input_key).finish(prk);
}

Status hkdf_expand(HashFunction function, std::span<const std::byte> prk,
                   std::span<const std::byte> info, std::span<std::byte> out) {
  const std::size_t block = digest_size(function);
  require(block != 0);
  if (out.empty() || out.size() > 255 * block) {
    return fail(CoreError::invalid_input("HKDF: zla dlugosc klucza"));
  }
  Hmac hmac(function, prk);
  std::array<std::byte, kSha512Size> previous{};
  const std::span<std::byte> t(previous.data(), block);
  std::size_t done = 0;
  for (unsigned counter = 1; done < out.size(); ++counter) {
    if (counter > 1) hmac.update(t);
    const std::byte counter_byte{static_cast<unsigned char>(counter)};
    hmac.update(info).update({&counter_byte, 1}).finish(t);
    const std::size_t take = std::min(block, out.size() - done);
    std::memcpy(out.data() + done, t.data(), take);
    done += take;
  }
  wipe(previous);
  return {};
}

Sha512Digest hkdf_sha512_extract(std::span<const std::byte> salt,
                                 std::span<const std::byte> input_key) {
  Sha512Digest prk;
  hkdf_extract(HashFunction::sha512, salt, input_key, prk);
  return prk;
}

Status hkdf_sha512_expand(std::span<const std::byte> prk, std::span<const std::byte> info,
                          std::span<std::byte> out) {
  return hkdf_expand(HashFunction::sha512, prk, info, out);
}

void pbkdf2_sha1(std::span<const std::byte> password, std::span<const std::byte> salt,
                 std::uint32_t iterations, std::span<std::byte> out) {
  gcrypt_init();
  require(iterations > 0 && !out.empty());
  // libgcrypt refuses an empty passphrase; callers never derive from one.
  require(!password.empty());
  require_gcry_ok(gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt.data(),
                             salt.size(), iterations, out.size(), out.data()));
}

// ---- AES block cipher ---------------------------------------------------------------------

namespace {

int aes_algorithm(std::size_t key_size) {
  switch (key_size) {
    case 16: return GCRY_CIPHER_AES128;
    case 24: return GCRY_CIPHER_AES192;
    case 32: return GCRY_CIPHER_AES256;
    default: std::abort();
  }
}

}  // namespace

AesBlockCipher::AesBlockCipher(std::span<const std::byte> key) {
  gcrypt_init();
  require_gcry_ok(gcry_cipher_open(&handle_, aes_algorithm(key.size()), GCRY_CIPHER_MODE_ECB, GCRY_CIPHER_SECURE));
  require_gcry_ok(gcry_cipher_setkey(handle_, key.data(), key.size()));
}

AesBlockCipher::AesBlockCipher(AesBlockCipher&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

AesBlockCipher& AesBlockCipher::operator=(AesBlockCipher&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

// gcry_cipher_close wipes the key schedule.
AesBlockCipher::~AesBlockCipher() { gcry_cipher_close(handle_); }

void AesBlockCipher::encrypt_blocks(std::span<std::byte> blocks) {
  require(blocks.size() % kAesBlockSize == 0);
  if (blocks.empty()) return;
  require_gcry_ok(gcry_cipher_encrypt(handle_, blocks.data(), blocks.size(), nullptr, 0));
}

// ---- Argon2id -----------------------------------------------------------------------------

namespace {

// The block count the library computes for the parameters, in 64 bits so that it cannot wrap.
std::uint64_t argon2_library_blocks(const Argon2Params& params) {
  const std::uint64_t quarter_lanes = std::uint64_t{4} * params.lanes;
  const std::uint64_t blocks = std::max<std::uint64_t>(params.memory_kib, 2 * quarter_lanes);
  return blocks / quarter_lanes * quarter_lanes;
}

}  // namespace

Status argon2id_memory_supported(const Argon2Params& params) {
  if (params.lanes == 0 || argon2_library_blocks(params) <= kArgon2LibraryMaxBlocks) return {};
  return fail(CoreError::unsupported("ochrona hasła wymaga " + std::to_string(params.memory_kib / 1024) +
                                     " MiB pamięci Argon2id, a ten program obsługuje najwyżej " +
                                     std::to_string(kArgon2LibraryMaxBlocks / 1024) + " MiB"));
}

Status argon2id(std::span<const std::byte> password, std::span<const std::byte> salt,
                const Argon2Params& params, std::span<std::byte> out,
                std::span<const std::byte> secret, std::span<const std::byte> associated,
                Argon2Threading threading) {
  if (auto supported = argon2id_memory_supported(params); !supported) return supported;
  // The library behind argon2id_compute quietly replaces or refuses some of these in its own
  // ways; refuse here what the algorithm does not define or the library does not take (salts
  // under 8 bytes), and the empty password.
  constexpr std::uint32_t kMaxLanes = (1U << 24) - 1;
  constexpr std::size_t kMinSaltSize = 8;
  if (params.lanes == 0 || params.lanes > kMaxLanes || params.passes == 0 ||
      params.memory_kib / 8 < params.lanes || out.size() < 4 || out.size() > UINT32_MAX ||
      password.empty() || password.size() > UINT32_MAX || salt.size() < kMinSaltSize ||
      salt.size() > UINT32_MAX || secret.size() > UINT32_MAX || associated.size() > UINT32_MAX) {
    return fail(CoreError::invalid_input("Argon2id: Invalid value"));
  }
  return argon2id_compute({password, salt, secret, associated}, params, out, threading);
}

// ---- X25519 -------------------------------------------------------------------------------

void x25519_clamp(std::span<std::byte, kX25519KeySize> private_key) {
  private_key[0] &= std::byte{0xF8};
  private_key[31] &= std::byte{0x7F};
  private_key[31] |= std::byte{0x40};
}

X25519Key x25519_public_key(std::span<const std::byte, kX25519KeySize> private_key) {
  gcrypt_init();
  X25519Key out;
  // No point: the curve's base point. The library clamps its copy of the scalar.
  require_gcry_ok(gcry_ecc_mul_point(GCRY_ECC_CURVE25519, uchars(out.data()), uchars(private_key.data()),
                                nullptr));
  return out;
}

std::optional<X25519Key> x25519(std::span<const std::byte, kX25519KeySize> private_key,
                                std::span<const std::byte, kX25519KeySize> peer_public_key) {
  gcrypt_init();
  X25519Key out;
  const gcry_error_t error =
      gcry_ecc_mul_point(GCRY_ECC_CURVE25519, uchars(out.data()), uchars(private_key.data()),
                         uchars(peer_public_key.data()));
  static constexpr X25519Key kZero{};
  if (error != 0 || constant_time_equal(out, kZero)) {
    wipe(out);
    return std::nullopt;
  }
  return out;
}

// ---- Ed25519 ------------------------------------------------------------------------------

namespace {

struct SexpDeleter {
  void operator()(gcry_sexp* sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

struct EcContextDeleter {
  void operator()(gcry_context* context) const { gcry_ctx_release(context); }
};
using EcContext = std::unique_ptr<gcry_context, EcContextDeleter>;

struct MpiDeleter {
  void operator()(gcry_mpi* mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiDeleter>;

int as_int(std::size_t size) { return static_cast<int>(size); }

Sexp ed25519_public_sexp(std::span<const std::byte, kEd25519PublicKeySize> public_key) {
  gcry_sexp_t sexp = nullptr;
  require_gcry_ok(gcry_sexp_build(&sexp, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                             as_int(public_key.size()), public_key.data()));
  return Sexp(sexp);
}

Sexp ed25519_data_sexp(std::span<const std::byte> message) {
  gcry_sexp_t sexp = nullptr;
  require_gcry_ok(gcry_sexp_build(&sexp, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                             as_int(message.size()), message.data()));
  return Sexp(sexp);
}

// Copies the byte string of the token `name` found in `sexp` into `out`; false when it is absent
// or of another length.
bool copy_token(gcry_sexp_t sexp, const char* name, std::span<std::byte> out) {
  const Sexp token(gcry_sexp_find_token(sexp, name, 0));
  if (!token) return false;
  std::size_t length = 0;
  const char* data = gcry_sexp_nth_data(token.get(), 1, &length);
  if (data == nullptr || length != out.size()) return false;
  std::memcpy(out.data(), data, length);
  return true;
}

// RFC 8032 requires S < L (the group order); libgcrypt 1.10 accepts S + kL, which would let
// anyone make a second valid signature from a given one.
bool scalar_is_canonical(std::span<const std::byte, 32> scalar) {
  // L = 2^252 + 27742317777372353535851937790883648493, little endian.
  static constexpr unsigned char kOrder[32] = {0xED, 0xD3, 0xF5, 0x5C, 0x1A, 0x63, 0x12, 0x58,
                                               0xD6, 0x9C, 0xF7, 0xA2, 0xDE, 0xF9, 0xDE, 0x14,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  for (std::size_t i = 32; i-- > 0;) {
    const unsigned byte = std::to_integer<unsigned>(scalar[i]);
    if (byte != kOrder[i]) return byte < kOrder[i];
  }
  return false;
}

}  // namespace

Ed25519PublicKey ed25519_public_key(std::span<const std::byte, kEd25519SeedSize> seed) {
  gcrypt_init();
  gcry_sexp_t key = nullptr;
  require_gcry_ok(gcry_sexp_build(&key, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                             as_int(seed.size()), seed.data()));
  const Sexp key_owner(key);
  gcry_ctx_t context = nullptr;
  require_gcry_ok(gcry_mpi_ec_new(&context, key, nullptr));
  const EcContext context_owner(context);
  // Asking for the encoded public point makes the library derive it from the seed.
  const Mpi point(gcry_mpi_ec_get_mpi("q@eddsa", context, 1));
  require(point != nullptr);
  unsigned int bits = 0;
  const void* encoded = gcry_mpi_get_opaque(point.get(), &bits);
  require(encoded != nullptr && bits == 8 * kEd25519PublicKeySize);
  Ed25519PublicKey out;
  std::memcpy(out.data(), encoded, out.size());
  return out;
}

Ed25519Signature ed25519_sign(std::span<const std::byte, kEd25519SeedSize> seed,
                              std::span<const std::byte> message) {
  gcrypt_init();
  Ed25519PublicKey public_key = ed25519_public_key(seed);
  gcry_sexp_t key = nullptr;
  require_gcry_ok(gcry_sexp_build(
      &key, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))",
      as_int(public_key.size()), public_key.data(), as_int(seed.size()), seed.data()));
  const Sexp key_owner(key);
  const Sexp data = ed25519_data_sexp(message);
  gcry_sexp_t signature = nullptr;
  require_gcry_ok(gcry_pk_sign(&signature, data.get(), key));
  const Sexp signature_owner(signature);
  Ed25519Signature out;
  require(copy_token(signature, "r", std::span(out).first<32>()));
  require(copy_token(signature, "s", std::span(out).last<32>()));
  return out;
}

bool ed25519_verify(std::span<const std::byte, kEd25519PublicKeySize> public_key,
                    std::span<const std::byte> message,
                    std::span<const std::byte, kEd25519SignatureSize> signature) {
  gcrypt_init();
  if (!scalar_is_canonical(signature.last<32>()) || !ed25519_public_key_valid(public_key)) {
    return false;
  }
  const Sexp key = ed25519_public_sexp(public_key);
  const Sexp data = ed25519_data_sexp(message);
  gcry_sexp_t signature_sexp = nullptr;
  require_gcry_ok(gcry_sexp_build(&signature_sexp, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32,
                             signature.data(), 32, signature.data() + 32));
  const Sexp signature_owner(signature_sexp);
  return gcry_pk_verify(signature_sexp, data.get(), key.get()) == 0;
}

// RFC 8032 section 5.1.3, done here because libgcrypt stops the process on an undecodable
// point: y must be below p, and (y² − 1) / (d·y² + 1) must be a square (a zero one only with
// the sign bit clear).
bool ed25519_public_key_valid(std::span<const std::byte, kEd25519PublicKeySize> public_key) {
  gcrypt_init();
  std::array<unsigned char, kEd25519PublicKeySize> big_endian;
  for (std::size_t i = 0; i < big_endian.size(); ++i) {
    big_endian[i] = std::to_integer<unsigned char>(public_key[public_key.size() - 1 - i]);
  }
  const bool x_odd = (big_endian[0] & 0x80) != 0;
  big_endian[0] &= 0x7F;

  auto scan = [](gcry_mpi_format format, const void* data, std::size_t size) {
    gcry_mpi_t mpi = nullptr;
    require_gcry_ok(gcry_mpi_scan(&mpi, format, data, size, nullptr));
    return Mpi(mpi);
  };
  auto fresh = [] { return Mpi(gcry_mpi_new(256)); };
  const Mpi p =
      scan(GCRYMPI_FMT_HEX, "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED", 0);
  const Mpi y = scan(GCRYMPI_FMT_USG, big_endian.data(), big_endian.size());
  if (gcry_mpi_cmp(y.get(), p.get()) >= 0) return false;

  // d = −121665 / 121666 mod p.
  const Mpi d = fresh();
  const Mpi t = fresh();
  gcry_mpi_set_ui(t.get(), 121666);
  require(gcry_mpi_invm(d.get(), t.get(), p.get()) != 0);
  gcry_mpi_set_ui(t.get(), 121665);
  gcry_mpi_sub(t.get(), p.get(), t.get());
  gcry_mpi_mulm(d.get(), d.get(), t.get(), p.get());

  const Mpi one(gcry_mpi_set_ui(nullptr, 1));
  const Mpi y2 = fresh();
  gcry_mpi_mulm(y2.get(), y.get(), y.get(), p.get());
  const Mpi u = fresh();
  gcry_mpi_subm(u.get(), y2.get(), one.get(), p.get());
  const Mpi v = fresh();
  gcry_mpi_mulm(v.get(), d.get(), y2.get(), p.get());
  gcry_mpi_addm(v.get(), v.get(), one.get(), p.get());
  // v is never zero: d is not a square.
  require(gcry_mpi_invm(v.get(), v.get(), p.get()) != 0);
  const Mpi x2 = fresh();
  gcry_mpi_mulm(x2.get(), u.get(), v.get(), p.get());
  if (gcry_mpi_cmp_ui(x2.get(), 0) == 0) return !x_odd;

  // Euler's criterion: x² is a square exactly when x²^((p − 1) / 2) = 1.
  const Mpi exponent = fresh();
  gcry_mpi_sub_ui(exponent.get(), p.get(), 1);
  gcry_mpi_rshift(exponent.get(), exponent.get(), 1);
  gcry_mpi_powm(t.get(), x2.get(), exponent.get(), p.get());
  return gcry_mpi_cmp_ui(t.get(), 1) == 0;
}

}  // namespace kovra
