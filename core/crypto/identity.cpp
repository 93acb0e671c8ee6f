/*
 * Turns a set of private keys into a password-sealed identity file and back again. Reading first
 * checks the layout and notes where the parts lie, then combines the password, and for version 2 a
 * factor key released by a FIDO2 key, into the wrap key that opens the sealed secret. The private
 * keys are cut from that secret, and the public key derived from them must equal the one stored in
 * clear. Writing goes the opposite way and authenticates everything in front of the sealed part.
 * Both directions must therefore agree on field order, labels and the order of the keys within the
 * secret.
 */
#include "core/crypto/identity.hpp"

#include <algorithm>
#include <cassert>

#include "core/base/i18n.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/product.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/file.hpp"

namespace kovra {
namespace {

// The labels feed key derivation and associated data, so a changed label would make existing files
// impossible to open. These checks catch a change of length at compile time, but not a change of
// letters.
static_assert(labels::kIdentityV1Salt.size() == 17 && labels::kIdentityV2Salt.size() == 17);
static_assert(labels::kIdentityCipher.size() == 26 && labels::kSlotKey.size() == 24);
static_assert(labels::kSlotData.size() == 22);
// Each sealed size is the plaintext plus a 16-byte tag: 128 + 16 = 144 for the identity secret and
// 32 + 16 = 48 for the factor key.
static_assert(kIdentitySealedSize == 144 && kWrappedFactorKeySize == 48);

constexpr std::size_t kWrapKeySize = kAeadKeySize;
// Also the offset at which the factor key follows the Argon2 output in a version-2 derivation.
constexpr std::size_t kArgon2OutputSize = 64;

// ---- Small helpers ----

template <std::size_t N>
std::array<std::byte, N> to_array(std::span<const std::byte, N> bytes) {
  // Takes a copy, so parsed fields do not depend on the file's bytes staying in memory.
  std::array<std::byte, N> out{};
  std::ranges::copy(bytes, out.begin());
  return out;
}

Status random_fill(std::span<std::byte> out) { return secret_random_bytes(out); }

Result<SecretBuffer> random_secret(std::size_t size) {
  SecretBuffer secret = secret_new_zeroed(size);
  UnprotectedSecret fill(secret);
  if (auto drawn = random_fill(fill.bytes()); !drawn) return fail(drawn.error());
  return secret;
}

// HKDF-SHA-512 expand of a pseudo-random key straight into a new secret; the key is wiped.
Result<SecretBuffer> expand_into_secret(Sha512Digest& prk, std::span<const std::byte> info, std::size_t size) {
  // The wipe comes before anyone looks at the result, so the caller's digest is gone even when the
  // expansion failed.
  auto key = hkdf_expand_secret(prk, info, size);
  wipe(prk);
  return key;
}

// Ties a wrapped factor key to its credential. A wrapped key moved under another slot's id no
// longer opens, because sealing and opening both rebuild this data from the slot's own id.
std::vector<std::byte> slot_associated_data(std::span<const std::byte> credential_id) {
  std::vector<std::byte> aad;
  append_bytes(aad, labels::kSlotData);
  append_bytes(aad, credential_id);
  return aad;
}

// Serves as the allowed list when unlocking and as the exclude list when another key is added.
std::vector<CredentialId> slot_credentials(const IdentityFido2& fido2) {
  std::vector<CredentialId> ids;
  for (const auto& slot : fido2.slots) ids.push_back(slot.credential_id);
  return ids;
}

// Counts the bytes that do not continue a UTF-8 sequence, which means those not of the form
// 10xxxxxx. "zażółć" takes 10 bytes but counts as 6 characters. The text is not checked for valid
// UTF-8.
std::size_t code_point_count(std::span<const std::byte> utf8) {
  return static_cast<std::size_t>(std::ranges::count_if(utf8, [](std::byte b) { return (b & std::byte{0xC0}) != std::byte{0x80}; }));
}

// ---- Reading ----

Result<IdentityFido2> parse_fido2_section(ByteCursor& in) {
  // Fields are read in the order encode_fido2_section writes them. The factor key stays empty
  // here; it exists only after a FIDO2 key has answered.
  IdentityFido2 fido2;
  const auto rp_size = in.take_le<std::uint16_t>();
  const auto rp_id = rp_size ? in.take(*rp_size) : std::nullopt;
  // Only this product's own host is accepted, so a file cannot make the unlock prompt ask on
  // behalf of another relying party.
  if (!rp_id || bytes_text(*rp_id) != kProductHost) return fail(identity_file_error());
  fido2.rp_id = std::string(bytes_text(*rp_id));
  const auto salt = in.take_fixed<kHmacSecretSaltSize>();
  const auto count = in.take_le<std::uint8_t>();
  // The count is bounded before the loop uses it. Zero is refused too, because a version-2
  // identity without a slot could not be unlocked.
  if (!salt || !count || *count < 1 || *count > kIdentityMaxFido2Keys) return fail(identity_file_error());
  fido2.hmac_salt = to_array(*salt);
  for (std::size_t i = 0; i < *count; ++i) {
    const auto id_size = in.take_le<std::uint16_t>();
    if (!id_size || *id_size < 1 || *id_size > kCredentialIdMaxSize) return fail(identity_file_error());
    const auto id = in.take(*id_size);
    const auto nonce = in.take_fixed<kAeadNonceSize>();
    const auto wrapped = in.take_fixed<kWrappedFactorKeySize>();
    // A read past the end yields no value, so all three are tested before any is used.
    if (!id || !nonce || !wrapped) return fail(identity_file_error());
    FidoSlot slot{CredentialId(id->begin(), id->end()), to_array(*nonce), to_array(*wrapped)};
    // Unlocking takes the first slot whose id matches the answer, so a second slot with the same
    // id could not be reached. Such a file counts as damaged.
    if (std::ranges::find(fido2.slots, slot.credential_id, &FidoSlot::credential_id) != fido2.slots.end()) {
      return fail(identity_file_error());
    }
    fido2.slots.push_back(std::move(slot));
  }
  return fido2;
}

// ---- Unlocking ----

// The factor key of a version-2 identity, from whichever of its FIDO2 keys answers.
Result<SecretBuffer> unlock_fido2_factor(const IdentityFido2& fido2, ParentWindow parent) {
  const auto allowed = slot_credentials(fido2);
  // One key is enough: every slot wraps the same factor key, so the user may present whichever
  // registered key is at hand.
  auto answer = fido2_get_hmac_secret(parent, fido2.rp_id, allowed, fido2.hmac_salt);
  if (!answer) return fail(answer.error());
  // The answer says which credential was used, and that decides whose nonce and wrapped key to
  // open.
  const auto slot = std::ranges::find(fido2.slots, answer->credential_id, &FidoSlot::credential_id);
  if (slot == fido2.slots.end()) {
    return fail(CoreError::factor_required("ten klucz FIDO2 nie należy do tej tożsamości"));
  }
  auto slot_key = fido_slot_key(fido2.hmac_salt, slot->credential_id, answer->output);
  // The key's output has done its work once the slot key is derived, so it is dropped before the
  // error check and leaves on both paths.
  secret_drop(answer->output);
  if (!slot_key) return fail(slot_key.error());
  // Opening fails if the output, the credential id, the nonce or the wrapped bytes differ from
  // those used when the slot was made.
  auto factor_key = aes_gcm_open(*slot_key, slot->nonce, slot->wrapped_key, slot_associated_data(slot->credential_id));
  if (!factor_key) return fail(CoreError::tampered("klucz FIDO2 nie pasuje do zapisu w pliku tożsamości"));
  return std::move(*factor_key);
}

IdentityFido2 copy_fido2_section(const IdentityFido2& fido2, SecretBuffer factor_key) {
  // The parsed section is only borrowed, so its public parts are copied while the factor key is
  // moved into the result.
  return {fido2.rp_id, fido2.hmac_salt, fido2.slots, std::move(factor_key)};
}

// ---- Writing ----

Result<std::vector<std::byte>> encode_fido2_section(const IdentityFido2& fido2) {
  // The same limits as in parse_fido2_section, so no section is written that could not be read
  // back. They also keep the count within its single byte.
  if (fido2.slots.empty() || fido2.slots.size() > kIdentityMaxFido2Keys) {
    return fail(CoreError::invalid_input("tożsamość z FIDO2 musi mieć od 1 do 4 kluczy"));
  }
  std::vector<std::byte> out;
  append_le(out, static_cast<std::uint16_t>(fido2.rp_id.size()));
  append_bytes(out, fido2.rp_id);
  append_bytes(out, fido2.hmac_salt);
  append_le(out, static_cast<std::uint8_t>(fido2.slots.size()));
  for (const auto& slot : fido2.slots) {
    append_le(out, static_cast<std::uint16_t>(slot.credential_id.size()));
    append_bytes(out, slot.credential_id);
    append_bytes(out, slot.nonce);
    append_bytes(out, slot.wrapped_key);
  }
  return out;
}

Status check_identity_password(const SecretBuffer& password) {
  // The limits here apply when a file is written. Unlocking does not call this check, so there a
  // short or empty password is simply tried.
  if (password.empty()) return fail(CoreError::invalid_input("Haslo nie moze byc puste."));
  const ExposedSecret plain(password);
  if (code_point_count(plain.bytes()) < kIdentityPasswordMinChars) {
    return fail(CoreError::invalid_input(
        tr_format("Hasło tożsamości musi mieć co najmniej {0} znaków.", {std::to_string(kIdentityPasswordMinChars)})));
  }
  return {};
}

// The 128-byte identity secret put back together from the three key buffers.
SecretBuffer identity_secret_of(const IdentityKeys& keys) {
  SecretBuffer secret = secret_new_zeroed(kIdentitySecretSize);
  UnprotectedSecret fill(secret);
  std::size_t at = 0;
  // The order must mirror derive_identity_keys: 32 bytes of X25519, 64 of ML-KEM seed, then 32 of
  // Ed25519 seed. A different order would still seal, but after unlocking the derived public key
  // would not match the stored one.
  for (const SecretBuffer* part : {&keys.x25519, &keys.mlkem_seed, &keys.ed25519_seed}) {
    const ExposedSecret plain(*part);
    std::ranges::copy(plain.bytes(), fill.bytes().begin() + static_cast<std::ptrdiff_t>(at));
    at += plain.bytes().size();
  }
  return secret;
}

// Copies a slice into a secret of its own. Offset and size are not checked here, so the caller
// must keep them within the secret.
SecretBuffer secret_part(const SecretBuffer& secret, std::size_t offset, std::size_t size) {
  const ExposedSecret plain(secret);
  return secret_from_slice(plain.bytes().subspan(offset, size));
}

}  // namespace

// One shared error for layout failures, whichever field was wrong.
CoreError identity_file_error() {
  return CoreError::corrupted("to nie jest plik tożsamości Kovra (.kvid) albo jest uszkodzony");
}

CoreError public_key_given_for_identity_error() {
  return CoreError::corrupted("to klucz publiczny (.kvpub), a nie plik tożsamości (.kvid)");
}

Result<IdentityFile> parse_identity_file(std::span<const std::byte> bytes) {
  // Tested first so that someone who picked the public key by mistake gets a precise message. The
  // prefix is clipped to the input's length, so very short or empty input is handled too.
  if (bytes_text(bytes.first(std::min(bytes.size(), kPublicKeyMagic.size()))) == kPublicKeyMagic) {
    return fail(public_key_given_for_identity_error());
  }
  // The two extra bytes guarantee that the version field is present, which is why it can be
  // dereferenced below without a test.
  if (bytes.size() < kIdentityMagic.size() + 2 || bytes_text(bytes.first(kIdentityMagic.size())) != kIdentityMagic) {
    return fail(identity_file_error());
  }
  ByteCursor in(bytes.subspan(kIdentityMagic.size()));
  IdentityFile file;
  file.version = *in.take_le<std::uint16_t>();
  if (file.version != kIdentityVersionPassword && file.version != kIdentityVersionFido2) {
    return fail(CoreError::unsupported_version(file.version));
  }
  const auto memory = in.take_le<std::uint32_t>();
  const auto passes = in.take_le<std::uint32_t>();
  const auto lanes = in.take_le<std::uint32_t>();
  if (!memory || !passes || !lanes) return fail(identity_file_error());
  file.argon2 = {*memory, *passes, *lanes};
  // The parameters come from a file whose contents are not yet authenticated, so they are checked
  // before Argon2 is run with them.
  if (auto checked = check_argon2_params(file.argon2); !checked) return fail(checked.error());
  const auto salt = in.take_fixed<kIdentitySaltSize>();
  const auto nonce = in.take_fixed<kAeadNonceSize>();
  if (!salt || !nonce) return fail(identity_file_error());
  file.salt = to_array(*salt);
  file.nonce = to_array(*nonce);
  // Version 1 has no such section: its public key follows directly after the nonce.
  if (file.version == kIdentityVersionFido2) {
    auto fido2 = parse_fido2_section(in);
    if (!fido2) return fail(fido2.error());
    file.fido2 = std::move(*fido2);
  }
  const auto image_size = in.take_le<std::uint32_t>();
  // The cursor started behind the magic, so the magic's length is added to get an offset within
  // the whole file. It is taken before the image is consumed and so marks the image's start.
  const std::size_t image_offset = kIdentityMagic.size() + in.offset();
  // Exactly the sealed secret must remain. With 143 bytes left the file is cut short, and with 145
  // it has something appended; both are refused.
  if (!image_size || !in.take(*image_size) || in.remaining() != kIdentitySealedSize) {
    return fail(identity_file_error());
  }
  // Positions are kept instead of pointers, so callers must apply them to the same bytes that were
  // parsed.
  file.public_key_image = {image_offset, *image_size};
  file.sealed_secret = {bytes.size() - kIdentitySealedSize, kIdentitySealedSize};
  return file;
}

Result<UnlockedIdentity> unlock_identity(std::span<const std::byte> bytes, const SecretBuffer& password,
                                         ParentWindow parent) {
  auto file = parse_identity_file(bytes);
  if (!file) return fail(file.error());
  // Needed for two things: the name that goes into the derived keys, and the comparison at the
  // end.
  auto public_key = parse_public_key_file(bytes.subspan(file->public_key_image.offset, file->public_key_image.size));
  if (!public_key) return fail(public_key.error());

  std::optional<IdentityFido2> fido2;
  // The FIDO2 key is asked before Argon2 runs, so a missing or foreign key fails without the
  // costly derivation.
  if (file->fido2) {
    auto factor_key = unlock_fido2_factor(*file->fido2, parent);
    if (!factor_key) return fail(factor_key.error());
    fido2 = copy_fido2_section(*file->fido2, std::move(*factor_key));
  }
  auto wrap_key = identity_wrap_key(password, file->salt, file->argon2, fido2 ? &fido2->factor_key : nullptr);
  if (!wrap_key) return fail(wrap_key.error());
  const auto sealed = bytes.subspan(file->sealed_secret.offset, file->sealed_secret.size);
  // Everything in front of the sealed part is associated data: version, Argon2 parameters, slots
  // and public key. A change to any of it makes opening fail just as a wrong password does. GCM
  // cannot tell the two apart, so both are reported as a wrong password.
  const auto secret = aes_gcm_open(*wrap_key, file->nonce, sealed, bytes.first(file->sealed_secret.offset));
  if (!secret) return fail(CoreError::wrong_password());

  IdentityKeys keys = derive_identity_keys(public_key->name, *secret);
  // Guards against a file whose stored public key does not belong to the private keys sealed
  // beside it.
  if (!identity_keys_match(keys, *public_key)) {
    return fail(CoreError::tampered("klucz publiczny w pliku tożsamości nie pasuje do kluczy prywatnych"));
  }
  return UnlockedIdentity{std::move(keys), std::move(fido2)};
}

Result<UnlockedIdentity> unlock_identity_file(const std::filesystem::path& path, const SecretBuffer& password,
                                              ParentWindow parent) {
  constexpr std::string_view kLabel = "Plik tożsamości";
  // Failures to read and failures to unlock both go through name_key_file_error, so the message
  // can say which file is meant.
  const auto bytes = read_small_file(path, kIdentityFileMaxSize, identity_file_error());
  if (!bytes) return fail(name_key_file_error(kLabel, path, bytes.error()));
  auto unlocked = unlock_identity(*bytes, password, parent);
  if (!unlocked) return fail(name_key_file_error(kLabel, path, std::move(unlocked.error())));
  return unlocked;
}

Result<UnlockedIdentity> new_identity(std::string_view name) {
  if (auto checked = check_identity_name(name); !checked) return fail(checked.error());
  auto secret = random_secret(kIdentitySecretSize);
  if (!secret) return fail(secret.error());
  // The identity exists only in memory and starts without FIDO2. It reaches disk when
  // write_password_identity is called.
  return UnlockedIdentity{derive_identity_keys(name, *secret), std::nullopt};
}

IdentityKeys derive_identity_keys(std::string_view name, const SecretBuffer& secret) {
  // The parts are cut at offsets 0, 32 and 96, so the secret must hold at least 128 bytes. That is
  // what a sealed part of 144 bytes leaves once the tag is taken off.
  assert(secret.size() >= kIdentitySecretSize);
  IdentityKeys keys;
  keys.public_key.name = std::string(name);
  keys.x25519 = secret_part(secret, 0, kX25519KeySize);
  keys.mlkem_seed = secret_part(secret, kX25519KeySize, kMlkem768SeedSize);
  keys.ed25519_seed = secret_part(secret, kX25519KeySize + kMlkem768SeedSize, kEd25519SeedSize);
  {
    // The braces keep the private key exposed only for this one computation; the Ed25519 block
    // below does the same.
    const ExposedSecret x25519(keys.x25519);
    keys.public_key.x25519 = x25519_public_key(x25519.bytes().first<kX25519KeySize>());
  }
  // Only the encapsulation key is kept. The much larger decapsulation key is dropped here and can
  // be computed again from the seed.
  keys.public_key.mlkem = mlkem_keypair_from_seed(keys.mlkem_seed).encapsulation_key;
  {
    const ExposedSecret ed25519(keys.ed25519_seed);
    keys.public_key.ed25519 = ed25519_public_key(ed25519.bytes().first<kEd25519SeedSize>());
  }
  scrub_stack();
  return keys;
}

MlkemKeyPair mlkem_keypair_from_seed(const SecretBuffer& seed) {
  assert(seed.size() == kMlkem768SeedSize);
  MlkemKeyPair pair;
  pair.decapsulation_key = secret_new_zeroed(kMlkem768DecapsKeySize);
  {
    const ExposedSecret plain(seed);
    UnprotectedSecret dk(pair.decapsulation_key);
    // The seed is two halves of 32 bytes, passed in stored order. Swapping them would give a
    // different key pair.
    mlkem768_keygen_from_seed(plain.bytes().first<kMlkem768SeedHalfSize>(),
                              plain.bytes().subspan<kMlkem768SeedHalfSize, kMlkem768SeedHalfSize>(),
                              pair.encapsulation_key, dk.bytes().first<kMlkem768DecapsKeySize>());
  }
  scrub_stack();
  return pair;
}

// In unlock_identity the name was taken from this same public key, so there only the key material
// can differ.
bool identity_keys_match(const IdentityKeys& keys, const PublicKey& key) { return keys.public_key == key; }

Result<SecretBuffer> identity_wrap_key(const SecretBuffer& password, std::span<const std::byte, kIdentitySaltSize> salt,
                                       const Argon2Params& params, const SecretBuffer* factor_key) {
  const ExposedSecret plain_password(password);
  auto k = argon2id_derive(plain_password.bytes(), salt, params);
  if (!k) return fail(k.error());
  Sha512Digest prk{};
  // Without a factor key the Argon2 output alone is extracted, under the version-1 salt. The
  // separate salts keep the keys of the two versions apart.
  if (factor_key == nullptr) {
    const ExposedSecret input(*k);
    prk = hkdf_sha512_extract(bytes_of(labels::kIdentityV1Salt), input.bytes());
  } else {
    // The password and the factor key enter the derivation together: bytes 0 to 63 are the Argon2
    // output and bytes 64 to 95 the factor key. Neither alone gives the wrap key.
    SecretBuffer input = secret_new_zeroed(kArgon2OutputSize + kFido2FactorKeySize);
    {
      // Ends the writable access before the same buffer is exposed for reading below.
      UnprotectedSecret fill(input);
      const ExposedSecret argon(*k);
      const ExposedSecret factor(*factor_key);
      std::ranges::copy(argon.bytes(), fill.bytes().begin());
      std::ranges::copy(factor.bytes(), fill.bytes().begin() + kArgon2OutputSize);
    }
    const ExposedSecret plain_input(input);
    prk = hkdf_sha512_extract(bytes_of(labels::kIdentityV2Salt), plain_input.bytes());
  }
  auto key = expand_into_secret(prk, bytes_of(labels::kIdentityCipher), kWrapKeySize);
  scrub_stack();
  return key;
}

Result<SecretBuffer> fido_slot_key(std::span<const std::byte, kHmacSecretSaltSize> hmac_salt,
                                   std::span<const std::byte> credential_id, const SecretBuffer& hmac_output) {
  Sha512Digest prk{};
  {
    const ExposedSecret output(hmac_output);
    // The salt sent to the FIDO2 key is reused as the HKDF salt, so the slot key depends on it
    // twice.
    prk = hkdf_sha512_extract(hmac_salt, output.bytes());
  }
  std::vector<std::byte> info;
  append_bytes(info, labels::kSlotKey);
  // The credential id makes the slot key specific to one credential, even if two credentials gave
  // the same output.
  append_bytes(info, credential_id);
  auto key = expand_into_secret(prk, info, kWrapKeySize);
  scrub_stack();
  return key;
}

Status add_identity_fido2_key(UnlockedIdentity& identity, ParentWindow parent) {
  std::optional<IdentityFido2> state = std::move(identity.fido2);
  // A moved-from optional still counts as holding a value, so it has to be cleared. Otherwise a
  // failure while making the first state would leave a hollow FIDO2 section behind.
  identity.fido2.reset();
  // Whatever happens below, the identity gets its FIDO2 state back as it was, unless the
  // state was made here and has no key yet: then the identity stays at version 1.
  auto restore = [&](CoreError error) -> Status {
    if (state && !state->slots.empty()) identity.fido2 = std::move(state);
    return fail(std::move(error));
  };
  // Checked before any prompt, so the user is not asked to touch a key that could not be stored.
  if (state && state->slots.size() >= kIdentityMaxFido2Keys) {
    return restore(CoreError::invalid_input("Tożsamość może mieć najwyżej 4 klucze FIDO2."));
  }
  if (!state) {
    auto factor_key = random_secret(kFido2FactorKeySize);
    if (!factor_key) return restore(factor_key.error());
    // The factor key is drawn once, with the first FIDO2 key. Later keys wrap this same value, so
    // the slots already present keep working.
    state = IdentityFido2{std::string(kProductHost), {}, {}, std::move(*factor_key)};
    // All slots share this salt. Drawing it again for a later key would change what the earlier
    // keys answer and make their slots useless.
    if (auto drawn = random_fill(state->hmac_salt); !drawn) return restore(drawn.error());
  }

  const auto existing = slot_credentials(*state);
  // The known credentials go along as the exclude list, so a key that is already registered can
  // refuse.
  auto created = fido2_make_credential(parent, kIdentityFido2UserName, kIdentityFido2DisplayName, existing);
  if (!created) return restore(created.error());
  // The same range as in parse_fido2_section, so an id is not accepted here that would make the
  // written file unreadable.
  if (created->empty() || created->size() > kCredentialIdMaxSize) {
    return restore(CoreError::factor_required("klucz FIDO2 zwrócił niepoprawny identyfikator"));
  }
  // A second line of defence behind the exclude list, since a file with a repeated id is refused
  // on reading.
  if (std::ranges::find(existing, *created) != existing.end()) {
    return restore(CoreError::invalid_input("Ten klucz FIDO2 jest już dodany."));
  }
  const CredentialId only[] = {*created};
  // Registration returns only an id, so a second request is needed to get the key's output. Only
  // the new credential is allowed to answer it.
  auto answer = fido2_get_hmac_secret(parent, state->rp_id, only, state->hmac_salt);
  if (!answer) return restore(answer.error());
  // Output from another credential would produce a slot that its own key could not open later.
  if (answer->credential_id != *created) {
    return restore(CoreError::factor_required("odpowiedział inny klucz FIDO2 niż zarejestrowany"));
  }
  auto slot_key = fido_slot_key(state->hmac_salt, *created, answer->output);
  secret_drop(answer->output);
  if (!slot_key) return restore(slot_key.error());

  FidoSlot slot{*created, {}, {}};
  if (auto drawn = random_fill(slot.nonce); !drawn) return restore(drawn.error());
  std::vector<std::byte> wrapped;
  {
    const ExposedSecret factor(state->factor_key);
    wrapped = aes_gcm_seal(*slot_key, slot.nonce, factor.bytes(), slot_associated_data(slot.credential_id));
  }
  // The slot's array has a fixed size, so the length is confirmed before the copy.
  if (wrapped.size() != kWrappedFactorKeySize) {
    return restore(CoreError::invalid_input("szyfrowanie klucza pliku"));
  }
  std::ranges::copy(wrapped, slot.wrapped_key.begin());
  state->slots.push_back(std::move(slot));
  // The identity receives the new slot only after every step has succeeded. The change is in
  // memory: the file must be written again for it to last.
  identity.fido2 = std::move(state);
  return {};
}

Result<std::vector<std::byte>> encode_password_identity(const UnlockedIdentity& identity, const SecretBuffer& password,
                                                        const Argon2Params& params) {
  // Both checks come before any random bytes are drawn or Argon2 is started.
  if (auto checked = check_identity_password(password); !checked) return fail(checked.error());
  if (auto checked = check_argon2_params(params); !checked) return fail(checked.error());
  // Salt and nonce are new for each file written, so saving again under the same password gives a
  // different wrap key.
  IdentitySalt salt{};
  AeadNonceBytes nonce{};
  if (auto drawn = random_fill(salt); !drawn) return fail(drawn.error());
  if (auto drawn = random_fill(nonce); !drawn) return fail(drawn.error());

  std::vector<std::byte> out;
  append_bytes(out, kIdentityMagic);
  // The version follows from the state: adding the first FIDO2 key turns a version-1 identity into
  // version 2 at the next save.
  append_le(out, identity.fido2 ? kIdentityVersionFido2 : kIdentityVersionPassword);
  append_le(out, params.memory_kib);
  append_le(out, params.passes);
  append_le(out, params.lanes);
  append_bytes(out, salt);
  append_bytes(out, nonce);
  if (identity.fido2) {
    auto section = encode_fido2_section(*identity.fido2);
    if (!section) return fail(section.error());
    append_bytes(out, *section);
  }
  const auto image = encode_public_key_file(identity.keys.public_key);
  // The public key is stored in clear behind its length, so load_public_key_file can read it
  // without a password.
  append_le(out, static_cast<std::uint32_t>(image.size()));
  append_bytes(out, image);

  auto wrap_key = identity_wrap_key(password, salt, params, identity.fido2 ? &identity.fido2->factor_key : nullptr);
  if (!wrap_key) return fail(wrap_key.error());
  const SecretBuffer secret = identity_secret_of(identity.keys);
  std::vector<std::byte> sealed;
  {
    const ExposedSecret plain(secret);
    // At this point the output holds exactly the part in front of the secret, and that is the
    // associated data. The sealed bytes must be appended afterwards, because unlocking
    // authenticates only what precedes them.
    sealed = aes_gcm_seal(*wrap_key, nonce, plain.bytes(), out);
  }
  scrub_stack();
  if (sealed.size() != kIdentitySealedSize) return fail(CoreError::invalid_input("szyfrowanie tożsamości"));
  append_bytes(out, sealed);
  // The reader's own size limit: a larger file could be written but not loaded again.
  if (out.size() > kIdentityFileMaxSize) return fail(CoreError::invalid_input("plik tożsamości byłby za duży"));
  return out;
}

Status write_password_identity(const UnlockedIdentity& identity, const std::filesystem::path& path,
                               const SecretBuffer& password, const Argon2Params& params, RenameFlags flags) {
  // The whole image is built in memory first, so a failed check or derivation returns before the
  // path is touched.
  auto image = encode_password_identity(identity, password, params);
  if (!image) return fail(image.error());
  // The file holds the private keys, sealed only by the password: nobody else gets to try it.
  return write_file_atomic(path, *image, flags, FileReaders::owner_only);
}

Result<PublicKey> load_public_key_file(const std::filesystem::path& path) {
  const auto too_large = CoreError::corrupted("to nie jest plik klucza Kovra");
  const auto bytes = read_small_file(path, kIdentityFileMaxSize, too_large);
  if (!bytes) return fail(bytes.error());
  const auto content = std::span<const std::byte>(*bytes);
  // Accepts an identity file as well as a public key file. For an identity only the embedded
  // public key is returned; the sealed secret stays closed, so no password is asked for.
  if (content.size() >= kIdentityMagic.size() && bytes_text(content.first(kIdentityMagic.size())) == kIdentityMagic) {
    auto identity = parse_identity_file(content);
    if (!identity) return fail(identity.error());
    return parse_public_key_file(content.subspan(identity->public_key_image.offset, identity->public_key_image.size));
  }
  return parse_public_key_file(content);
}

// The output is 16 bytes longer than the plaintext, to hold the tag. A nonce must not be used
// twice with one key; the callers here draw a new one for each seal.
std::vector<std::byte> aes_gcm_seal(const SecretBuffer& key, AeadNonce nonce, std::span<const std::byte> plaintext,
                                    std::span<const std::byte> associated) {
  std::vector<std::byte> sealed(plaintext.size() + kAeadTagSize);
  const ExposedSecret plain_key(key);
  AeadCipher cipher(AeadAlgorithm::aes256_gcm, plain_key.bytes().first<kAeadKeySize>());
  cipher.seal(nonce, associated, plaintext, sealed);
  return sealed;
}

std::optional<SecretBuffer> aes_gcm_open(const SecretBuffer& key, AeadNonce nonce, std::span<const std::byte> sealed,
                                         std::span<const std::byte> associated) {
  // Input shorter than a tag cannot be valid, and the subtraction below would wrap around.
  if (sealed.size() < kAeadTagSize) return std::nullopt;
  SecretBuffer plain = secret_new_zeroed(sealed.size() - kAeadTagSize);
  // Carries the verdict out of the block, so the writable access to the plaintext has ended before
  // the buffer is returned.
  bool opened = false;
  {
    const ExposedSecret plain_key(key);
    AeadCipher cipher(AeadAlgorithm::aes256_gcm, plain_key.bytes().first<kAeadKeySize>());
    UnprotectedSecret out(plain);
    opened = cipher.open(nonce, associated, sealed, out.bytes());
  }
  // When the tag does not match, the buffer is discarded and the caller gets no plaintext at all.
  // The reason is not given either, so each caller chooses its own error.
  if (!opened) return std::nullopt;
  return plain;
}

}  // namespace kovra
