/*
 * Wraps and unwraps the vault's inner bytes with AES-GCM under a key derived from the account key
 * file. Protecting reads that file, or creates it on first use, derives the layer key and returns
 * a fresh nonce followed by the sealed bytes. Unprotecting splits the blob at the same place but
 * does not create a key, since a new one could not open old data. Both directions get their key
 * from layer_key, so they agree as long as the account key stays the same.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/base/le_bytes.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/keys.hpp"
#include "core/services/vault_dpapi.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// HKDF info of the layer key; fixed for good, like the entropy label.
constexpr std::string_view kLayerKeyInfo = "kovra/vault/account-layer/v1";
// The codes Windows answers with, so that both builds explain a refusal alike.
constexpr std::uint32_t kBadKeyState = 0x8009000B;  // NTE_BAD_KEY_STATE: another account's data
constexpr std::uint32_t kInvalidData = 0x8007000D;  // ERROR_INVALID_DATA
constexpr std::uint32_t kFileNotFound = 0x80070002;
constexpr std::size_t kBlobOverhead = kAeadNonceSize + kAeadTagSize;

using AccountKeyBytes = Wiped<std::array<std::byte, kVaultAccountKeySize + 1>>;

std::filesystem::path account_key_path(const std::filesystem::path& folder) {
  return folder / kVaultAccountKeyFileName;
}

// None when there is no key file; one byte more is read to see a file that is too long.
Result<std::optional<SecretBuffer>> read_account_key(const std::filesystem::path& folder) {
  auto file = File::open_read(account_key_path(folder));
  // Tested before other errors, because only a missing file may lead to a new key. An unreadable
  // or damaged file is an error: replacing it would make the vaults sealed under it impossible to
  // open.
  if (!file && is_not_found_error(file.error())) return std::nullopt;
  if (!file) return fail(CoreError::io(file.error(), account_key_path(folder)));
  AccountKeyBytes bytes;
  const auto read = file->read_full(bytes.bytes());
  if (!read) return fail(CoreError::io(read.error()));
  // The buffer holds 33 bytes, so a 31-byte file reads as 31 and a longer one as 33, and both
  // differ from the 32 required.
  if (*read != kVaultAccountKeySize) return fail(vault_dpapi_error("klucz konta jest uszkodzony", kInvalidData));
  return secret_from_slice(bytes.bytes().first(kVaultAccountKeySize));
}

Status write_and_sync(int fd, std::span<const std::byte> bytes) {
  // A short write counts as a failure. The sync comes before the link, so the final name does not
  // appear before the key bytes have been flushed.
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    return fail(CoreError::io(last_system_error()));
  }
  return {};
}

// Written under a temporary name with mode 0600 from the start, then linked to its name, which
// fails when another process made the key first: then that key counts.
Status write_new_account_key(const std::filesystem::path& folder, std::span<const std::byte> key) {
  const std::filesystem::path target = account_key_path(folder);
  const std::filesystem::path temp = std::filesystem::path(target).concat(".tmp-" + std::to_string(::getpid()));
  // O_TRUNC clears what an earlier process with the same id may have left behind, and O_NOFOLLOW
  // refuses a symbolic link at the temporary name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(CoreError::io(last_system_error()));
  Status status = write_and_sync(fd, key);
  ::close(fd);
  // link() does not replace an existing target as rename() would, so a key already in use
  // survives, and EEXIST counts as success.
  if (status && ::link(temp.c_str(), target.c_str()) != 0 && errno != EEXIST) {
    status = fail(CoreError::io(last_system_error()));
  }
  ::unlink(temp.c_str());
  return status;
}

Result<SecretBuffer> account_key_for_protect(const std::filesystem::path& folder) {
  auto existing = read_account_key(folder);
  if (!existing) return fail(existing.error());
  if (*existing) return std::move(**existing);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(CoreError::io(error, folder));
  AccountKeyBytes fresh;
  if (auto drawn = fill_random(fresh.bytes().first(kVaultAccountKeySize)); !drawn) return fail(drawn.error());
  if (auto written = write_new_account_key(folder, fresh.bytes().first(kVaultAccountKeySize)); !written) {
    return fail(written.error());
  }
  // Read back instead of returning `fresh`: if another process linked its key first, that one is
  // on disk and must be used.
  auto stored = read_account_key(folder);
  if (!stored) return fail(stored.error());
  if (!*stored) return fail(vault_dpapi_error("brak klucza konta w folderze danych", kFileNotFound));
  return std::move(**stored);
}

// The same account key gives the same layer key each time, so nothing about it has to be stored in
// the blob. A change to either label would give a different key.
Result<SecretBuffer> layer_key(const SecretBuffer& account_key) {
  Wiped<Sha512Digest> prk;
  {
    const ExposedSecret plain(account_key);
    *prk = hkdf_sha512_extract(bytes_of(kVaultDpapiEntropy), plain.bytes());
  }
  return hkdf_expand_secret(*prk, bytes_of(kLayerKeyInfo), kAeadKeySize);
}

}  // namespace

Result<std::vector<std::byte>> vault_dpapi_protect(std::span<const std::byte> inner,
                                                   const std::filesystem::path& vault_folder) {
  auto account_key = account_key_for_protect(vault_folder);
  if (!account_key) return fail(account_key.error());
  auto key = layer_key(*account_key);
  if (!key) return fail(key.error());
  std::vector<std::byte> blob(kAeadNonceSize);
  if (auto drawn = fill_random(blob); !drawn) return fail(drawn.error());
  // The seal is finished before append_bytes grows the vector, so the nonce span into it is still
  // valid while it is read.
  append_bytes(blob, aes_gcm_seal(*key, std::span(blob).first<kAeadNonceSize>(), inner, {}));
  return blob;
}

Result<SecretBuffer> vault_dpapi_unprotect(std::span<const std::byte> blob, const std::filesystem::path& vault_folder) {
  // The split below needs at least a whole nonce. A blob with empty contents is exactly
  // kBlobOverhead bytes long and passes.
  if (blob.size() < kBlobOverhead) return fail(vault_dpapi_error("nieprawidłowe dane", kInvalidData));
  auto account_key = read_account_key(vault_folder);
  if (!account_key) return fail(account_key.error());
  if (!*account_key) return fail(vault_dpapi_error("brak klucza konta w folderze danych", kFileNotFound));
  auto key = layer_key(**account_key);
  if (!key) return fail(key.error());
  auto inner = aes_gcm_open(*key, blob.first<kAeadNonceSize>(), blob.subspan(kAeadNonceSize), {});
  // A failed GCM tag does not tell a wrong key from altered data, so both get the code for another
  // account's data.
  if (!inner) return fail(vault_dpapi_error("klucz konta nie pasuje do tych danych", kBadKeyState));
  return std::move(*inner);
}

}  // namespace kovra
