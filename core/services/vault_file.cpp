/*
 * Turns a Vault into its file and back. Saving writes the entries as JSON, seals them with AES-GCM
 * under the master key, wraps nonce and ciphertext in the account layer, and stores the result as
 * hex in a plain JSON object behind the magic bytes. Opening undoes these steps in reverse,
 * deriving the key from the password with the salt and parameters in the plain part. A file
 * without a master salt has the account layer alone and goes through upgrade_old_vault. The
 * associated data rebuilt on opening must equal that of saving byte for byte.
 */
#include "core/services/vault_file.hpp"

#include <cassert>

#include "core/base/json_record.hpp"
#include "core/base/json_writer.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/config/settings.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/identity.hpp"
#include "core/services/vault_dpapi.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

static_assert(kVaultMagic.size() == 8);
// In the associated data the label is followed by salt and hint without separators, so its length
// has to stay fixed.
static_assert(kVaultForm2Label.size() == 14 && kVaultForm3Label.size() == 14 && kVaultDpapiEntropy.size() == 14);

// ---- Reading the outer form ----

constexpr std::string_view kFileFields[] = {"v", "kdf", "master_salt", "blob", "hint"};
// The position in this array is the field number read_kdf receives. write_kdf repeats the names as
// literals, so a change has to be made in both places.
constexpr std::string_view kKdfFields[] = {"m", "t", "p"};
constexpr std::string_view kStoredFields[] = {"label", "password"};
// Bits 0, 1, 2 and 4 are set, matching the fields that read_file_field reads as optional; bit 3,
// the blob, is clear.
constexpr RecordSchema kFileSchema{"struct FileFormat", kFileFields, 0b10111, 0, false};
constexpr RecordSchema kKdfSchema{"struct Kdf", kKdfFields, 0, 0, false};
constexpr RecordSchema kStoredSchema{"struct Stored", kStoredFields, 0, 0, false};

CoreError not_a_vault_error() { return CoreError::corrupted("to nie jest sejf haseł Kovra"); }
CoreError damaged_file_error() { return CoreError::corrupted("uszkodzony plik sejfu haseł"); }

JsonStatus read_kdf(JsonRecordReader& in, Argon2Params& kdf) {
  return in.read_record(kKdfSchema, kdf, [&in](Argon2Params& params, std::size_t field) {
    return in.read_unsigned(field == 0 ? params.memory_kib : field == 1 ? params.passes : params.lanes);
  });
}

JsonStatus read_file_field(JsonRecordReader& in, VaultFileFormat& file, std::size_t field) {
  switch (field) {
    case 0: return in.read_optional_unsigned(file.v);
    case 1: return in.read_optional(file.kdf, [&in](Argon2Params& kdf) { return read_kdf(in, kdf); });
    case 2: return in.read_optional_text(file.master_salt);
    case 3: return in.read_text(file.blob);
    default: return in.read_optional_text(file.hint);
  }
}

// ---- Writing ----

void write_kdf(JsonObjectWriter& root, const Argon2Params& kdf) {
  json_write_key(root, "kdf");
  auto object = json_begin_object(root.out);
  json_write_u32_entry(object, "m", kdf.memory_kib);
  json_write_u32_entry(object, "t", kdf.passes);
  json_write_u32_entry(object, "p", kdf.lanes);
  json_end_object(object);
}

// The entries JSON of one label and password, as json_write_string_entry writes them.
std::size_t stored_entry_size(std::string_view label, std::string_view password) {
  // Two braces, two colons and one comma; json_string_size counts the quotes. Label "a" with
  // password "b" takes 5 + 7 + 3 + 10 + 3 = 28 bytes: {"label":"a","password":"b"}.
  constexpr std::size_t kBracesColonsComma = 5;
  return kBracesColonsComma + json_string_size(kStoredFields[0]) + json_string_size(label) +
         json_string_size(kStoredFields[1]) + json_string_size(password);
}

// The exact size of the entries JSON, so that its buffer is allocated once and no partial copy
// of a password is left behind in freed memory.
Result<std::size_t> entries_json_size(std::span<const VaultEntry> entries) {
  // Two brackets and the commas between entries: two entries of 28 bytes make 2 + 1 + 56 = 59, and
  // an empty list makes 2. The test for an empty list keeps size() - 1 from wrapping.
  std::size_t size = 2 + (entries.empty() ? 0 : entries.size() - 1);
  for (const VaultEntry& entry : entries) {
    // The entries can be filled without going through vault_put_entry, so the check is repeated
    // here, before any JSON is written.
    if (auto checked = check_storable_label(entry.label); !checked) return fail(checked.error());
    if (auto checked = check_storable_password(entry.password); !checked) return fail(checked.error());
    const ExposedSecret password(entry.password);
    size += stored_entry_size(entry.label, bytes_text(password.bytes()));
  }
  return size;
}

Result<Wiped<std::string>> entries_json(std::span<const VaultEntry> entries) {
  const auto size = entries_json_size(entries);
  if (!size) return fail(size.error());
  Wiped<std::string> json;
  json->reserve(*size);
  json->push_back('[');
  for (const VaultEntry& entry : entries) {
    if (json->size() > 1) json->push_back(',');
    const ExposedSecret password(entry.password);
    auto object = json_begin_object(*json);
    json_write_string_entry(object, kStoredFields[0], entry.label);
    json_write_string_entry(object, kStoredFields[1], bytes_text(password.bytes()));
    json_end_object(object);
  }
  json->push_back(']');
  // Fails when stored_entry_size and the JSON writer no longer agree on the format; the two have
  // to be changed together.
  assert(json->size() == *size);
  return json;
}

// Nonce followed by the sealed entries JSON.
Result<std::vector<std::byte>> seal_entries(const Vault& vault) {
  // The key is used below without a test, because save_vault has checked that there is one. Each
  // save draws a new nonce, since GCM must not use one twice under the same key.
  std::vector<std::byte> inner(kAeadNonceSize);
  if (auto drawn = fill_random(inner); !drawn) return fail(drawn.error());
  // The form follows from the hint here and in save_vault alike. If the two differed, the
  // associated data would not match on opening.
  const auto form = vault.hint ? kVaultFormWithHint : kVaultFormWithoutHint;
  const auto associated = vault_associated_data(form, vault.salt, vault.hint);
  auto plaintext = entries_json(vault.entries);
  if (!plaintext) return fail(plaintext.error());
  const auto nonce = std::span(inner).first<kAeadNonceSize>();
  append_bytes(inner, aes_gcm_seal(*vault.key, nonce, bytes_of(**plaintext), associated));
  scrub_stack();
  return inner;
}

// ---- Opening ----

std::filesystem::path vault_folder(const std::filesystem::path& path) { return path.parent_path(); }

Result<VaultSalt> decode_salt(std::string_view hex) {
  const auto bytes = vault_hex_decode(hex);
  if (!bytes) return fail(bytes.error());
  // Must come before the copy, which would run past the array with a longer salt. The 16 bytes are
  // 32 hex digits in the file.
  if (bytes->size() != kVaultSaltSize) return fail(CoreError::corrupted("sól sejfu"));
  VaultSalt salt{};
  std::ranges::copy(*bytes, salt.begin());
  return salt;
}

bool within(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return value >= low && value <= high; }

Result<Argon2Params> stored_kdf(const std::optional<Argon2Params>& kdf) {
  // A file without parameters is opened with the current defaults, so changing kVaultArgon2Params
  // would give such a file a different key unless the old values are kept here.
  if (!kdf) return kVaultArgon2Params;
  // Checked before the derivation, which would otherwise spend whatever memory and passes the file
  // asks for.
  const bool valid = within(kdf->memory_kib, kVaultKdfMin.memory_kib, kVaultKdfMax.memory_kib) &&
                     within(kdf->passes, kVaultKdfMin.passes, kVaultKdfMax.passes) &&
                     within(kdf->lanes, kVaultKdfMin.lanes, kVaultKdfMax.lanes);
  if (!valid) return fail(CoreError::corrupted("nieprawidłowe parametry sejfu haseł"));
  return *kdf;
}

Result<SecretBuffer> unprotect_blob(const VaultFileFormat& file, const std::filesystem::path& path) {
  const auto blob = vault_hex_decode(file.blob);
  if (!blob) return fail(blob.error());
  return vault_dpapi_unprotect(*blob, vault_folder(path));
}

// The associated data of a protected file's form, after the checks that form asks for.
Result<std::vector<std::byte>> associated_data_of(const VaultFileFormat& file, const VaultSalt& salt) {
  // A missing version is accepted and leads to empty associated data. A hint in a
  // kVaultFormWithoutHint file is not refused, but it stays out of the associated data and
  // open_vault discards it.
  if (file.v && *file.v != kVaultFormWithoutHint && *file.v != kVaultFormWithHint) {
    return fail(CoreError::corrupted("nieobsługiwana wersja sejfu haseł"));
  }
  if (file.v == kVaultFormWithHint && !file.hint) {
    return fail(CoreError::corrupted("sejf w formacie 3 bez podpowiedzi"));
  }
  return vault_associated_data(file.v, salt, file.hint);
}

Result<SecretBuffer> decrypt_entries(const SecretBuffer& inner, const SecretBuffer& key,
                                     std::span<const std::byte> associated) {
  const ExposedSecret bytes(inner);
  // The nonce stands in front, as seal_entries put it; protected_parts has made sure that the
  // buffer is at least that long.
  auto plaintext = aes_gcm_open(key, bytes.bytes().first<kAeadNonceSize>(), bytes.bytes().subspan(kAeadNonceSize),
                                associated);
  scrub_stack();
  // A failed tag looks the same for a wrong password as for an altered hint, salt or ciphertext,
  // so all of them are reported as WrongPassword.
  if (!plaintext) return fail(CoreError::wrong_password());
  return std::move(*plaintext);
}

Result<std::vector<VaultEntry>> parse_entries_of(const SecretBuffer& plaintext) {
  const ExposedSecret bytes(plaintext);
  return parse_vault_entries(bytes.bytes());
}

// Each parameter is compared by itself: 262144 KiB with 2 passes and 4 lanes is upgraded because
// of its passes alone, and then gets 131072, 3 and 4.
bool needs_upgrade(const VaultFileFormat& file, const Argon2Params& kdf) {
  const bool current_form = file.v == kVaultFormWithoutHint || file.v == kVaultFormWithHint;
  return !current_form || kdf.memory_kib < kVaultArgon2Params.memory_kib || kdf.passes < kVaultArgon2Params.passes ||
         kdf.lanes < kVaultArgon2Params.lanes;
}

// A new master key saved at once; a failed save leaves the vault with the key it was read with.
Status upgrade_master_key(Vault& vault, const SecretBuffer& password) {
  auto master = vault_new_master_key(password);
  // Failing to make the new key fails the opening, whereas a failed save below does not, because
  // the vault still works with its old key.
  if (!master) return fail(master.error());
  vault_swap_master_key(vault, *master);
  if (!save_vault(vault)) vault_swap_master_key(vault, *master);
  return {};
}

// The parts every protected form shares, up to the key.
struct ProtectedParts {
  VaultSalt salt{};
  Argon2Params kdf;
  SecretBuffer inner;
  std::vector<std::byte> associated;
};

Result<ProtectedParts> protected_parts(const VaultFileFormat& file, const std::filesystem::path& path) {
  ProtectedParts parts;
  auto salt = decode_salt(*file.master_salt);
  if (!salt) return fail(salt.error());
  parts.salt = *salt;
  auto kdf = stored_kdf(file.kdf);
  if (!kdf) return fail(kdf.error());
  parts.kdf = *kdf;
  // The account layer is opened only after salt and parameters have passed, but before the version
  // is checked. A file of another account therefore reports the DPAPI failure even when its
  // version is unsupported too.
  auto inner = unprotect_blob(file, path);
  if (!inner) return fail(inner.error());
  if (inner->size() < kAeadNonceSize) return fail(CoreError::corrupted("uszkodzony sejf"));
  parts.inner = std::move(*inner);
  auto associated = associated_data_of(file, parts.salt);
  if (!associated) return fail(associated.error());
  parts.associated = std::move(*associated);
  return parts;
}

}  // namespace

std::filesystem::path vault_file_path() { return data_dir() / kVaultFileName; }

Result<VaultFileFormat> parse_vault_bytes(std::span<const std::byte> bytes) {
  if (bytes.size() < kVaultMagic.size() || bytes_text(bytes.first(kVaultMagic.size())) != kVaultMagic) {
    return fail(not_a_vault_error());
  }
  JsonRecordReader in(bytes_text(bytes.subspan(kVaultMagic.size())));
  VaultFileFormat file;
  auto status = in.read_record(kFileSchema, file, [&in](VaultFileFormat& f, std::size_t field) {
    return read_file_field(in, f, field);
  });
  if (status) status = in.finish();
  if (!status) return fail(CoreError::corrupted(status.error()));
  return file;
}

Result<VaultFileFormat> parse_vault_file(const std::filesystem::path& path) {
  const auto bytes = read_small_file(path, kVaultFileMaxSize, CoreError::limit("plik sejfu haseł jest za duży"));
  if (!bytes) return fail(bytes.error());
  return parse_vault_bytes(*bytes);
}

std::string encode_vault_file(const VaultFileFormat& file) {
  std::string out(kVaultMagic);
  auto root = json_begin_object(out);
  // Absent fields are left out rather than written as null. The indexes into kFileFields are the
  // field numbers of read_file_field, so reordering that array means changing the switch there as
  // well.
  if (file.v) json_write_u32_entry(root, kFileFields[0], *file.v);
  if (file.kdf) write_kdf(root, *file.kdf);
  if (file.master_salt) json_write_string_entry(root, kFileFields[2], *file.master_salt);
  json_write_string_entry(root, kFileFields[3], file.blob);
  if (file.hint) json_write_string_entry(root, kFileFields[4], *file.hint);
  json_end_object(root);
  return out;
}

Result<VaultState> read_vault_header(const std::filesystem::path& path) {
  const auto info = file_info(path);
  if (!info && is_not_found_error(info.error())) return VaultState::none;
  if (!info) return fail(CoreError::io(info.error()));
  if (info->is_directory) return VaultState::none;
  // The whole file is parsed, so a malformed one fails here; no password is needed and nothing is
  // decrypted.
  const auto file = parse_vault_file(path);
  if (!file) return fail(file.error());
  return file->master_salt ? VaultState::with_master_password : VaultState::without_master_password;
}

Result<std::vector<std::byte>> vault_hex_decode(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // All digits are checked before decoding, so the loop below does not meet a -1. "4B" gives 4 *
  // 16 + 11 = 75, and an empty text gives no bytes.
  if (text.size() % 2 != 0 || std::ranges::any_of(text, [&](char c) { return digit(c) < 0; })) {
    return fail(damaged_file_error());
  }
  std::vector<std::byte> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::byte>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
  }
  return bytes;
}

Result<std::vector<VaultEntry>> parse_vault_entries(std::span<const std::byte> plaintext) {
  const std::string_view text = bytes_text(plaintext);
  JsonRecordReader in(text);
  // Decoding never lengthens a string, so this one buffer holds every password without growing.
  Wiped<std::string> password;
  password->reserve(text.size());
  std::vector<VaultEntry> entries;
  struct Stored {
    std::string label;
    std::string& password;
  };
  auto status = in.read_sequence([&]() -> JsonStatus {
    Stored stored{{}, *password};
    auto read = in.read_record(kStoredSchema, stored, [&in](Stored& s, std::size_t field) {
      return in.read_text(field == 0 ? s.label : s.password);
    });
    if (!read) return read;
    entries.push_back({std::move(stored.label), secret_from_slice(bytes_of(*password))});
    // Wiped between entries, so that a long password does not linger behind a shorter one in the
    // shared buffer.
    wipe(password.bytes());
    return {};
  });
  if (status) status = in.finish();
  if (!status) return fail(CoreError::corrupted(status.error()));
  return entries;
}

std::vector<std::byte> vault_associated_data(std::optional<std::uint32_t> form, std::span<const std::byte> salt,
                                             const std::optional<std::string>& hint) {
  std::vector<std::byte> associated;
  if (!form) return associated;
  // Any form but kVaultFormWithHint gets the other label, so unknown forms have to be refused
  // earlier, as associated_data_of does. With a 4-byte hint the result is 14 + 16 + 4 = 34 bytes.
  append_bytes(associated, *form == kVaultFormWithHint ? kVaultForm3Label : kVaultForm2Label);
  append_bytes(associated, salt);
  if (*form == kVaultFormWithHint && hint) append_bytes(associated, *hint);
  return associated;
}

Result<Vault> open_vault(const std::filesystem::path& path, const SecretBuffer& password) {
  const auto file = parse_vault_file(path);
  if (!file) return fail(file.error());
  // Such a file has no inner seal that a master password could open; upgrade_old_vault takes it
  // instead.
  if (!file->master_salt) return fail(CoreError::password_required());
  auto parts = protected_parts(*file, path);
  if (!parts) return fail(parts.error());
  auto key = vault_derive_key(password, parts->salt, parts->kdf);
  if (!key) return fail(key.error());
  const auto plaintext = decrypt_entries(parts->inner, *key, parts->associated);
  secret_drop(parts->inner);
  if (!plaintext) return fail(plaintext.error());
  auto entries = parse_entries_of(*plaintext);
  if (!entries) return fail(entries.error());

  // Only kVaultFormWithHint authenticates the hint, so a hint found in a file of another form is
  // not taken over.
  const bool with_hint = file->v == kVaultFormWithHint;
  Vault vault{path, std::move(*entries), with_hint ? file->hint : std::nullopt, parts->salt, std::move(*key),
              parts->kdf};
  if (needs_upgrade(*file, parts->kdf)) {
    if (auto upgraded = upgrade_master_key(vault, password); !upgraded) return fail(upgraded.error());
  }
  return vault;
}

Result<Vault> upgrade_old_vault(const std::filesystem::path& path, const SecretBuffer& new_password) {
  const auto file = parse_vault_file(path);
  if (!file) return fail(file.error());
  if (file->master_salt) return fail(CoreError::password_required());
  // In this form the account layer holds the entries JSON itself, so it is parsed without any
  // master key.
  const auto plaintext = unprotect_blob(*file, path);
  if (!plaintext) return fail(plaintext.error());
  auto entries = parse_entries_of(*plaintext);
  if (!entries) return fail(entries.error());
  // Salt and parameters are placeholders until vault_set_master_password, which demands a vault
  // without a key, swaps in the real ones. The file keeps its old form until the save.
  Vault vault{path, std::move(*entries), std::nullopt, {}, std::nullopt, kVaultArgon2Params};
  if (auto set = vault_set_master_password(vault, new_password); !set) return fail(set.error());
  if (auto saved = save_vault(vault); !saved) return fail(saved.error());
  return vault;
}

Result<Vault> create_vault(const std::filesystem::path& path, const SecretBuffer& password) {
  Vault vault{path, {}, std::nullopt, {}, std::nullopt, kVaultArgon2Params};
  if (auto set = vault_set_master_password(vault, password); !set) return fail(set.error());
  if (auto saved = save_vault(vault); !saved) return fail(saved.error());
  return vault;
}

Status save_vault(const Vault& vault) {
  if (!vault.key) return fail(CoreError::invalid_input("Sejf haseł wymaga hasła głównego."));
  const auto inner = seal_entries(vault);
  if (!inner) return fail(inner.error());
  auto blob = vault_dpapi_protect(*inner, vault_folder(vault.path));
  if (!blob) return fail(blob.error());
  const VaultFileFormat file{vault.hint ? kVaultFormWithHint : kVaultFormWithoutHint, vault.kdf,
                             hex_lower(bytes_text(vault.salt)), hex_lower(bytes_text(*blob)), vault.hint};
  const std::string bytes = encode_vault_file(file);
  // Hex writes two digits for each protected byte, so the entries must stay below half the limit.
  // A larger file is refused here because parse_vault_file could not read it again.
  if (bytes.size() > kVaultFileMaxSize) return fail(CoreError::invalid_input("Sejf haseł byłby za duży."));
  return write_file_atomic(vault.path, bytes_of(bytes));
}

Status delete_vault_file(const std::filesystem::path& path) {
  const std::error_code error = remove_file(path);
  // Deleting a vault that is not there succeeds, so the call can be repeated.
  if (error && !is_not_found_error(error)) return fail(CoreError::io(error));
  return {};
}

}  // namespace kovra
