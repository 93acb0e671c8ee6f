/*
 * Runs the PDF preview's logic without rendering a page. The preview lives in an optional slot:
 * starting fills it, and leaving empties it. Each call updates the slot and returns effects
 * telling the window what to do next, such as render from a page, show the page, ask for a
 * password, report errors or leave. The usual path is start, a requested render, then
 * store_preview_batch with the pages, after which commands either use the cached batch or request
 * another. Files are read through a function passed in, so these tests can supply contents or a
 * refusal by name.
 */
#include "gui/screens/preview/pdf_preview.hpp"

#include <gtest/gtest.h>

#include "core/base/text.hpp"
#include "gui/flows/output_names.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra::gui {
namespace {

using Prompt = PreviewEffects::Prompt;

// The buffer is shared and constant, so the file list and the open document can hold the same
// bytes, as the paging test checks by comparing the two pointers.
SharedDocument bytes_of(std::string_view text) {
  std::vector<std::byte> bytes;
  for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
  return std::make_shared<const std::vector<std::byte>>(std::move(bytes));
}

// Files on disk are "read" by name: "big.pdf" is too large, everything else is its own name.
Result<SharedDocument> fake_read(const std::filesystem::path& path) {
  if (path.filename() == "big.pdf") {
    return fail(CoreError::invalid_input("Podgląd obejmuje dokumenty PDF do 64 MB."));
  }
  return bytes_of(path_to_utf8(path));
}
const ReadDocument kRead = fake_read;

// The null bytes mark a file that has to be read from its path.
PreviewSource disk(std::string_view name) { return {path_from_utf8(name), nullptr}; }

// Pages are numbered from 0 and cut off at the total, so batch(20, 10, 25) holds pages 20 to 24.
// Pages listed as failed are still present in the batch, which matches a page drawn blank.
PreviewPages batch(std::uint32_t first, std::uint32_t count, std::uint32_t total, std::vector<std::uint32_t> failed = {}) {
  PreviewPages pages;
  pages.page_count = total;
  for (std::uint32_t i = first; i < first + count && i < total; ++i) pages.pages.push_back(PreviewPage{i, {}, 1, 1, 1, 1});
  pages.failed = std::move(failed);
  return pages;
}

// A preview of the files whose first document shows its first page of `total`.
std::optional<PdfPreviewState> showing(std::vector<PreviewSource> files, std::uint32_t total) {
  std::optional<PdfPreviewState> slot;
  const auto started = start_pdf_preview(slot, std::move(files), Screen::Contents, kRead);
  // Non-fatal checks are used because the fatal ones in GoogleTest work only in functions
  // returning void.
  EXPECT_EQ(started.render_first_page, 0u);
  EXPECT_TRUE(store_preview_batch(slot, batch(0, 10, total), kRead).show_page);
  return slot;
}

// With 25 pages the batches are 0 to 9, 10 to 19 and 20 to 24. Page indexes start at 0 while the
// text shown starts at 1.
TEST(PdfPreviewFlow, PagingRendersOnlyOutsideTheCachedBatch) {
  auto slot = showing({memory_source("a.pdf", bytes_of("%PDF"))}, 25);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->document, slot->files[0].bytes);
  PreviewPageView view = preview_page_view(*slot);
  EXPECT_EQ(view.title, "a.pdf");
  EXPECT_EQ(view.page_text, "Strona 1 z 25");
  EXPECT_FALSE(view.previous_page);
  EXPECT_TRUE(view.next_page);
  EXPECT_FALSE(view.next_file);

  // current_page is the page wanted and shown_page the one on screen. Both are set to the last
  // page of the cached batch, so one step forward needs page 10, and nothing new can be shown
  // until that batch is stored.
  slot->current_page = 9;
  slot->shown_page = 9;
  auto next = preview_command(slot, 808, kRead);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->render_first_page, 10u);
  EXPECT_FALSE(next->show_page);
  EXPECT_TRUE(store_preview_batch(slot, batch(10, 10, 25), kRead).show_page);
  EXPECT_EQ(slot->shown_page, 10u);
  // Going back from page 10 to 9 needs a new render: the first batch was replaced by the second
  // and is no longer cached.
  EXPECT_EQ(preview_command(slot, 807, kRead)->render_first_page, 0u);

  // On the last page "Następna ›" stays there.
  slot->current_page = 24;
  EXPECT_TRUE(store_preview_batch(slot, batch(20, 10, 25), kRead).show_page);
  view = preview_page_view(*slot);
  EXPECT_EQ(view.page_text, "Strona 25 z 25");
  EXPECT_FALSE(view.next_page);
  EXPECT_TRUE(preview_command(slot, 808, kRead)->show_page);
  EXPECT_EQ(slot->current_page, 24u);
}

// The move to the next file fails in the reader, so nothing is rendered. The file is removed, its
// error names it, and the first file stays current instead of the preview moving on to the third.
TEST(PdfPreviewFlow, UnreadableFileLeavesTheListAndTheShownPageStays) {
  auto slot = showing({disk("a.pdf"), disk("big.pdf"), disk("c.pdf")}, 3);
  const auto next = preview_command(slot, 812, kRead);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->errors.size(), 1u);
  EXPECT_EQ(next->errors[0], display_path("big.pdf") + ": Podgląd obejmuje dokumenty PDF do 64 MB.");
  EXPECT_TRUE(next->show_page);
  EXPECT_FALSE(next->render_first_page);
  ASSERT_EQ(slot->files.size(), 2u);
  EXPECT_EQ(slot->current_file, 0u);
  EXPECT_TRUE(preview_page_view(*slot).info.starts_with("Plik 1 z 2  \u00B7  Bezpieczny podgląd"));

  // The warning of a page drawn blank comes first.
  store_preview_batch(slot, batch(0, 3, 3, {0}), kRead);
  EXPECT_TRUE(preview_page_view(*slot).info.starts_with("Tej strony nie można wyświetlić - pokazano pustą stronę.  \u00B7  Plik 1 z 2"));
}

// A password error keeps both files and waits for the answer. Cancelling the first load ends the
// preview, because no page is there to return to, while cancelling the second goes back to the
// first file and loads it from page 0. A worker error removes the file and requests a render for
// the one that remains.
TEST(PdfPreviewFlow, FailedRendersEndAsTheirKindSays) {
  struct Case {
    const char* what;
    bool first_shown;  // a page of the first file is on screen and the second is loading
    CoreError error;
    Prompt prompt;
    std::size_t errors;
    std::optional<Screen> leave_to;
    std::optional<std::uint32_t> render;  // a reload of the first file
    std::size_t files_left;
  };
  const Case cases[] = {
      {"password needed", false, CoreError::password_required(), Prompt::Required, 0, std::nullopt, std::nullopt, 2},
      {"wrong password", false, CoreError::wrong_password(), Prompt::Wrong, 0, std::nullopt, std::nullopt, 2},
      {"first load cancelled", false, CoreError::cancelled(), Prompt::None, 0, Screen::Contents, std::nullopt, 0},
      {"second load cancelled", true, CoreError::cancelled(), Prompt::None, 0, std::nullopt, 0u, 2},
      {"worker error", false, CoreError::invalid_input("Podgląd przekroczył limit 45 sekund."), Prompt::None, 1,
       std::nullopt, 0u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<PdfPreviewState> slot;
    start_pdf_preview(slot, {disk("a.pdf"), disk("b.pdf")}, Screen::Contents, kRead);
    if (c.first_shown) {
      store_preview_batch(slot, batch(0, 3, 3), kRead);
      // Moves on to the second file but stores no batch for it, so the failure arrives while that
      // file is still loading.
      preview_command(slot, 812, kRead);
      EXPECT_EQ(slot->current_file, 1u);
    }
    const auto effects = preview_task_failed(slot, c.error, kRead);
    EXPECT_EQ(effects.prompt, c.prompt);
    EXPECT_EQ(effects.errors.size(), c.errors);
    EXPECT_EQ(effects.leave_to, c.leave_to);
    EXPECT_EQ(effects.render_first_page, c.render);
    // The slot is empty once the preview has ended, so it is tested before its files are counted.
    EXPECT_EQ(slot ? slot->files.size() : 0u, c.files_left);
    if (c.first_shown) {
      EXPECT_EQ(slot->current_file, 0u);
    }
  }
}

// A worker that failed on the next file: its file leaves the list, the file shown before is
// loaded again (its password asked anew), and the screen and the prompt name that file.
TEST(PdfPreviewFlow, FailedNextFileGoesBackToTheFileBefore) {
  // Joined through the path type so that the separator is the platform's own, as in the title
  // compared below.
  const std::string protected_pdf = path_to_utf8(std::filesystem::path("akta") / "chroniony.pdf");
  const std::string crashing_pdf = path_to_utf8(std::filesystem::path("akta") / "awaria.pdf");
  auto slot = showing({disk(protected_pdf), disk(crashing_pdf)}, 2);
  // The length of 3 leaves out the literal's terminating zero. This password belongs to the first
  // file and must be gone after the round trip, so that it is asked for again.
  slot->password = secret_from_slice(std::as_bytes(std::span("abc", 3)));
  EXPECT_EQ(preview_command(slot, 812, kRead)->render_first_page, 0u);
  const auto failed = preview_task_failed(
      slot, CoreError::invalid_input("Nie ukończono podglądu: limit zasobów albo błąd dokumentu."), kRead);
  EXPECT_EQ(failed.errors.size(), 1u);
  EXPECT_EQ(failed.render_first_page, 0u);
  EXPECT_FALSE(failed.leave_to);
  ASSERT_TRUE(slot);
  ASSERT_EQ(slot->files.size(), 1u);
  EXPECT_FALSE(slot->password);
  const PreviewPageView view = preview_page_view(*slot);
  // The title keeps the path as it was given, while the name is only its last part.
  EXPECT_EQ(view.title, protected_pdf);
  EXPECT_EQ(view.name, "chroniony.pdf");
  // Its prompt cancelled, no file is left: back where the preview was opened from.
  EXPECT_EQ(preview_password_cancelled(slot, kRead).leave_to, Screen::Contents);
  EXPECT_FALSE(slot);
}

TEST(PdfPreviewFlow, BatchesThatCannotBeShown) {
  std::optional<PdfPreviewState> slot;
  start_pdf_preview(slot, {memory_source("pusty.pdf", bytes_of("x"))}, Screen::Contents, kRead);
  // A document without pages is dropped like an unreadable one. It was the only file, so the
  // preview ends and the window returns to the screen it came from.
  auto effects = store_preview_batch(slot, batch(0, 0, 0), kRead);
  EXPECT_EQ(effects.errors, std::vector<std::string>{"Dokument PDF nie ma stron."});
  EXPECT_EQ(effects.leave_to, Screen::Contents);
  EXPECT_FALSE(slot);

  slot = showing({memory_source("a.pdf", bytes_of("x"))}, 3);
  // Page 2 is wanted, but the batch below brings only pages 0 and 1. The wish is given up with an
  // error, and current_page returns to the page on screen.
  slot->current_page = 2;
  effects = store_preview_batch(slot, batch(0, 2, 3), kRead);
  EXPECT_EQ(effects.errors, std::vector<std::string>{"Nie można odczytać strony dokumentu PDF."});
  EXPECT_TRUE(effects.show_page);  // back to the page on screen
  EXPECT_EQ(slot->current_page, 0u);
}

TEST(PdfPreviewFlow, PasswordPromptAnswers) {
  std::optional<PdfPreviewState> slot;
  start_pdf_preview(slot, {memory_source("tajny.pdf", bytes_of("x"))}, Screen::Contents, kRead);
  // The password is stored in the slot before the render is requested again from page 0.
  const auto entered = preview_password_entered(slot, secret_from_slice(std::as_bytes(std::span("abc", 3))));
  EXPECT_EQ(entered.render_first_page, 0u);
  ASSERT_TRUE(slot->password);
  EXPECT_EQ(slot->password->size(), 3u);
  const auto cancelled = preview_password_cancelled(slot, kRead);
  EXPECT_EQ(cancelled.leave_to, Screen::Contents);
  EXPECT_FALSE(slot);
  // Without a preview a typed password starts nothing.
  EXPECT_FALSE(preview_password_entered(slot, secret_from_slice(std::as_bytes(std::span("abc", 3)))).render_first_page);
}

TEST(PdfPreviewFlow, BackEndsThePreviewAndOtherIdsAreNotItsOwn) {
  auto slot = showing({memory_source("a.pdf", bytes_of("x"))}, 1);
  // An empty result means the id is not the preview's and is left to other handlers. That differs
  // from a command that was handled, which returns effects.
  EXPECT_FALSE(preview_command(slot, 805, kRead));
  EXPECT_FALSE(preview_command(slot, 806, kRead));
  EXPECT_TRUE(preview_command(slot, 810, kRead)->open_in_sandbox);
  EXPECT_EQ(preview_command(slot, 804, kRead)->leave_to, Screen::Contents);
  EXPECT_FALSE(slot);
  // The same id that ended the preview is refused now, since the slot is empty.
  EXPECT_FALSE(preview_command(slot, 804, kRead));
}

// The order of choice is kept, so B.PDF comes before a.pdf, and the extension matches in either
// case. The standard library treats ".pdf" as a name without an extension, so it is left out, as
// are the folder with a matching name and the missing file.
TEST(PdfPreviewFlow, OnlyPlainPdfFilesAreCollected) {
  testing::TempTree tree("preview-files");
  tree.file("a.pdf", "%PDF");
  tree.file("B.PDF", "%PDF");
  tree.file(".pdf", "%PDF");
  tree.file("c.txt", "%PDF");
  tree.file("folder.pdf/inner.txt", "x");
  const std::vector<std::filesystem::path> chosen{tree.at("c.txt"),   tree.at("B.PDF"),      tree.at(".pdf"),
                                                  tree.at("folder.pdf"), tree.at("missing.pdf"), tree.at("a.pdf")};
  const auto files = collect_preview_files(chosen);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, tree.at("B.PDF"));
  EXPECT_EQ(files[1].path, tree.at("a.pdf"));
  EXPECT_FALSE(files[0].in_memory());
}

// One notch is a delta of 120 and moves 80 pixels at 96 dpi, hence 120 at 144 dpi, and half a
// notch moves 40. A negative delta scrolls down. The result stays between 0 and the maximum: 450 +
// 80 stops at 500 and 50 - 80 at 0. A negative maximum leaves nothing to scroll and gives 0.
TEST(PdfPreviewFlow, WheelScrollsEightyPixelsANotchAtNinetySixDpi) {
  struct Case {
    std::int32_t offset, maximum;
    int delta;
    std::uint32_t dpi;
    std::int32_t expected;
  };
  const Case cases[] = {{0, 500, -120, 96, 80}, {0, 500, -120, 144, 120}, {100, 500, 120, 96, 20},
                        {50, 500, 120, 96, 0},  {450, 500, -120, 96, 500}, {0, -5, -120, 96, 0},
                        {0, 500, -60, 96, 40}};
  for (const Case& c : cases) {
    EXPECT_EQ(scrolled_preview_offset(c.offset, c.maximum, c.delta, c.dpi), c.expected)
        << c.offset << " " << c.delta << " " << c.dpi;
  }
}

}  // namespace
}  // namespace kovra::gui
