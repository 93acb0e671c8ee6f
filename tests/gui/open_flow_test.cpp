/*
 * Checks the decisions around opening an archive: which passwords to try, whether to ask the user,
 * where a failed task leads and how the contents are listed. Each is a function from values to a
 * value, so no window or archive file is needed. The number of candidates is one input of the step
 * after the probe, next to the factors the archive asks for. After a failure, the step chosen is
 * either the prompt again or a result screen. No test here sets a language, so the expected texts
 * rely on Polish being in force.
 */
#include "gui/flows/open_flow.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovra::gui {
namespace {

SecretBuffer secret(std::string_view text) { return secret_from_slice(std::as_bytes(std::span(text))); }

// The exposed object has to live until the string is built. It does, because the return value is
// made before the locals are destroyed.
std::string text_of(const SecretBuffer& buffer) {
  const ExposedSecret exposed(buffer);
  const auto bytes = exposed.bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::string> texts_of(const std::vector<SecretBuffer>& buffers) {
  std::vector<std::string> texts;
  for (const SecretBuffer& buffer : buffers) texts.push_back(text_of(buffer));
  return texts;
}

// Entries are numbered from 1, and 0 gives an empty list, which is how a locked vault looks to
// open_candidates.
std::vector<VaultEntry> vault_of(int entries) {
  std::vector<VaultEntry> vault;
  for (int i = 1; i <= entries; ++i) vault.push_back({"akta-" + std::to_string(i), secret("sejf-" + std::to_string(i))});
  return vault;
}

// A locked vault gives no entries; an open one its first ten, after the remembered password.
TEST(OpenFlow, CandidatesAreTheRememberedPasswordThenTheFirstTenOfTheVault) {
  struct Case {
    const char* name;
    bool remembered;
    int vault_entries;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> first_ten = {"sejf-1", "sejf-2", "sejf-3", "sejf-4", "sejf-5",
                                              "sejf-6", "sejf-7", "sejf-8", "sejf-9", "sejf-10"};
  std::vector<std::string> remembered_and_ten = {"poprzednie"};
  remembered_and_ten.insert(remembered_and_ten.end(), first_ten.begin(), first_ten.end());
  // The limit of ten counts vault entries only: twelve entries give ten candidates, and the
  // remembered password in front makes eleven.
  const Case cases[] = {
      {"nothing remembered, vault locked", false, 0, {}},
      {"remembered only, vault locked", true, 0, {"poprzednie"}},
      {"vault open with two", false, 2, {"sejf-1", "sejf-2"}},
      {"remembered first, then the vault", true, 2, {"poprzednie", "sejf-1", "sejf-2"}},
      {"ten of twelve", false, 12, first_ten},
      {"eleven at most", true, 12, remembered_and_ten},
  };
  for (const Case& c : cases) {
    const std::optional<SecretBuffer> remembered =
        c.remembered ? std::optional(secret("poprzednie")) : std::nullopt;
    const std::vector<VaultEntry> vault = vault_of(c.vault_entries);
    EXPECT_EQ(texts_of(open_candidates(remembered, vault)), c.expected) << c.name;
    // The caller keeps its own buffers.
    if (remembered) {
      EXPECT_EQ(text_of(*remembered), "poprzednie") << c.name;
    }
    if (!vault.empty()) {
      EXPECT_EQ(text_of(vault.front().password), "sejf-1") << c.name;
    }
  }
}

// Only the header version matters to the caller; the other members are just filled with empty
// values.
ArchiveContents own_archive_of_version(std::uint16_t version) {
  Header header;
  header.version = version;
  // Written with new because std::make_unique cannot pass on designated initialisers.
  return OwnListing{std::unique_ptr<OpenedArchive>(
      new OpenedArchive{.path = {},
                        .header = std::move(header),
                        .keys = SharedArchiveKeys(0, std::nullopt),
                        .manifest = {},
                        .context_hash = {},
                        .signer = {},
                        .manifest_offset = 0})};
}

// The password that opened an archive for recipients is the user's identity password.
TEST(OpenFlow, OnlyAnArchivePasswordIsKept) {
  EXPECT_TRUE(keeps_open_password(own_archive_of_version(kHeaderVersionPassword)));
  EXPECT_TRUE(keeps_open_password(own_archive_of_version(kHeaderVersionFactors)));
  EXPECT_FALSE(keeps_open_password(own_archive_of_version(kHeaderVersionRecipients)));
  // The other kind of contents, with nothing filled in, also keeps its password; of the cases here
  // only the recipients version is ruled out.
  EXPECT_TRUE(keeps_open_password(ArchiveListing{}));
}

// Describes an archive in the program's own format; a test that needs another format changes the
// result.
ArchiveProtection protection(bool encrypted, std::vector<std::string> factors) {
  ArchiveProtection p;
  p.label = encrypted ? "AES-256-GCM" : "bez szyfrowania";
  p.encrypted = encrypted;
  p.factors = std::move(factors);
  p.format = ArchiveFormat::Kovra;
  return p;
}

TEST(OpenFlow, WhatFollowsTheProbe) {
  using K = OpenStep::Kind;
  struct Case {
    const char* name;
    ArchiveProtection probe;
    bool key_file_chosen;
    std::size_t candidates;
    OpenStep expected;
  };
  const std::string key_file_message = "To archiwum wymaga hasła i pliku-klucza.";
  // An archive without encryption starts at once. For recipients the prompt comes even with three
  // candidates at hand, and a key file that is needed but not chosen stops the opening in the same
  // way, with a message. The last member of the step tells whether candidates are tried, so it is
  // false for the plain archive. FIDO2 changes only the title, which asks for a touch of the key.
  const Case cases[] = {
      {"plain archive opens at once", protection(false, {}), false, 0, {K::StartOpen, "", "Otwieranie archiwum", false}},
      {"password, nothing remembered", protection(true, {}), false, 0, {K::Prompt, "", "", false}},
      {"password, candidates tried", protection(true, {}), false, 2, {K::StartOpen, "", "Otwieranie archiwum", true}},
      {"recipients always ask", protection(true, {"recipients"}), false, 3, {K::Prompt, "", "", false}},
      {"key file not chosen", protection(true, {"keyfile"}), false, 3, {K::Prompt, key_file_message, "", false}},
      {"key file chosen", protection(true, {"keyfile"}), true, 1, {K::StartOpen, "", "Otwieranie archiwum", true}},
      {"fido2 title", protection(true, {"fido2"}), false, 1,
       {K::StartOpen, "", "Otwieranie - dotknij klucza FIDO2", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(open_step(c.probe, c.key_file_chosen, c.candidates), c.expected) << c.name;
}

TEST(OpenFlow, PromptLineNamesTheFileAndWhatItNeeds) {
  EXPECT_EQ(prompt_detail_line("akta.kvip", "Kovra AES-256-GCM", {}), "akta.kvip  ·  Kovra AES-256-GCM");
  const std::vector<std::string> factors = {"recipients", "keyfile", "fido2"};
  // An empty summary keeps its place, hence two separators with only spaces between them. The
  // factors follow in the order given, each as a phrase for the user.
  EXPECT_EQ(prompt_detail_line("a.kvip", "", factors),
            "a.kvip  ·    ·  dla odbiorców - podaj hasło swojej tożsamości  ·  wymaga pliku-klucza  ·  wymaga klucza FIDO2");
  EXPECT_EQ(probe_summary_text(protection(true, {})), "Kovra AES-256-GCM");
  ArchiveProtection zip = protection(true, {});
  zip.format = ArchiveFormat::Zip;
  // This label already names its format, so nothing is put in front. The label below does not, so
  // it gets "ZIP " before it, much as the program's own format gets "Kovra ".
  zip.label = "ZIP AES-256";
  EXPECT_EQ(probe_summary_text(zip), "ZIP AES-256");
  zip.label = "bez szyfrowania";
  EXPECT_EQ(probe_summary_text(zip), "ZIP bez szyfrowania");
}

TEST(OpenFlow, WhatAFailedTaskLeadsTo) {
  using K = FailureStep::Kind;
  const std::string corrupted_advice =
      "Archiwum uszkodzone (np. błąd nośnika, niepełne pobranie). Spróbuj: Narzędzia → Napraw uszkodzone archiwum.";
  struct Case {
    TaskKind kind;
    CoreError error;
    FailureStep expected;
  };
  // Only a failed opening returns to the prompt, and only when a password or another factor is the
  // cause: the same wrong password during extraction ends on the result screen. A missing password
  // prompts without a message. The title normally follows the task, but a cancelled one has its
  // own. Damage, an exceeded limit and tampering add a line of advice after the error's message;
  // the other errors show the message alone.
  const Case cases[] = {
      {TaskKind::Open, CoreError::wrong_password(), {K::Prompt, "Nieprawidłowe hasło.", "", {}}},
      {TaskKind::Open, CoreError::password_required(), {K::Prompt, "", "", {}}},
      {TaskKind::Open, CoreError::factor_required("plik-klucz"), {K::Prompt, "Archiwum wymaga drugiego składnika: plik-klucz", "", {}}},
      {TaskKind::Open, CoreError::corrupted("x"),
       {K::ResultScreen, "", "Nie udało się otworzyć archiwum", {"Archiwum jest uszkodzone: x", corrupted_advice}}},
      {TaskKind::Extract, CoreError::wrong_password(), {K::ResultScreen, "", "Nie udało się rozpakować", {"Nieprawidłowe hasło."}}},
      {TaskKind::Verify, CoreError::limit("za dużo"),
       {K::ResultScreen, "", "Archiwum nie przeszło kontroli",
        {"Przerwano ze względów bezpieczeństwa: za dużo",
         "Rozpakowanie zatrzymano, żeby nie zapełnić dysku (możliwa „bomba zip”)."}}},
      {TaskKind::Verify, CoreError::tampered("t"),
       {K::ResultScreen, "", "Archiwum nie przeszło kontroli",
        {"Naruszona integralność archiwum: t",
         "Wykryto zmianę treści: archiwum zmieniono po jego utworzeniu. Nie ufaj temu materiałowi."}}},
      {TaskKind::Open, CoreError::cancelled(),
       {K::ResultScreen, "", "Przerwano", {"Operacja została przerwana na Twoje polecenie."}}},
      {TaskKind::Hash, CoreError::invalid_input("zły"), {K::ResultScreen, "", "Operacja nie powiodła się", {"zły"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(task_failure_step(c.kind, c.error), c.expected) << static_cast<int>(c.kind) << " " << c.error.message();
}

// Passed to contents_view in place of a real time formatter, so the expected rows do not depend on
// the time zone: 5 becomes "5 t".
std::string fixed_time(std::uint64_t file_time) { return std::to_string(file_time) + " t"; }

TEST(OpenFlow, ContentsOfAListedArchive) {
  ArchiveListing listing;
  listing.format = ArchiveFormat::Zip;
  listing.protection = "AES-256";
  listing.warnings = {"nazwy w CP437", "komentarz"};
  Entry folder;
  folder.path = "akta";
  folder.kind = EntryKind::Dir;
  Entry file;
  file.path = "akta/pismo.txt";
  // 1536 / 1024 = 1.5, shown with a decimal comma as "1,5 KB".
  file.size = 1536;
  file.modified = 5;
  // The checksum is optional, so emplace creates it before each byte is set; as hex it reads "aa"
  // over and over.
  file.sha256.emplace().fill(std::byte{0xaa});
  // Has no time and no checksum, and both cells of its row must then be empty.
  Entry bare;
  bare.path = "b.bin";
  bare.size = 3;
  listing.entries = {folder, file, bare};
  const ArchiveContents contents{std::move(listing)};

  const ContentsView view = contents_view(contents, "", fixed_time);
  // The folder is not counted, which leaves two files. Their sizes add up to 1536 + 3 = 1539
  // bytes, still 1,5 KB after rounding.
  EXPECT_EQ(view.summary, "ZIP  ·  2 pliki  ·  1,5 KB  ·  AES-256");
  EXPECT_EQ(view.checksum, "");
  EXPECT_EQ(view.notes, "nazwy w CP437  komentarz");
  // Paths are shown with backslashes, a folder has a word in place of its size, and a checksum is
  // cut to its first 16 hex digits.
  const std::vector<ContentsRow> rows = {{"akta", "folder", "", ""},
                                         {"akta\\pismo.txt", "1,5 KB", "5 t", "aaaaaaaaaaaaaaaa…"},
                                         {"b.bin", "3 B", "", ""}};
  EXPECT_EQ(view.rows, rows);

  // 16 + 48 = 64 hex digits, the length of a SHA-256 sum.
  const std::string sum = "0123456789abcdef" + std::string(48, 'e');
  // The short form takes the first and last eight digits in upper case; the whole sum follows as
  // it was given. With an empty sum, as above, the line is empty.
  EXPECT_EQ(contents_view(contents, sum, fixed_time).checksum,
            "Suma przesyłki (SHA-256): 01234567…EEEEEEEE   " + sum);
}

}  // namespace
}  // namespace kovra::gui
