/*
 * Decodes, verifies and reads the signed description of a release, compares version texts, and
 * makes the keys and signatures for the publishing side. Incoming data passes through signature
 * format, signature, JSON and product name in that order, and the first failure ends it. Both
 * sides use the same hexadecimal decoder, so key and signature texts follow one set of rules.
 * Private seeds are held in secret buffers and exposed only within the function that uses them.
 * The one shared state is the replaceable release key text, guarded by a mutex.
 */
#include "core/services/update_manifest.hpp"

#include <array>
#include <charconv>
#include <mutex>

#include "core/base/bytes.hpp"
#include "core/base/json_record.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/secret.hpp"
#include "core/services/update_key.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

std::mutex release_key_override_lock;
std::optional<std::string> release_key_override;

// Returns a copy made under the lock, so a later change of the override cannot touch text that a
// caller is still decoding.
std::string release_key_text() {
  const std::lock_guard lock(release_key_override_lock);
  return release_key_override ? *release_key_override : std::string(embedded_release_key_text());
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts exactly N decoded bytes; a shorter or longer text gives none and is neither padded nor
// cut. The array starts uninitialised, which is fine because the copy fills all N bytes.
template <std::size_t N>
std::optional<std::array<std::byte, N>> hex_to_array(std::string_view text) {
  const auto bytes = hex_to_bytes(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::byte, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::string hex_of(std::span<const std::byte> bytes) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- The manifest's JSON ----

constexpr std::array<std::string_view, 3> kPackageFields = {"url", "sha256", "size"};
constexpr RecordSchema kPackageSchema{"struct Package", kPackageFields, 0, 0, false};
// The position of a name is the field number that read_manifest_field switches on, and also its
// bit in the schema's mask: published is 2, notes 3 and requires_installer 6, which gives
// 0b1001100. Reordering the names means changing both of those.
constexpr std::array<std::string_view, 7> kManifestFields = {"product", "version", "published", "notes",
                                                             "install", "portable", "requires_installer"};
// published, notes and requires_installer may be missing.
constexpr RecordSchema kManifestSchema{"struct Manifest", kManifestFields, 0b1001100, 0, false};

// Peeks at the kind first, so a value of another type is reported through the record reader's own
// type error. The flag changes only on success; a missing field leaves the manifest's default of
// false.
JsonStatus read_flag(JsonRecordReader& in, bool& flag) {
  const auto kind = in.reader().peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::Boolean) return in.type_error("a boolean");
  const auto value = in.reader().read_boolean();
  if (!value) return std::unexpected(value.error());
  flag = *value;
  return {};
}

// The field numbers follow kPackageFields: 0 is url, 1 is sha256, and the remaining one is size.
JsonStatus read_package(JsonRecordReader& in, Package& package) {
  return in.read_record(kPackageSchema, package, [&](Package& p, std::size_t field) -> JsonStatus {
    if (field == 0) return in.read_text(p.url);
    if (field == 1) return in.read_text(p.sha256);
    return in.read_unsigned(p.size);
  });
}

JsonStatus read_manifest_field(JsonRecordReader& in, UpdateManifest& m, std::size_t field) {
  switch (field) {
    case 0: return in.read_text(m.product);
    case 1: return in.read_text(m.version);
    case 2: return in.read_text(m.published);
    case 3: return in.read_text(m.notes);
    case 4: return read_package(in, m.install);
    case 5: return read_package(in, m.portable);
    default: return read_flag(in, m.requires_installer);
  }
}

// Gives false both for text that does not decode to a signature and for a signature that does not
// match; verify_update_manifest tests the format beforehand to tell the two apart.
bool signature_verifies(const Ed25519PublicKey& key, std::string_view manifest, std::string_view signature_file) {
  const auto signature = hex_to_array<kEd25519SignatureSize>(signature_file);
  return signature && ed25519_verify(key, bytes_of(manifest), *signature);
}

// The seed of an accepted private key text, in a buffer that is wiped when it goes.
Result<SecretBuffer> private_key_seed(std::string_view text) {
  auto bytes = hex_to_bytes(text);
  if (!bytes || bytes->size() != kEd25519SeedSize) {
    // Text of the wrong length may still hold part of a real key, so its decoded bytes are wiped
    // before the refusal.
    if (bytes) wipe(std::span(*bytes));
    return fail(CoreError::invalid_input("zly klucz prywatny"));
  }
  return secret_take_bytes(*bytes);
}

// The span points into the exposed secret, which must outlive it. The secret must hold at least
// kEd25519SeedSize bytes, because first does not report a shorter one as an error.
std::span<const std::byte, kEd25519SeedSize> seed_span(const ExposedSecret& seed) {
  return seed.bytes().first<kEd25519SeedSize>();
}

// The lower-case hexadecimal text of a secret, itself kept as a secret.
SecretBuffer secret_hex(const SecretBuffer& secret) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  const ExposedSecret plain(secret);
  SecretBuffer text = secret_new_zeroed(2 * plain.bytes().size());
  const UnprotectedSecret out(text);
  for (std::size_t i = 0; i < plain.bytes().size(); ++i) {
    const auto byte = std::to_integer<unsigned>(plain.bytes()[i]);
    // The high half goes first: byte 0xAF becomes 'a' at 2 * i and 'f' at 2 * i + 1.
    out.bytes()[2 * i] = static_cast<std::byte>(kDigits[byte >> 4]);
    out.bytes()[2 * i + 1] = static_cast<std::byte>(kDigits[byte & 15]);
  }
  return text;
}

// The whole piece must be a number that fits 64 bits; "rc1", "5a", an empty piece and an
// overflowing one all give 0. A single leading plus is dropped by hand because from_chars does not
// accept it, so "+5" gives 5.
std::uint64_t version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  const bool whole = !piece.empty() && error == std::errc() && end == piece.data() + piece.size();
  return whole ? value : 0;
}

// "v1.2-rc1" becomes {1, 2, 0}. The list has at least one element, since the piece before the
// first separator is added even when it is empty.
std::vector<std::uint64_t> parse_version_numbers(std::string_view version) {
  while (version.starts_with('v')) version.remove_prefix(1);
  std::vector<std::uint64_t> numbers;
  for (;;) {
    const auto cut = version.find_first_of(".-");
    numbers.push_back(version_piece(version.substr(0, cut)));
    if (cut == std::string_view::npos) return numbers;
    version.remove_prefix(cut + 1);
  }
}

}  // namespace

std::optional<std::vector<std::byte>> hex_to_bytes(std::string_view text) {
  text = trim_white_space(text);
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::byte> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::byte>(high * 16 + low);
  }
  return bytes;
}

// Besides the length, the bytes must pass the public key check, so a text of the right size can
// still give none. Callers have to test the result before using the key.
std::optional<Ed25519PublicKey> release_verifying_key() {
  const auto key = hex_to_array<kEd25519PublicKeySize>(release_key_text());
  if (!key || !ed25519_public_key_valid(*key)) return std::nullopt;
  return key;
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json) {
  JsonRecordReader in(json);
  UpdateManifest manifest;
  auto status = in.read_record(kManifestSchema, manifest, [&](UpdateManifest& m, std::size_t field) {
    return read_manifest_field(in, m, field);
  });
  // Runs only after the record was read without error, so the first failure is the one reported.
  if (status) status = in.finish();
  if (!status) return std::unexpected(std::move(status.error()));
  return manifest;
}

Result<UpdateManifest> verify_update_manifest(const Ed25519PublicKey& key, std::string_view manifest,
                                              std::string_view signature_file) {
  if (!hex_to_array<kEd25519SignatureSize>(signature_file)) {
    return fail(CoreError::tampered("zly format podpisu aktualizacji"));
  }
  if (!signature_verifies(key, manifest, signature_file)) {
    return fail(CoreError::tampered("podpis aktualizacji jest nieprawidlowy - aktualizacja odrzucona"));
  }
  auto parsed = parse_update_manifest(manifest);
  if (!parsed) return fail(CoreError::corrupted("opis aktualizacji: " + parsed.error()));
  // A genuine signature is not enough: the same key could have signed another product's manifest.
  // The comparison is exact, including case.
  if (parsed->product != kUpdateProductName) {
    return fail(CoreError::tampered("opis aktualizacji dotyczy innego programu"));
  }
  return std::move(*parsed);
}

bool version_is_newer(std::string_view a, std::string_view b) {
  const auto left = parse_version_numbers(a);
  const auto right = parse_version_numbers(b);
  // The operands are swapped on purpose: a is newer when b's list sorts before a's. 1.10 beats 1.9
  // because 10 > 9 as numbers, 1.2.0 beats 1.2, and equal lists give false.
  return std::lexicographical_compare(right.begin(), right.end(), left.begin(), left.end());
}

// The public text is derived from the same seed that the secret text spells out, so
// update_public_key_hex on that secret gives the same public key again.
Result<UpdateKeyTexts> generate_update_keys() {
  std::array<std::byte, kEd25519SeedSize> drawn{};
  if (auto status = fill_random(drawn); !status) return std::unexpected(status.error());
  const SecretBuffer seed = secret_take_bytes(drawn);
  const ExposedSecret plain(seed);
  return UpdateKeyTexts{secret_hex(seed), hex_of(ed25519_public_key(seed_span(plain)))};
}

Result<std::string> update_public_key_hex(std::string_view private_key_text) {
  const auto seed = private_key_seed(private_key_text);
  if (!seed) return std::unexpected(seed.error());
  const ExposedSecret plain(*seed);
  return hex_of(ed25519_public_key(seed_span(plain)));
}

// Signs the bytes exactly as given, without parsing them. Any later change to the manifest, even
// to white space or line ends, makes the signature fail.
Result<std::string> sign_update_manifest(std::string_view manifest, std::string_view private_key_text) {
  const auto seed = private_key_seed(private_key_text);
  if (!seed) return std::unexpected(seed.error());
  const ExposedSecret plain(*seed);
  return hex_of(ed25519_sign(seed_span(plain), bytes_of(manifest)));
}

namespace update_testing {

void set_release_key_text(std::optional<std::string> text) {
  const std::lock_guard lock(release_key_override_lock);
  release_key_override = std::move(text);
}

}  // namespace update_testing

}  // namespace kovra
