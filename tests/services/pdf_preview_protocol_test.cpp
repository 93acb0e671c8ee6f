/*
 * Checks the byte exchange between the parent and the preview worker from both ends. A request is
 * a header, with an optional password inside, followed by the document; a reply is a tag, a kind
 * and either page records or a message. Well-formed messages go from the writer to the reader,
 * while malformed ones are put together by hand from little-endian fields. The last tests cover
 * the capped reading of worker output, how the exit code outranks the reply, and what counts as an
 * engine file.
 */
#include "core/services/pdf_preview_protocol.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/codecs/png_encode.hpp"
#include "core/services/pdf_engine.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

Bytes text_bytes(std::string_view text) {
  Bytes out;
  append_bytes(out, text);
  return out;
}

Bytes plain(const SecretBuffer& secret) {
  const ExposedSecret use(secret);
  return {use.bytes().begin(), use.bytes().end()};
}

TEST(PdfPreviewProtocolTest, RequestHeaderCarriesTheFieldsInOrder) {
  const auto bare = plain(preview_request_header(std::nullopt, 20, 0x0102030405));
  // The fixed part is 25 bytes: version 1, four 32-bit fields (password length, first page, page
  // count, width) and a 64-bit document length. A missing password is written as length 0.
  Bytes expected{std::byte{1}};
  append_le<std::uint32_t>(expected, 0);
  append_le<std::uint32_t>(expected, 20);
  append_le<std::uint32_t>(expected, 10);
  append_le<std::uint32_t>(expected, 1100);
  append_le<std::uint64_t>(expected, 0x0102030405);
  EXPECT_EQ(bare, expected);
  EXPECT_EQ(bare.size(), kPreviewRequestFixedBytes);

  const auto with_password = plain(preview_request_header(secret_from_slice(text_bytes("hasło")), 0, 7));
  // "hasło" takes 6 bytes because ł is two in UTF-8. The size is asserted first since the subspans
  // below would otherwise reach past the end.
  ASSERT_EQ(with_password.size(), kPreviewRequestFixedBytes + 6);
  EXPECT_EQ(load_le<std::uint32_t>(std::span(with_password).subspan(1, 4)), 6u);
  EXPECT_EQ(bytes_text(std::span(with_password).subspan(5, 6)), "hasło");
  // With 6 password bytes the later fields move: first page at 11, page count at 15, width at 19
  // and document length at 23.
  EXPECT_EQ(load_le<std::uint64_t>(std::span(with_password).subspan(23, 8)), 7u);
}

TEST(PdfPreviewProtocolTest, WorkerReadsBackWhatTheParentWrites) {
  Bytes request = plain(preview_request_header(secret_from_slice(text_bytes("tajne")), 30, 4));
  // The header only states the document length, here 4; the document itself must follow it
  // directly.
  append_bytes(request, "%PDF");
  SpanReader input(request);
  auto read = read_preview_request(input);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->password);
  EXPECT_EQ(plain(*read->password), text_bytes("tajne"));
  EXPECT_EQ(read->first_page, 30u);
  EXPECT_EQ(read->page_count, 10u);
  EXPECT_EQ(read->width, 1100u);
  EXPECT_EQ(read->document, text_bytes("%PDF"));
}

// Describes a request with values preview_request_header was not seen to write, such as other
// widths and page counts. The defaults make a valid request of 25 fixed bytes and 3 document
// bytes.
struct RawRequest {
  std::uint32_t password_length = 0;
  std::uint32_t page_count = 10;
  std::uint32_t width = 1100;
  std::uint64_t document_length = 3;
  std::size_t cut = SIZE_MAX;  // bytes kept
};

Bytes raw_request(const RawRequest& r) {
  Bytes out{std::byte{1}};
  append_le(out, r.password_length);
  // The cap of 5000 lies above both tested lengths, so 4096 and 4097 password bytes are really
  // present and the refusal of 4097 comes from its limit.
  out.resize(out.size() + std::min<std::size_t>(r.password_length, 5000), std::byte{'p'});
  append_le<std::uint32_t>(out, 0);
  append_le(out, r.page_count);
  append_le(out, r.width);
  append_le(out, r.document_length);
  // Only up to 16 document bytes are written, so a stated length of 64 MiB needs no such buffer.
  out.resize(out.size() + std::min<std::size_t>(r.document_length, 16), std::byte{'d'});
  // The default cut is the largest size_t, which leaves the request whole.
  if (r.cut < out.size()) out.resize(r.cut);
  return out;
}

TEST(PdfPreviewProtocolTest, WorkerClampsOrRefusesRequestFields) {
  struct Case {
    const char* name;
    Bytes request;
    std::optional<PreviewRequestFault> fault;
    std::uint32_t pages = 0, width = 0;
  };
  // Without a password the width occupies bytes 13 to 16, so a cut at 15 splits it, and a cut at
  // 27 drops the last of 28 bytes. Sizes over their limit are refused, but page count and width
  // are clamped: 25 pages become 10, width 50 becomes 200 and 5000 becomes 2000. No input at all
  // counts as a bad version, not as bad data.
  const std::vector<Case> cases{
      {"empty input", {}, PreviewRequestFault::BadVersion},
      {"version 2", {std::byte{2}}, PreviewRequestFault::BadVersion},
      {"password of 4097 bytes", raw_request({.password_length = 4097}), PreviewRequestFault::InvalidData},
      {"password of 4096 bytes", raw_request({.password_length = 4096}), std::nullopt, 10, 1100},
      {"document of 64 MiB + 1", raw_request({.document_length = 67'108'865}), PreviewRequestFault::InvalidData},
      {"cut in the password length", raw_request({.cut = 3}), PreviewRequestFault::InvalidData},
      {"cut in the width", raw_request({.cut = 15}), PreviewRequestFault::InvalidData},
      {"cut in the document", raw_request({.cut = 27}), PreviewRequestFault::InvalidData},
      {"25 pages, width 50", raw_request({.page_count = 25, .width = 50}), std::nullopt, 10, 200},
      {"no pages, width 5000", raw_request({.page_count = 0, .width = 5000}), std::nullopt, 0, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpanReader input(c.request);
    const auto read = read_preview_request(input);
    if (c.fault) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), *c.fault);
    } else {
      ASSERT_TRUE(read);
      EXPECT_EQ(read->page_count, c.pages);
      EXPECT_EQ(read->width, c.width);
    }
  }
}

TEST(PdfPreviewProtocolTest, RecordCountSaturates) {
  // The result is the least of the count, 10 and the pages left after the first. First page 30 of
  // 25 must give 0, where an unsigned subtraction would wrap. At UINT32_MAX - 2 adding the count
  // 10 would wrap to 7, yet the 2 remaining pages must come out.
  const std::vector<std::array<std::uint32_t, 4>> cases{
      // first, count, document pages, records
      {0, 10, 25, 10}, {20, 10, 25, 5}, {25, 10, 25, 0}, {30, 10, 25, 0}, {0, 0, 25, 0},
      {0, 25, 25, 10}, {UINT32_MAX - 2, 10, UINT32_MAX, 2}, {UINT32_MAX, 10, UINT32_MAX, 0},
  };
  for (const auto& [first, count, pages, records] : cases) {
    EXPECT_EQ(preview_record_count(first, count, pages), records) << first << " " << count << " " << pages;
  }
}

// A page of one colour, width × height RGB.
Bytes page_png(std::uint32_t width, std::uint32_t height, std::uint8_t r = 255, std::uint8_t g = 255, std::uint8_t b = 255) {
  // Widening the width first keeps the product from overflowing 32 bits.
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return png_encode_rgb(width, height, rgb);
}

PreviewRecord record(std::uint32_t index, std::uint32_t width, std::uint32_t height, Bytes png) {
  return {index, width, height, std::move(png)};
}

TEST(PdfPreviewProtocolTest, ReadsPagesAndMarksFailedOnes) {
  // The second record carries the failed bit in its index field and still brings a picture.
  const std::vector<PreviewRecord> records{record(6, 3, 2, page_png(3, 2, 10, 20, 30)),
                                           record(7 | kPreviewFailedPageBit, 3, 2, page_png(3, 2))};
  const auto pages = read_preview_reply(preview_pages_reply(8, records));
  ASSERT_TRUE(pages) << pages.error().message();
  EXPECT_EQ(pages->page_count, 8u);
  ASSERT_EQ(pages->pages.size(), 2u);
  EXPECT_EQ(pages->pages[0].index, 6u);
  // The bit is stripped from the index, and the page appears both among the pages and in the
  // failed list.
  EXPECT_EQ(pages->pages[1].index, 7u);
  EXPECT_EQ(pages->failed, std::vector<std::uint32_t>{7});
  EXPECT_EQ(pages->pages[0].display_width, 3u);
  EXPECT_EQ(pages->pages[0].display_height, 2u);
  const std::vector<std::uint8_t> first_pixel(pages->pages[0].pixels.begin(), pages->pages[0].pixels.begin() + 4);
  // Pixels are kept as blue, green, red and alpha, so the RGB colour 10, 20, 30 reads back as 30,
  // 20, 10, 255.
  EXPECT_EQ(first_pixel, (std::vector<std::uint8_t>{30, 20, 10, 255}));
  EXPECT_EQ(pages->pages[1].pixels, std::vector<std::uint8_t>(3 * 2 * 4, 255));

  // A document without pages is a valid reply with no records, not an error.
  const auto none = read_preview_reply(preview_pages_reply(0, {}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->pages.empty());
  EXPECT_EQ(none->page_count, 0u);

  std::vector<PreviewRecord> twelve;
  for (std::uint32_t i = 0; i < 12; ++i) twelve.push_back(record(i, 2, 2, page_png(2, 2)));
  // Twelve records go in and ten come back without an error, so the excess is dropped somewhere on
  // the round trip.
  const auto first_ten = read_preview_reply(preview_pages_reply(12, twelve));
  ASSERT_TRUE(first_ten);
  EXPECT_EQ(first_ten->pages.size(), 10u);
}

// Builds a reply by hand: the tag, the kind, any 32-bit fields and raw bytes at the end. Nothing
// is checked, so the fields may contradict the tail.
Bytes with_kind(std::uint32_t kind, std::initializer_list<std::uint32_t> fields = {}, std::string_view tail = {}) {
  Bytes out = text_bytes("KVPV");
  append_le(out, kind);
  for (const auto field : fields) append_le(out, field);
  append_bytes(out, tail);
  return out;
}

TEST(PdfPreviewProtocolTest, StatusAndErrorReplies) {
  // ż is two bytes in UTF-8, so the 300 character limit is shown to count letters: the expected
  // text is 600 bytes long.
  const std::string long_text = [] {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "ż";
    return text;
  }();
  std::string cut_text;
  for (int i = 0; i < 300; ++i) cut_text += "ż";
  struct Case {
    const char* name;
    Bytes reply;
    ErrorKind kind;
    std::string message;
  };
  // An unknown kind is read as an error with a message. A message shorter than its stated length
  // is taken as far as it goes, so 10 stated and 4 present gives "abcd". The length field itself
  // must be complete: the 3 bytes of "abc" cannot fill it, and the reply is invalid.
  const std::vector<Case> cases{
      {"kind 1", preview_status_reply(PreviewReplyKind::PasswordRequired), ErrorKind::PasswordRequired, ""},
      {"kind 2", preview_status_reply(PreviewReplyKind::WrongPassword), ErrorKind::WrongPassword, ""},
      {"kind 7 reads as an error", with_kind(7, {3}, "abc"), ErrorKind::InvalidInput, "abc"},
      {"message shorter than its length", with_kind(3, {10}, "abcd"), ErrorKind::InvalidInput, "abcd"},
      {"invalid UTF-8 replaced", with_kind(3, {2}, "a\xFF"), ErrorKind::InvalidInput, "a\uFFFD"},
      {"message cut to 300 characters", preview_error_reply(long_text), ErrorKind::InvalidInput, cut_text},
      {"kind 3 without its length", with_kind(3, {}, "abc"), ErrorKind::InvalidInput,
       "Nieprawidłowa odpowiedź modułu podglądu."},
      {"7 bytes", text_bytes("KVPV\x01\x00\x00"), ErrorKind::InvalidInput, "Nieprawidłowa odpowiedź modułu podglądu."},
      {"other tag", text_bytes(std::string_view("KVPW\x01\x00\x00\x00", 8)), ErrorKind::InvalidInput,
       "Nieprawidłowa odpowiedź modułu podglądu."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_preview_reply(c.reply);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), c.kind);
    // An empty expected message means only the kind is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().message(), c.message);
    }
  }
}

// Makes a reply with one record's fields and picture, while the stated counts, index and size are
// free to be wrong. Only the image length is taken from the real data.
Bytes page_reply(std::uint32_t page_count, std::uint32_t records, std::uint32_t index, std::uint32_t width,
                 std::uint32_t height, const Bytes& png) {
  Bytes out = with_kind(0, {page_count, records, index, width, height, static_cast<std::uint32_t>(png.size())});
  append_bytes(out, png);
  return out;
}

TEST(PdfPreviewProtocolTest, OneBadRecordRefusesTheWholeReply) {
  const Bytes white = page_png(3, 2);
  // Two rows of one filter byte and three grey samples make the 8 bytes. It is a proper PNG of the
  // right size, so its colour type is what gets it refused.
  const Bytes grey = png_encode_scanlines({3, 2, 8, PngColour::grey}, std::vector<std::uint8_t>(8, 0));
  Bytes two_of_three = preview_pages_reply(5, std::vector{record(0, 3, 2, white), record(1, 3, 2, white)});
  // The tag, kind and page count fill the first 12 bytes. The record count is little-endian, so
  // changing its lowest byte turns 2 into 3.
  two_of_three[12] = std::byte{3};  // the record count
  Bytes png_beyond = page_reply(5, 1, 0, 3, 2, white);
  // One byte less than the stated image length is enough to reach beyond the reply.
  png_beyond.resize(png_beyond.size() - 1);
  // The white picture is 3 × 2 and valid indexes run from 0 to 4, so each handmade record breaks
  // one rule. The failed bit does not excuse an index out of range.
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"kind 0 without counts", with_kind(0, {1})},
      {"width 2001", page_reply(5, 1, 0, 2001, 2, white)},
      {"height 3601", page_reply(5, 1, 0, 3, 3601, white)},
      {"height 0", page_reply(5, 1, 0, 3, 0, white)},
      {"index 5 of 5 pages", page_reply(5, 1, 5, 3, 2, white)},
      {"failed bit on index 5 of 5", page_reply(5, 1, 5 | kPreviewFailedPageBit, 3, 2, white)},
      {"picture one row shorter than stated", page_reply(5, 1, 0, 3, 3, white)},
      {"grey picture", page_reply(5, 1, 0, 3, 2, grey)},
      {"not a picture", page_reply(5, 1, 0, 3, 2, text_bytes("not a PNG"))},
      {"image length beyond the reply", png_beyond},
      {"three records stated, two present", two_of_three},
  };
  for (const auto& [name, reply] : cases) {
    const auto read = read_preview_reply(reply);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().message(), "Nieprawidłowa odpowiedź modułu podglądu.") << name;
  }
}

TEST(PdfPreviewProtocolTest, EveryTruncationOfAPageReplyIsRefused) {
  const Bytes reply = preview_pages_reply(4, std::vector{record(2, 3, 2, page_png(3, 2)), record(3, 3, 2, page_png(3, 2))});
  // The whole reply must be readable, or the refusals below would not be due to the cuts.
  ASSERT_TRUE(read_preview_reply(reply));
  // Runs through every shorter prefix, the empty one included, so cuts fall inside the counts, the
  // record fields and the pictures.
  for (std::size_t cut = 0; cut < reply.size(); ++cut) {
    const auto read = read_preview_reply(std::span(reply).first(cut));
    ASSERT_FALSE(read) << cut;
    EXPECT_EQ(read.error(), invalid_preview_reply_error()) << cut;
  }
}

TEST(PdfPreviewProtocolTest, OutputIsReadWithinTheCapAndJudgedWithTheExitCode) {
  const Bytes long_output(100, std::byte{'x'});
  SpanReader capped(long_output);
  const auto read = read_worker_output(capped, 64);
  ASSERT_TRUE(read);
  // Reaching the cap is not an error here: 64 of the 100 bytes are returned, and
  // preview_worker_outcome judges the size later.
  EXPECT_EQ(read->size(), 64u);
  SpanReader whole(long_output);
  EXPECT_EQ(read_worker_output(whole, 1000)->size(), 100u);

  const std::string unfinished = "Nie ukończono podglądu: limit zasobów albo błąd dokumentu.";
  const Bytes password_reply = preview_status_reply(PreviewReplyKind::PasswordRequired);
  EXPECT_EQ(preview_worker_outcome(0, password_reply).error().kind(), ErrorKind::PasswordRequired);
  // A nonzero exit code outweighs even a well-formed reply; the same bytes counted with code 0
  // just above.
  EXPECT_EQ(preview_worker_outcome(70, password_reply).error().message(), unfinished);
  EXPECT_EQ(preview_worker_outcome(3, {}).error().message(), unfinished);
  Bytes oversized = preview_pages_reply(0, {});
  // The limit itself is still allowed: one byte more is refused, and the same reply cut back to
  // exactly the limit is accepted.
  oversized.resize(kPreviewReplyMaxBytes + 1);
  EXPECT_EQ(preview_worker_outcome(0, oversized).error().message(), unfinished);
  oversized.resize(kPreviewReplyMaxBytes);
  EXPECT_TRUE(preview_worker_outcome(0, oversized));  // bytes after the last record are ignored
}

TEST(PdfPreviewProtocolTest, EngineIsAFileBesideTheProgram) {
  const auto folder = std::filesystem::path(testing::TempDir()) / "pdf_engine_test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(pdf_engine_present_in(folder));
  // A directory has the right name but is not a file, so the name alone is not enough.
  std::filesystem::create_directory(folder / "pdfium.dll");
  EXPECT_FALSE(pdf_engine_present_in(folder));
  std::filesystem::remove(folder / "pdfium.dll");
  // Two bytes suffice, so presence is decided without loading the file as a library.
  std::ofstream(folder / "pdfium.dll") << "MZ";
  EXPECT_TRUE(pdf_engine_present_in(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kovra
