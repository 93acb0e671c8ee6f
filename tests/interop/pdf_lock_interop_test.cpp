// Protected copies read by real tools, natively: qpdf checks each copy with the password and
// fails without it, and poppler's pdftotext gives the same text as from the source only with
// the password. The sources cover object and cross-reference streams (made by qpdf), an
// incremental update, a form field, PDF 1.4 to 2.0, and a report of our own writer with Polish
// text in embedded fonts.
#include <gtest/gtest.h>

#include "core/pdf/pdf_protect.hpp"
#include "core/reports/pdf_document.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/pdf_samples.hpp"
#include "tests/support/report_fonts.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using std::filesystem::path;
using testing::quoted;
using testing::read_whole_file;
using testing::write_whole_file;

// Kept as UTF-8 bytes, with a space and letters outside ASCII. It has no single quote, which
// matters because the tests wrap it in single quotes for the shell.
constexpr std::string_view kPassword = "Zażółć-gęślą 2024";

struct ToolRun {
  int exit_code = -1;
  std::string out;
};

class PdfLockInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::kWindowsPaths) GTEST_SKIP() << "the tools run natively";
  }

  // Sends stdout and stderr of the command to one file and reads it back, so warnings end up in
  // `out` beside the normal output. Each call overwrites tool.out, hence the result keeps its own
  // copy of the text. The redirection is appended at the end, so `command` should be a single
  // program call.
  ToolRun run(const std::string& command) {
    ToolRun result;
    result.exit_code = testing::run_shell(command + " > " + quoted(dir() / "tool.out") + " 2>&1");
    result.out = read_whole_file(dir() / "tool.out");
    return result;
  }
  path dir() const { return scratch_.path(); }

  // Builds a two-page report, Regular on the first page and Bold on the second, so both faces
  // carry Polish text. It uses EXPECT rather than ASSERT because a gtest ASSERT cannot be used in
  // a function that returns a value.
  std::string polish_report() {
    const ReportFonts fonts = folder_.load();
    auto report = parse_report_fonts(fonts);
    EXPECT_TRUE(report);
    // The pangram holds the nine Polish lowercase letters with diacritics and the tail holds the
    // nine uppercase ones, so a glyph lost in copying shows up when the extracted texts are
    // compared.
    EXPECT_TRUE(pdf_paragraph(*report, "Zażółć gęślą jaźń — ĄĆĘŁŃÓŚŹŻ", 14, ReportFont::Regular, 6));
    EXPECT_TRUE(pdf_new_page(*report));
    EXPECT_TRUE(pdf_paragraph(*report, "Druga strona", 14, ReportFont::Bold, 6));
    auto bytes = render_pdf_document(std::move(*report), fonts, "Raport próbny");
    EXPECT_TRUE(bytes);
    return *bytes;
  }

  testing::ScratchDir scratch_;
  testing::ReportFontFolder folder_;
};

TEST_F(PdfLockInteropTest, CopiesOpenWithThePasswordOnlyAndKeepTheirText) {
  write_whole_file(dir() / "plain.pdf", testing::sample_pdf({}));
  // plain.pdf has to be written first: this variant and the 2.0 one are both made from it by qpdf.
  ASSERT_EQ(run("qpdf --object-streams=generate " + quoted(dir() / "plain.pdf") + " " + quoted(dir() / "objstm.pdf")).exit_code, 0);
  ASSERT_EQ(run("qpdf --force-version=2.0 " + quoted(dir() / "plain.pdf") + " " + quoted(dir() / "v20.pdf")).exit_code, 0);
  // The Length of 42 is the 41 characters from BT to ET plus the line feed before endstream.
  // Change it together with the text.
  write_whole_file(dir() / "update.pdf",
                   testing::with_update(testing::sample_pdf({}), 5, "<< /Length 42 >>\nstream\nBT /F1 24 Tf 72 700 Td (Nowa tresc) Tj ET\nendstream"));
  write_whole_file(dir() / "form.pdf", testing::sample_pdf({.version = "1.6", .form_field = true}));
  write_whole_file(dir() / "report.pdf", polish_report());
  const std::string password = "'" + std::string(kPassword) + "'";
  for (const std::string name : {"plain", "objstm", "v20", "update", "form", "report"}) {
    SCOPED_TRACE(name);
    const path source = dir() / (name + ".pdf");
    const path copy = dir() / (name + "-locked.pdf");
    // The secret gets the same UTF-8 bytes that the shell later passes to qpdf and pdftotext,
    // without the shell quotes held in `password`.
    const auto result = protect_pdf({source, copy, secret_from_slice(std::as_bytes(std::span(kPassword.data(), kPassword.size())))});
    ASSERT_TRUE(result) << result.error().message();
    const ToolRun checked = run("qpdf --password=" + password + " --check " + quoted(copy));
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    // AESv3 is qpdf's name for the 256-bit AES method, so this fails if the copy falls back to an
    // older cipher.
    EXPECT_NE(checked.out.find("AESv3"), std::string::npos) << checked.out;
    // Without --password qpdf tries the empty password, so a non-zero exit also shows that the
    // copy's user password is not empty.
    EXPECT_NE(run("qpdf --check " + quoted(copy)).exit_code, 0);
    // The final "-" makes pdftotext write to stdout, where `run` collects it; -upw gives the
    // password as the user password.
    const ToolRun text = run("pdftotext -upw " + password + " " + quoted(copy) + " -");
    EXPECT_EQ(text.exit_code, 0) << text.out;
    const ToolRun expected = run("pdftotext " + quoted(source) + " -");
    EXPECT_EQ(text.out, expected.out);
    // Two empty outputs would also compare equal, so the text must be shown to exist.
    EXPECT_FALSE(text.out.empty());
    EXPECT_NE(run("pdftotext " + quoted(copy) + " -").exit_code, 0);
  }
}

// Goes the other way round: qpdf encrypts and our reader opens. The field value is reached by
// Root, AcroForm, the first entry of Fields, then V, so references have to resolve and the string
// has to decrypt.
TEST_F(PdfLockInteropTest, ReaderDecryptsWhatQpdfEncrypts) {
  write_whole_file(dir() / "plain.pdf", testing::sample_pdf({.form_field = true}));
  ASSERT_EQ(run("qpdf --encrypt 'user password' 'owner password' 256 -- " + quoted(dir() / "plain.pdf") + " " +
                quoted(dir() / "qpdf.pdf")).exit_code, 0);
  const std::string encrypted = read_whole_file(dir() / "qpdf.pdf");
  for (const std::string_view password : {"user password", "owner password"}) {
    SCOPED_TRACE(password);
    auto file = PdfFile::open(encrypted, std::as_bytes(std::span(password.data(), password.size())));
    ASSERT_TRUE(file) << file.error().message();
    const PdfDictionary* catalog = file->resolve_dictionary(file->trailer().find("Root"));
    ASSERT_NE(catalog, nullptr);
    const PdfDictionary* form = file->resolve_dictionary(catalog->find("AcroForm"));
    ASSERT_NE(form, nullptr);
    const auto& fields = std::get<PdfArray>(file->resolve(*form->find("Fields")).value);
    const PdfDictionary* field = file->resolve_dictionary(&fields.items.at(0));
    ASSERT_NE(field, nullptr);
    const PdfObject& value = *field->find("V");
    // A PDF string may be stored as a literal or in hex, and both forms are accepted here. If the
    // value is neither, std::get throws and the test fails.
    const std::string* text = std::get_if<PdfLiteralString>(&value.value) ? &std::get<PdfLiteralString>(value.value).bytes
                                                                          : &std::get<PdfHexString>(value.value).bytes;
    EXPECT_EQ(*text, "Jan Kowalski");
    EXPECT_EQ(pdf_page_count(*file), 1u);
  }
  // The explicit length of 6 leaves out the literal's terminating zero, which would otherwise
  // become part of the password.
  EXPECT_EQ(PdfFile::open(encrypted, std::as_bytes(std::span("nie to", 6))).error().kind(), ErrorKind::WrongPassword);
}

// Reads the number after the first occurrence of the label; atoi skips the padding, so "Pages:
// 1" gives 1. A missing label gives -1, which matches no expected page count.
int pages_by(const std::string& output, std::string_view label) {
  const std::size_t at = output.find(label);
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + label.size());
}

// Damaged sources through kovra-cli pdf-lock: a copy is written only when it holds every page
// that qpdf and poppler find in the source, and then both count the same pages in the copy.
TEST_F(PdfLockInteropTest, DamagedSourcesAreCopiedWithEveryPageOrRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    int pages;  // 0: refused
    std::string_view text = "Hello Kovra";
  };
  // Both Root replacements are as long as the text they replace (11 characters), so they move no
  // byte offsets. The huge Count is 2 to the power 62, which still fits a signed 64-bit integer,
  // so it is the missing pages that must be noticed and not a failed number parse.
  const std::vector<Case> cases = {
      {"sections naming each other as Prev", testing::with_prev_loop(), 1},
      {"appended page content", testing::with_appended_page_content(), 1, "Dopisana strona"},
      {"Root that leads nowhere", testing::sample_with("/Root 1 0 R", "/Root 9 0 R"), 1},
      {"Root that is no dictionary", testing::sample_with("/Root 1 0 R", "/Root 12345"), 1},
      {"Count far beyond the pages", testing::sample_with("/Count 1", "/Count 4611686018427387904"), 0},
      {"no pages", testing::sample_with("/Kids [3 0 R] /Count 1", "/Kids [] /Count 0"), 0},
      {"a kid that is nowhere", testing::sample_with("/Kids [3 0 R] /Count 1", "/Kids [3 0 R 9 0 R] /Count 2"), 0},
  };
  const std::string password = "'" + std::string(kPassword) + "'";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const path source = dir() / "source.pdf";
    const path copy = dir() / "copy.pdf";
    // The cases share one target path, so a copy left by an accepted case would make a later
    // refusal look as if it had written a file.
    std::filesystem::remove(copy);
    write_whole_file(source, c.bytes);
    // The password goes in separately and unquoted, since no shell parses it there.
    const auto cli = testing::run_cli(dir(), "pdf-lock " + quoted(source) + " -o " + quoted(copy) + " --password-stdin",
                                      kPassword);
    // A refusal must leave no file behind, and without a copy there is nothing for the tools to
    // check.
    if (c.pages == 0) {
      EXPECT_NE(cli.exit_code, 0) << cli.out;
      EXPECT_FALSE(std::filesystem::exists(copy));
      continue;
    }
    ASSERT_EQ(cli.exit_code, 0) << cli.out << cli.err;
    // Built with append: "(" + std::to_string(…) trips a false -Wrestrict in mingw's g++ 12.
    EXPECT_NE(cli.out.find(std::string("(").append(std::to_string(c.pages)).append(" stron")), std::string::npos) << cli.out;
    const ToolRun checked = run("qpdf --password=" + password + " --check " + quoted(copy));
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    EXPECT_EQ(checked.out.find("WARNING"), std::string::npos) << checked.out;
    // atoi gives 0 for output that does not start with a number, so an error message cannot pass
    // for the count, which is at least 1 here.
    EXPECT_EQ(std::atoi(run("qpdf --password=" + password + " --show-npages " + quoted(copy)).out.c_str()), c.pages);
    EXPECT_EQ(pages_by(run("pdfinfo -upw " + password + " " + quoted(copy)).out, "Pages:"), c.pages);
    // poppler may be unable to open the damaged source at all; its count is compared only when it
    // can.
    const ToolRun source_info = run("pdfinfo " + quoted(source));
    if (source_info.exit_code == 0) {
      EXPECT_EQ(pages_by(source_info.out, "Pages:"), c.pages) << source_info.out;
    }
    const ToolRun text = run("pdftotext -upw " + password + " " + quoted(copy) + " -");
    EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
  }
}

}  // namespace
}  // namespace kovra
