/*
 * Exercises the life of a password-protected identity: it is encoded to bytes, parsed, unlocked,
 * and refused when something does not fit. Most tests build an identity from a fixed name and
 * seed, pass it through the encode and unlock helpers, then compare keys or change bytes at known
 * offsets and check which error comes back. The FIDO2 tests add hardware-key slots through a
 * software authenticator, which has to be installed before a key is added or a file with slots is
 * unlocked. The last fixture repeats the round trip through real files, where errors also carry
 * the path.
 */
#include "core/crypto/identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/crypto/keys.hpp"
#include "core/system/file.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;
using fido2_testing::SoftwareAuthenticator;
using testing::kTestArgon2;
using testing::test_identity;
using testing::test_password;

// Shared by every layout fault below: bad magic, wrong length, bad FIDO2 section. Argon2 bounds,
// format version and key mismatches have errors of their own, so a test expecting this text also
// shows that the fault was caught as a layout fault.
const std::string kMalformed = "to nie jest plik tożsamości Kovra (.kvid) albo jest uszkodzony";
const std::string kPassword = "correct horse battery";

// The default detail is compared too: leaving it out demands an empty detail, it does not skip the
// check. Tests that do not want to pin the detail compare kind() directly.
void expect_error(const CoreError& error, ErrorKind kind, const std::string& detail = {}) {
  EXPECT_EQ(error.kind(), kind);
  EXPECT_EQ(error.detail(), detail);
}

// The ASSERT leaves only this helper, not the calling test, but it does so before error() is read
// from a result that holds a value.
template <class T>
void expect_refused(const Result<T>& result, ErrorKind kind, const std::string& detail = {}) {
  ASSERT_FALSE(result.has_value());
  expect_error(result.error(), kind, detail);
}

// The public key is compared as a value, name included. The three private parts are held in secret
// buffers, so each is opened through ExposedSecret for the length of one comparison.
void expect_same_keys(const IdentityKeys& a, const IdentityKeys& b) {
  EXPECT_EQ(a.public_key, b.public_key);
  // Only the first element spells out std::pair. The initializer list takes its element type from
  // it and converts the other two braces to that type, so the first one must keep the explicit
  // name. Pointers avoid copying the secrets.
  for (const auto& [x, y] : {std::pair{&a.x25519, &b.x25519}, {&a.mlkem_seed, &b.mlkem_seed},
                            {&a.ed25519_seed, &b.ed25519_seed}}) {
    const ExposedSecret left(*x), right(*y);
    EXPECT_TRUE(std::ranges::equal(left.bytes(), right.bytes()));
  }
}

// A failed encode is recorded as a test failure and yields an empty image, so the caller carries
// on with bytes that cannot parse instead of reading a missing value.
Bytes encode(const UnlockedIdentity& identity, std::string_view password = kPassword) {
  auto image = encode_password_identity(identity, test_password(password), kTestArgon2);
  EXPECT_TRUE(image.has_value()) << (image ? "" : image.error().message());
  return image.value_or(Bytes{});
}

// Returns the result unchecked, because many callers expect a refusal. For an image with FIDO2
// slots the answer also depends on which software authenticator is installed at that moment.
Result<UnlockedIdentity> unlock(std::span<const std::byte> image, std::string_view password = kPassword) {
  return unlock_identity(image, test_password(password), nullptr);
}

// The offset of the embedded public-key image's name in a version-1 file.
constexpr std::size_t kV1NameOffset = 66 + 4 + 12;

// Covers the full round trip of a version-1 file, then a second one starting from the unlocked
// result, to show that what unlocking returns is complete enough to be written again.
TEST(IdentityFile, PasswordIdentityUnlocksToTheSameKeys) {
  const UnlockedIdentity identity = test_identity("Anna Nowak", 1);
  const Bytes image = encode(identity);
  // A 66-byte header, a 4-byte length, the public-key image (1260 bytes plus the name) and 144
  // sealed bytes. For "Anna Nowak" that is 66 + 4 + 1270 + 144 = 1484.
  EXPECT_EQ(image.size(), 66 + 4 + 1260 + identity.keys.public_key.name.size() + 144);
  // The explicit length 8 matters: the magic ends in a NUL, and a view built from the bare literal
  // would stop at 7 characters.
  EXPECT_EQ(bytes_text(std::span(image).first(8)), std::string_view("KVID\x1a\r\n\0", 8));

  const auto file = parse_identity_file(image);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->version, kIdentityVersionPassword);
  EXPECT_EQ(file->argon2, kTestArgon2);
  EXPECT_FALSE(file->fido2.has_value());
  // The sealed part is the tail of the file: with 1484 bytes it starts at 1340.
  EXPECT_EQ(file->sealed_secret.offset, image.size() - 144);

  const auto unlocked = unlock(image);
  ASSERT_TRUE(unlocked.has_value()) << unlocked.error().message();
  expect_same_keys(unlocked->keys, identity.keys);
  EXPECT_FALSE(unlocked->fido2.has_value());

  // A rewrite draws a new salt and nonce but keeps the keys.
  const Bytes rewritten = encode(*unlocked);
  // The keys are equal, so the images can differ only through what is drawn anew on each write.
  // Comparing two images is therefore no test of whether two identities are the same.
  EXPECT_NE(rewritten, image);
  const auto again = unlock(rewritten);
  ASSERT_TRUE(again.has_value());
  expect_same_keys(again->keys, identity.keys);
}

// A wrong password and a changed sealed or covered byte look the same from outside, since both
// simply fail to open the seal. That is why damage in these places is reported as WrongPassword
// and not as Corrupted.
TEST(IdentityFile, WrongPasswordAndChangedBytesAreWrongPassword) {
  const Bytes image = encode(test_identity("Anna Nowak", 1));
  expect_refused(unlock(image, "correct horse battery!"), ErrorKind::WrongPassword);

  // A letter of the name inside the embedded key still parses, but is covered by the seal.
  Bytes renamed = image;
  // "Anna Nowak" becomes "Bnna Nowak": the same length, so no size or offset in the file moves and
  // the parser has nothing to object to.
  renamed[kV1NameOffset] = std::byte{'B'};
  // The embedded image starts at 66 + 4 = 70 and is 1260 + 10 = 1270 bytes long. Parsing it alone
  // proves that the refusal below comes from the seal and not from the key parser.
  ASSERT_TRUE(parse_public_key_file(std::span(renamed).subspan(70, 1270)).has_value());
  expect_refused(unlock(renamed), ErrorKind::WrongPassword);

  // Two places in the header, behind the Argon2 parameters and before the length at 66, then the
  // first and the last byte of the sealed part. None of them breaks the layout, so the change
  // shows only when the seal is opened.
  for (const std::size_t at : {std::size_t{22}, std::size_t{54}, image.size() - 144, image.size() - 1}) {
    Bytes changed = image;
    changed[at] ^= std::byte{0x01};
    expect_refused(unlock(changed), ErrorKind::WrongPassword);
  }
  // An empty password is bad input rather than a wrong guess, so it gets a different kind even
  // though the image is intact.
  expect_refused(unlock(image, ""), ErrorKind::InvalidInput, "Haslo nie moze byc puste.");
}

// The private keys come from seed 1 and the public key from seed 2. The encoder accepts the pair
// and seals it, so the password opens the file and the mismatch is found only by checking the
// public key against the unsealed private keys. Hence Tampered, not WrongPassword.
TEST(IdentityFile, KeysThatDoNotMatchTheStoredPublicKeyAreTampered) {
  UnlockedIdentity identity = test_identity("Anna Nowak", 1);
  identity.keys.public_key = testing::test_identity_keys("Anna Nowak", 2).public_key;
  expect_refused(unlock(encode(identity)), ErrorKind::Tampered,
                 "klucz publiczny w pliku tożsamości nie pasuje do kluczy prywatnych");
}

TEST(IdentityFile, ArgonMemoryTheLibraryCannotSizeIsUnsupported) {
  // 4 GiB, the largest the bounds allow: the file parses, and unlocking refuses it before the
  // library or the memory probe sees it.
  Bytes image = encode(test_identity("Anna", 1));
  // The memory size is a little-endian 32-bit count of KiB at offset 10, so 4 GiB is stored as
  // 4,194,304. Only the parameter changes; the seal is never reached.
  store_le(std::span(image).subspan(10, 4), std::uint32_t{kArgon2MaxMemoryKib});
  ASSERT_TRUE(parse_identity_file(image).has_value());
  const auto refused = unlock(image);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported);
}

// The 12-character minimum applies when an identity is written. Unlocking with a short, non-empty
// password is not covered here.
TEST(IdentityFile, PasswordRulesWhenWriting) {
  const UnlockedIdentity identity = test_identity("Anna", 1);
  expect_refused(encode_password_identity(identity, SecretBuffer{}, kTestArgon2), ErrorKind::InvalidInput,
                 "Haslo nie moze byc puste.");
  // Eleven characters, one below the minimum.
  expect_refused(encode_password_identity(identity, test_password("elevenchars"), kTestArgon2),
                 ErrorKind::InvalidInput, "Hasło tożsamości musi mieć co najmniej 12 znaków.");
  // Twelve characters, several of them two bytes long.
  const auto accepted = encode_password_identity(identity, test_password("żżżżżżabcdef"), kTestArgon2);
  // The password is 12 characters in 18 UTF-8 bytes. Unlocking with it again shows that writing
  // and unlocking feed the same bytes to the key derivation.
  ASSERT_TRUE(accepted.has_value());
  EXPECT_TRUE(unlock(*accepted, "żżżżżżabcdef").has_value());
  // 7 KiB is below the 8 KiB that one lane needs. The writer applies the same bounds as the parser
  // and returns the same error, so it cannot produce a file that parsing would refuse for its
  // parameters.
  expect_refused(encode_password_identity(identity, test_password(kPassword), Argon2Params{7, 1, 1}),
                 ErrorKind::Corrupted, "niedozwolone parametry Argon2id w naglowku");
}

// Each case starts from a good image and changes one thing, so the expected error can be traced to
// that change. No password is involved: these refusals come from parsing alone.
TEST(IdentityFile, ParserRefusesMalformedFiles) {
  const Bytes image = encode(test_identity("Anna", 1));
  Bytes longer = image;
  // The length must match exactly: one byte too many is refused just like one too few.
  longer.push_back(std::byte{0});
  expect_refused(parse_identity_file(longer), ErrorKind::Corrupted, kMalformed);
  expect_refused(parse_identity_file(std::span(image).first(image.size() - 1)), ErrorKind::Corrupted, kMalformed);
  // 21 bytes end just before offset 22, inside the Argon2 parameters, and 9 bytes end right after
  // the first byte of the version. Short input must be refused before any field is read past its
  // end.
  expect_refused(parse_identity_file(std::span(image).first(21)), ErrorKind::Corrupted, kMalformed);
  expect_refused(parse_identity_file(std::span(image).first(9)), ErrorKind::Corrupted, kMalformed);
  Bytes magic = image;
  // Changes the NUL that closes the magic, so all eight bytes have to be compared, not just the
  // readable letters.
  magic[7] = std::byte{1};
  expect_refused(parse_identity_file(magic), ErrorKind::Corrupted, kMalformed);

  Bytes version = image;
  // An unknown version is not damage: it has its own kind and carries the number, which the
  // file-level error later shows to the user.
  version[8] = std::byte{3};
  const auto refused = parse_identity_file(version);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::UnsupportedVersion);
  EXPECT_EQ(refused.error().version(), 3);

  Bytes lanes = image;
  // Offset 18 is the low byte of the lane count. At most 64 lanes are allowed, so a valid count
  // fits in this byte and clearing it gives zero lanes. The layout stays intact, so the parameter
  // error is expected instead of kMalformed.
  lanes[18] = std::byte{0};
  expect_refused(parse_identity_file(lanes), ErrorKind::Corrupted, "niedozwolone parametry Argon2id w naglowku");

  // A public-key length that runs past the end.
  Bytes image_size = image;
  // For "Anna" the length is 1264, or 0x4F0. Setting its low byte gives 0x4FF = 1279, which leaves
  // only 129 of the 1478 bytes for a sealed part that needs 144.
  image_size[66] = std::byte{0xFF};
  expect_refused(parse_identity_file(image_size), ErrorKind::Corrupted, kMalformed);
}

class IdentityFido2Test : public ::testing::Test {
 protected:
  // The installed authenticator outlives the test body, so it is removed here; otherwise the next
  // test would start with this one's key plugged in.
  void TearDown() override { fido2_testing::remove_software_authenticator(); }

  // Each registered key is its own authenticator, so a test can unlock with any one of them.
  std::shared_ptr<SoftwareAuthenticator> plug_in_new_key() {
    // Installing replaces the key that was in use. The caller keeps the returned pointer to script
    // answers, count prompts, or plug the same key in again later.
    auto key = std::make_shared<SoftwareAuthenticator>();
    fido2_testing::install_software_authenticator(key);
    return key;
  }
};

// After each added key the identity is written once and unlocked with every key registered so far,
// so a new slot that broke an older one would show at once.
TEST_F(IdentityFido2Test, OneToFourKeysEachUnlockAndAFifthIsRefusedBeforeAnyPrompt) {
  UnlockedIdentity identity = test_identity("Anna Nowak", 1);
  std::vector<std::shared_ptr<SoftwareAuthenticator>> keys;
  for (std::size_t count = 1; count <= kIdentityMaxFido2Keys; ++count) {
    keys.push_back(plug_in_new_key());
    ASSERT_TRUE(add_identity_fido2_key(identity, nullptr).has_value());
    EXPECT_EQ(keys.back()->prompts(), 2);  // register, then produce the secret
    ASSERT_TRUE(identity.fido2.has_value());
    ASSERT_EQ(identity.fido2->slots.size(), count);
    EXPECT_EQ(identity.fido2->rp_id, kProductHost);

    const Bytes image = encode(identity);
    const auto file = parse_identity_file(image);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->version, kIdentityVersionFido2);
    EXPECT_EQ(file->fido2->slots, identity.fido2->slots);
    for (const auto& key : keys) {
      fido2_testing::install_software_authenticator(key);
      const auto unlocked = unlock(image);
      ASSERT_TRUE(unlocked.has_value()) << unlocked.error().message();
      expect_same_keys(unlocked->keys, identity.keys);
      ASSERT_TRUE(unlocked->fido2.has_value());
      // Each slot wraps the same factor key for its own authenticator, so whichever key is plugged
      // in must recover the same value. Adding a key must therefore keep the existing factor key
      // rather than draw a new one.
      const ExposedSecret a(unlocked->fido2->factor_key), b(identity.fido2->factor_key);
      EXPECT_TRUE(std::ranges::equal(a.bytes(), b.bytes()));
    }
  }

  const auto fifth = plug_in_new_key();
  const auto slots = identity.fido2->slots;
  const auto refused = add_identity_fido2_key(identity, nullptr);
  ASSERT_FALSE(refused.has_value());
  expect_error(refused.error(), ErrorKind::InvalidInput, "Tożsamość może mieć najwyżej 4 klucze FIDO2.");
  // No prompt at all: the limit is checked before the authenticator is asked, so no credential is
  // left on a key that could not be added.
  EXPECT_EQ(fifth->prompts(), 0);
  ASSERT_TRUE(identity.fido2.has_value());
  EXPECT_EQ(identity.fido2->slots, slots);
}

// Adding the first key must be all or nothing. Whichever step fails, fido2 has to stay unset; a
// half-filled section would make the next write produce a version-2 file that no key can open.
TEST_F(IdentityFido2Test, FailedFirstRegistrationLeavesVersionOne) {
  UnlockedIdentity identity = test_identity("Anna", 1);
  const auto key = plug_in_new_key();
  key->script({.hresult = kHresultCancelled});
  expect_error(add_identity_fido2_key(identity, nullptr).error(), ErrorKind::Cancelled);
  EXPECT_FALSE(identity.fido2.has_value());

  // The empty script lets the registration itself succeed, so the cancellation hits the second
  // prompt, after a credential has already been made.
  key->script({});
  key->script({.hresult = kHresultUserCancelled});  // the second touch
  expect_error(add_identity_fido2_key(identity, nullptr).error(), ErrorKind::Cancelled);
  EXPECT_FALSE(identity.fido2.has_value());

  // Here the authenticator reports success but returns a 1024-byte credential id, which is refused
  // before it can be stored in a slot.
  key->script({.created_id = CredentialId(1024, std::byte{1})});
  expect_error(add_identity_fido2_key(identity, nullptr).error(), ErrorKind::FactorRequired,
               "klucz FIDO2 zwrócił niepoprawny identyfikator");
  EXPECT_FALSE(identity.fido2.has_value());
}

// Unlike the first registration there is something to lose here: the slots and the factor key must
// survive a failed attempt, or the identity could not be written for its existing key.
TEST_F(IdentityFido2Test, FailedLaterRegistrationKeepsTheExistingKeys) {
  UnlockedIdentity identity = test_identity("Anna", 1);
  const auto key = plug_in_new_key();
  ASSERT_TRUE(add_identity_fido2_key(identity, nullptr).has_value());
  const auto slots = identity.fido2->slots;
  // The same key again: it knows an excluded credential.
  expect_error(add_identity_fido2_key(identity, nullptr).error(), ErrorKind::InvalidInput,
               "Ten klucz FIDO2 jest już dodany.");
  ASSERT_TRUE(identity.fido2.has_value());
  EXPECT_EQ(identity.fido2->slots, slots);
  EXPECT_FALSE(identity.fido2->factor_key.empty());
}

TEST_F(IdentityFido2Test, UnlockFailures) {
  UnlockedIdentity identity = test_identity("Anna Nowak", 1);
  const auto key = plug_in_new_key();
  ASSERT_TRUE(add_identity_fido2_key(identity, nullptr).has_value());
  const Bytes image = encode(identity);

  // The right key and a wrong password: the key is touched first.
  const int before = key->prompts();
  expect_refused(unlock(image, "wrong password here"), ErrorKind::WrongPassword);
  EXPECT_EQ(key->prompts(), before + 1);

  key->script({.hresult = kHresultCancelled});
  expect_refused(unlock(image), ErrorKind::Cancelled);

  // A key that was never registered for this identity.
  plug_in_new_key();
  const auto stranger = unlock(image);
  ASSERT_FALSE(stranger.has_value());
  // The file names only the other authenticator's credential, so the stranger cannot supply the
  // factor and the password is not blamed.
  EXPECT_EQ(stranger.error().kind(), ErrorKind::FactorRequired);

  // A slot whose wrapped factor key was changed.
  fido2_testing::install_software_authenticator(key);
  // Adds up the version-2 layout: the 66-byte header, a 2-byte length and the host, 32 bytes of
  // salt, a 1-byte slot count, then in the first slot a 2-byte length, the credential id and 12
  // bytes that precede the wrapped key. A change to the layout has to be followed here.
  const std::size_t wrapped_at = 66 + 2 + kProductHost.size() + 32 + 1 + 2 + identity.fido2->slots[0].credential_id.size() + 12;
  Bytes slot = image;
  slot[wrapped_at] ^= std::byte{1};
  expect_refused(unlock(slot), ErrorKind::Tampered, "klucz FIDO2 nie pasuje do zapisu w pliku tożsamości");
}

TEST_F(IdentityFido2Test, ParserRefusesBadFido2Sections) {
  UnlockedIdentity identity = test_identity("Anna", 1);
  plug_in_new_key();
  ASSERT_TRUE(add_identity_fido2_key(identity, nullptr).has_value());
  const Bytes image = encode(identity);
  ASSERT_TRUE(parse_identity_file(image).has_value());

  Bytes host = image;
  // The host text starts at 68, behind its 2-byte length, so this is its third character. Flipping
  // 0x20 only switches the case of an ASCII letter and leaves the length alone, so the refusal
  // comes from the value of the host.
  host[68 + 2] ^= std::byte{0x20};  // one letter of the relying-party id
  expect_refused(parse_identity_file(host), ErrorKind::Corrupted, kMalformed);

  Bytes no_slots = image;
  // The slot count follows the host and the 32-byte salt. Zero is refused because a file with a
  // FIDO2 section and no slot could not be unlocked by any key.
  no_slots[68 + kProductHost.size() + 32] = std::byte{0};
  expect_refused(parse_identity_file(no_slots), ErrorKind::Corrupted, kMalformed);

  // Two slots with one credential id.
  UnlockedIdentity twice = test_identity("Anna", 1);
  // The encoder lets the pair through, so the duplicate check tested here belongs to the parser.
  // The factor key is cloned because the first identity keeps its own.
  twice.fido2 = IdentityFido2{identity.fido2->rp_id, identity.fido2->hmac_salt,
                              {identity.fido2->slots[0], identity.fido2->slots[0]},
                              secret_clone(identity.fido2->factor_key)};
  expect_refused(parse_identity_file(encode(twice)), ErrorKind::Corrupted, kMalformed);

  // An empty slot list is stopped at writing instead, and as InvalidInput, since the fault lies
  // with the caller's identity and not with a file.
  UnlockedIdentity empty = test_identity("Anna", 1);
  empty.fido2 = IdentityFido2{std::string(kProductHost), {}, {}, secret_clone(identity.fido2->factor_key)};
  expect_refused(encode_password_identity(empty, test_password(kPassword), kTestArgon2), ErrorKind::InvalidInput,
                 "tożsamość z FIDO2 musi mieć od 1 do 4 kluczy");
}

class IdentityFilesTest : public ::testing::Test {
 protected:

  // A failed write is recorded as a test failure, but the path is still returned. An existing file
  // of that name is overwritten.
  fs::path write(const std::string& name, std::span<const std::byte> content) {
    const fs::path path = dir_ / name;
    auto file = File::open(path, FileOpen::create_or_truncate);
    EXPECT_TRUE(file && file->write(content));
    return path;
  }

  // Must stay declared before dir_: members are initialized in declaration order, and dir_ binds
  // to the path inside this object.
  testing::ScratchDir scratch_{"kovra-identity-"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(IdentityFilesTest, WrittenIdentityUnlocksFromItsFile) {
  const UnlockedIdentity identity = test_identity("Anna Nowak", 1);
  const fs::path path = dir_ / "anna.kvid";
  ASSERT_TRUE(write_password_identity(identity, path, test_password(kPassword), kTestArgon2).has_value());
  const auto unlocked = unlock_identity_file(path, test_password(kPassword), nullptr);
  ASSERT_TRUE(unlocked.has_value());
  expect_same_keys(unlocked->keys, identity.keys);

  // Recipients load the public key of an identity file without its password.
  const auto from_identity = load_public_key_file(path);
  ASSERT_TRUE(from_identity.has_value());
  EXPECT_EQ(*from_identity, identity.keys.public_key);
  const auto from_kvpub = load_public_key_file(write("anna.kvpub", encode_public_key_file(identity.keys.public_key)));
  ASSERT_TRUE(from_kvpub.has_value());
  EXPECT_EQ(*from_kvpub, identity.keys.public_key);
}

// A mix-up of the two file types gets its own message, since telling the user that the file is
// damaged would be misleading.
TEST_F(IdentityFilesTest, APublicKeyFileIsRefusedWhereTheIdentityIsNeeded) {
  const UnlockedIdentity identity = test_identity("Anna Nowak", 1);
  const fs::path kvpub = dir_ / "anna.kvpub";
  ASSERT_TRUE(export_public_key(identity.keys.public_key, kvpub));
  const auto unlocked = unlock_identity_file(kvpub, test_password(kPassword), nullptr);
  ASSERT_FALSE(unlocked);
  EXPECT_EQ(unlocked.error(), name_key_file_error("Plik tożsamości", kvpub, public_key_given_for_identity_error()));
  // The parser sees only bytes and returns the plain error; unlock_identity_file puts the label
  // and the path around it, as the comparison above shows.
  EXPECT_EQ(parse_identity_file(encode_public_key_file(identity.keys.public_key)).error(),
            public_key_given_for_identity_error());
  // Exporting replaces an older file and writes exactly the public-key image.
  ASSERT_TRUE(export_public_key(test_identity("Jan", 2).keys.public_key, kvpub));
  // The same name and seed give the same keys each time, so the expected value can simply be built
  // again.
  EXPECT_EQ(load_public_key_file(kvpub), test_identity("Jan", 2).keys.public_key);
}

TEST_F(IdentityFilesTest, OversizedFilesAreRefusedWithoutReading) {
  // One byte above the limit, the smallest size that must be refused.
  const Bytes big(kIdentityFileMaxSize + 1, std::byte{'K'});
  const fs::path path = write("big", big);
  expect_refused(unlock_identity_file(path, test_password(kPassword), nullptr), ErrorKind::InvalidInput,
                 "Plik tożsamości " + name_text(path) + ": " + kMalformed);
  // The same file gives a different kind here, and no path in the text: this loader leaves it to
  // its caller to name the file.
  expect_refused(load_public_key_file(path), ErrorKind::Corrupted, "to nie jest plik klucza Kovra");
  // A file that cannot be opened is an Io error from both loaders, so it is not confused with one
  // that has the wrong content.
  EXPECT_EQ(load_public_key_file(dir_ / "missing").error().kind(), ErrorKind::Io);
  EXPECT_EQ(unlock_identity_file(dir_ / "missing", test_password(kPassword), nullptr).error().kind(), ErrorKind::Io);
}

// What is wrong with the file the user named is told about that file, never about an archive.
TEST_F(IdentityFilesTest, ErrorsOfTheFileNameIt) {
  const UnlockedIdentity identity = test_identity("Anna", 1);
  UnlockedIdentity mismatched = test_identity("Anna", 1);
  mismatched.keys.public_key = testing::test_identity_keys("Anna", 2).public_key;
  Bytes newer = encode(identity);
  newer[8] = std::byte{3};
  struct Case {
    fs::path path;
    CoreError error;
  };
  const fs::path kvpub = write("anna.kvpub", encode_public_key_file(identity.keys.public_key));
  const fs::path version = write("nowsza.kvid", newer);
  const fs::path tampered = write("zmieniona.kvid", encode(mismatched));
  // The kinds change on the way up: what the parser and unlock call UnsupportedVersion or Tampered
  // arrives here as unsupported or invalid input with the path in the text. Whole errors are
  // compared, so kind and wording are both pinned.
  const Case cases[] = {
      {kvpub, CoreError::invalid_input("Plik tożsamości " + name_text(kvpub) +
                                       ": to klucz publiczny (.kvpub), a nie plik tożsamości (.kvid)")},
      {version, CoreError::unsupported("Plik tożsamości " + name_text(version) +
                                       " ma wersję formatu 3, nowszą niż obsługiwana - zaktualizuj Kovra")},
      {tampered, CoreError::invalid_input("Plik tożsamości " + name_text(tampered) +
                                          ": klucz publiczny w pliku tożsamości nie pasuje do kluczy prywatnych")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unlock_identity_file(c.path, test_password(kPassword), nullptr).error(), c.error) << c.path;
  }
  const fs::path good = write("anna.kvid", encode(identity));
  // The exception: a wrong password is passed on unchanged, without the path, because nothing is
  // known to be wrong with the file.
  EXPECT_EQ(unlock_identity_file(good, test_password("inne haslo 123"), nullptr).error(), CoreError::wrong_password());
}

// Both identities have the same name, so their public keys can differ only in the key material.
// The result must also pass the public-key parser, or the identity could be created but not read
// back.
TEST(NewIdentity, HasFreshKeysAndAValidName) {
  const auto a = new_identity("Anna");
  const auto b = new_identity("Anna");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->keys.public_key, b->keys.public_key);
  EXPECT_TRUE(parse_public_key_file(encode_public_key_file(a->keys.public_key)).has_value());
  expect_refused(new_identity(" \t"), ErrorKind::InvalidInput, "nazwa tożsamości: 1-200 bajtów, bez znaków sterujących");
}

}  // namespace
}  // namespace kovra
