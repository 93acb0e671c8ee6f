/*
 * Answers one preview request: it loads the document, draws the asked pages one at a time, encodes
 * each as PNG and gathers them into a single reply. The password is dropped from the request as
 * soon as the engine has tried it. A page that does not load still yields a blank record, while a
 * bitmap that cannot be made replaces the whole reply with an error text, and unusable bitmap
 * memory ends in the fault exit code with no reply.
 */
#include "core/services/pdf_preview_worker.hpp"

#include <algorithm>
#include <expected>
#include <optional>
#include <string>

#include "core/base/code_page.hpp"
#include "core/codecs/png_encode.hpp"
#include "core/crypto/secret.hpp"
#include "core/services/pdf_preview_page.hpp"
#include "core/services/pdf_preview_protocol.hpp"

namespace kovra {

namespace {

constexpr unsigned long kWhite = 0xFFFF'FFFF;
constexpr int kRenderAnnotations = 1;

PreviewWorkerOutcome error_reply(std::string_view message) { return {kPreviewWorkerExitOk, preview_error_reply(message)}; }

PreviewWorkerOutcome internal_fault() { return {kPreviewWorkerExitFault, {}}; }

// The password as the engine takes it, NUL-terminated, wiped as soon as the engine has it. The
// engine compares the bytes it is given, and files of the older encryption (RC4, AES-128) keep
// their password in PDFDocEncoding: a UTF-8 password the engine refuses is tried once more in
// that encoding when it differs there.
void* load_document(const PdfiumApi& api, const PreviewRequest& request) {
  const std::size_t length = request.password ? request.password->size() : 0;
  // One byte more than the password, all zero: the last byte is the terminator, and without a
  // password the engine gets an empty string.
  Wiped<std::vector<char>> password(std::in_place, length + 1, '\0');
  if (request.password) {
    const ExposedSecret use(*request.password);
    std::copy_n(reinterpret_cast<const char*>(use.bytes().data()), length, password->data());
  }
  // The engine reads the document in place rather than copying it, so the request has to outlive
  // the loaded document.
  const auto load = [&api, &request](const char* given) {
    return api.load_mem_document(request.document.data(), static_cast<int>(request.document.size()), given);
  };
  void* document = load(password->data());
  // Only a refused, non-empty password goes on to the second encoding; a damaged file would fail
  // the same way again.
  if (document != nullptr || length == 0 || api.get_last_error() != kPdfiumPasswordError) return document;
  Wiped<std::vector<char>> encoded(std::in_place, length + 1, '\0');
  const auto encoded_length = encode_pdf_doc(std::string_view(password->data(), length), std::span(encoded->data(), length));
  // An equal length means that no character shrank, so the bytes are the ones already refused.
  // "ół" takes 4 bytes in UTF-8 and 2 in PDFDocEncoding, so it is tried again, and the zeros left
  // in the buffer terminate it.
  if (!encoded_length || *encoded_length == length) return nullptr;
  return load(encoded->data());
}

// Relies on the error left by the failed load, so no other engine call may come between the two.
PreviewWorkerOutcome refused_document(const PdfiumApi& api, bool password_given) {
  if (api.get_last_error() == kPdfiumPasswordError) {
    return {kPreviewWorkerExitOk,
            preview_status_reply(password_given ? PreviewReplyKind::WrongPassword : PreviewReplyKind::PasswordRequired)};
  }
  return error_reply("Nie można odczytać dokumentu PDF (uszkodzony albo nieobsługiwany).");
}

// One page drawn into the engine's bitmap and turned into its record; none for an internal fault
// (the caller ends the process), an error text for the failures the reply reports.
std::expected<PreviewRecord, std::optional<std::string_view>> render_page(const PdfiumApi& api, void* document,
                                                                           std::uint32_t index, std::uint32_t width) {
  void* page = api.load_page(document, static_cast<int>(index));
  const auto points = page ? std::optional(PagePoints{api.get_page_width(page), api.get_page_height(page)}) : std::nullopt;
  const std::uint32_t height = preview_page_height(points, width);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  void* bitmap = api.bitmap_create(w, h, 0);
  if (bitmap == nullptr) return std::unexpected(std::optional<std::string_view>("Za mało pamięci na podgląd strony."));
  // A new bitmap's contents are not defined, and the page is drawn over what is there; for a page
  // that did not load, this fill is the whole image.
  api.bitmap_fill_rect(bitmap, 0, 0, w, h, kWhite);
  if (page) api.render_page_bitmap(bitmap, page, 0, 0, w, h, 0, kRenderAnnotations);
  const int stride = api.bitmap_stride(bitmap);
  const auto* buffer = static_cast<const std::uint8_t*>(api.bitmap_buffer(bitmap));
  // Rows may be padded but must hold 4 bytes a pixel, at least 4400 for a width of 1100; a smaller
  // or negative stride would make the span below describe the wrong memory.
  if (stride <= 0 || static_cast<std::size_t>(stride) < std::size_t{width} * 4 || buffer == nullptr) {
    return std::unexpected(std::nullopt);
  }
  const auto rows = std::span(buffer, static_cast<std::size_t>(stride) * height);
  // The rows are a view into the bitmap, so they are converted before it is destroyed.
  auto rgb = engine_rows_to_rgb(rows, static_cast<std::size_t>(stride), width, height);
  api.bitmap_destroy(bitmap);
  if (page) api.close_page(page);
  return PreviewRecord{page ? index : index | kPreviewFailedPageBit, width, height, png_encode_rgb(width, height, rgb)};
}

}  // namespace

PreviewWorkerOutcome serve_preview_request(const PdfiumApi& api, ByteReader& input) {
  auto request = read_preview_request(input);
  if (!request && request.error() == PreviewRequestFault::BadVersion) return {kPreviewWorkerExitBadRequest, {}};
  if (!request) return error_reply(kPreviewInvalidDataMessage);
  api.init_library();
  void* document = load_document(api, *request);
  // Noted before the reset, because refused_document needs it to choose between a wrong password
  // and a missing one.
  const bool password_given = request->password.has_value();
  request->password.reset();
  if (document == nullptr) return refused_document(api, password_given);
  // A negative count becomes 0 here; cast directly, it would turn into a huge page number.
  const std::uint32_t page_count = static_cast<std::uint32_t>(std::max(api.get_page_count(document), 0));
  // With first page 15, a batch of 10 and 18 pages in the document, this gives 3 records: pages
  // 15, 16 and 17.
  const std::uint32_t records = preview_record_count(request->first_page, request->page_count, page_count);
  std::vector<PreviewRecord> rendered;
  for (std::uint32_t i = 0; i < records; ++i) {
    auto record = render_page(api, document, request->first_page + i, request->width);
    // An error without a text is the internal fault; one with a text is reported, and the pages
    // already rendered are left out of the reply.
    if (!record && !record.error()) return internal_fault();
    if (!record) return error_reply(*record.error());
    rendered.push_back(std::move(*record));
  }
  api.close_document(document);
  return {kPreviewWorkerExitOk, preview_pages_reply(page_count, rendered)};
}

}  // namespace kovra
