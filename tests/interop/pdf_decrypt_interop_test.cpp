// Encrypted files made by qpdf, natively: every revision of the standard security handler that
// writers produce (RC4 40 and 128, AES-128, AES-256 in both forms) opens with the user and the
// owner password, with its strings and text decrypted, also when its objects sit in object
// streams, and refuses another password; the older revisions take a Polish password in
// PDFDocEncoding as qpdf writes it; a file whose user password is empty opens for link
// analysis without asking for one, while pdf-lock still refuses it as already protected.
#include <gtest/gtest.h>

#include "core/crypto/secret.hpp"
#include "core/pdf/pdf_protect.hpp"
#include "core/pdf/pdf_reader.hpp"
#include "core/reports/link_analysis.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/pdf_samples.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using std::filesystem::path;
using testing::quoted;

constexpr std::string_view kUser = "user pass";
constexpr std::string_view kOwner = "owner pass";
constexpr std::string_view kSecretLink = "www.secret.example";
constexpr std::string_view kSampleTitle = "Pr\xF3" "ba (test)";

struct Encryption {
  const char* name;
  const char* key_options;  // what follows the passwords in qpdf's --encrypt
  std::int64_t revision;
};

const Encryption kEncryptions[] = {
    {"RC4 40", "40", 2},
    {"RC4 128", "128", 3},
    {"AES-128", "128 --use-aes=y", 4},
    {"AES-256 (revision 5)", "256 --force-R5", 5},
    {"AES-256", "256", 6},
};

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

std::int64_t revision_of(const PdfFile& file) {
  const PdfDictionary* encrypt = file.resolve_dictionary(file.trailer().find("Encrypt"));
  const PdfObject* revision = encrypt != nullptr ? encrypt->find("R") : nullptr;
  return revision != nullptr ? std::get<std::int64_t>(revision->value) : -1;
}

// The Info dictionary's title: a string that only reads right once decrypted.
std::string title_of(const PdfFile& file) {
  const PdfDictionary* info = file.resolve_dictionary(file.trailer().find("Info"));
  const PdfObject* title = info != nullptr ? info->find("Title") : nullptr;
  if (title == nullptr) return {};
  if (const auto* literal = std::get_if<PdfLiteralString>(&title->value)) return literal->bytes;
  if (const auto* hex = std::get_if<PdfHexString>(&title->value)) return hex->bytes;
  return {};
}

Report expected_report(bool password_note) {
  Report report;
  report.links.push_back({std::string(kSecretLink), "PDF — strona 1"});
  if (password_note) report.notes.emplace_back(kNotePdfDecrypted);
  report.notes.emplace_back(kNoteImagesNotAnalysed);
  return report;
}

class PdfDecryptInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::kWindowsPaths) GTEST_SKIP() << "qpdf runs natively";
    testing::write_whole_file(dir() / "plain.pdf", testing::sample_pdf({.text = std::string(kSecretLink)}));
  }

  // The sample encrypted by qpdf; with `object_streams` its objects go into object streams.
  std::string encrypted(const Encryption& encryption, std::string_view user, bool object_streams) {
    const path out = dir() / "encrypted.pdf";
    const std::string command = std::string("qpdf --allow-weak-crypto") + (object_streams ? " --object-streams=generate" : "") +
                                " --encrypt '" + std::string(user) + "' '" + std::string(kOwner) + "' " +
                                encryption.key_options + " -- " + quoted(dir() / "plain.pdf") + " " + quoted(out);
    EXPECT_EQ(testing::run_shell(command), 0) << command;
    return testing::read_whole_file(out);
  }
  path dir() const { return scratch_.path(); }

  testing::ScratchDir scratch_;
};

void expect_report(const Result<Report>& report, const Report& expected) {
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->links, expected.links);
  EXPECT_EQ(report->notes, expected.notes);
}

TEST_F(PdfDecryptInteropTest, EveryRevisionOpensWithEitherPasswordOnly) {
  for (const Encryption& encryption : kEncryptions) {
    for (const bool object_streams : {false, true}) {
      SCOPED_TRACE(std::string(encryption.name) + (object_streams ? ", object streams" : ""));
      const std::string bytes = encrypted(encryption, kUser, object_streams);
      auto stored = PdfFile::open(bytes);
      ASSERT_TRUE(stored) << stored.error().message();
      EXPECT_EQ(revision_of(*stored), encryption.revision);
      EXPECT_FALSE(stored->decrypted());
      for (const std::string_view password : {kUser, kOwner}) {
        auto file = PdfFile::open(bytes, bytes_of(password));
        ASSERT_TRUE(file) << password << ": " << file.error().message();
        EXPECT_TRUE(file->decrypted());
        EXPECT_EQ(title_of(*file), kSampleTitle) << password;
        EXPECT_EQ(pdf_page_count(*file), 1u);
      }
      EXPECT_EQ(PdfFile::open(bytes, bytes_of("other pass")).error().kind(), ErrorKind::WrongPassword);
      expect_report(analyse_document_links(bytes, "pdf", bytes_of(kUser)), expected_report(true));
      EXPECT_EQ(analyse_document_links(bytes, "pdf", {}).error().kind(), ErrorKind::PasswordRequired);
    }
  }
}

// Revisions 2 to 4 take passwords in PDFDocEncoding, into which qpdf converts a UTF-8 password
// where it can (Ł, ó and ł have a byte there; ż has none); a password qpdf kept as its UTF-8
// bytes opens too, and one that could be neither is refused by name rather than as wrong.
TEST_F(PdfDecryptInteropTest, LegacyPasswordsAreTakenInPdfDocEncoding) {
  constexpr std::string_view kConvertible = "Łódka łosia";
  constexpr std::string_view kUtf8Only = "zażółć gęślą";
  const path plain = dir() / "plain.pdf", out = dir() / "bytes.pdf";
  for (const Encryption& encryption : std::span(kEncryptions).first(3)) {
    SCOPED_TRACE(encryption.name);
    const std::string bytes = encrypted(encryption, kConvertible, false);
    auto file = PdfFile::open(bytes, bytes_of(kConvertible));
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(title_of(*file), kSampleTitle);
    EXPECT_EQ(PdfFile::open(bytes, bytes_of("Lodka losia")).error().kind(), ErrorKind::WrongPassword);
    const auto refused = PdfFile::open(bytes, bytes_of(kUtf8Only));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
    EXPECT_NE(refused.error().message().find("(RC4, AES-128)"), std::string::npos) << refused.error().message();

    const std::string command = "qpdf --allow-weak-crypto --password-mode=bytes --encrypt '" + std::string(kUtf8Only) + "' '" +
                                std::string(kOwner) + "' " + encryption.key_options + " -- " + quoted(plain) + " " + quoted(out);
    ASSERT_EQ(testing::run_shell(command), 0) << command;
    auto as_bytes = PdfFile::open(testing::read_whole_file(out), bytes_of(kUtf8Only));
    ASSERT_TRUE(as_bytes) << as_bytes.error().message();
    EXPECT_EQ(title_of(*as_bytes), kSampleTitle);
  }
}

TEST_F(PdfDecryptInteropTest, EmptyUserPasswordOpensWithoutAsking) {
  for (const Encryption& encryption : kEncryptions) {
    SCOPED_TRACE(encryption.name);
    const std::string bytes = encrypted(encryption, "", false);
    auto file = PdfFile::open(bytes);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(file->decrypted());
    EXPECT_EQ(title_of(*file), kSampleTitle);
    expect_report(analyse_document_links(bytes, "pdf", {}), expected_report(false));
    // The owner password still opens it, and counts as a password given.
    expect_report(analyse_document_links(bytes, "pdf", bytes_of(kOwner)), expected_report(true));
    testing::write_whole_file(dir() / "open.pdf", bytes);
    const auto locked = protect_pdf({dir() / "open.pdf", dir() / "locked.pdf", secret_from_slice(bytes_of("nowe hasło 123"))});
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind(), ErrorKind::InvalidInput);
  }
}

}  // namespace
}  // namespace kovra
