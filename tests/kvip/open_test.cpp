/*
 * Builds small archives in memory, opens them, and checks what is accepted and with which error
 * the rest is refused. Tests of unlocking vary the password and the factors, while tests of the
 * structure change bytes at places found through the archive's layout. Where a change has to get
 * past authentication, a forger makes new frames for a keyless archive, so that the checks behind
 * it are reached. The expected errors also fix the order of the steps: keys first, then footer and
 * length, then the manifest frame, then the manifest's content.
 */
#include "core/kvip/open.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/crc32c.hpp"
#include "core/crypto/fido2.hpp"
#include "tests/support/own_archive_fixture.hpp"

namespace kovra {
namespace {

using testing::ArchiveBytes;
using testing::ArchiveItem;
using testing::ArchivePlan;
using testing::KeylessForger;
using testing::Layout;
using testing::Protection;
using testing::expect_refused;
using testing::layout_of;
using testing::noise;
using testing::rebuilt;
using testing::sample_items;

// Adds nothing to the base fixture, which supplies the scratch tree and the opening helpers; it
// gives these tests a suite name of their own.
class OpenTest : public testing::OwnArchiveTest {};

// ---- Opening and testing ----

TEST_F(OpenTest, EveryProtectionOpensAndTests) {
  const auto anna = testing::test_identity_keys("Anna Nowak", 1);
  const auto jan = testing::test_identity_keys("Jan Kowalski", 2);
  const auto key_file = tree_.file("klucz.bin", "sekretny plik-klucz");
  // The plan says how the archive is built, and password and factors say what the opener is given,
  // so a row has to state a secret on both sides.
  struct Case {
    const char* label;
    ArchivePlan plan;
    std::string_view password;
    OpenFactors factors;
  };
  std::vector<Case> cases;
  cases.push_back({"unprotected", {.protection = Protection::unprotected, .suite = CipherSuite::None}, {}, {}});
  cases.push_back({"keyless with padding", {.protection = Protection::keyless, .padding = true}, {}, {}});
  for (const CipherSuite suite : {CipherSuite::Aes256, CipherSuite::Cascade, CipherSuite::Twofish,
                                  CipherSuite::Serpent, CipherSuite::Cascade3}) {
    // The same password goes through every suite listed, so a failure here points at the cipher
    // and not at the unlocking.
    cases.push_back({"password", {.protection = Protection::password, .suite = suite, .password = "hasło-1"}, "hasło-1", {}});
  }
  cases.push_back({"stored, small blocks, padding",
                   {.protection = Protection::password, .block_size = 1000, .compress = false, .password = "p",
                    .padding = true},
                   "p",
                   {}});
  cases.push_back({"key file",
                   {.protection = Protection::factors, .password = "p", .key_file = key_file},
                   "p",
                   {.key_file = key_file}});
  // Jan is the second of two recipients, so the opener has to look past the first entry to find
  // his.
  auto identity = std::make_shared<UnlockedIdentity>(testing::test_identity("Jan Kowalski", 2));
  cases.push_back({"recipients",
                   {.protection = Protection::recipients, .suite = CipherSuite::Cascade3,
                    .recipients = {anna.public_key, jan.public_key}},
                   {},
                   {.identity = identity}});

  const auto items = sample_items();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto opened = open(testing::build_test_archive(items, c.plan), c.password, c.factors);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    // A keyless archive is expected to say Aes256 whatever suite the plan names; the other kinds
    // keep the plan's suite.
    EXPECT_EQ(opened->header.suite, c.plan.protection == Protection::keyless ? CipherSuite::Aes256 : c.plan.suite);
    EXPECT_EQ(opened->manifest.entries.size(), items.size());
    EXPECT_FALSE(opened->signer.has_value());
    // The hash kept with the opened archive must be the one computed from the header it returns;
    // otherwise the two would describe different headers.
    EXPECT_EQ(opened->context_hash, kvip_header_context_hash(opened->header));

    // Four files and two folders make up the six sample entries. A test run writes nothing, so it
    // reports no destination, and an unsigned archive reports no signer.
    const auto report = test_run(*opened);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->files, 4u);
    EXPECT_EQ(report->dirs, 2u);
    EXPECT_EQ(report->verified, 4u);
    EXPECT_EQ(report->bytes, opened->manifest.total_size);
    EXPECT_TRUE(report->mismatched.empty());
    EXPECT_FALSE(report->destination.has_value());
    EXPECT_FALSE(report->signed_by.has_value());
    EXPECT_EQ(report->threads, 2u);
  }
}

TEST_F(OpenTest, ListingHoldsTheOpenedArchive) {
  const auto path = write(testing::build_test_archive(sample_items(), {}));
  const auto listing = list_own_archive(path, {}, {});
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->archive->path, path);
  EXPECT_EQ(listing->entries().size(), 6u);
  // The sizes of the four sample files, one of them empty: 10'039 bytes together. Folders add
  // nothing.
  EXPECT_EQ(listing->total_size(), 25u + 10'000u + 0u + 14u);
  expect_refused(list_own_archive(tree_.file("x.kvip", "nie archiwum"), {}, {}), ErrorKind::NotKovra, "");
}

// A good signature gives the signer's public key on opening, and the report shows the name with
// the fingerprint in brackets. A signature that does not verify, one that is too short, a signer
// that is not hex and a changed entry all end in the same refusal.
TEST_F(OpenTest, SignedArchiveNamesItsSignerAndATamperedSignatureIsRefused) {
  const auto anna = testing::test_identity_keys("Anna Nowak", 1);
  const auto opened = open(testing::build_test_archive(sample_items(), {.signer = &anna}));
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  ASSERT_TRUE(opened->signer.has_value());
  EXPECT_EQ(*opened->signer, anna.public_key);
  const auto report = test_run(*opened);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->signed_by, "Anna Nowak (" + fingerprint_text(anna.public_key) + ")");

  const std::string refused = "podpis nadawcy nie zgadza się z archiwum";
  // The first edit picks digits that surely differ from those present: a signature starting with 0
  // gets 11, and one starting with anything else gets 00. Without that choice the edit could leave
  // the signature as it was.
  const std::function<void(Manifest&)> edits[] = {
      [](Manifest& m) { m.signature->signature.replace(0, 2, m.signature->signature[0] == '0' ? "11" : "00"); },
      [](Manifest& m) { m.signature->signature.pop_back(); },
      [](Manifest& m) { m.signature->signer = "zz"; },
      [](Manifest& m) { m.entries[1].modified += 1; },  // a signed field changed after signing
  };
  // The edits go in while the archive is being built, so its frames are well formed and the
  // signature is what gets refused.
  for (const auto& edit : edits) {
    expect_refused(open(testing::build_test_archive(sample_items(), {.signer = &anna, .edit_manifest = edit})),
                   ErrorKind::Tampered, refused);
  }
}

// ---- Unlocking ----

TEST_F(OpenTest, PasswordRows) {
  // A missing password and a wrong one are different errors, so a caller can tell when to ask for
  // one and when to ask again.
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {.protection = Protection::password, .password = "dobre"});
  expect_refused(open(archive), ErrorKind::PasswordRequired, "");
  expect_refused(open(archive, "złe"), ErrorKind::WrongPassword, "");
  ASSERT_TRUE(open(archive, "dobre").has_value());

  // The keys come before the length: a cut archive still asks for its password first.
  const ArchiveBytes cut(archive.begin(), archive.end() - 1);
  expect_refused(open(cut), ErrorKind::PasswordRequired, "");
  // With the right password the keys are fine, and the missing last byte shows up as a broken
  // footer.
  expect_refused(open(cut, "dobre"), ErrorKind::Corrupted, "brak lub uszkodzona stopka (plik uciety?)");

  // A changed header byte in a password archive cannot be told from a wrong password.
  ArchiveBytes changed = archive;
  changed[14] ^= std::byte{0x01};  // the zstd level, which only informs
  expect_refused(open(changed, "dobre"), ErrorKind::WrongPassword, "");

  // 4 GiB of Argon2id memory, the most a header may ask for, is read before anything is
  // authenticated: the library cannot size it, so opening refuses it instead of deriving.
  ArchiveBytes greedy = archive;
  // The four bytes at 24 hold the memory in KiB, lowest byte first; 4096 MiB is 4'194'304 KiB. The
  // password given is the right one, so the refusal cannot come from it.
  store_le(std::span(greedy).subspan(24, 4), std::uint32_t{kArgon2MaxMemoryKib});
  expect_refused(open(greedy, "dobre"), ErrorKind::Unsupported,
                 "ochrona hasła wymaga 4096 MiB pamięci Argon2id, a ten program obsługuje najwyżej 4095 MiB");
}

TEST_F(OpenTest, KeyFileRows) {
  const auto key_file = tree_.file("klucz.bin", "plik-klucz A");
  const auto other = tree_.file("inny.bin", "plik-klucz B");
  const ArchiveBytes archive = testing::build_test_archive(
      sample_items(), {.protection = Protection::factors, .password = "p", .key_file = key_file});
  // Without the key file the error names the factor that is missing. With one given, a wrong file
  // and a wrong password lead to the same text, because both just produce keys that do not fit.
  expect_refused(open(archive, "p"), ErrorKind::FactorRequired, "plik-klucz");
  expect_refused(open(archive, "p", {.key_file = other}), ErrorKind::FactorRequired,
                 "nieprawidłowe hasło albo inny plik-klucz / klucz FIDO2");
  expect_refused(open(archive, "zle", {.key_file = key_file}), ErrorKind::FactorRequired,
                 "nieprawidłowe hasło albo inny plik-klucz / klucz FIDO2");
  const auto missing = open(archive, "p", {.key_file = tree_.at("brak.bin")});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::FactorRequired);
  // The path and the system's reason follow this start, so the whole text is not compared.
  EXPECT_TRUE(missing.error().detail().starts_with("nie mozna odczytac pliku-klucza ")) << missing.error().detail();
  EXPECT_TRUE(open(archive, "p", {.key_file = key_file}).has_value());

  // A key file given for an archive that needs none is not read.
  const ArchiveBytes plain = testing::build_test_archive(sample_items(), {.protection = Protection::password, .password = "p"});
  EXPECT_TRUE(open(plain, "p", {.key_file = tree_.at("brak.bin")}).has_value());
}

TEST_F(OpenTest, Fido2Rows) {
  auto key = std::make_shared<fido2_testing::SoftwareAuthenticator>();
  fido2_testing::install_software_authenticator(key);
  // Takes the authenticator out when the test ends, also when a failed ASSERT returns early.
  // Otherwise it would stay installed for the tests that follow.
  struct Unplug {
    ~Unplug() { fido2_testing::remove_software_authenticator(); }
  } unplug;
  const ArchiveBytes archive = testing::build_test_archive(
      sample_items(), {.protection = Protection::factors, .password = "p", .fido2 = true});
  // Counted after packing, which has already asked the key. Opening uses the stored credential and
  // needs just one more touch.
  const int prompts = key->prompts();
  ASSERT_TRUE(open(archive, "p").has_value());
  EXPECT_EQ(key->prompts(), prompts + 1);

  expect_refused(open(archive, "q"), ErrorKind::FactorRequired, "nieprawidłowe hasło albo inny plik-klucz / klucz FIDO2");
  key->script({.hresult = kHresultUserCancelled});
  expect_refused(open(archive, "p"), ErrorKind::Cancelled, "");
  // No password: refused before the key is asked.
  const int before = key->prompts();
  expect_refused(open(archive), ErrorKind::PasswordRequired, "");
  EXPECT_EQ(key->prompts(), before);
}

TEST_F(OpenTest, RecipientRows) {
  const auto anna = testing::test_identity("Anna Nowak", 1);
  const auto jan = testing::test_identity("Jan Kowalski", 2);
  const auto ewa = std::make_shared<UnlockedIdentity>(testing::test_identity("Ewa Lis", 3));
  // Neither Ewa's key nor a password of its own is part of this archive; that gives the refusals
  // below their two causes.
  const ArchiveBytes archive = testing::build_test_archive(
      sample_items(), {.protection = Protection::recipients, .recipients = {anna.keys.public_key, jan.keys.public_key}});

  // Without an identity the text asks for one. With an identity that is not among the recipients,
  // it names that identity and its fingerprint, so the user can see which one was tried.
  expect_refused(open(archive), ErrorKind::IdentityRequired, "wskaż swój plik tożsamości (.kvid)");
  expect_refused(open(archive, {}, {.identity = ewa}), ErrorKind::IdentityRequired,
                 "tożsamość Ewa Lis (" + fingerprint_text(ewa->keys.public_key) + ") nie jest odbiorcą tego archiwum");

  // The identity from its file, unlocked with the password given for the archive.
  const auto kvid = tree_.at("jan.kvid");
  // The archive itself has no password here, so the one given to the opener unlocks the identity
  // file, and the password errors below are about that file.
  ASSERT_TRUE(write_password_identity(jan, kvid, testing::test_password("haslo-tozsamosci"), testing::kTestArgon2));
  expect_refused(open(archive, {}, {.identity_file = kvid}), ErrorKind::PasswordRequired, "");
  expect_refused(open(archive, "zle-haslo-tozsamosci", {.identity_file = kvid}), ErrorKind::WrongPassword, "");
  EXPECT_TRUE(open(archive, "haslo-tozsamosci", {.identity_file = kvid}).has_value());
  // Building the identity again from the same name and number gives the same keys, since it opens
  // an archive made for the first one.
  const auto as_anna = std::make_shared<UnlockedIdentity>(testing::test_identity("Anna Nowak", 1));
  EXPECT_TRUE(open(archive, {}, {.identity = as_anna}).has_value());

  // Anna's entry comes first: offsets inside it, behind the extension length and its descriptor head.
  const std::size_t entry = kHeaderFixedSize + kHeaderExtensionLengthSize + kDescriptorHeadSize;
  ArchiveBytes zero_key = archive;
  std::fill_n(zero_key.begin() + static_cast<std::ptrdiff_t>(entry + kRecipientEphemeralOffset), kX25519KeySize,
              std::byte{0});
  expect_refused(open(zero_key, {}, {.identity = as_anna}), ErrorKind::Tampered, "niepoprawny klucz w nagłówku archiwum");
  // Changes just the sealed archive key. Anna's entry is still found, so the error says that her
  // copy fails authentication and not that she is no recipient.
  ArchiveBytes sealed = archive;
  sealed[entry + kRecipientSealedOffset] ^= std::byte{0x01};
  expect_refused(open(sealed, {}, {.identity = as_anna}), ErrorKind::Tampered,
                 "klucz archiwum dla tej tożsamości nie przechodzi uwierzytelnienia");
  // The same header byte gives WrongPassword in a password archive. Here the archive key comes out
  // of the sealed entry, so a header that does not fit it can be named as changed.
  ArchiveBytes header = archive;
  header[14] ^= std::byte{0x01};
  expect_refused(open(header, {}, {.identity = as_anna}), ErrorKind::Tampered, "nagłówek archiwum został zmieniony");
}

// Anyone can make a keyless archive's keys, so a changed header is damage there, not tampering.
// Bytes the tag does not cover by themselves (reserved bytes, the KDF byte beyond 0 and 1) count
// as changes too.
TEST_F(OpenTest, HeaderChangesFailTheTagCheck) {
  const std::string damaged = "naglowek archiwum jest uszkodzony";
  const ArchiveBytes keyless = testing::build_test_archive(sample_items(), {});
  const ArchiveBytes unprotected =
      testing::build_test_archive(sample_items(), {.protection = Protection::unprotected, .suite = CipherSuite::None});
  const ArchiveBytes password = testing::build_test_archive(sample_items(), {.protection = Protection::password, .password = "p"});
  ASSERT_TRUE(open(keyless).has_value());
  ASSERT_TRUE(open(unprotected).has_value());
  // Each row overwrites one byte with a value that must differ from the one there; an unchanged
  // archive would open and fail the row.
  struct Case {
    // Points at one of the archives built above, which must outlive the table; the loop changes a
    // copy.
    const ArchiveBytes* archive;
    std::size_t at;
    std::uint8_t value;
    ErrorKind kind;
    std::string_view detail;
  };
  const Case cases[] = {
      {&keyless, 14, 0x07, ErrorKind::Corrupted, damaged},     // zstd level
      {&keyless, 15, 0x01, ErrorKind::Corrupted, damaged},     // reserved
      {&keyless, 23, 0x80, ErrorKind::Corrupted, damaged},     // reserved
      {&unprotected, 20, 0x02, ErrorKind::Corrupted, damaged}, // KDF byte read as absent
      {&unprotected, 21, 0x01, ErrorKind::Corrupted, damaged},
      {&password, 15, 0x01, ErrorKind::WrongPassword, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    ArchiveBytes changed = *c.archive;
    changed[c.at] = std::byte{c.value};
    // The password is passed in every row, though only the last archive was built with one.
    expect_refused(open(changed, "p"), c.kind, c.detail);
  }
}

// ---- Structure ----

TEST_F(OpenTest, LengthAndFooterRows) {
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {});
  const Layout layout = layout_of(archive);
  const std::string footer_text = "brak lub uszkodzona stopka (plik uciety?)";

  // One byte more moves the window of the last 32 bytes, so what is read as the footer no longer
  // starts with its magic. One byte less does the same in the other direction.
  ArchiveBytes appended = archive;
  appended.push_back(std::byte{0});
  expect_refused(open(appended), ErrorKind::Corrupted, footer_text);
  expect_refused(open(ArchiveBytes(archive.begin(), archive.end() - 1)), ErrorKind::Corrupted, footer_text);
  // Leaves 55 bytes behind the header, of which a footer alone would take 32, so this is refused
  // as cut short before a footer is looked for.
  const ArchiveBytes too_short(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(layout.header_size + 55));
  expect_refused(open(too_short), ErrorKind::Corrupted, "archiwum jest uciete");

  // A valid footer whose length is not the file's.
  ArchiveBytes longer = archive;
  const auto footer = kvip_build_footer(layout.manifest, archive.size());
  longer.insert(longer.end(), footer.begin(), footer.end());
  expect_refused(open(longer), ErrorKind::Corrupted,
                 "rozmiar pliku (" + std::to_string(longer.size()) + " B) nie zgadza sie z zapisanym (" +
                     std::to_string(archive.size()) + " B) - plik uciety albo dopisany");

  // Writes a complete footer with a right CRC and the true length, so that nothing but the offset
  // can be refused.
  const auto with_offset = [&](std::uint64_t offset) {
    ArchiveBytes moved = archive;
    const auto relocated = kvip_build_footer(offset, archive.size());
    std::copy(relocated.begin(), relocated.end(), moved.end() - kFooterSize);
    return moved;
  };
  const std::string offset_text = "niedozwolone polozenie spisu plikow";
  // The first offset lies one byte inside the header and the second leaves just 55 bytes up to the
  // end of the file. The third is within range but leads to a data frame, so it is the frame found
  // there that is refused.
  expect_refused(open(with_offset(layout.header_size - 1)), ErrorKind::Corrupted, offset_text);
  expect_refused(open(with_offset(archive.size() - 55)), ErrorKind::Corrupted, offset_text);
  expect_refused(open(with_offset(layout.data_frames[0])), ErrorKind::Corrupted, "spis plikow jest uszkodzony");
}

// Goes through the checks of the manifest frame in their order: stored length, CRC,
// authentication, then kind and length, and last the content. Each case is right in all that comes
// before the check it aims at.
TEST_F(OpenTest, ManifestFrameRows) {
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {});
  const Layout layout = layout_of(archive);
  const KeylessForger forger(archive);
  const Manifest manifest = open(archive).value().manifest;
  // Data frames are numbered from 0, so their count is also the index of the manifest frame behind
  // them.
  const std::uint64_t index = manifest.data_frames;

  // A stored length that runs past the end, or past the manifest's limit: refused before the
  // payload is read (or allocated).
  const auto with_stored_len = [&](std::uint32_t stored_len) {
    ArchiveBytes changed = archive;
    store_le(std::span(changed).subspan(layout.manifest + 16, 4), stored_len);
    return changed;
  };
  expect_refused(open(with_stored_len(1'000'000)), ErrorKind::Corrupted, "archiwum jest uciete");
  // This length runs past the end of the file as well, yet the error is about the size, so the
  // limit is tested first.
  expect_refused(open(with_stored_len(0xFFFF'FFF0u)), ErrorKind::Corrupted,
                 "ramka " + std::to_string(index) + " ma niedozwolony rozmiar");

  // Flips a byte of the payload and keeps the header, so the stored CRC no longer fits.
  ArchiveBytes crc = archive;
  crc[layout.manifest + kFrameHeaderSize + 3] ^= std::byte{0x01};
  expect_refused(open(crc), ErrorKind::Corrupted, "suma kontrolna spisu plikow sie nie zgadza");

  // Changed content under a right CRC.
  ArchiveBytes altered = crc;
  // Starts from the archive with the flipped byte. The CRC covers header and payload, so it is
  // computed anew and the header written back. A CRC needs no key, so it passes, and
  // authentication has to find the change.
  FrameHeader header = kvip_parse_frame_header(std::span(altered).subspan(layout.manifest).first<kFrameHeaderSize>());
  header.crc32c = frame_crc32c(header, std::span(altered).subspan(layout.manifest + kFrameHeaderSize, header.stored_len));
  const auto encoded = kvip_encode_frame_header(header);
  std::copy(encoded.begin(), encoded.end(), altered.begin() + static_cast<std::ptrdiff_t>(layout.manifest));
  expect_refused(open(altered), ErrorKind::Tampered, "ramka nie przeszla uwierzytelnienia (zmieniona zawartosc)");

  const std::string json = serialize_manifest_json(manifest).value();
  const auto json_bytes = bytes_of(json);
  const auto plain_len = static_cast<std::uint32_t>(json.size());
  // Makes frames with the archive's own keys, so they authenticate and the checks behind that step
  // decide. The body is plain JSON in each call.
  const auto forged = [&](std::uint8_t kind, std::uint8_t flags, std::uint32_t length, std::span<const std::byte> body) {
    return rebuilt(archive, layout.manifest, forger.frame(kind, index, flags, length, body));
  };
  // Without the stored flag the JSON text is taken as compressed data and cannot be unpacked. With
  // the flag it is read as it is, and then a stated length one too high is noticed.
  expect_refused(open(forged(kFrameKindManifest, 0, plain_len, json_bytes)), ErrorKind::Corrupted,
                 "nie mozna rozpakowac spisu plikow");
  expect_refused(open(forged(kFrameKindManifest, kFrameFlagStored, plain_len + 1, json_bytes)), ErrorKind::Corrupted,
                 "spis plikow ma zla dlugosc");
  expect_refused(open(forged(kFrameKindPadding, kFrameFlagStored, plain_len, json_bytes)), ErrorKind::Corrupted,
                 "spis plikow jest uszkodzony");
  // The counterpart to the refusals above: with kind, flag and length all right the forged frame
  // opens, so those were refused for the one value changed.
  ASSERT_TRUE(open(forged(kFrameKindManifest, kFrameFlagStored, plain_len, json_bytes)).has_value());

  // Puts an edited manifest back as a proper frame. The index is passed separately, so a good
  // manifest can also stand at the wrong place.
  const auto with_manifest = [&](const std::function<void(Manifest&)>& edit, std::uint64_t frame_index) {
    Manifest changed = manifest;
    edit(changed);
    return rebuilt(archive, layout.manifest, forger.manifest_frame(changed, frame_index));
  };
  expect_refused(open(with_manifest([](Manifest&) {}, index + 1)), ErrorKind::Tampered, "spis plikow nie pasuje do archiwum");
  // One frame more in this entry upsets the running count of frames, and the error names the entry
  // where that shows.
  expect_refused(open(with_manifest([](Manifest& m) { m.entries[1].frames += 1; }, index)), ErrorKind::Tampered,
                 "niespojny wpis w spisie: docs/inner/dane.bin");
  // Two bytes that are not JSON, stored as they are. The parser's own message follows the prefix,
  // and its wording is pinned in the manifest tests.
  const auto bad_json = forger.frame(kFrameKindManifest, index, kFrameFlagStored, 2, bytes_of("{]"));
  const auto refused = open(rebuilt(archive, layout.manifest, bad_json));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Corrupted);
  EXPECT_TRUE(refused.error().detail().starts_with("spis plikow: ")) << refused.error().detail();
}

TEST_F(OpenTest, PaddingIsCheckedToTheFooter) {
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {.padding = true});
  const Layout layout = layout_of(archive);
  ASSERT_FALSE(layout.padding_frames.empty());
  // Padding fills the archive up to a multiple of 64 KiB, footer included.
  EXPECT_EQ(archive.size() % 65'536, 0u);
  ASSERT_TRUE(open(archive).has_value());

  ArchiveBytes damaged = archive;
  // Hits the payload of the first padding frame, which holds no content but is still covered by a
  // CRC.
  damaged[layout.padding_frames[0] + kFrameHeaderSize + 5] ^= std::byte{0x01};
  expect_refused(open(damaged), ErrorKind::Corrupted, "suma CRC32C wypelnienia sie nie zgadza (uszkodzony nosnik?)");

  // Foreign bytes where padding would be.
  const KeylessForger forger(archive);
  const Manifest manifest = open(archive).value().manifest;
  // Puts a fresh manifest frame in place, so that a data frame can follow where padding would be.
  // That frame is well formed and has the next index, so what gives it away is its kind.
  ArchiveBytes foreign = rebuilt(archive, layout.manifest, forger.manifest_frame(manifest, manifest.data_frames));
  const auto data = forger.frame(kFrameKindData, manifest.data_frames + 1, kFrameFlagStored, 4, bytes_of("abcd"));
  foreign.insert(foreign.end() - kFooterSize, data.begin(), data.end());
  // The insertion made the file longer. Without a new footer the comparison of lengths would
  // refuse the archive before the foreign frame is reached.
  const auto footer = kvip_build_footer(layout.manifest, foreign.size());
  std::copy(footer.begin(), footer.end(), foreign.end() - kFooterSize);
  expect_refused(open(foreign), ErrorKind::Tampered, "miedzy spisem plikow a stopka sa obce bajty");
}

// One flipped byte anywhere is refused by the opener or by the test run, except where the format
// keeps reserved bytes that nothing reads.
TEST_F(OpenTest, EveryFlippedByteIsFound) {
  // With blocks of 256 bytes, 700 bytes take three frames (256 + 256 + 188) and 506 bytes take
  // two, so flips meet full and short frames of both files. Noise hardly compresses, while the run
  // of x does.
  std::vector<ArchiveItem> items = {
      {"a", "", true},
      {"a/one.bin", noise(700, 7)},
      {"two.txt", std::string(500, 'x') + "koniec"},
  };
  const ArchiveBytes archive = testing::build_test_archive(items, {.block_size = 256, .padding = true});
  const Layout layout = layout_of(archive);
  ASSERT_GE(layout.data_frames.size(), 4u);
  ASSERT_FALSE(layout.padding_frames.empty());

  // These positions must still open and test well when flipped, so the list is checked in both
  // directions: a byte wrongly listed fails the test as surely as one left out.
  std::set<std::size_t> ignored;  // reserved bytes: frame headers' bytes 2 and 3, the footer's last 4
  std::vector<std::size_t> frames = layout.data_frames;
  frames.push_back(layout.manifest);
  frames.insert(frames.end(), layout.padding_frames.begin(), layout.padding_frames.end());
  for (const std::size_t frame : frames) ignored.insert({frame + 2, frame + 3});
  for (std::size_t at = layout.footer + 28; at < archive.size(); ++at) ignored.insert(at);

  // Tests the borders in rising order, so the first one above the position decides. It needs at
  // least one padding frame for front(), which the ASSERT above makes sure of.
  const auto region_of = [&](std::size_t at) -> std::string {
    if (at < layout.header_size) return "header";
    if (at < layout.manifest) return "data";
    if (at < layout.padding_frames.front()) return "manifest";
    if (at < layout.footer) return "padding";
    return "footer";
  };
  // Tampered is missing for the header because this archive is keyless, and for the footer because
  // a CRC guards it and no key.
  std::map<std::string, std::set<ErrorKind>> allowed = {
      {"header", {ErrorKind::NotKovra, ErrorKind::UnsupportedVersion, ErrorKind::Corrupted}},
      {"data", {ErrorKind::Corrupted, ErrorKind::Tampered}},
      {"manifest", {ErrorKind::Corrupted, ErrorKind::Tampered}},
      {"padding", {ErrorKind::Corrupted, ErrorKind::Tampered}},
      {"footer", {ErrorKind::Corrupted}},
  };
  // Every byte but the inside of the padding payloads, of which every 509th is taken.
  std::vector<std::size_t> positions;
  for (std::size_t at = 0; at < archive.size(); ++at) {
    // True for a byte in the padding region that lies in no frame header, so every padding frame's
    // header is still tried in full.
    const bool padding_payload =
        region_of(at) == "padding" &&
        std::none_of(layout.padding_frames.begin(), layout.padding_frames.end(),
                     [&](std::size_t frame) { return at >= frame && at < frame + kFrameHeaderSize; });
    // Each position costs a full opening and test run, which is why the long padding payloads are
    // sampled.
    if (!padding_payload || at % 509 == 0) positions.push_back(at);
  }
  std::map<std::string, std::size_t> refused;
  for (const std::size_t at : positions) {
    ArchiveBytes flipped = archive;
    // Flips a single bit; in a letter this swaps upper and lower case, so the magic words must be
    // compared exactly.
    flipped[at] ^= std::byte{0x20};
    const Status outcome = open_and_test(flipped);
    if (ignored.contains(at)) {
      EXPECT_TRUE(outcome.has_value()) << at;
      continue;
    }
    ASSERT_FALSE(outcome.has_value()) << "byte " << at << " (" << region_of(at) << ") changed unnoticed";
    EXPECT_TRUE(allowed[region_of(at)].contains(outcome.error().kind()))
        << at << " " << region_of(at) << ": " << outcome.error().message();
    ++refused[region_of(at)];
  }
  // Makes sure that every region was really tried, so a wrong layout cannot let the loop pass
  // without testing one of them.
  for (const auto& [region, kinds] : allowed) EXPECT_GT(refused[region], 0u) << region;
}

}  // namespace
}  // namespace kovra
