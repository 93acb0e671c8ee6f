/*
 * Turns a password or a header salt into the five keys of an archive, and computes and checks the
 * header tag under one of them. Each route produces a master and ends in derive_suite_keys, which
 * extracts one pseudorandom key from it by HKDF and expands that key once per entry of kKeySlots.
 * password_archive_keys runs argon2id_derive first and mixes in the factor bytes from
 * encode_extra_factors when there are any. Secrets are opened through guards in short inner
 * scopes, so that access ends before a status is checked or the stack is scrubbed.
 */
#include "core/crypto/keys.hpp"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/i18n.hpp"
#include "core/crypto/labels.hpp"

namespace kovra {
namespace {

using Block64 = Wiped<std::array<std::byte, kSha512Size>>;

// The labels are inputs of the derivation, so any change to one yields different keys and existing
// archives would no longer open. These checks stop the build when a length changes; an edit that
// keeps the length passes unnoticed.
static_assert(labels::kFactor.size() == 16 && labels::kKeyless.size() == 16);
static_assert(labels::kHeaderMacKey.size() == 19 && labels::kAesKey.size() == 20 &&
              labels::kChaChaKey.size() == 26 && labels::kTwofishKey.size() == 24 &&
              labels::kSerpentKey.size() == 24);

// The probe must really ask the heap: an allocation whose result is unused may otherwise be
// left out by the optimiser.
void* (*volatile probe_allocate)(std::size_t) = std::malloc;

// The block is freed at once, so true only means the memory could be had at that moment, and the
// status of argon2id still has to be checked. The size is widened before multiplying: 4,194,304
// KiB times 1024 is 2^32, which would wrap to 0 in 32 bits.
bool memory_available(std::uint32_t memory_kib) {
  void* block = probe_allocate(std::size_t{memory_kib} * 1024);
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

SecretBuffer take_block(Block64& block) { return secret_take_bytes(block.bytes()); }

struct KeySlot {
  SecretBuffer ArchiveKeys::*member;
  std::size_t length;
  std::string_view info;
};

// All five expansions start from the same pseudorandom key, and four ask for the same length, so
// the label alone keeps those keys apart. Two entries with one label would give two ciphers the
// same key. The order of entries does not affect the results.
constexpr KeySlot kKeySlots[] = {
    {&ArchiveKeys::header_mac, kHeaderMacKeySize, labels::kHeaderMacKey},
    {&ArchiveKeys::aes256_gcm, kAeadKeySize, labels::kAesKey},
    {&ArchiveKeys::chacha20_poly1305, kAeadKeySize, labels::kChaChaKey},
    {&ArchiveKeys::twofish256_gcm, kAeadKeySize, labels::kTwofishKey},
    {&ArchiveKeys::serpent256_gcm, kAeadKeySize, labels::kSerpentKey},
};

// A failure drops (wipes) the keys expanded before it.
Result<ArchiveKeys> expand_suite_keys(std::span<const std::byte> prk) {
  ArchiveKeys keys;
  for (const KeySlot& slot : kKeySlots) {
    auto key = hkdf_expand_secret(prk, bytes_of(slot.info), slot.length);
    if (!key) return fail(key.error());
    keys.*slot.member = std::move(*key);
  }
  return keys;
}

}  // namespace

Result<SecretBuffer> hkdf_expand_secret(std::span<const std::byte> prk, std::span<const std::byte> info,
                                        std::size_t size) {
  SecretBuffer key = secret_new_zeroed(size);
  Status expanded;
  {
    const UnprotectedSecret fill(key);
    expanded = hkdf_sha512_expand(prk, info, fill.bytes());
  }
  if (!expanded) return fail(expanded.error());
  return key;
}

// The reference points into this object and must not outlive it.
const SecretBuffer& ArchiveKeys::layer_key(AeadAlgorithm algorithm) const {
  switch (algorithm) {
    case AeadAlgorithm::aes256_gcm: return aes256_gcm;
    case AeadAlgorithm::chacha20_poly1305: return chacha20_poly1305;
    case AeadAlgorithm::twofish256_gcm: return twofish256_gcm;
    case AeadAlgorithm::serpent256_gcm: return serpent256_gcm;
  }
  // Reached only by a value outside the four enumerators; stopping is preferred to returning some
  // key for an unknown cipher.
  std::abort();
}

Status check_argon2_params(const Argon2Params& params) {
  const bool lanes_ok = params.lanes >= 1 && params.lanes <= kArgon2MaxLanes;
  const bool passes_ok = params.passes >= 1 && params.passes <= kArgon2MaxPasses;
  // With 4 lanes the least accepted memory is 32 KiB. The product is taken in 64 bits because
  // lanes is not yet known to be in range: all three conditions are evaluated before any is acted
  // on.
  const bool memory_ok = std::uint64_t{params.memory_kib} >=
                             std::uint64_t{kArgon2MinMemoryPerLane} * params.lanes &&
                         params.memory_kib <= kArgon2MaxMemoryKib;
  if (lanes_ok && passes_ok && memory_ok) return {};
  return fail(CoreError::corrupted("niedozwolone parametry Argon2id w naglowku"));
}

CoreError argon2_memory_error(std::uint32_t memory_kib) {
  // Whole MiB, rounded down: 1,048,576 KiB shows as 1024, and 1,500 KiB as 1.
  const std::string mib = std::to_string(memory_kib / 1024);
  return CoreError::invalid_input(
      tr_format("Za mało wolnej pamięci: ochrona hasła tego archiwum potrzebuje {0} MiB. "
                "Zamknij inne programy i spróbuj ponownie.",
                {mib}));
}

Result<SecretBuffer> argon2id_derive(std::span<const std::byte> password,
                                     std::span<const std::byte, kArchiveSaltSize> salt,
                                     const Argon2Params& params) {
  // Must come first, since memory_kib sets the size of the probe allocation below.
  if (auto checked = check_argon2_params(params); !checked) return fail(checked.error());
  // Before the probe: a size the library cannot handle is refused whatever memory is free.
  if (auto supported = argon2id_memory_supported(params); !supported) return fail(supported.error());
  if (password.empty()) return fail(CoreError::invalid_input("Haslo nie moze byc puste."));
  if (!memory_available(params.memory_kib)) return fail(argon2_memory_error(params.memory_kib));

  SecretBuffer out = secret_new_zeroed(kMasterKeySize);
  Status derived;
  {
    const UnprotectedSecret fill(out);
    derived = argon2id(password, salt, params, fill.bytes());
  }
  // Runs before the status is looked at, so a failed derivation is scrubbed too.
  scrub_stack();
  if (!derived) return fail(derived.error());
  return out;
}

Result<ArchiveKeys> derive_suite_keys(const SecretBuffer& master,
                                      std::span<const std::byte, kHkdfSaltSize> hkdf_salt) {
  Block64 prk;
  {
    const ExposedSecret use(master);
    *prk = hkdf_sha512_extract(hkdf_salt, use.bytes());
  }
  auto keys = expand_suite_keys(*prk);
  scrub_stack();
  return keys;
}

Result<ArchiveKeys> password_archive_keys(std::span<const std::byte> password,
                                          std::span<const std::byte, kArchiveSaltSize> salt,
                                          std::span<const std::byte, kHkdfSaltSize> hkdf_salt,
                                          const Argon2Params& params,
                                          const SecretBuffer& factor_bytes) {
  auto stretched = argon2id_derive(password, salt, params);
  if (!stretched) return fail(stretched.error());
  // Without factors the Argon2id output is itself the master. Otherwise the master is an HMAC
  // keyed with that output over the label and the factor bytes, so a missing or different factor
  // leads to different keys, not to an error here.
  if (factor_bytes.empty()) return derive_suite_keys(*stretched, hkdf_salt);

  Block64 bound;
  {
    const ExposedSecret key(*stretched);
    const ExposedSecret factors(factor_bytes);
    Hmac hmac(HashFunction::sha512, key.bytes());
    hmac.update(bytes_of(labels::kFactor)).update(factors.bytes()).finish(bound.bytes());
  }
  // The HMAC result has replaced it, so it need not stay alive during the expansion.
  secret_drop(*stretched);
  const SecretBuffer master = take_block(bound);
  scrub_stack();
  return derive_suite_keys(master, hkdf_salt);
}

SecretBuffer encode_extra_factors(
    std::optional<SecretBuffer> key_file_digest,
    std::optional<std::span<const std::byte, kHmacSecretSize>> hmac_secret) {
  // Sized once, so that appending never leaves an unwiped copy behind.
  Wiped<std::vector<std::byte>> bytes;
  // Room for both records: 1 + 64 + 1 + 32 = 98 bytes. This relies on the digest being 64 bytes
  // long, which is not checked here.
  bytes->reserve(kMaxFactorBytes);
  if (key_file_digest) {
    const ExposedSecret digest(*key_file_digest);
    bytes->push_back(kFactorKeyFile);
    bytes->insert(bytes->end(), digest.bytes().begin(), digest.bytes().end());
  }
  if (hmac_secret) {
    bytes->push_back(kFactorFido2);
    bytes->insert(bytes->end(), hmac_secret->begin(), hmac_secret->end());
  }
  if (key_file_digest) secret_drop(*key_file_digest);
  // With neither factor given the result is empty, which password_archive_keys takes as no
  // factors.
  return secret_take_bytes(bytes.bytes());
}

Result<ArchiveKeys> keyless_archive_keys(std::span<const std::byte, kArchiveSaltSize> salt,
                                         std::span<const std::byte, kHkdfSaltSize> hkdf_salt) {
  Block64 digest;
  {
    // Closing the hash wipes its state.
    Hasher hasher(HashFunction::sha512);
    hasher.update(bytes_of(labels::kKeyless)).update(salt).finish(digest.bytes());
  }
  const SecretBuffer master = take_block(digest);
  return derive_suite_keys(master, hkdf_salt);
}

HeaderTag compute_header_tag(const SecretBuffer& header_mac_key,
                             std::span<const std::byte> serialized_header) {
  // Held in an optional so that the key is exposed only while the HMAC is being set up, not while
  // the header is hashed, and so that the state can be destroyed before the stack is scrubbed.
  std::optional<Hmac> hmac;
  {
    const ExposedSecret key(header_mac_key);
    hmac.emplace(HashFunction::sha512, key.bytes());
  }
  HeaderTag tag;
  hmac->update(serialized_header).finish(tag);
  hmac.reset();
  scrub_stack();
  return tag;
}

bool verify_header_mac(const SecretBuffer& header_mac_key,
                       std::span<const std::byte> serialized_header,
                       std::span<const std::byte, kHeaderTagSize> stored_tag) {
  const HeaderTag computed = compute_header_tag(header_mac_key, serialized_header);
  return constant_time_equal(computed, stored_tag);
}

// The cache sits on the heap because its mutex cannot be moved, while this object can. A
// moved-from object has no cache left, so stack_cache must not be called on it.
SharedArchiveKeys::SharedArchiveKeys(std::uint8_t suite, std::optional<ArchiveKeys> keys)
    : suite_(suite), keys_(std::move(keys)), cache_(std::make_unique<StackCache>()) {}

SharedArchiveKeys clone_archive_keys(std::uint8_t suite, const ArchiveKeys& keys) {
  // For suite 0 the passed keys are not read, and keys() returns null afterwards, so callers must
  // test it before use.
  if (suite == 0) return SharedArchiveKeys(suite, std::nullopt);
  return SharedArchiveKeys(suite, ArchiveKeys{secret_clone(keys.header_mac),
                                              secret_clone(keys.aes256_gcm),
                                              secret_clone(keys.chacha20_poly1305),
                                              secret_clone(keys.twofish256_gcm),
                                              secret_clone(keys.serpent256_gcm)});
}

}  // namespace kovra
