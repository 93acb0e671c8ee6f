// The worker's analysis of whole files and its answer: the request on the input stream, the
// routing by extension and content, PDF pages and encryption, the file-size limit, and the exact
// answers for refused documents.
#include "core/reports/link_analysis.hpp"

#include <gtest/gtest.h>

#include "core/base/bytes.hpp"
#include "core/crypto/secret.hpp"
#include "core/reports/pdf_protect.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/pdf_samples.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using namespace std::string_literals;

// Holds letters outside ASCII, so the password has to survive as UTF-8 from the request to the
// decryption.
constexpr std::string_view kPassword = "Zażółć-gęślą";
// The quotation marks belong to the value, so it can be placed straight into the JSON array of
// notes.
const std::string kImagesNote = R"("Obrazy, kody QR i adresy tworzone przez skrypty nie są analizowane.")";
// The one answer shared by files over the limit, folders and symbolic links.
const std::string kFileLimitAnswer =
    R"({"Err":[0,"Przerwano ze względów bezpieczeństwa: Limit analizy: plik do 32 MB."]})";

// Fails on each write, as a pipe does when its reader has gone, to bring out the worker's exit
// code for an answer it could not deliver.
class FailingWriter final : public ByteWriter {
 public:
  IoResult<void> write(std::span<const std::byte>) override { return std::unexpected(std::make_error_code(std::errc::broken_pipe)); }
};

class LinkAnalysisTest : public ::testing::Test {
 protected:
  // Writes the bytes under the given name in the scratch folder, which all the files of one test
  // share, and returns the full path.
  std::filesystem::path file(std::string_view name, std::string_view bytes) {
    const auto path = scratch_.path() / name;
    testing::write_whole_file(path, bytes);
    return path;
  }

  // The worker's exit code and what it wrote, for the given standard input.
  std::pair<int, std::string> serve(const std::filesystem::path& path, std::string_view request) {
    SpanReader input(std::as_bytes(std::span(request.data(), request.size())));
    std::vector<std::byte> written;
    VectorWriter output(written);
    const int code = serve_link_worker(input, output, path);
    return {code, std::string(reinterpret_cast<const char*>(written.data()), written.size())};
  }

  // Sends the start byte followed directly by the password; no length or terminator separates or
  // ends them. The exit code is dropped, so tests that care about it call serve() instead.
  std::string answer(const std::filesystem::path& path, std::string_view password = "") {
    std::string request(1, '\x01');  // appended: g++ 12 warns falsely about "\x01" + text at -O3
    request += password;
    return serve(path, request).second;
  }

  testing::ScratchDir scratch_;
};

// A request is the byte 0x01 and then an optional password that runs to the end of the input. A
// wrong first byte or an empty input gives exit code 2 and no output at all, not even an error
// answer.
TEST_F(LinkAnalysisTest, RequestNeedsTheStartByte) {
  const auto path = file("a.txt", "www.a.example");
  EXPECT_EQ(serve(path, "\x01"), (std::pair<int, std::string>{0, R"({"Ok":{"links":[{"target":"www.a.example","source":"Tekst"}],"notes":[]}})"}));
  // The s suffix keeps the zero byte. Without it the literal would convert to an empty view and
  // repeat the next case.
  EXPECT_EQ(serve(path, "\x00"s), (std::pair<int, std::string>{2, ""}));
  EXPECT_EQ(serve(path, ""), (std::pair<int, std::string>{2, ""}));
  const std::string request = "\x01" + std::string(5000, 'p');
  SpanReader input(testing::bytes_of(request));
  FailingWriter broken;
  EXPECT_EQ(serve_link_worker(input, broken, path), kLinkWorkerWriteFailed);
  // Larger than the expected remainder of 5000 - 4096 = 904 bytes, so the count returned by read()
  // is the true remainder and not the size of this buffer.
  std::array<std::byte, 1000> rest{};
  EXPECT_EQ(input.read(rest).value(), 5000u - 4096u);  // the password's tail is left unread
}

TEST_F(LinkAnalysisTest, TheWorkerGivesUpItsRightsAfterReadingAndBeforeParsing) {
  const auto path = file("a.txt", "www.a.example");
  SpanReader input(testing::bytes_of("\x01"));
  std::vector<std::byte> written;
  VectorWriter output(written);
  const auto text_of = [](const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  int calls = 0;
  // Removing the file proves it was read before: the analysis still finds its link.
  const auto give_up = [&] {
    ++calls;
    // Runs inside the worker's call. If the file were read after this point, the worker would have
    // nothing to analyse and the expected link would be missing.
    std::filesystem::remove(path);
    return Status{};
  };
  EXPECT_EQ(serve_link_worker(input, output, path, give_up), kLinkWorkerAnswered);
  // The rights are given up once per request, not again for later steps.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text_of(written), R"({"Ok":{"links":[{"target":"www.a.example","source":"Tekst"}],"notes":[]}})");

  // Rights it cannot give up: no parsing at all, the failure is the answer.
  const auto kept = file("b.txt", "www.b.example");
  SpanReader again(testing::bytes_of("\x01"));
  written.clear();
  VectorWriter refused(written);
  // Stands for a system call that was refused. The file exists and holds a link, so an answer
  // without links can only come from stopping early.
  const auto cannot = []() -> Status { return fail(CoreError::invalid_input("SetTokenInformation: odmowa")); };
  // The exit code is still the one for an answered request, because the error itself was delivered
  // as the answer.
  EXPECT_EQ(serve_link_worker(again, refused, kept, cannot), kLinkWorkerAnswered);
  EXPECT_EQ(text_of(written), R"({"Err":[0,"SetTokenInformation: odmowa"]})");
}

// Content that reads as a PDF wins over the name, so the sample gives the same links as "a.pdf",
// "dokument" and "a.doc". Otherwise the extension chooses the reader, in either letter case, and
// an unsupported one is refused. A .txt that merely starts like a PDF is read as text, with a note
// saying so.
TEST_F(LinkAnalysisTest, RoutesByExtensionAndContent) {
  struct Case {
    const char* name;
    std::string file_name;
    std::string bytes;
    std::string expected;
  };
  const std::string pdf = testing::sample_pdf({.text = "see http://page.example/x."});
  const std::string pdf_links = R"({"Ok":{"links":[{"target":"http://page.example/x","source":"PDF — strona 1"}],"notes":[)" +
                                kImagesNote + "]}}";
  const Case cases[] = {
      {"capital extension", "A.TXT", "http://t.example", R"({"Ok":{"links":[{"target":"http://t.example","source":"Tekst"}],"notes":[]}})"},
      {"html", "a.htm", "<a href='x:y'>", R"({"Ok":{"links":[{"target":"x:y","source":"HTML"}],"notes":[]}})"},
      {"shortcut", "a.url", "URL=https://u.example/", R"j({"Ok":{"links":[{"target":"https://u.example/","source":"Skrót internetowy (URL=)"}],"notes":[]}})j"},
      {"text without links", "a.txt", "nic", R"({"Ok":{"links":[],"notes":[]}})"},
      {"pdf", "a.pdf", pdf, pdf_links},
      {"pdf without extension", "dokument", pdf, pdf_links},
      {"pdf under another name", "a.doc", pdf, pdf_links},
      {"other kinds", "a.doc", "http://x.example", R"({"Err":[0,"Nieobsługiwane: Analiza linków: PDF, TXT, HTML i URL."]})"},
      {"text that starts like a pdf", "a.txt", "%PDF-1.7 www.t.example",
       R"({"Ok":{"links":[{"target":"www.t.example","source":"Tekst"}],"notes":["Plik zaczyna się jak PDF, ale nie dał się odczytać jako PDF."]}})"},
  };
  // Some cases share a file name. That works because each file is written immediately before it is
  // analysed.
  for (const Case& c : cases) EXPECT_EQ(answer(file(c.file_name, c.bytes)), c.expected) << c.name;
  // A damaged PDF is told in the report's words, not in the reader's technical English.
  EXPECT_EQ(answer(file("b.pdf", "%PDF-1.7 www.t.example")),
            R"({"Err":[0,"PDF: plik jest uszkodzony i nie dał się odczytać."]})");
}

TEST_F(LinkAnalysisTest, FoldersLinksAndFilesOverThirtyTwoMebibytesAreRefused) {
  // A folder gets the same answer as a file that is too large, so the caller sees no separate
  // error for it.
  EXPECT_EQ(answer(scratch_.path()), kFileLimitAnswer);
  const auto big = file("big.txt", "");
  // Changes the length without writing content. One byte over the limit is refused, while exactly
  // the limit is accepted below, so the bound is inclusive.
  std::filesystem::resize_file(big, kLinkAnalysisMaxFileBytes + 1);
  EXPECT_EQ(answer(big), kFileLimitAnswer);
  std::filesystem::resize_file(big, kLinkAnalysisMaxFileBytes);
  EXPECT_EQ(answer(big), R"({"Ok":{"links":[],"notes":[]}})");
  std::error_code no_links;
  // The system may refuse to create symbolic links, for example for lack of rights. The error code
  // keeps that from throwing, and the check is then skipped.
  std::filesystem::create_symlink(file("target.txt", "www.a.example"), scratch_.path() / "link.txt", no_links);
  if (!no_links) {
    // The target is a small text file that would be accepted by itself, so the refusal is due to
    // the link.
    EXPECT_EQ(answer(scratch_.path() / "link.txt"), kFileLimitAnswer);
  }
  // Just the start of the answer is compared; the wording after it is left open.
  EXPECT_TRUE(answer(scratch_.path() / "missing.txt").starts_with(R"({"Err":[0,")"));
}

// The first number in "Err" tells the caller what to do next: 1 means a password is needed, 2
// means the given one is wrong. With the right password the links are reported as usual, and a
// note about the protection comes before the one about images.
TEST_F(LinkAnalysisTest, EncryptedPdfAnswersByPassword) {
  const auto source = file("source.pdf", testing::sample_pdf({.version = "1.7", .text = "www.secret.example"}));
  const auto locked = scratch_.path() / "locked.pdf";
  ASSERT_TRUE(protect_pdf({source, locked, secret_from_slice(testing::bytes_of(kPassword))}));
  EXPECT_EQ(answer(locked), R"({"Err":[1,"Archiwum jest zaszyfrowane. Podaj hasło."]})");
  EXPECT_EQ(answer(locked, "inne hasło"), R"({"Err":[2,"Nieprawidłowe hasło."]})");
  EXPECT_EQ(answer(locked, kPassword),
            R"({"Ok":{"links":[{"target":"www.secret.example","source":"PDF — strona 1"}],"notes":[)"
            R"("Dokument chroniony hasłem - sprawdzony po odszyfrowaniu w pamięci; plik bez zmian.",)" +
                kImagesNote + "]}}");
  // A password cut inside a letter is no UTF-8, so the document counts as opened without one.
  EXPECT_EQ(answer(locked, std::string(4095, 'p') + "ż"), R"({"Err":[1,"Archiwum jest zaszyfrowane. Podaj hasło."]})");
}

// Pages 1..count, each showing its own address; page `count` also has a link annotation.
std::string many_pages(std::uint32_t count) {
  // The page tree refers both ways: each page names its parent and the parent lists its pages.
  // Both top objects are therefore reserved first and filled in with set() once the pages exist.
  PdfDocument document;
  const PdfReference catalog = document.reserve();
  const PdfReference pages = document.reserve();
  std::vector<PdfReference> kid_references;
  for (std::uint32_t n = 1; n <= count; ++n) {
    const PdfReference content = document.add(PdfStream{{}, "BT /F1 9 Tf 72 700 Td (http://p" + std::to_string(n) + ".example/) Tj ET"});
    PdfDictionary page{{"Type", PdfName{"Page"}}, {"Parent", pages}, {"Contents", content}};
    // The annotation sits on the last page so that a test can place it beyond the page limit for
    // text.
    if (n == count) {
      page.set("Annots", PdfArray{{PdfDictionary{{"A", PdfDictionary{{"S", PdfName{"URI"}}, {"URI", PdfLiteralString{"http://annot.example/"}}}}}}});
    }
    kid_references.push_back(document.add(std::move(page)));
  }
  PdfArray kids;
  // The references keep page order, which is what makes page n show the address with the number n.
  kids.items.assign(kid_references.begin(), kid_references.end());
  document.set(catalog, PdfDictionary{{"Type", PdfName{"Catalog"}}, {"Pages", pages}});
  document.set(pages, PdfDictionary{{"Type", PdfName{"Pages"}}, {"Kids", std::move(kids)}, {"Count", static_cast<int>(count)}});
  return serialize_pdf(document, catalog, document.add(PdfDictionary{}));
}

TEST_F(LinkAnalysisTest, PageTextStopsAfterTwoHundredPagesButObjectsAreAllWalked) {
  const auto report = analyse_document_links(many_pages(201), "pdf", {});
  ASSERT_TRUE(report);
  // One annotation link plus the text of 200 pages. The address on page 201 is missing, yet the
  // annotation of that same page is found, because the walk over objects does not stop at the page
  // limit.
  ASSERT_EQ(report->links.size(), 201u);
  EXPECT_EQ(report->links.front(), (Link{"http://annot.example/", "PDF /URI"}));
  // The annotation link comes first, so page n stands at index n.
  EXPECT_EQ(report->links[1], (Link{"http://p1.example/", "PDF — strona 1"}));
  EXPECT_EQ(report->links.back(), (Link{"http://p200.example/", "PDF — strona 200"}));
  EXPECT_EQ(report->notes, (std::vector<std::string>{"Osiągnięto limit 200 stron tekstu PDF.",
                                                     "Obrazy, kody QR i adresy tworzone przez skrypty nie są analizowane."}));
  const auto two_hundred = analyse_document_links(many_pages(200), "pdf", {});
  ASSERT_TRUE(two_hundred);
  // With exactly 200 pages no text is left out, so the limit note is absent and the single note is
  // the one about images.
  EXPECT_EQ(two_hundred->notes.size(), 1u);
}

}  // namespace
}  // namespace kovra
