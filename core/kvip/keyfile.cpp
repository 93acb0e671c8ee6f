/*
 * Prepares the factors that join the password when an archive is packed, and makes and hashes key
 * files. prepare_pack_factors hashes the key file through read_key_file_digest, gets a FIDO2
 * secret through fido2_factor, and encodes both into factor_bytes while their descriptors are
 * collected for the header. Secrets travel in SecretBuffer and are opened through views scoped to
 * one use. create_key_file stands apart and ends in write_key_file.
 */
#include "core/kvip/keyfile.hpp"

#include <array>

#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"
#include "core/system/file.hpp"

namespace kovra {
namespace {

// These sizes are named separately but must agree: hmac_salt goes straight into the FIDO2 call,
// and prepare_pack_factors takes the first kHmacSecretSize bytes of its output.
static_assert(kHmacSecretOutputSize == kHmacSecretSize && kHmacSecretSaltSize == kFido2SaltSize);

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kMaxDescriptorCredentialId = 65'535;

CoreError key_file_exists_error(const std::filesystem::path& path) {
  return CoreError::invalid_input("Plik " + name_text(path) + " juz istnieje.");
}

Status write_key_file(const std::filesystem::path& path, const SecretBuffer& key) {
  auto file = File::open(path, FileOpen::create_new_private);
  // Catches a file that appeared after create_key_file looked, with the same message as that
  // earlier check.
  if (!file && is_file_exists_error(file.error())) return fail(key_file_exists_error(path));
  if (!file) return fail(CoreError::io(file.error(), path));
  IoResult<void> written;
  {
    const ExposedSecret bytes(key);
    written = file->write(bytes.bytes());
  }
  if (written) written = file->sync();
  if (written) return {};
  // Closed first because some systems refuse to remove an open file.
  file->close();
  remove_file(path);
  return fail(CoreError::io(written.error()));
}

// Registers a credential for this archive and takes its secret for a fresh salt.
Result<std::pair<FactorDescriptor, SecretBuffer>> fido2_factor(ParentWindow parent) {
  auto credential = fido2_make_credential(parent, kArchiveFido2UserName, kArchiveFido2DisplayName, {});
  if (!credential) return fail(credential.error());
  // Must come before serialize_fido2_descriptor, which aborts the process on a longer id; here it
  // is an ordinary error.
  if (credential->size() > kMaxDescriptorCredentialId) {
    return fail(CoreError::factor_required("klucz FIDO2 zwrócił niepoprawny identyfikator"));
  }
  Fido2Descriptor descriptor{std::string(kProductHost), std::move(*credential), {}};
  if (auto drawn = secret_random_bytes(descriptor.hmac_salt); !drawn) return fail(drawn.error());
  const CredentialId only[] = {descriptor.credential_id};
  auto answer = fido2_get_hmac_secret(parent, descriptor.rp_id, only, descriptor.hmac_salt);
  if (!answer) return fail(answer.error());
  return std::pair{FactorDescriptor{kDescriptorFido2, serialize_fido2_descriptor(descriptor)},
                   std::move(answer->output)};
}

CoreError key_file_size_error() { return CoreError::invalid_input("Plik-klucz musi miec od 1 B do 64 MiB."); }
CoreError key_file_grew_error() { return CoreError::invalid_input("Plik-klucz musi mieć od 1 B do 64 MiB."); }

}  // namespace

Result<SecretBuffer> read_key_file_digest(const std::filesystem::path& path) {
  const auto info = file_info(path);
  if (!info) {
    return fail(CoreError::factor_required("nie mozna odczytac pliku-klucza " + path_to_utf8(path) + ": " +
                                           info.error().message()));
  }
  if (info->size == 0 || info->size > kKeyFileMaxSize) return fail(key_file_size_error());
  auto file = open_file(path, FileOpen::read_existing);
  if (!file) return fail(file.error());

  // Hashed as it is read, so no copy of the whole key sits in memory; a file that grows after
  // its size was checked is still read only up to one byte past the limit.
  Hasher hash(HashFunction::sha512);
  Wiped<std::array<std::byte, kReadChunk>> chunk;
  std::uint64_t total = 0;
  // One byte past the limit tells a full file from a grown one. After 1024 chunks of 64 KiB the
  // total is exactly 64 MiB and the next read wants 1 byte: getting none ends the loop normally,
  // getting it makes the total too large.
  while (total <= kKeyFileMaxSize) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, kKeyFileMaxSize + 1 - total));
    const auto got = file->read_full(std::span(*chunk).first(want));
    if (!got) return fail(CoreError::io(got.error()));
    if (*got == 0) break;
    hash.update(std::span(*chunk).first(*got));
    total += *got;
  }
  file->close();
  Wiped<std::array<std::byte, kKeyFileDigestSize>> digest;
  hash.finish(*digest);
  if (total > kKeyFileMaxSize) return fail(key_file_grew_error());
  return secret_take_bytes(*digest);
}

Result<PackFactors> prepare_pack_factors(const FactorChoices& choices) {
  PackFactors factors;
  std::optional<SecretBuffer> digest;
  // The key file goes first, so a missing or wrongly sized one fails before the user is asked to
  // touch a FIDO2 key.
  if (choices.key_file) {
    factors.descriptors.push_back({kDescriptorKeyFile, {}});
    auto read = read_key_file_digest(*choices.key_file);
    if (!read) return fail(read.error());
    digest = std::move(*read);
  }
  std::optional<SecretBuffer> hmac_output;
  if (choices.fido2) {
    auto fido2 = fido2_factor(choices.parent);
    if (!fido2) return fail(fido2.error());
    factors.descriptors.push_back(std::move(fido2->first));
    hmac_output = std::move(fido2->second);
  }
  if (!hmac_output) {
    factors.factor_bytes = encode_extra_factors(std::move(digest), std::nullopt);
  } else {
    // The bytes are reached through this view, so the encoding has to happen inside its scope.
    const ExposedSecret output(*hmac_output);
    factors.factor_bytes = encode_extra_factors(std::move(digest), output.bytes().first<kHmacSecretSize>());
  }
  return factors;
}

Status create_key_file(const std::filesystem::path& path) {
  // Gives an early answer before random bytes are drawn; write_key_file still settles the race.
  if (exists_on_disk(path)) return fail(key_file_exists_error(path));
  SecretBuffer key = secret_new_zeroed(kKeyFileBytes);
  {
    const UnprotectedSecret fill(key);
    if (auto drawn = secret_random_bytes(fill.bytes()); !drawn) return fail(drawn.error());
  }
  return write_key_file(path, key);
}

}  // namespace kovra
