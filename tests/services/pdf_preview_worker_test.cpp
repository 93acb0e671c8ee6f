/*
 * Runs the preview worker's request handling inside the test process against a fake engine made of
 * plain functions. The fixture points the globals at its own engine and store before a test, the
 * worker calls the functions through kFakeApi, and read_preview_reply decodes what it answers.
 * Page colours derive from the page index, so a swapped page or colour channel shows in the
 * pixels. The fake also records the password and counts loads and open bitmaps, which the tests
 * read afterwards.
 */
#include "core/services/pdf_preview_worker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/services/pdf_preview_page.hpp"
#include "core/services/pdf_preview_protocol.hpp"

namespace kovra {
namespace {

// A stand-in engine: pages of given sizes (none: the page fails to load), each drawn in a colour
// made from its index, behind an optional password.
struct FakeEngine {
  std::vector<std::optional<PagePoints>> pages;
  std::string password;
  unsigned long load_error = 0;  // the error of a refused document other than a password
  bool no_bitmap = false;
  // The default of 8 extra bytes per row makes sure the worker goes by the stride, not by the
  // width.
  int stride_padding = 8;        // negative: a stride too short for the row
  std::string password_seen;
  int loads = 0;
  int open_bitmaps = 0;
};

struct FakeBitmap {
  int width, height, stride;
  std::vector<std::uint8_t> bytes;
};
struct FakePage {
  int index;
};

// What the engine handed out; freed with the test, also where the worker leaves a fault behind.
struct Handed {
  // The worker holds raw pointers to these objects. Owning them through unique_ptr keeps their
  // addresses fixed while the vector grows.
  std::vector<std::unique_ptr<FakeBitmap>> bitmaps;
  std::vector<std::unique_ptr<FakePage>> pages;
};

// The engine's functions are plain pointers without a context argument, so their state has to be
// global. It is set only while a fixture test runs.
FakeEngine* engine = nullptr;
Handed* handed = nullptr;
unsigned long last_error = 0;

void fake_init() {}
void* fake_load(const void*, int, const char* password) {
  // Copying from the pointer needs a real string, so the worker has to pass an empty one, not
  // null, when there is no password.
  engine->password_seen = password;
  ++engine->loads;
  // A set load error comes before the password check, so even the right password can meet a
  // damaged document.
  if (engine->load_error != 0) {
    last_error = engine->load_error;
    return nullptr;
  }
  if (engine->password != password) {
    last_error = kPdfiumPasswordError;
    return nullptr;
  }
  return engine;
}
unsigned long fake_last_error() { return last_error; }
int fake_page_count(void*) { return static_cast<int>(engine->pages.size()); }
void* fake_load_page(void*, int index) {
  // A page without a size fails to load. An index outside the document makes at() throw, so the
  // worker may not ask beyond the page count.
  if (!engine->pages.at(static_cast<std::size_t>(index))) return nullptr;
  return handed->pages.emplace_back(std::make_unique<FakePage>(FakePage{index})).get();
}
float fake_width(void* page) { return engine->pages[static_cast<std::size_t>(static_cast<FakePage*>(page)->index)]->width; }
float fake_height(void* page) { return engine->pages[static_cast<std::size_t>(static_cast<FakePage*>(page)->index)]->height; }
void* fake_bitmap(int width, int height, int) {
  if (engine->no_bitmap) return nullptr;
  ++engine->open_bitmaps;
  const int stride = width * 4 + engine->stride_padding;
  // A negative padding can bring the stride to zero or below for narrow pages; at least one byte
  // per row keeps the size positive.
  const auto size = static_cast<std::size_t>(std::max(stride, 1) * height);
  return handed->bitmaps.emplace_back(std::make_unique<FakeBitmap>(FakeBitmap{width, height, stride, std::vector<std::uint8_t>(size, 0)})).get();
}
// Like the engine, it paints within the stride it reported, however short that is.
void paint(FakeBitmap& bitmap, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  const int row_pixels = std::min(bitmap.width, bitmap.stride / 4);
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < row_pixels; ++x) {
      std::uint8_t* p = bitmap.bytes.data() + y * bitmap.stride + x * 4;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}
int fake_fill(void* bitmap, int, int, int, int, unsigned long) {
  // Paints everything white whatever rectangle and colour are asked for.
  paint(*static_cast<FakeBitmap*>(bitmap), 255, 255, 255);
  return 1;
}
void fake_render(void* bitmap, void* page, int, int, int, int, int, int) {
  const auto index = static_cast<std::uint8_t>(static_cast<FakePage*>(page)->index);
  // Page 20 becomes blue 20, green 40 and red 60, which stays distinct for the small indexes used
  // here.
  paint(*static_cast<FakeBitmap*>(bitmap), index, static_cast<std::uint8_t>(index * 2), static_cast<std::uint8_t>(index * 3));
}
void* fake_buffer(void* bitmap) { return static_cast<FakeBitmap*>(bitmap)->bytes.data(); }
int fake_stride(void* bitmap) { return static_cast<FakeBitmap*>(bitmap)->stride; }
// Only lowers the count; the memory stays with the Handed store until the test ends.
void fake_destroy(void*) { --engine->open_bitmaps; }
void fake_close_page(void*) {}
void fake_close_document(void*) {}

// The functions are matched to the table by position, so their order must follow the members of
// PdfiumApi.
constexpr PdfiumApi kFakeApi{fake_init,   fake_load,       fake_last_error, fake_page_count, fake_load_page,
                             fake_width,  fake_height,     fake_bitmap,     fake_fill,       fake_render,
                             fake_buffer, fake_stride,     fake_destroy,    fake_close_page, fake_close_document};

// No password and an empty one are different arguments, though only the first leaves the secret
// unset. The stated length 4 matches the "%PDF" added at the end, whose content the fake ignores.
std::vector<std::byte> request_bytes(std::optional<std::string_view> password, std::uint32_t first_page) {
  std::optional<SecretBuffer> secret;
  if (password) secret = secret_from_slice(std::as_bytes(std::span(password->data(), password->size())));
  const auto header = preview_request_header(secret, first_page, 4);
  const ExposedSecret use(header);
  std::vector<std::byte> out(use.bytes().begin(), use.bytes().end());
  append_bytes(out, "%PDF");
  return out;
}

class PdfPreviewWorkerTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so settings and counts never carry over
  // from one test to the next.
  void SetUp() override {
    engine = &fake_;
    handed = &handed_;
  }
  void TearDown() override {
    engine = nullptr;
    handed = nullptr;
  }

  PreviewWorkerOutcome serve(std::span<const std::byte> request) {
    SpanReader input(request);
    return serve_preview_request(kFakeApi, input);
  }

  FakeEngine fake_;
  Handed handed_;
};

TEST_F(PdfPreviewWorkerTest, RendersTheBatchFromTheFirstPage) {
  fake_.pages.assign(25, PagePoints{595, 842});
  // Page 22 has no size and so fails to load in the middle of the batch, which must go on to the
  // pages after it.
  fake_.pages[22] = std::nullopt;
  const auto outcome = serve(request_bytes(std::nullopt, 20));
  EXPECT_EQ(outcome.exit_code, 0);
  const auto pages = read_preview_reply(outcome.reply);
  ASSERT_TRUE(pages) << pages.error().message();
  EXPECT_EQ(pages->page_count, 25u);
  // The batch could hold ten pages, but only 20 to 24 remain in the document.
  ASSERT_EQ(pages->pages.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    const auto& page = pages->pages[i];
    EXPECT_EQ(page.index, 20 + i);
    EXPECT_EQ(page.width, 1100u);
    // The failed page has no shape to follow and gets the fixed height 1556, next to 1557 for A4.
    EXPECT_EQ(page.height, i == 2 ? 1556u : 1557u);
    const std::uint8_t n = static_cast<std::uint8_t>(20 + i);
    const std::vector<std::uint8_t> expected =
        i == 2 ? std::vector<std::uint8_t>{255, 255, 255, 255} : std::vector<std::uint8_t>{n, static_cast<std::uint8_t>(n * 2), static_cast<std::uint8_t>(n * 3), 255};
    // The last pixel of the last row is compared because leftover row padding would shift it. The
    // fake paints blue first and the decoded pixels do the same, so page 20 ends in 20, 40, 60,
    // 255; the failed page is white.
    EXPECT_EQ(std::vector<std::uint8_t>(page.pixels.end() - 4, page.pixels.end()), expected) << i;
  }
  EXPECT_EQ(pages->failed, std::vector<std::uint32_t>{22});
  // Zero here means the worker destroyed every bitmap it was given.
  EXPECT_EQ(fake_.open_bitmaps, 0);
  EXPECT_EQ(fake_.password_seen, "");
}

TEST_F(PdfPreviewWorkerTest, PasswordAnswersFollowWhatTheRequestCarried) {
  fake_.pages.assign(1, PagePoints{100, 100});
  fake_.password = "tajne";
  struct Case {
    std::optional<std::string_view> password;
    unsigned long load_error;
    std::optional<ErrorKind> kind;  // none: pages
    std::string message;
  };
  // The engine reports the same password error for the first two; whether the request carried a
  // password decides between required and wrong. Error 3 is not a password matter and reads as an
  // unreadable document.
  const std::vector<Case> cases{
      {std::nullopt, 0, ErrorKind::PasswordRequired, ""},
      {"zle", 0, ErrorKind::WrongPassword, ""},
      {"tajne", 0, std::nullopt, ""},
      {"tajne", 3, ErrorKind::InvalidInput, "Nie można odczytać dokumentu PDF (uszkodzony albo nieobsługiwany)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password.value_or("(none)")));
    fake_.load_error = c.load_error;
    const auto outcome = serve(request_bytes(c.password, 0));
    // A refused document is still a completed exchange: the refusal travels in the reply and the
    // exit code stays 0.
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(fake_.password_seen, c.password.value_or(""));
    const auto read = read_preview_reply(outcome.reply);
    if (!c.kind) {
      ASSERT_TRUE(read);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), *c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().message(), c.message);
    }
  }
}

// A file of the older encryption holds "Łódka" as its PDFDocEncoding bytes: the typed UTF-8 is
// refused, its converted form opens it. A password with a letter that encoding lacks, or one
// that converts to itself, is not tried twice.
TEST_F(PdfPreviewWorkerTest, RefusedPasswordsAreTriedAgainInPdfDocEncoding) {
  fake_.pages.assign(1, PagePoints{100, 100});
  // The literal is split because a hex escape takes every hex digit that follows, and the d of
  // "dka" is one.
  const std::string older = "\x95\xF3" "dka";
  struct Case {
    std::string engine_password;
    std::string_view typed;
    bool opens;
    int loads;
  };
  // The load count shows when a second try is made. "Łódka" converts to different bytes and is
  // tried twice unless the first form opens the file. "żółw" cannot be converted because of its ż,
  // and "zle" would only repeat itself, so both stop after one load.
  const Case cases[] = {
      {older, "Łódka", true, 2},
      {"Łódka", "Łódka", true, 1},
      {"tajne", "Łódka", false, 2},
      {"tajne", "żółw", false, 1},
      {"tajne", "zle", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " for " + c.engine_password);
    fake_.password = c.engine_password;
    // The fixture is shared by the rows, so the count has to start again for each.
    fake_.loads = 0;
    const auto read = read_preview_reply(serve(request_bytes(c.typed, 0)).reply);
    EXPECT_EQ(fake_.loads, c.loads);
    if (c.opens) {
      EXPECT_TRUE(read) << read.error().message();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind(), ErrorKind::WrongPassword);
    }
  }
}

TEST_F(PdfPreviewWorkerTest, BadRequestsAndEngineFailuresEndAsTheExchangeSays) {
  fake_.pages.assign(3, PagePoints{100, 200});
  const std::vector<std::byte> version_two{std::byte{2}};
  auto cut = request_bytes(std::nullopt, 0);
  // Ten bytes hold the version, the password length, the first page and one byte of the page
  // count.
  cut.resize(10);
  EXPECT_EQ(serve(version_two).exit_code, kPreviewWorkerExitBadRequest);
  EXPECT_TRUE(serve(version_two).reply.empty());
  EXPECT_EQ(serve({}).exit_code, kPreviewWorkerExitBadRequest);
  // A cut request with the right version gets an error reply, while an unknown version or no input
  // gets only an exit code and an empty reply.
  EXPECT_EQ(read_preview_reply(serve(cut).reply).error().message(), "Nieprawidłowe dane podglądu.");

  fake_.no_bitmap = true;
  // A missing bitmap fails the whole request, unlike a page that does not load, which is only
  // marked.
  EXPECT_EQ(read_preview_reply(serve(request_bytes(std::nullopt, 0)).reply).error().message(),
            "Za mało pamięci na podgląd strony.");
  fake_.no_bitmap = false;
  // Rows of 1100 pixels need 4400 bytes, but the stride is now 4396. The worker treats this as a
  // fault and ends with its own exit code and no reply.
  fake_.stride_padding = -4;
  const auto fault = serve(request_bytes(std::nullopt, 0));
  EXPECT_EQ(fault.exit_code, kPreviewWorkerExitFault);
  EXPECT_TRUE(fault.reply.empty());
}

}  // namespace
}  // namespace kovra
