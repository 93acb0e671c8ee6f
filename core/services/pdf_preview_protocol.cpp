/*
 * Builds and parses both directions of the exchange with the preview worker, all numbers
 * little-endian. A request is the version, the password's length and bytes, first page, page
 * count, width and document length, followed by the document itself; preview_request_header writes
 * all but the document, and read_preview_request takes the fields in the same order. A reply
 * starts with a tag and a kind that decides what follows. On the receiving side
 * preview_worker_outcome judges exit code and size before read_preview_reply parses the bytes.
 * Lengths read from a stream are limited before memory is reserved for them.
 */
#include "core/services/pdf_preview_protocol.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>

#include "core/base/bytes.hpp"
#include "core/base/i18n.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/png_decode.hpp"

namespace kovra {

namespace {

constexpr std::size_t kReplyHeadBytes = 8;       // tag and kind
// Counted from the start of the reply, so read_pages, which starts after tag and kind, subtracts
// kReplyHeadBytes.
constexpr std::size_t kPagesHeadBytes = 16;      // tag, kind, page count and record count
constexpr std::size_t kErrorHeadBytes = 12;      // tag, kind and message length
constexpr std::size_t kRecordHeadBytes = 16;     // index, width, height and image length

// Writes little-endian fields into a fixed buffer, front to back.
class FieldWriter {
 public:
  // The buffer must have room for all fields to come; neither form of put checks it.
  explicit FieldWriter(std::span<std::byte> out) : out_(out) {}

  template <std::unsigned_integral T>
  void put(T value) {
    // The lowest byte goes first: the 16-bit value 0x0102 is written as 02, 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) out_[at_++] = static_cast<std::byte>((std::uint64_t{value} >> (8 * i)) & 0xFFU);
  }

  void put(std::span<const std::byte> bytes) {
    // An empty span may have a null pointer, which memcpy does not allow even for a size of 0.
    if (!bytes.empty()) std::memcpy(out_.data() + at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }

 private:
  std::span<std::byte> out_;
  std::size_t at_ = 0;
};

std::vector<std::byte> reply_head(PreviewReplyKind kind) {
  std::vector<std::byte> out;
  append_bytes(out, kPreviewReplyTag);
  append_le(out, static_cast<std::uint32_t>(kind));
  return out;
}

std::string worker_message(ByteCursor& cursor) {
  // Read without a check: the caller must have made sure that 4 bytes are left.
  const std::uint32_t length = *cursor.take_le<std::uint32_t>();
  // A length beyond the end is cut to what is there, so a message that was broken off is still
  // shown.
  const auto text = *cursor.take(std::min<std::size_t>(length, cursor.remaining()));
  std::u32string characters = utf8_to_utf32_lossy(bytes_text(text));
  // Cut while the text is in whole code points, so the limit cannot split a UTF-8 sequence.
  if (characters.size() > kPreviewMessageMaxCharacters) characters.resize(kPreviewMessageMaxCharacters);
  return utf32_to_utf8(characters);
}

bool acceptable_page_colour(const PngHeader& header) {
  // Palette pictures pass at any bit depth, while RGB and RGBA need 8 bits per channel; grey ones
  // are refused.
  if (header.colour == PngColour::palette) return true;
  return header.bit_depth == 8 && (header.colour == PngColour::rgb || header.colour == PngColour::rgba);
}

// The page's PNG as blue, green, red, 255; none for anything but an 8-bit RGB(A) picture of
// exactly the record's size.
std::optional<std::vector<std::uint8_t>> page_pixels(std::span<const std::byte> png, std::uint32_t width,
                                                     std::uint32_t height) {
  // The header is compared with the record first, so a picture of another size is refused before
  // the pixel buffer is reserved.
  const auto header = png_read_header(png);
  if (!header || header->width != width || header->height != height || !acceptable_page_colour(*header)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  std::size_t row = 0;
  const auto decoded = png_decode_rows(png, std::uint64_t{width} * height, [&](std::span<const std::uint8_t> rgba) {
    // The counter places the rows, so this relies on them arriving from the top down, each as full
    // width RGBA. Alpha is dropped, not blended.
    std::uint8_t* out = pixels.data() + row++ * rgba.size();
    for (std::size_t x = 0; x < rgba.size(); x += 4) {
      out[x] = rgba[x + 2];
      out[x + 1] = rgba[x + 1];
      out[x + 2] = rgba[x];
      out[x + 3] = 255;
    }
  });
  if (!decoded) return std::nullopt;
  return pixels;
}

Result<PreviewPage> read_record(ByteCursor& cursor, std::uint32_t page_count, std::vector<std::uint32_t>& failed) {
  if (cursor.remaining() < kRecordHeadBytes) return fail(invalid_preview_reply_error());
  const std::uint32_t index = *cursor.take_le<std::uint32_t>();
  const std::uint32_t width = *cursor.take_le<std::uint32_t>();
  const std::uint32_t height = *cursor.take_le<std::uint32_t>();
  const std::uint32_t length = *cursor.take_le<std::uint32_t>();
  // The index field carries the page number and the failure mark together; the mark has to come
  // off before the number is compared with the page count.
  const std::uint32_t page = index & ~kPreviewFailedPageBit;
  if (height > kPreviewMaxPageHeight || width > kPreviewMaxWidth || page >= page_count || width == 0 || height == 0 ||
      length > cursor.remaining()) {
    return fail(invalid_preview_reply_error());
  }
  // The length was held against the remaining bytes above, so this take has a value.
  auto pixels = page_pixels(*cursor.take(length), width, height);
  if (!pixels) return fail(invalid_preview_reply_error());
  // A failed page still brings a picture of its own, so it is listed here and also returned among
  // the pages.
  if ((index & kPreviewFailedPageBit) != 0) failed.push_back(page);
  return PreviewPage{page, std::move(*pixels), width, height, width, height};
}

Result<PreviewPages> read_pages(ByteCursor& cursor) {
  if (cursor.remaining() < kPagesHeadBytes - kReplyHeadBytes) return fail(invalid_preview_reply_error());
  PreviewPages result;
  result.page_count = *cursor.take_le<std::uint32_t>();
  // A larger count is cut, not refused; records beyond the limit stay unread.
  const std::uint32_t records = std::min(*cursor.take_le<std::uint32_t>(), kPreviewBatchPages);
  for (std::uint32_t i = 0; i < records; ++i) {
    auto page = read_record(cursor, result.page_count, result.failed);
    // One bad record fails the whole reply, and the pages read before it are dropped.
    if (!page) return fail(page.error());
    result.pages.push_back(std::move(*page));
  }
  return result;
}

template <std::unsigned_integral T>
std::expected<T, PreviewRequestFault> read_field(ByteReader& input) {
  std::array<std::byte, sizeof(T)> field{};
  if (!read_exact(input, field)) return std::unexpected(PreviewRequestFault::InvalidData);
  return load_le<T>(field);
}

std::expected<std::optional<SecretBuffer>, PreviewRequestFault> read_password(ByteReader& input) {
  const auto length = read_field<std::uint32_t>(input);
  if (!length) return std::unexpected(length.error());
  // Tested before the buffer is made, since the length comes from the input.
  if (*length > kPreviewMaxPasswordBytes) return std::unexpected(PreviewRequestFault::InvalidData);
  // Length 0 means no password, so an empty password and none at all look the same to the worker.
  if (*length == 0) return std::optional<SecretBuffer>{};
  SecretBuffer password = secret_new_zeroed(*length);
  {
    // The password is read straight into the secret buffer, with no ordinary copy in between.
    UnprotectedSecret fill(password);
    if (!read_exact(input, fill.bytes())) return std::unexpected(PreviewRequestFault::InvalidData);
  }
  return std::optional<SecretBuffer>(std::move(password));
}

std::expected<std::vector<std::byte>, PreviewRequestFault> read_document(ByteReader& input) {
  const auto length = read_field<std::uint64_t>(input);
  if (!length) return std::unexpected(length.error());
  // As with the password, the limit comes before the allocation. The length is 64-bit, and only a
  // value within the limit reaches the cast to size_t.
  if (*length > kPreviewMaxDocumentBytes) return std::unexpected(PreviewRequestFault::InvalidData);
  std::vector<std::byte> document(static_cast<std::size_t>(*length));
  if (!read_exact(input, document)) return std::unexpected(PreviewRequestFault::InvalidData);
  return document;
}

}  // namespace

SecretBuffer preview_request_header(const std::optional<SecretBuffer>& password, std::uint32_t first_page,
                                    std::uint64_t document_length) {
  const std::size_t password_length = password ? password->size() : 0;
  assert(password_length <= std::numeric_limits<std::uint32_t>::max());
  // The fixed part must match what the reader takes beside the password: 1 + 4 + 4 + 4 + 4 + 8 =
  // 25 bytes.
  SecretBuffer header = secret_new_zeroed(kPreviewRequestFixedBytes + password_length);
  UnprotectedSecret fill(header);
  FieldWriter out(fill.bytes());
  out.put(kPreviewRequestVersion);
  out.put(static_cast<std::uint32_t>(password_length));
  if (password) {
    const ExposedSecret use(*password);
    out.put(use.bytes());
  }
  out.put(first_page);
  out.put(kPreviewBatchPages);
  out.put(kPreviewRequestWidth);
  out.put(document_length);
  return header;
}

CoreError invalid_preview_reply_error() {
  return CoreError::invalid_input(std::string(tr_later("Nieprawidłowa odpowiedź modułu podglądu.")));
}

CoreError preview_not_read_error() { return CoreError::invalid_input(std::string(tr_later("Nie odczytano podglądu."))); }

// Reads until the stream ends or the cap is reached, and does not tell which of the two happened.
// preview_worker_outcome can notice an oversized reply only if the cap lies above
// kPreviewReplyMaxBytes.
IoResult<std::vector<std::byte>> read_worker_output(ByteReader& output, std::uint64_t cap) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::byte> bytes;
  while (bytes.size() < cap) {
    const std::size_t at = bytes.size();
    // Grown by one piece and cut back to what arrived, so short reads leave no gap. With a cap of
    // 100000 and full reads the pieces are 65536 and 34464 bytes.
    bytes.resize(at + static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, cap - at)));
    const auto read = output.read(std::span(bytes).subspan(at));
    if (!read) return std::unexpected(read.error());
    bytes.resize(at + *read);
    if (*read == 0) break;
  }
  return bytes;
}

Result<PreviewPages> preview_worker_outcome(int exit_code, std::span<const std::byte> output) {
  // The exit code counts before the content: output of a worker that failed is not parsed, even if
  // it looks complete.
  if (exit_code != kPreviewWorkerExitOk || output.size() > kPreviewReplyMaxBytes) {
    return fail(CoreError::invalid_input(tr_later("Nie ukończono podglądu: limit zasobów albo błąd dokumentu.")));
  }
  return read_preview_reply(output);
}

Result<PreviewPages> read_preview_reply(std::span<const std::byte> output) {
  ByteCursor cursor(output);
  const auto tag = cursor.take(kPreviewReplyTag.size());
  const auto kind = cursor.take_le<std::uint32_t>();
  // Both values are tested before they are used, so an output shorter than tag and kind ends here.
  if (!tag || !kind || bytes_text(*tag) != kPreviewReplyTag) return fail(invalid_preview_reply_error());
  switch (static_cast<PreviewReplyKind>(*kind)) {
    case PreviewReplyKind::Pages: return read_pages(cursor);
    case PreviewReplyKind::PasswordRequired: return fail(CoreError::password_required());
    case PreviewReplyKind::WrongPassword: return fail(CoreError::wrong_password());
    default: break;  // every other kind is an error text
  }
  // Makes sure of the 4 length bytes that worker_message takes unchecked.
  if (output.size() < kErrorHeadBytes) return fail(invalid_preview_reply_error());
  return fail(CoreError::invalid_input(worker_message(cursor)));
}

std::expected<PreviewRequest, PreviewRequestFault> read_preview_request(ByteReader& input) {
  std::array<std::byte, 1> version{};
  // Empty input is also reported as BadVersion, because there is no version to read.
  if (!read_exact(input, version) || version[0] != std::byte{kPreviewRequestVersion}) {
    return std::unexpected(PreviewRequestFault::BadVersion);
  }
  PreviewRequest request;
  auto password = read_password(input);
  if (!password) return std::unexpected(password.error());
  request.password = std::move(*password);
  const auto first = read_field<std::uint32_t>(input);
  const auto count = read_field<std::uint32_t>(input);
  const auto width = read_field<std::uint32_t>(input);
  if (!first || !count || !width) return std::unexpected(PreviewRequestFault::InvalidData);
  request.first_page = *first;
  // Count and width are brought into range, while a password or document that is too long is
  // refused: cutting those would change what is opened.
  request.page_count = std::min(*count, kPreviewBatchPages);
  request.width = std::clamp(*width, kPreviewMinWidth, kPreviewMaxWidth);
  auto document = read_document(input);
  if (!document) return std::unexpected(document.error());
  request.document = std::move(*document);
  return request;
}

std::uint32_t preview_record_count(std::uint32_t first_page, std::uint32_t page_count, std::uint32_t document_pages) {
  // Added in 64 bits: first page 4294967295 and count 4 would wrap round to 3 in 32 bits.
  const std::uint64_t wanted_end = std::uint64_t{first_page} + std::min(page_count, kPreviewBatchPages);
  const std::uint64_t end = std::min<std::uint64_t>({wanted_end, std::numeric_limits<std::uint32_t>::max(), document_pages});
  // From page 5 of a 6-page document, counted from 0, the end is at most 6, so one record remains;
  // a first page at or past the end gives 0.
  return end > first_page ? static_cast<std::uint32_t>(end - first_page) : 0;
}

std::vector<std::byte> preview_pages_reply(std::uint32_t document_pages, std::span<const PreviewRecord> records) {
  std::vector<std::byte> out = reply_head(PreviewReplyKind::Pages);
  append_le(out, document_pages);
  // The number of records is not limited here, but read_pages takes no more than
  // kPreviewBatchPages of them.
  append_le(out, static_cast<std::uint32_t>(records.size()));
  for (const auto& record : records) {
    append_le(out, record.index);
    append_le(out, record.width);
    append_le(out, record.height);
    append_le(out, static_cast<std::uint32_t>(record.png.size()));
    append_bytes(out, record.png);
  }
  return out;
}

// Tag and kind alone, for the kinds that carry nothing more. An Error reply made this way would be
// too short for read_preview_reply.
std::vector<std::byte> preview_status_reply(PreviewReplyKind kind) { return reply_head(kind); }

std::vector<std::byte> preview_error_reply(std::string_view message) {
  std::vector<std::byte> out = reply_head(PreviewReplyKind::Error);
  // The length is in bytes, not characters; the reader does the shortening to
  // kPreviewMessageMaxCharacters.
  append_le(out, static_cast<std::uint32_t>(message.size()));
  append_bytes(out, message);
  return out;
}

}  // namespace kovra
