/*
 * Sends a document's bytes to the PDF reader, to the text scanners or to both, and gathers links
 * and notes in one Report. Extension and first bytes choose the route in analyse_document_links,
 * which the file and worker entry points also end in. The file routes first load the document
 * under a size cap. The worker takes a start byte and a password from its input, loads the file,
 * gives up its rights and only then parses, so that order must be kept.
 */
#include "core/reports/link_analysis.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "core/base/text.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/selection.hpp"
#include "core/reports/document_text.hpp"
#include "core/reports/link_answer.hpp"
#include "core/reports/link_html.hpp"
#include "core/reports/link_scan.hpp"
#include "core/reports/link_shortcut.hpp"
#include "core/reports/pdf_links.hpp"
#include "core/reports/pdf_page_text.hpp"
#include "core/reports/pdf_reader.hpp"
#include "core/system/file.hpp"
#include "core/system/standard_streams.hpp"

namespace kovra {
namespace {

constexpr std::string_view kFileLimitText = "Limit analizy: plik do 32 MB.";
constexpr std::string_view kUnsupportedKindText = "Analiza linków: PDF, TXT, HTML i URL.";
constexpr std::string_view kTooManyObjectsText = "PDF: zbyt wiele obiektów.";
constexpr std::string_view kOutOfMemoryText = "PDF: za mało pamięci do analizy.";
// A damaged or hostile file: the reader's own reasons are technical English, the report says
// what a person needs to know.
constexpr std::string_view kUnreadablePdfText = "PDF: plik jest uszkodzony i nie dał się odczytać.";
constexpr std::string_view kPageSourcePrefix = "PDF — strona ";

bool is_text_kind(std::string_view extension) {
  return extension == "txt" || extension == "htm" || extension == "html" || extension == "url";
}

// `extension` must already be lower-case. Each candidate reading is scanned, so one link can turn
// up in several of them.
void scan_text_document(Report& report, std::string_view bytes, std::string_view extension) {
  for (const std::string& text : decode_text_bytes(bytes)) {
    if (extension == "htm" || extension == "html") scan_html_for_links(report, text);
    else if (extension == "url") scan_url_shortcut(report, text);
    else scan_text_for_links(report, text, kLinkSourceText, kAllLinkPrefixes);
  }
}

void scan_page_texts(Report& report, const PdfFile& file) {
  // One page more than the limit is asked for, so the size alone tells whether pages were left
  // out, without listing a huge document in full. Only the pages within the limit are scanned.
  const std::vector<const PdfDictionary*> pages = pdf_pages(file, kPdfTextMaxPages + 1);
  const std::span<const PdfDictionary* const> scanned(pages.data(), std::min(pages.size(), kPdfTextMaxPages));
  for_each_pdf_page_text(file, scanned, [&report](std::size_t i, const Result<std::string>& text) {
    if (!text) {
      // A page whose text fails adds a note and ends only this callback, so links already found
      // are kept.
      report_add_note(report, kNotePdfTextIncomplete);
      return;
    }
    // The index starts at 0 and page numbers at 1: index 0 is reported as "PDF — strona 1".
    scan_text_for_links(report, *text, std::string(kPageSourcePrefix) + std::to_string(i + 1), kAllLinkPrefixes);
  });
  if (pages.size() > kPdfTextMaxPages) report_add_note(report, kNotePdfPageLimit);
}

// `password_opened`: a given password decrypted the file (not the empty one of a file that
// only restricts permissions).
Status walk_pdf(Report& report, const PdfFile& file, bool password_opened) {
  if (password_opened) report_add_note(report, kNotePdfDecrypted);
  if (const std::uint64_t unread = count_unread_pdf_objects(file); unread > 0) {
    report_add_note(report, "Nie odczytano " + std::to_string(unread) +
                                " obiektów PDF (np. zbyt duży albo uszkodzony strumień obiektów); analiza jest niepełna.");
  }
  // Without decryption the strings and streams are still ciphertext, so the caller is told that a
  // password is required instead of getting a report with no links.
  if (file.encrypted() && !file.decrypted()) return std::unexpected(CoreError::password_required());
  // Checked before the loop, so a file with too many objects is refused before any of them is
  // inspected.
  if (file.objects().size() > kPdfMaxObjectsForLinks) return std::unexpected(CoreError::limit(std::string(kTooManyObjectsText)));
  for (const auto& [reference, object] : file.objects()) inspect_pdf_object(report, file, object, 0);
  scan_page_texts(report, file);
  report_add_note(report, kNoteImagesNotAnalysed);
  return {};
}

// A PDF that cannot be read fails a PDF file; a text file that only starts like one is noted and
// read as text by the caller.
Status analyse_pdf(Report& report, std::string_view bytes, std::span<const std::byte> password, bool pdf_file) {
  auto file = password.empty() ? PdfFile::open(bytes) : PdfFile::open(bytes, password);
  if (!file) {
    // Tested before the fallback for text files, so a wrong password is reported for each kind of
    // document and the caller can tell it from damage.
    if (file.error().kind() == ErrorKind::WrongPassword) return std::unexpected(file.error());
    if (!pdf_file) {
      report_add_note(report, kNoteUnreadablePdfStart);
      return {};
    }
    // Damage and the reader's limits share one plain sentence; other errors keep their detail
    // behind "PDF: ".
    const ErrorKind kind = file.error().kind();
    if (kind == ErrorKind::Corrupted || kind == ErrorKind::Limit) {
      return std::unexpected(CoreError::invalid_input(std::string(kUnreadablePdfText)));
    }
    return std::unexpected(CoreError::invalid_input("PDF: " + file.error().detail()));
  }
  // The reader's budget bounds what a hostile file can claim; a machine short of memory still
  // gets an answer instead of a worker that dies.
  try {
    // An empty password never counts as having opened the file, even if the reader decrypted it
    // without one.
    return walk_pdf(report, *file, !password.empty() && file->decrypted());
  } catch (const std::bad_alloc&) {
    return std::unexpected(CoreError::limit(std::string(kOutOfMemoryText)));
  }
}

// The extension of the path's last component, empty when it is not valid UTF-8.
std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path_to_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || !is_valid_utf8(name)) return {};
  return name.substr(dot + 1);
}

Result<std::string> read_document(const std::filesystem::path& path) {
  // The metadata is that of the item itself, not of a link's target, so the test below can turn
  // links away.
  const auto metadata = read_item_metadata(path, LinkMode::no_follow);
  if (!metadata) return std::unexpected(CoreError::io(metadata.error(), path));
  if (metadata->is_folder() || metadata->is_name_surrogate() || metadata->special ||
      metadata->size > kLinkAnalysisMaxFileBytes) {
    return std::unexpected(CoreError::limit(std::string(kFileLimitText)));
  }
  auto file = open_file(path, FileOpen::read_existing);
  if (!file) return std::unexpected(file.error());
  // One byte of room beyond the limit: the file may have grown since its metadata was read. A file
  // of exactly the limit fills all but that byte and passes; one that fills the whole buffer is
  // refused.
  std::string bytes(kLinkAnalysisMaxFileBytes + 1, '\0');
  const auto read = file->read_full(std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
  if (!read) return std::unexpected(CoreError::io(read.error(), path));
  if (*read > kLinkAnalysisMaxFileBytes) return std::unexpected(CoreError::limit(std::string(kFileLimitText)));
  bytes.resize(*read);
  return bytes;
}

// Reads to the end of the input or until the buffer is full; the count read.
IoResult<std::size_t> read_up_to(ByteReader& input, std::span<std::byte> buffer) {
  std::size_t filled = 0;
  // A pipe may deliver less than asked for, so reading goes on until the buffer is full or a read
  // gives 0. Reads of 10, 5 and 0 bytes return 15.
  while (filled < buffer.size()) {
    const auto got = input.read(buffer.subspan(filled));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

}  // namespace

Result<Report> analyse_document_links(std::string_view bytes, std::string_view extension,
                                      std::span<const std::byte> password) {
  const std::string kind = ascii_lower(extension);
  const bool text_kind = is_text_kind(kind);
  // The signature counts only at offset 0. It lets a PDF with an unknown or missing extension
  // through the kind test below.
  const bool looks_pdf = bytes.starts_with("%PDF-");
  if (kind != "pdf" && !text_kind && !looks_pdf) {
    return std::unexpected(CoreError::unsupported(std::string(kUnsupportedKindText)));
  }
  Report report;
  if (kind == "pdf" || looks_pdf) {
    // The last argument decides what an unreadable PDF means. A "txt" file starting with "%PDF-"
    // passes false, so it gets a note and goes on to the text scan; a "pdf" or unknown extension
    // passes true and fails.
    if (auto pdf = analyse_pdf(report, bytes, password, !text_kind); !pdf) return std::unexpected(pdf.error());
  }
  // A text file that starts like a PDF has now been read both ways, with the results in the same
  // report.
  if (text_kind) scan_text_document(report, bytes, kind);
  return report;
}

Result<Report> analyse_file_links(const std::filesystem::path& path, std::span<const std::byte> password) {
  auto bytes = read_document(path);
  if (!bytes) return std::unexpected(bytes.error());
  return analyse_document_links(*bytes, extension_of(path), password);
}

namespace {

// The document is read with the user's rights; the parsers see it only after they are gone.
Result<Report> analyse_file_without_rights(const std::filesystem::path& path, std::span<const std::byte> password,
                                           const std::function<Status()>& give_up_rights) {
  auto bytes = read_document(path);
  if (!bytes) return std::unexpected(bytes.error());
  // If the rights cannot be given up, the bytes are dropped before any parser has seen them.
  if (auto given_up = give_up_rights(); !given_up) return std::unexpected(given_up.error());
  return analyse_document_links(*bytes, extension_of(path), password);
}

}  // namespace

int serve_link_worker(ByteReader& input, ByteWriter& output, const std::filesystem::path& path,
                      const std::function<Status()>& give_up_rights) {
  std::array<std::byte, 1> start{};
  // End of input, a read error and a different first byte all count as a bad request, and the file
  // is not touched.
  if (const auto got = read_up_to(input, start); !got || *got != 1 || start[0] != kLinkWorkerStartByte) {
    return kLinkWorkerBadRequest;
  }
  std::array<std::byte, kLinkWorkerPasswordMaxBytes> received{};
  // The password is whatever follows the start byte. Unless it fills the buffer, the read ends
  // only at the end of input, so the sender must close its side or the worker keeps waiting.
  const auto length = read_up_to(input, received);
  if (!length) return kLinkWorkerBadRequest;
  std::span<const std::byte> password(received.data(), *length);
  const std::string_view as_text(reinterpret_cast<const char*>(password.data()), password.size());
  // Bytes that are not valid UTF-8 are treated as no password, the same as an empty input.
  if (!is_valid_utf8(as_text)) password = {};
  const Result<Report> result = analyse_file_without_rights(path, password, give_up_rights);
  // `password` is a view of this buffer, so the wipe has to wait for the analysis; it comes before
  // the answer so that the password does not stay in memory during the write.
  wipe(received);
  // A failed analysis is an answer too: the error travels in the text, and the return code only
  // says whether the answer was delivered.
  const std::string answer = write_link_worker_answer(result);
  const auto written = output.write(std::as_bytes(std::span(answer.data(), answer.size())));
  // Buffered bytes can still fail to go out, so the flush counts as part of the write.
  if (!written || !output.flush()) return kLinkWorkerWriteFailed;
  return kLinkWorkerAnswered;
}

int link_worker_main(const std::filesystem::path& path) {
  // Standard output carries the answer itself, so nothing else in this process may print there.
  return serve_link_worker(*standard_input_stream(), *standard_output_stream(), path);
}

}  // namespace kovra
