// The exchange with the PDF preview worker: one request on its standard input, one reply on its
// standard output, both little-endian with no padding. The parent builds the request header
// (the password only ever inside a SecretBuffer) and reads the reply trusting nothing in it;
// the worker reads the request and builds its reply. Both sides' limits are named here once.
//
//   Parent:  auto header = preview_request_header(password, first_page, document.size());
//            ... write header, then the document; read the output within kPreviewReplyReadCap ...
//            auto pages = read_preview_reply(output);  // PreviewPages, or the error to show
//   Worker:  auto request = read_preview_request(stdin_reader);
//            ... render ... write(preview_pages_reply(page_count, records));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

inline constexpr std::uint8_t kPreviewRequestVersion = 1;
inline constexpr std::size_t kPreviewRequestFixedBytes = 25;  // everything but the password and the document
inline constexpr std::uint32_t kPreviewMaxPasswordBytes = 4096;
inline constexpr std::uint64_t kPreviewMaxDocumentBytes = 67'108'864;
// What the window always asks for: batches of ten pages, 1100 pixels wide.
inline constexpr std::uint32_t kPreviewBatchPages = 10;
inline constexpr std::uint32_t kPreviewRequestWidth = 1100;
inline constexpr std::uint32_t kPreviewMinWidth = 200;
inline constexpr std::uint32_t kPreviewMaxWidth = 2000;
inline constexpr std::uint32_t kPreviewMaxPageHeight = 3600;
// Bit 31 of a record's page index: the page failed to load and its image is blank.
inline constexpr std::uint32_t kPreviewFailedPageBit = 0x8000'0000;
inline constexpr std::string_view kPreviewReplyTag = "KVPV";
// The longest reply accepted; the parent reads one byte more to tell a longer one.
inline constexpr std::uint64_t kPreviewReplyMaxBytes = 100'663'296;
inline constexpr std::uint64_t kPreviewReplyReadCap = kPreviewReplyMaxBytes + 1;
inline constexpr std::size_t kPreviewMessageMaxCharacters = 300;

enum class PreviewReplyKind : std::uint32_t { Pages = 0, PasswordRequired = 1, WrongPassword = 2, Error = 3 };

// The worker's exit codes.
inline constexpr int kPreviewWorkerExitOk = 0;
inline constexpr int kPreviewWorkerExitBadRequest = 2;  // first request byte missing or not 1
inline constexpr int kPreviewWorkerExitWriteFailed = 3;
inline constexpr int kPreviewWorkerExitFault = 70;

// The worker's text for a request it cannot read.
inline constexpr std::string_view kPreviewInvalidDataMessage = "Nieprawidłowe dane podglądu.";

// --- Parent side ---

// The request up to the document: version, password length and bytes, the first page, the
// batch size, the width and the document length. It holds the password, so it stays protected.
SecretBuffer preview_request_header(const std::optional<SecretBuffer>& password, std::uint32_t first_page,
                                    std::uint64_t document_length);

// One decoded page: pixels blue, green, red, 255, rows top-down, width × height × 4 bytes.
struct PreviewPage {
  std::uint32_t index = 0;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t display_width = 0;
  std::uint32_t display_height = 0;
};

struct PreviewPages {
  std::vector<PreviewPage> pages;    // at most kPreviewBatchPages, in the reply's order
  std::vector<std::uint32_t> failed; // indices of the pages shown blank
  std::uint32_t page_count = 0;      // of the whole document
};

// The reply as a whole: pages, or PasswordRequired, WrongPassword, InvalidInput with the
// worker's text (at most kPreviewMessageMaxCharacters), or invalid_preview_reply_error for
// anything malformed; one bad record discards the pages before it.
Result<PreviewPages> read_preview_reply(std::span<const std::byte> output);
CoreError invalid_preview_reply_error();
// For the task runner when the thread that read the worker's output ended abnormally.
CoreError preview_not_read_error();

// Reads a worker's standard output to its end, but never more than `cap` bytes.
IoResult<std::vector<std::byte>> read_worker_output(ByteReader& output, std::uint64_t cap = kPreviewReplyReadCap);

// What a preview ends with once its worker exited: a non-zero exit code or an output beyond
// kPreviewReplyMaxBytes is a failed preview, whatever the output holds; else read_preview_reply.
Result<PreviewPages> preview_worker_outcome(int exit_code, std::span<const std::byte> output);

// --- Worker side ---

struct PreviewRequest {
  std::optional<SecretBuffer> password;  // none when the length was 0
  std::uint32_t first_page = 0;
  std::uint32_t page_count = 0;  // at most kPreviewBatchPages
  std::uint32_t width = 0;       // within kPreviewMinWidth..kPreviewMaxWidth
  std::vector<std::byte> document;
};

enum class PreviewRequestFault : std::uint8_t {
  BadVersion,   // exit with kPreviewWorkerExitBadRequest, no reply
  InvalidData,  // reply kind 3 with kPreviewInvalidDataMessage
};

std::expected<PreviewRequest, PreviewRequestFault> read_preview_request(ByteReader& input);

// How many records a reply carries: min(first + min(count, 10), document pages) − first, or 0;
// the sum saturates instead of wrapping.
std::uint32_t preview_record_count(std::uint32_t first_page, std::uint32_t page_count, std::uint32_t document_pages);

struct PreviewRecord {
  std::uint32_t index = 0;  // kPreviewFailedPageBit set for a blank stand-in page
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::byte> png;
};

std::vector<std::byte> preview_pages_reply(std::uint32_t document_pages, std::span<const PreviewRecord> records);
// Kind 1 or 2: the tag and the kind alone.
std::vector<std::byte> preview_status_reply(PreviewReplyKind kind);
std::vector<std::byte> preview_error_reply(std::string_view message);

}  // namespace kovra
