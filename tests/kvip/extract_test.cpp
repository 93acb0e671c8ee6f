#include "core/kvip/extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/crc32c.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/crypto/fido2.hpp"
#include "core/jobs/pack.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::ArchiveBytes;
using testing::ArchiveItem;
using testing::ArchivePlan;
using testing::Protection;
using testing::TempTree;
using testing::contents;
using testing::is_writable;
using testing::tree_of;

constexpr std::uint64_t kTime2016 = 131'000'000'000'000'000;
constexpr std::uint64_t kTime2019 = 132'000'000'000'000'000;
constexpr std::uint64_t kTime2024 = 133'500'000'001'234'500;

// Content that does not compress, so frames keep their size.
std::string noise(std::size_t size, std::uint8_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = 2'463'534'242u + seed;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xFF);
  }
  return out;
}

void expect_error(const CoreError& error, ErrorKind kind, std::string_view detail) {
  EXPECT_EQ(error.kind(), kind) << error.message();
  EXPECT_EQ(error.detail(), detail);
}

template <class T>
void expect_refused(const Result<T>& result, ErrorKind kind, std::string_view detail) {
  ASSERT_FALSE(result.has_value()) << "expected: " << detail;
  expect_error(result.error(), kind, detail);
}

// Where the parts of an archive lie, read off its bytes.
struct Layout {
  std::size_t header_size = 0;
  std::vector<std::size_t> data_frames;     // offsets of the data frames' frame headers
  std::size_t manifest = 0;                 // offset of the manifest frame
  std::vector<std::size_t> padding_frames;  // offsets of the padding frames
  std::size_t footer = 0;
};

std::uint32_t stored_len_at(const ArchiveBytes& bytes, std::size_t frame) {
  return load_le<std::uint32_t>(std::span(bytes).subspan(frame + 16, 4));
}

Layout layout_of(const ArchiveBytes& bytes) {
  Layout layout;
  SpanReader reader(bytes);
  layout.header_size = kvip_header_size(kvip_read_header(reader).value());
  layout.footer = bytes.size() - kFooterSize;
  layout.manifest = static_cast<std::size_t>(kvip_parse_footer(std::span(bytes).subspan(layout.footer)).value().manifest_offset);
  for (std::size_t at = layout.header_size; at < layout.manifest; at += kFrameHeaderSize + stored_len_at(bytes, at)) {
    layout.data_frames.push_back(at);
  }
  for (std::size_t at = layout.manifest + kFrameHeaderSize + stored_len_at(bytes, layout.manifest); at < layout.footer;
       at += kFrameHeaderSize + stored_len_at(bytes, at)) {
    layout.padding_frames.push_back(at);
  }
  return layout;
}

// Builds frames for a keyless archive, whose keys anyone can derive from its header: what a
// forger (or damage that happens to keep the checksums right) could put into one.
class KeylessForger {
 public:
  explicit KeylessForger(const ArchiveBytes& archive)
      : header_(read_header(archive)),
        keys_(clone_archive_keys(static_cast<std::uint8_t>(header_.suite),
                                 keyless_archive_keys(header_.salt, header_.hkdf_salt).value())),
        context_hash_(kvip_header_context_hash(header_)) {}

  // One frame around the payload, encrypted and with a right CRC.
  ArchiveBytes frame(std::uint8_t kind, std::uint64_t index, std::uint8_t flags, std::uint32_t plain_len,
                     std::span<const std::byte> payload) const {
    FrameHeader header{kind, flags, index, plain_len, static_cast<std::uint32_t>(payload.size() + kAeadTagSize), 0};
    ArchiveBytes body(payload.begin(), payload.end());
    body.resize(payload.size() + kAeadTagSize);
    cipher_stack_encrypt(keys_, frame_nonce(index, kind), frame_associated_data(context_hash_, header), body);
    header.crc32c = frame_crc32c(header, body);
    ArchiveBytes out;
    const auto encoded = kvip_encode_frame_header(header);
    out.insert(out.end(), encoded.begin(), encoded.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  ArchiveBytes manifest_frame(const Manifest& manifest, std::uint64_t index) const {
    const std::string json = serialize_manifest_json(manifest).value();
    const auto bytes = bytes_of(json);
    return frame(kFrameKindManifest, index, kFrameFlagStored, static_cast<std::uint32_t>(bytes.size()), bytes);
  }

 private:
  static Header read_header(const ArchiveBytes& archive) {
    SpanReader reader(archive);
    return kvip_read_header(reader).value();
  }

  Header header_;
  SharedArchiveKeys keys_;
  Sha256Digest context_hash_;
};

// The archive's bytes up to `manifest_at`, then the given tail frames and a fresh footer.
ArchiveBytes rebuilt(const ArchiveBytes& archive, std::size_t manifest_at, const ArchiveBytes& manifest_frame,
                     std::size_t keep = SIZE_MAX) {
  ArchiveBytes out(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(std::min(keep, manifest_at)));
  const std::uint64_t offset = out.size();
  out.insert(out.end(), manifest_frame.begin(), manifest_frame.end());
  const auto footer = kvip_build_footer(offset, out.size() + kFooterSize);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

std::vector<ArchiveItem> sample_items() {
  return {
      {"docs", "", true, 0x10, kTime2016, kTime2019},
      {"docs/raport.txt", "Raport z dnia 2024-05-01\n", false, 0x20, kTime2016, kTime2024},
      {"docs/inner", "", true, 0x10, 0, kTime2016},
      {"docs/inner/dane.bin", noise(10'000, 1), false, 0x21, 0, kTime2019},
      {"pusty.txt", "", false, 0x20, 0, kTime2024},
      {"zażółć gęślą jaźń.txt", "polskie litery", false, 0x20, 0, 0},
  };
}

class ArchiveTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const ArchiveBytes& bytes, std::string_view name = "a.kvip") {
    const auto path = tree_.at(name);
    testing::write_archive_file(path, bytes);
    return path;
  }

  Result<OpenedArchive> open(const ArchiveBytes& bytes, std::string_view password = {}, const OpenFactors& factors = {}) {
    return kvip_open_archive(write(bytes), testing::test_password(password), factors);
  }

  static Result<ExtractReport> test_run(const OpenedArchive& archive, std::uint64_t threads = 2) {
    const CancelFlag cancel{0};
    return kvip_extract_parallel(archive, std::nullopt, threads, ConflictMode::rename, {}, cancel);
  }

  Result<ExtractReport> extract(const OpenedArchive& archive, ConflictMode conflict = ConflictMode::rename,
                                std::uint64_t threads = 3) {
    const CancelFlag cancel{0};
    return kvip_extract_parallel(archive, out(), threads, conflict, {}, cancel);
  }

  // Opens the bytes and tests every frame; the first error of either.
  Status open_and_test(const ArchiveBytes& bytes) {
    auto opened = open(bytes);
    if (!opened) return fail(opened.error());
    auto report = test_run(*opened);
    if (!report) return fail(report.error());
    if (!report->mismatched.empty()) return fail(CoreError::tampered("mismatched"));
    return {};
  }

  std::filesystem::path out() const { return tree_.at("out"); }

  TempTree tree_{"archive"};
};

// ---- Opening and testing ----

TEST_F(ArchiveTest, EveryProtectionOpensAndTests) {
  const auto anna = testing::test_identity_keys("Anna Nowak", 1);
  const auto jan = testing::test_identity_keys("Jan Kowalski", 2);
  const auto key_file = tree_.file("klucz.bin", "sekretny plik-klucz");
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
    EXPECT_EQ(opened->header.suite, c.plan.protection == Protection::keyless ? CipherSuite::Aes256 : c.plan.suite);
    EXPECT_EQ(opened->manifest.entries.size(), items.size());
    EXPECT_FALSE(opened->signer.has_value());
    EXPECT_EQ(opened->context_hash, kvip_header_context_hash(opened->header));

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

TEST_F(ArchiveTest, ListingHoldsTheOpenedArchive) {
  const auto path = write(testing::build_test_archive(sample_items(), {}));
  const auto listing = list_own_archive(path, {}, {});
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->archive->path, path);
  EXPECT_EQ(listing->entries().size(), 6u);
  EXPECT_EQ(listing->total_size(), 25u + 10'000u + 0u + 14u);
  expect_refused(list_own_archive(tree_.file("x.kvip", "nie archiwum"), {}, {}), ErrorKind::NotKovra, "");
}

TEST_F(ArchiveTest, SignedArchiveNamesItsSignerAndATamperedSignatureIsRefused) {
  const auto anna = testing::test_identity_keys("Anna Nowak", 1);
  const auto opened = open(testing::build_test_archive(sample_items(), {.signer = &anna}));
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  ASSERT_TRUE(opened->signer.has_value());
  EXPECT_EQ(*opened->signer, anna.public_key);
  const auto report = test_run(*opened);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->signed_by, "Anna Nowak (" + fingerprint_text(anna.public_key) + ")");

  const std::string refused = "podpis nadawcy nie zgadza się z archiwum";
  const std::function<void(Manifest&)> edits[] = {
      [](Manifest& m) { m.signature->signature.replace(0, 2, m.signature->signature[0] == '0' ? "11" : "00"); },
      [](Manifest& m) { m.signature->signature.pop_back(); },
      [](Manifest& m) { m.signature->signer = "zz"; },
      [](Manifest& m) { m.entries[1].modified += 1; },  // a signed field changed after signing
  };
  for (const auto& edit : edits) {
    expect_refused(open(testing::build_test_archive(sample_items(), {.signer = &anna, .edit_manifest = edit})),
                   ErrorKind::Tampered, refused);
  }
}

// ---- Unlocking ----

TEST_F(ArchiveTest, PasswordRows) {
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {.protection = Protection::password, .password = "dobre"});
  expect_refused(open(archive), ErrorKind::PasswordRequired, "");
  expect_refused(open(archive, "złe"), ErrorKind::WrongPassword, "");
  ASSERT_TRUE(open(archive, "dobre").has_value());

  // The keys come before the length: a cut archive still asks for its password first.
  const ArchiveBytes cut(archive.begin(), archive.end() - 1);
  expect_refused(open(cut), ErrorKind::PasswordRequired, "");
  expect_refused(open(cut, "dobre"), ErrorKind::Corrupted, "brak lub uszkodzona stopka (plik uciety?)");

  // A changed header byte in a password archive cannot be told from a wrong password.
  ArchiveBytes changed = archive;
  changed[14] ^= std::byte{0x01};  // the zstd level, which only informs
  expect_refused(open(changed, "dobre"), ErrorKind::WrongPassword, "");
}

TEST_F(ArchiveTest, KeyFileRows) {
  const auto key_file = tree_.file("klucz.bin", "plik-klucz A");
  const auto other = tree_.file("inny.bin", "plik-klucz B");
  const ArchiveBytes archive = testing::build_test_archive(
      sample_items(), {.protection = Protection::factors, .password = "p", .key_file = key_file});
  expect_refused(open(archive, "p"), ErrorKind::FactorRequired, "plik-klucz");
  expect_refused(open(archive, "p", {.key_file = other}), ErrorKind::FactorRequired,
                 "nieprawidłowe hasło albo inny plik-klucz / klucz FIDO2");
  expect_refused(open(archive, "zle", {.key_file = key_file}), ErrorKind::FactorRequired,
                 "nieprawidłowe hasło albo inny plik-klucz / klucz FIDO2");
  const auto missing = open(archive, "p", {.key_file = tree_.at("brak.bin")});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::FactorRequired);
  EXPECT_TRUE(missing.error().detail().starts_with("nie mozna odczytac pliku-klucza ")) << missing.error().detail();
  EXPECT_TRUE(open(archive, "p", {.key_file = key_file}).has_value());

  // A key file given for an archive that needs none is not read.
  const ArchiveBytes plain = testing::build_test_archive(sample_items(), {.protection = Protection::password, .password = "p"});
  EXPECT_TRUE(open(plain, "p", {.key_file = tree_.at("brak.bin")}).has_value());
}

TEST_F(ArchiveTest, Fido2Rows) {
  auto key = std::make_shared<fido2_testing::SoftwareAuthenticator>();
  fido2_testing::install_software_authenticator(key);
  struct Unplug {
    ~Unplug() { fido2_testing::remove_software_authenticator(); }
  } unplug;
  const ArchiveBytes archive = testing::build_test_archive(
      sample_items(), {.protection = Protection::factors, .password = "p", .fido2 = true});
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

TEST_F(ArchiveTest, RecipientRows) {
  const auto anna = testing::test_identity("Anna Nowak", 1);
  const auto jan = testing::test_identity("Jan Kowalski", 2);
  const auto ewa = std::make_shared<UnlockedIdentity>(testing::test_identity("Ewa Lis", 3));
  const ArchiveBytes archive = testing::build_test_archive(
      sample_items(), {.protection = Protection::recipients, .recipients = {anna.keys.public_key, jan.keys.public_key}});

  expect_refused(open(archive), ErrorKind::IdentityRequired, "wskaż swój plik tożsamości (.kvid)");
  expect_refused(open(archive, {}, {.identity = ewa}), ErrorKind::IdentityRequired,
                 "tożsamość Ewa Lis (" + fingerprint_text(ewa->keys.public_key) + ") nie jest odbiorcą tego archiwum");

  // The identity from its file, unlocked with the password given for the archive.
  const auto kvid = tree_.at("jan.kvid");
  ASSERT_TRUE(write_password_identity(jan, kvid, testing::test_password("haslo-tozsamosci"), testing::kTestArgon2));
  expect_refused(open(archive, {}, {.identity_file = kvid}), ErrorKind::PasswordRequired, "");
  expect_refused(open(archive, "zle-haslo-tozsamosci", {.identity_file = kvid}), ErrorKind::WrongPassword, "");
  EXPECT_TRUE(open(archive, "haslo-tozsamosci", {.identity_file = kvid}).has_value());
  const auto as_anna = std::make_shared<UnlockedIdentity>(testing::test_identity("Anna Nowak", 1));
  EXPECT_TRUE(open(archive, {}, {.identity = as_anna}).has_value());

  // Anna's entry comes first: offsets inside it, behind the extension length and its descriptor head.
  const std::size_t entry = kHeaderFixedSize + kHeaderExtensionLengthSize + kDescriptorHeadSize;
  ArchiveBytes zero_key = archive;
  std::fill_n(zero_key.begin() + static_cast<std::ptrdiff_t>(entry + kRecipientEphemeralOffset), kX25519KeySize,
              std::byte{0});
  expect_refused(open(zero_key, {}, {.identity = as_anna}), ErrorKind::Tampered, "niepoprawny klucz w nagłówku archiwum");
  ArchiveBytes sealed = archive;
  sealed[entry + kRecipientSealedOffset] ^= std::byte{0x01};
  expect_refused(open(sealed, {}, {.identity = as_anna}), ErrorKind::Tampered,
                 "klucz archiwum dla tej tożsamości nie przechodzi uwierzytelnienia");
  ArchiveBytes header = archive;
  header[14] ^= std::byte{0x01};
  expect_refused(open(header, {}, {.identity = as_anna}), ErrorKind::Tampered, "nagłówek archiwum został zmieniony");
}

// Anyone can make a keyless archive's keys, so a changed header is damage there, not tampering.
// Bytes the tag does not cover by themselves (reserved bytes, the KDF byte beyond 0 and 1) count
// as changes too.
TEST_F(ArchiveTest, HeaderChangesFailTheTagCheck) {
  const std::string damaged = "naglowek archiwum jest uszkodzony";
  const ArchiveBytes keyless = testing::build_test_archive(sample_items(), {});
  const ArchiveBytes unprotected =
      testing::build_test_archive(sample_items(), {.protection = Protection::unprotected, .suite = CipherSuite::None});
  const ArchiveBytes password = testing::build_test_archive(sample_items(), {.protection = Protection::password, .password = "p"});
  ASSERT_TRUE(open(keyless).has_value());
  ASSERT_TRUE(open(unprotected).has_value());
  struct Case {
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
    expect_refused(open(changed, "p"), c.kind, c.detail);
  }
}

// ---- Structure ----

TEST_F(ArchiveTest, LengthAndFooterRows) {
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {});
  const Layout layout = layout_of(archive);
  const std::string footer_text = "brak lub uszkodzona stopka (plik uciety?)";

  ArchiveBytes appended = archive;
  appended.push_back(std::byte{0});
  expect_refused(open(appended), ErrorKind::Corrupted, footer_text);
  expect_refused(open(ArchiveBytes(archive.begin(), archive.end() - 1)), ErrorKind::Corrupted, footer_text);
  const ArchiveBytes too_short(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(layout.header_size + 55));
  expect_refused(open(too_short), ErrorKind::Corrupted, "archiwum jest uciete");

  // A valid footer whose length is not the file's.
  ArchiveBytes longer = archive;
  const auto footer = kvip_build_footer(layout.manifest, archive.size());
  longer.insert(longer.end(), footer.begin(), footer.end());
  expect_refused(open(longer), ErrorKind::Corrupted,
                 "rozmiar pliku (" + std::to_string(longer.size()) + " B) nie zgadza sie z zapisanym (" +
                     std::to_string(archive.size()) + " B) - plik uciety albo dopisany");

  const auto with_offset = [&](std::uint64_t offset) {
    ArchiveBytes moved = archive;
    const auto relocated = kvip_build_footer(offset, archive.size());
    std::copy(relocated.begin(), relocated.end(), moved.end() - kFooterSize);
    return moved;
  };
  const std::string offset_text = "niedozwolone polozenie spisu plikow";
  expect_refused(open(with_offset(layout.header_size - 1)), ErrorKind::Corrupted, offset_text);
  expect_refused(open(with_offset(archive.size() - 55)), ErrorKind::Corrupted, offset_text);
  expect_refused(open(with_offset(layout.data_frames[0])), ErrorKind::Corrupted, "spis plikow jest uszkodzony");
}

TEST_F(ArchiveTest, ManifestFrameRows) {
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {});
  const Layout layout = layout_of(archive);
  const KeylessForger forger(archive);
  const Manifest manifest = open(archive).value().manifest;
  const std::uint64_t index = manifest.data_frames;

  // A stored length that runs past the end, or past the manifest's limit: refused before the
  // payload is read (or allocated).
  const auto with_stored_len = [&](std::uint32_t stored_len) {
    ArchiveBytes changed = archive;
    store_le(std::span(changed).subspan(layout.manifest + 16, 4), stored_len);
    return changed;
  };
  expect_refused(open(with_stored_len(1'000'000)), ErrorKind::Corrupted, "archiwum jest uciete");
  expect_refused(open(with_stored_len(0xFFFF'FFF0u)), ErrorKind::Corrupted,
                 "ramka " + std::to_string(index) + " ma niedozwolony rozmiar");

  ArchiveBytes crc = archive;
  crc[layout.manifest + kFrameHeaderSize + 3] ^= std::byte{0x01};
  expect_refused(open(crc), ErrorKind::Corrupted, "suma kontrolna spisu plikow sie nie zgadza");

  // Changed content under a right CRC.
  ArchiveBytes altered = crc;
  FrameHeader header = kvip_parse_frame_header(std::span(altered).subspan(layout.manifest).first<kFrameHeaderSize>());
  header.crc32c = frame_crc32c(header, std::span(altered).subspan(layout.manifest + kFrameHeaderSize, header.stored_len));
  const auto encoded = kvip_encode_frame_header(header);
  std::copy(encoded.begin(), encoded.end(), altered.begin() + static_cast<std::ptrdiff_t>(layout.manifest));
  expect_refused(open(altered), ErrorKind::Tampered, "ramka nie przeszla uwierzytelnienia (zmieniona zawartosc)");

  const std::string json = serialize_manifest_json(manifest).value();
  const auto json_bytes = bytes_of(json);
  const auto plain_len = static_cast<std::uint32_t>(json.size());
  const auto forged = [&](std::uint8_t kind, std::uint8_t flags, std::uint32_t length, std::span<const std::byte> body) {
    return rebuilt(archive, layout.manifest, forger.frame(kind, index, flags, length, body));
  };
  expect_refused(open(forged(kFrameKindManifest, 0, plain_len, json_bytes)), ErrorKind::Corrupted,
                 "nie mozna rozpakowac spisu plikow");
  expect_refused(open(forged(kFrameKindManifest, kFrameFlagStored, plain_len + 1, json_bytes)), ErrorKind::Corrupted,
                 "spis plikow ma zla dlugosc");
  expect_refused(open(forged(kFrameKindPadding, kFrameFlagStored, plain_len, json_bytes)), ErrorKind::Corrupted,
                 "spis plikow jest uszkodzony");
  ASSERT_TRUE(open(forged(kFrameKindManifest, kFrameFlagStored, plain_len, json_bytes)).has_value());

  const auto with_manifest = [&](const std::function<void(Manifest&)>& edit, std::uint64_t frame_index) {
    Manifest changed = manifest;
    edit(changed);
    return rebuilt(archive, layout.manifest, forger.manifest_frame(changed, frame_index));
  };
  expect_refused(open(with_manifest([](Manifest&) {}, index + 1)), ErrorKind::Tampered, "spis plikow nie pasuje do archiwum");
  expect_refused(open(with_manifest([](Manifest& m) { m.entries[1].frames += 1; }, index)), ErrorKind::Tampered,
                 "niespojny wpis w spisie: docs/inner/dane.bin");
  const auto bad_json = forger.frame(kFrameKindManifest, index, kFrameFlagStored, 2, bytes_of("{]"));
  const auto refused = open(rebuilt(archive, layout.manifest, bad_json));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Corrupted);
  EXPECT_TRUE(refused.error().detail().starts_with("spis plikow: ")) << refused.error().detail();
}

TEST_F(ArchiveTest, PaddingIsCheckedToTheFooter) {
  const ArchiveBytes archive = testing::build_test_archive(sample_items(), {.padding = true});
  const Layout layout = layout_of(archive);
  ASSERT_FALSE(layout.padding_frames.empty());
  EXPECT_EQ(archive.size() % 65'536, 0u);
  ASSERT_TRUE(open(archive).has_value());

  ArchiveBytes damaged = archive;
  damaged[layout.padding_frames[0] + kFrameHeaderSize + 5] ^= std::byte{0x01};
  expect_refused(open(damaged), ErrorKind::Corrupted, "suma CRC32C wypelnienia sie nie zgadza (uszkodzony nosnik?)");

  // Foreign bytes where padding would be.
  const KeylessForger forger(archive);
  const Manifest manifest = open(archive).value().manifest;
  ArchiveBytes foreign = rebuilt(archive, layout.manifest, forger.manifest_frame(manifest, manifest.data_frames));
  const auto data = forger.frame(kFrameKindData, manifest.data_frames + 1, kFrameFlagStored, 4, bytes_of("abcd"));
  foreign.insert(foreign.end() - kFooterSize, data.begin(), data.end());
  const auto footer = kvip_build_footer(layout.manifest, foreign.size());
  std::copy(footer.begin(), footer.end(), foreign.end() - kFooterSize);
  expect_refused(open(foreign), ErrorKind::Tampered, "miedzy spisem plikow a stopka sa obce bajty");
}

// One flipped byte anywhere is refused by the opener or by the test run, except where the format
// keeps reserved bytes that nothing reads.
TEST_F(ArchiveTest, EveryFlippedByteIsFound) {
  std::vector<ArchiveItem> items = {
      {"a", "", true},
      {"a/one.bin", noise(700, 7)},
      {"two.txt", std::string(500, 'x') + "koniec"},
  };
  const ArchiveBytes archive = testing::build_test_archive(items, {.block_size = 256, .padding = true});
  const Layout layout = layout_of(archive);
  ASSERT_GE(layout.data_frames.size(), 4u);
  ASSERT_FALSE(layout.padding_frames.empty());

  std::set<std::size_t> ignored;  // reserved bytes: frame headers' bytes 2 and 3, the footer's last 4
  std::vector<std::size_t> frames = layout.data_frames;
  frames.push_back(layout.manifest);
  frames.insert(frames.end(), layout.padding_frames.begin(), layout.padding_frames.end());
  for (const std::size_t frame : frames) ignored.insert({frame + 2, frame + 3});
  for (std::size_t at = layout.footer + 28; at < archive.size(); ++at) ignored.insert(at);

  const auto region_of = [&](std::size_t at) -> std::string {
    if (at < layout.header_size) return "header";
    if (at < layout.manifest) return "data";
    if (at < layout.padding_frames.front()) return "manifest";
    if (at < layout.footer) return "padding";
    return "footer";
  };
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
    const bool padding_payload =
        region_of(at) == "padding" &&
        std::none_of(layout.padding_frames.begin(), layout.padding_frames.end(),
                     [&](std::size_t frame) { return at >= frame && at < frame + kFrameHeaderSize; });
    if (!padding_payload || at % 509 == 0) positions.push_back(at);
  }
  std::map<std::string, std::size_t> refused;
  for (const std::size_t at : positions) {
    ArchiveBytes flipped = archive;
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
  for (const auto& [region, kinds] : allowed) EXPECT_GT(refused[region], 0u) << region;
}

// ---- Extraction ----

TEST_F(ArchiveTest, ExtractionReproducesTheTree) {
  const auto anna = testing::test_identity_keys("Anna Nowak", 1);
  auto items = sample_items();
  items.push_back({"wiele/ramek.bin", noise(50'000, 9), false, 0x20, 0, kTime2016});
  const ArchiveBytes archive = testing::build_test_archive(items, {.block_size = 4096, .signer = &anna, .padding = true});
  const auto opened = open(archive);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  ProgressRecorder progress;
  const CancelFlag cancel{0};
  const auto report = kvip_extract_parallel(*opened, out(), 3, ConflictMode::rename, progress.callback(), cancel);
  ASSERT_TRUE(report.has_value()) << report.error().message();

  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"docs/", "docs/inner/", "docs/inner/dane.bin", "docs/raport.txt",
                                                      "pusty.txt", "wiele/", "wiele/ramek.bin",
                                                      "zażółć gęślą jaźń.txt"}));
  for (const auto& item : items) {
    const auto path = out() / path_from_utf8(item.path);
    if (!item.folder) {
      EXPECT_EQ(contents(path), item.content) << item.path;
      EXPECT_EQ(is_writable(path), (item.attributes & 1u) == 0) << item.path;
    }
    if (item.modified != 0) {
      EXPECT_EQ(file_info(path)->last_write_time, item.modified) << item.path;
    }
  }
  EXPECT_EQ(report->files, 5u);
  EXPECT_EQ(report->dirs, 2u);
  EXPECT_EQ(report->verified, 5u);
  EXPECT_EQ(report->bytes, opened->manifest.total_size);
  EXPECT_EQ(report->destination, out());
  EXPECT_EQ(report->threads, 3u);
  EXPECT_EQ(report->signed_by, describe_signer(anna.public_key));
  EXPECT_TRUE(report->renamed.empty() && report->skipped.empty() && report->mismatched.empty());
  EXPECT_GE(report->seconds, 0.0);

  const auto reports = progress.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().done, opened->manifest.total_size);
  EXPECT_EQ(reports.back().total, opened->manifest.total_size);
  EXPECT_EQ(reports.back().threads, 3u);
  for (const auto& record : reports) EXPECT_EQ(record.phase, ProgressPhase::Unpacking);
}

// The pack job's archive of a real tree: extraction gives back every byte, time and the
// read-only attribute.
TEST_F(ArchiveTest, PackedTreeComesBackWhole) {
  const auto src = tree_.folder("src");
  const std::map<std::string, std::string> files = {
      {"a.txt", "pierwszy plik"},       {"sub/b.bin", noise(300'000, 4)}, {"sub/puste.txt", ""},
      {"tylko do odczytu.txt", "ro"},   {"głęboko/w/środku.txt", std::string(70'000, 'z')},
  };
  std::uint64_t time = kTime2016;
  for (const auto& [name, content] : files) {
    auto file = File::open(tree_.file("src/" + name, content), FileOpen::read_write_existing);
    ASSERT_TRUE(file.has_value());
    set_file_times(*file, 0, time += 10'000'000);
  }
  tree_.folder("src/pusty folder");
  set_read_only(src / path_from_utf8("tylko do odczytu.txt"));
  for (const char* folder : {"sub", "głęboko/w", "pusty folder"}) {
    set_folder_times(src / path_from_utf8(folder), 0, time += 10'000'000);
  }

  const auto sender = std::make_shared<UnlockedIdentity>(testing::test_identity("Anna Nowak", 1));
  PackOptions options;
  options.kdf = testing::kTestArgon2;
  options.password = testing::test_password("hasło");
  options.block_size = 65'536;
  options.threads = 2;
  options.padding = true;
  options.signer = sender;
  const CancelFlag cancel{0};
  const auto packed = run_pack_job({src}, tree_.at("paczka.kvip"), options, ignore_progress(), cancel);
  ASSERT_TRUE(packed.has_value()) << packed.error().message();

  const auto opened = kvip_open_archive(tree_.at("paczka.kvip"), testing::test_password("hasło"), {});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  const auto report = extract(*opened, ConflictMode::rename, 4);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->files, files.size());
  EXPECT_EQ(report->verified, files.size());
  EXPECT_EQ(report->signed_by, describe_signer(sender->keys.public_key));
  EXPECT_EQ(tree_of(out() / "src"), tree_of(src));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const auto copy = out() / "src" / entry.path().lexically_relative(src);
    SCOPED_TRACE(path_to_utf8(copy));
    EXPECT_EQ(file_info(copy)->last_write_time, file_info(entry.path())->last_write_time);
    if (entry.is_regular_file()) {
      EXPECT_EQ(contents(copy), contents(entry.path()));
      EXPECT_EQ(is_writable(copy), is_writable(entry.path()));
    }
  }
}

TEST_F(ArchiveTest, FoldersOnlyAndEmptyFiles) {
  const auto opened = open(testing::build_test_archive({{"a", "", true}, {"a/b", "", true}, {"a/b/c", "", true}}, {}));
  ASSERT_TRUE(opened.has_value());
  auto report = extract(*opened);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->dirs, 3u);
  EXPECT_EQ(report->files, 0u);
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"a/", "a/b/", "a/b/c/"}));

  const auto empty = open(testing::build_test_archive({{"x/0.txt", ""}, {"1.txt", ""}}, {}));
  ASSERT_TRUE(empty.has_value());
  report = extract(*empty);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->verified, 2u);
  EXPECT_EQ(contents(out() / "x" / "0.txt"), "");
}

TEST_F(ArchiveTest, ConflictModes) {
  const auto opened = open(testing::build_test_archive({{"a.txt", "nowe a"}, {"b.txt", "nowe b"}}, {}));
  ASSERT_TRUE(opened.has_value());
  const auto fresh_destination = [&] {
    std::filesystem::remove_all(out());
    tree_.file("out/a.txt", "stare a");
    tree_.file("out/a (2).txt", "zajete");
  };

  fresh_destination();
  auto report = extract(*opened, ConflictMode::rename);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "stare a");
  EXPECT_EQ(contents(out() / "a (3).txt"), "nowe a");
  ASSERT_EQ(report->renamed.size(), 1u);
  EXPECT_EQ(report->renamed[0], (RenamedEntry{"a.txt", out() / "a (3).txt"}));

  fresh_destination();
  report = extract(*opened, ConflictMode::overwrite);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "nowe a");
  EXPECT_EQ(contents(out() / "b.txt"), "nowe b");
  EXPECT_TRUE(report->renamed.empty());

  fresh_destination();
  report = extract(*opened, ConflictMode::skip);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "stare a");
  EXPECT_EQ(report->skipped, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(report->verified, 2u);  // the skipped file is still checked
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"a (2).txt", "a.txt", "b.txt"}));

  // Entries that differ only in letter case never overwrite each other.
  const auto cased = open(testing::build_test_archive({{"R.txt", "pierwszy"}, {"r.txt", "drugi"}}, {}));
  ASSERT_TRUE(cased.has_value());
  std::filesystem::remove_all(out());
  report = extract(*cased, ConflictMode::overwrite);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "R.txt"), "pierwszy");
  EXPECT_EQ(contents(out() / "r (2).txt"), "drugi");
}

// "d<folder>/f<file>.txt", one of many files in a few folders. (Built up piece by piece: a
// literal added to a temporary string upsets the Windows compiler's overlap warning.)
std::string spread_name(int folder, int file) {
  std::string name = "d";
  name += std::to_string(folder);
  name += "/f";
  name += std::to_string(file);
  name += ".txt";
  return name;
}

// Planning claims the outputs of different folders side by side once there are enough files;
// names, report and files must be those of one pass in manifest order for any thread count.
TEST_F(ArchiveTest, ConflictsSpreadOverFoldersComeOutAsInOnePass) {
  constexpr int kFolders = 6;
  constexpr int kFilesPerFolder = 70;
  std::vector<ArchiveItem> items;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const std::string name = spread_name(folder, file);
      items.push_back({name, "nowy " + name});
    }
  }
  // The same name twice, and a name that differs only in case, in one archive.
  items.push_back({"d1/f3.txt", "drugi raz"});
  items.push_back({"d2/F5.txt", "wielkie F"});
  const auto opened = open(testing::build_test_archive(items, {}));
  ASSERT_TRUE(opened.has_value());
  const auto at = [&](std::string_view relative) { return out() / path_from_utf8(relative); };

  struct Case {
    ConflictMode mode;
    std::vector<std::pair<std::string, std::string>> renamed;  // entry, output below out()
    std::vector<std::pair<std::string, std::string>> files;    // output below out(), content
    std::size_t file_count;
  };
  const std::pair<std::string, std::string> common_files[] = {
      {"d0/f1 (2).txt", "stary 2"},      {"d1/f3.txt", "nowy d1/f3.txt"}, {"d1/f3 (2).txt", "drugi raz"},
      {"d2/f5.txt", "nowy d2/f5.txt"}, {"d2/F5 (2).txt", "wielkie F"},
  };
  const Case cases[] = {
      {ConflictMode::rename,
       {{"d0/f1.txt", "d0/f1 (3).txt"}, {"d3/f7.txt", "d3/f7 (2).txt"}, {"d5/f69.txt", "d5/f69 (2).txt"},
        {"d1/f3.txt", "d1/f3 (2).txt"}, {"d2/F5.txt", "d2/F5 (2).txt"}},
       {{"d0/f1.txt", "stary"}, {"d0/f1 (3).txt", "nowy d0/f1.txt"}, {"d3/f7.txt", "stary"},
        {"d3/f7 (2).txt", "nowy d3/f7.txt"}, {"d5/f69.txt", "stary"}, {"d5/f69 (2).txt", "nowy d5/f69.txt"}},
       kFolders * kFilesPerFolder + 2 + 4},
      {ConflictMode::overwrite,
       {{"d1/f3.txt", "d1/f3 (2).txt"}, {"d2/F5.txt", "d2/F5 (2).txt"}},
       {{"d0/f1.txt", "nowy d0/f1.txt"}, {"d3/f7.txt", "nowy d3/f7.txt"}, {"d5/f69.txt", "nowy d5/f69.txt"}},
       kFolders * kFilesPerFolder + 2 + 1},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t threads : {1u, 8u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " with " + std::to_string(threads) + " threads");
      std::filesystem::remove_all(out());
      for (const char* taken : {"out/d0/f1.txt", "out/d3/f7.txt", "out/d5/f69.txt"}) tree_.file(taken, "stary");
      tree_.file("out/d0/f1 (2).txt", "stary 2");

      const auto report = extract(*opened, c.mode, threads);
      ASSERT_TRUE(report.has_value()) << report.error().message();
      std::vector<RenamedEntry> renamed;
      for (const auto& [entry, output] : c.renamed) renamed.push_back({entry, at(output)});
      EXPECT_EQ(report->renamed, renamed);
      EXPECT_EQ(report->verified, items.size());
      for (const auto& [output, content] : common_files) EXPECT_EQ(contents(at(output)), content) << output;
      for (const auto& [output, content] : c.files) EXPECT_EQ(contents(at(output)), content) << output;
      // Nothing else: no placeholder, no temporary file.
      EXPECT_EQ(tree_of(out()).size(), c.file_count + kFolders);
    }
  }
}

// A link in the destination can make files of two folders one: the entry that comes first in
// the archive replaces it and the other gets a new name, whatever the number of threads.
TEST_F(ArchiveTest, LinkedFilesInTwoFoldersAreSettledInManifestOrder) {
  const ArchiveItem file{"d0/t.txt", "nowe t"};
  const ArchiveItem link{"d1/l.txt", "nowe l"};
  struct Case {
    const char* what;
    bool link_first;
    std::pair<std::string, std::string> renamed;  // entry, output below out()
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Case cases[] = {
      {"the file first", false, {"d1/l.txt", "d1/l (2).txt"}, {{"d0/t.txt", "nowe t"}, {"d1/l (2).txt", "nowe l"}}},
      {"the link first", true, {"d0/t.txt", "d0/t (2).txt"},
       {{"d0/t.txt", "stare t"}, {"d0/t (2).txt", "nowe t"}, {"d1/l.txt", "nowe l"}}},
  };
  for (const Case& c : cases) {
    // Enough files in both folders for planning to use several threads.
    std::vector<ArchiveItem> items{c.link_first ? link : file};
    for (int folder = 0; folder < 2; ++folder) {
      for (int at = 0; at < 70; ++at) items.push_back({spread_name(folder, at), "wypelniacz"});
    }
    items.push_back(c.link_first ? file : link);
    const auto opened = open(testing::build_test_archive(items, {}));
    ASSERT_TRUE(opened.has_value());
    for (const std::uint64_t threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(threads) + " threads");
      std::filesystem::remove_all(out());
      tree_.file("out/d0/t.txt", "stare t");
      tree_.folder("out/d1");
      std::error_code error;
      std::filesystem::create_symlink(std::filesystem::path("..") / "d0" / "t.txt", out() / "d1" / "l.txt", error);
      if (error) GTEST_SKIP() << "no file links here: " << error.message();

      const auto report = extract(*opened, ConflictMode::overwrite, threads);
      ASSERT_TRUE(report.has_value()) << report.error().message();
      EXPECT_EQ(report->renamed,
                (std::vector<RenamedEntry>{{c.renamed.first, out() / path_from_utf8(c.renamed.second)}}));
      for (const auto& [output, content] : c.files) EXPECT_EQ(contents(out() / path_from_utf8(output)), content) << output;
      EXPECT_EQ(std::filesystem::is_symlink(out() / "d1" / "l.txt"), !c.link_first);
    }
  }
}

TEST_F(ArchiveTest, MismatchedContentNeverReplacesAFile) {
  const auto wrong_sum = [](Manifest& m) { m.entries[0].sha256 = std::string(64, '0'); };
  const auto opened = open(testing::build_test_archive({{"a.txt", "nowe a"}, {"b.txt", "nowe b"}}, {.edit_manifest = wrong_sum}));
  ASSERT_TRUE(opened.has_value());

  tree_.file("out/a.txt", "stare a");
  auto report = extract(*opened, ConflictMode::overwrite);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(contents(out() / "a.txt"), "stare a");
  EXPECT_EQ(report->mismatched, std::vector<std::string>{"a.txt"});
  ASSERT_EQ(report->warnings.size(), 1u);
  EXPECT_TRUE(report->warnings[0].starts_with("a.txt: "));
  EXPECT_EQ(report->verified, 1u);
  EXPECT_EQ(report->files, 2u);
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"a.txt", "b.txt"}));

  // Where it replaces nothing the file is written and listed.
  std::filesystem::remove_all(out());
  report = extract(*opened, ConflictMode::rename);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "nowe a");
  EXPECT_EQ(report->mismatched, std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(report->warnings.empty());
}

TEST_F(ArchiveTest, DamagedFrameLeavesTheOldFileAndNoTemporaryFile) {
  const ArchiveBytes archive = testing::build_test_archive(
      {{"first.txt", "pierwszy"}, {"big.bin", noise(20'000, 3)}}, {.block_size = 4096, .compress = false});
  const Layout layout = layout_of(archive);
  ArchiveBytes damaged = archive;
  damaged[layout.data_frames[3] + kFrameHeaderSize + 10] ^= std::byte{0x01};  // inside big.bin
  const auto opened = open(damaged);
  ASSERT_TRUE(opened.has_value());
  for (const ConflictMode mode : {ConflictMode::overwrite, ConflictMode::rename}) {
    std::filesystem::remove_all(out());
    tree_.file("out/big.bin", "stare dane");
    const auto report = extract(*opened, mode);
    expect_refused(report, ErrorKind::Corrupted, "suma CRC32C ramki 3 sie nie zgadza (uszkodzony nosnik?)");
    EXPECT_EQ(contents(out() / "big.bin"), "stare dane");
    // Files finished before stay; nothing else is left behind.
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"big.bin", "first.txt"}));
  }
}

TEST_F(ArchiveTest, CancelLeavesExistingFilesAndNoTemporaryFile) {
  std::vector<ArchiveItem> items = {{"maly.txt", "gotowy"}, {"duzy.bin", noise(400 * 1024, 5)}};
  const auto opened = open(testing::build_test_archive(items, {.block_size = 1024, .compress = false}));
  ASSERT_TRUE(opened.has_value());
  tree_.file("out/duzy.bin", "moje dane");
  CancelFlag cancel{0};
  std::uint64_t reports = 0;
  const ProgressCallback cancel_soon = [&](const Progress&) {
    if (++reports == 3) cancel.store(1);
  };
  // One worker: the reader is at most a few frames ahead, so it sees the flag long before the end.
  const auto report = kvip_extract_parallel(*opened, out(), 1, ConflictMode::overwrite, cancel_soon, cancel);
  expect_refused(report, ErrorKind::Cancelled, "");
  EXPECT_EQ(contents(out() / "duzy.bin"), "moje dane");
  EXPECT_EQ(contents(out() / "maly.txt"), "gotowy");
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"duzy.bin", "maly.txt"}));

  // A flag set before the start stops the run before the first frame.
  const auto stopped = kvip_extract_parallel(*opened, std::nullopt, 4, ConflictMode::rename, {}, cancel);
  expect_refused(stopped, ErrorKind::Cancelled, "");
}

TEST_F(ArchiveTest, AnUnsafePathRefusesTheWholeArchiveBeforeAnythingIsWritten) {
  for (const char* unsafe : {"../x.txt", "a/CON.txt", "a/b:c", "/abs.txt", "a\\b.txt"}) {
    SCOPED_TRACE(unsafe);
    const auto opened = open(testing::build_test_archive({{"ok", "", true}, {"ok/first.txt", "1"}, {unsafe, "zly"}}, {}));
    ASSERT_TRUE(opened.has_value());
    expect_refused(extract(*opened), ErrorKind::UnsafePath, unsafe);
    EXPECT_FALSE(std::filesystem::exists(out()));
    EXPECT_FALSE(std::filesystem::exists(tree_.at("x.txt")));
    // Testing writes nothing, so it has nothing to refuse.
    const auto tested = test_run(*opened);
    ASSERT_TRUE(tested.has_value());
    EXPECT_TRUE(tested->unsafe_paths.empty());
  }
}

TEST_F(ArchiveTest, HiddenCharactersAreExtractedAndListed) {
  const std::string name = "faktura\u202Etxt.exe";
  const auto opened = open(testing::build_test_archive({{name, "?"}}, {}));
  ASSERT_TRUE(opened.has_value());
  const auto report = extract(*opened);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->suspicious, std::vector<std::string>{name});
  EXPECT_EQ(contents(out() / path_from_utf8(name)), "?");
}

TEST_F(ArchiveTest, MarkOfTheWebGoesOnBeforeReadOnly) {
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  const auto archive_path = write(testing::build_test_archive({{"ro.txt", "r", false, 0x21}, {"rw.txt", "w"}}, {}));
  const auto opened = kvip_open_archive(archive_path, {}, {});
  ASSERT_TRUE(opened.has_value());
  std::map<std::string, std::string> streams = {{path_to_utf8(zone_identifier_path(archive_path)), mark}};
  std::vector<bool> writable_when_marked;
  const ZoneStreamSystem zones{
      [&](const std::filesystem::path& stream) -> std::optional<std::uint64_t> {
        const auto found = streams.find(path_to_utf8(stream));
        if (found == streams.end()) return std::nullopt;
        return found->second.size();
      },
      [&](const std::filesystem::path& stream, std::size_t) -> IoResult<std::string> { return streams.at(path_to_utf8(stream)); },
      [&](const std::filesystem::path& stream, std::string_view content) {
        std::string file = path_to_utf8(stream);
        file.resize(file.size() - std::string_view(":Zone.Identifier").size());
        writable_when_marked.push_back(is_writable(path_from_utf8(file)));
        streams[path_to_utf8(stream)] = std::string(content);
        return std::error_code{};
      }};
  const CancelFlag cancel{0};
  const auto report = kvip_extract_parallel(*opened, out(), 2, ConflictMode::rename, {}, cancel, zones);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->motw_applied, 2u);
  EXPECT_EQ(streams[path_to_utf8(zone_identifier_path(out() / "ro.txt"))], mark);
  EXPECT_EQ(writable_when_marked, (std::vector<bool>{true, true}));
  EXPECT_FALSE(is_writable(out() / "ro.txt"));
}

TEST_F(ArchiveTest, DataThatDisagreesWithTheManifestFails) {
  const ArchiveBytes archive = testing::build_test_archive(
      {{"a.bin", noise(3000, 1)}, {"b.bin", noise(3000, 2)}}, {.block_size = 1024, .compress = false});
  const Layout layout = layout_of(archive);
  const KeylessForger forger(archive);
  const Manifest manifest = open(archive).value().manifest;
  const auto with_manifest = [&](const std::function<void(Manifest&)>& edit) {
    Manifest changed = manifest;
    edit(changed);
    return rebuilt(archive, layout.manifest, forger.manifest_frame(changed, changed.data_frames));
  };
  const std::string mismatch = "spis plikow nie zgadza sie z danymi";
  // More data than the listing showed, and less.
  expect_refused(open_and_test(with_manifest([](Manifest& m) { m.entries[0].size = 2000; })), ErrorKind::Tampered, mismatch);
  expect_refused(open_and_test(with_manifest([](Manifest& m) { m.entries[1].size = 3001; })), ErrorKind::Tampered, mismatch);

  // Two data frames swapped: the first out of place is named by the index expected there.
  ArchiveBytes swapped(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(layout.data_frames[1]));
  const auto frame_bytes = [&](std::size_t k) {
    const auto begin = archive.begin() + static_cast<std::ptrdiff_t>(layout.data_frames[k]);
    return ArchiveBytes(begin, begin + static_cast<std::ptrdiff_t>(kFrameHeaderSize + stored_len_at(archive, layout.data_frames[k])));
  };
  for (const std::size_t k : {std::size_t{2}, std::size_t{1}}) {
    const auto frame = frame_bytes(k);
    swapped.insert(swapped.end(), frame.begin(), frame.end());
  }
  swapped.insert(swapped.end(), archive.begin() + static_cast<std::ptrdiff_t>(layout.data_frames[3]), archive.end());
  expect_refused(open_and_test(swapped), ErrorKind::Tampered, "ramka 1 jest nie na swoim miejscu");

  // Foreign bytes between the data and the manifest.
  ArchiveBytes gap(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(layout.manifest));
  gap.insert(gap.end(), 7, std::byte{0x55});
  const auto shifted = rebuilt(gap, gap.size(), forger.manifest_frame(manifest, manifest.data_frames));
  expect_refused(open_and_test(shifted), ErrorKind::Tampered, "miedzy danymi a spisem plikow sa obce bajty");

  // The data cut away under an intact manifest: the archive is re-read from its path.
  const auto opened = open(archive);
  ASSERT_TRUE(opened.has_value());
  testing::write_archive_file(opened->path, std::span(archive).first(layout.data_frames[4] + 10));
  expect_refused(test_run(*opened), ErrorKind::Corrupted, "archiwum jest uciete");
}

TEST_F(ArchiveTest, ArchiveBehindAnExecutableAndInParts) {
  const auto items = sample_items();
  const ArchiveBytes archive = testing::build_test_archive(items, {.signer = nullptr, .padding = true});
  ArchiveBytes sfx = {std::byte{'M'}, std::byte{'Z'}};
  sfx.resize(5000, std::byte{0x90});
  sfx.insert(sfx.end(), archive.begin(), archive.end());
  const auto embedded = kvip_open_archive(write(sfx, "setup.exe"), {}, {});
  ASSERT_TRUE(embedded.has_value()) << embedded.error().message();
  const auto report = extract(*embedded, ConflictMode::rename, 2);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(contents(out() / "docs" / "inner" / "dane.bin"), items[3].content);

  const std::size_t half = archive.size() / 2;
  write(ArchiveBytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(half)), "p.kvip.001");
  write(ArchiveBytes(archive.begin() + static_cast<std::ptrdiff_t>(half), archive.end()), "p.kvip.002");
  const auto parts = kvip_open_archive(tree_.at("p.kvip.002"), {}, {});
  ASSERT_TRUE(parts.has_value()) << parts.error().message();
  const auto tested = test_run(*parts);
  ASSERT_TRUE(tested.has_value()) << tested.error().message();
  EXPECT_EQ(tested->verified, 4u);
}

}  // namespace
}  // namespace kovra
