// The safe PDF preview's decisions: which file of the list is loaded, which page is wanted,
// what a finished batch of pages or a failed render means, and where the preview goes when a
// file cannot be shown. Every step takes the preview's slot (empty while the preview is closed)
// and returns what the window must do next, in the order of the fields of PreviewEffects. The
// window reads documents through the ReadDocument it passes, so tests give their own.
//
//   std::optional<PdfPreviewState> slot;
//   auto effects = start_pdf_preview(slot, {memory_source(name, bytes)}, Screen::Contents, read);
//   ... carry out effects.render_page with a Preview task ...
//   effects = store_preview_batch(slot, std::move(pages), read);   // effects.show_page
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"
#include "core/services/pdf_preview_run.hpp"
#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

// One document of the preview list: a PDF on disk (path) or an archive entry held in memory
// (bytes, with its name as the path shown).
struct PreviewSource {
  std::filesystem::path path;
  SharedDocument bytes;
  bool in_memory() const { return bytes != nullptr; }
};
PreviewSource memory_source(std::string name, SharedDocument bytes);

struct PdfPreviewState {
  std::vector<PreviewSource> files;
  std::size_t current_file = 0;
  std::optional<std::size_t> previous_file;  // to go back to after a cancelled load
  SharedDocument document;
  std::optional<SecretBuffer> password;
  std::uint32_t page_count = 0;  // 0 until the first batch arrived
  std::uint32_t current_page = 0;
  std::optional<std::uint32_t> shown_page;
  std::map<std::uint32_t, PreviewPage> cache;  // exactly the last batch
  std::vector<std::uint32_t> failed;
  Screen return_screen = Screen::Home;
};

// The paths that are PDF files by name ("x.pdf", any letter case) and are plain files
// (is_plain_file: neither a folder, a link or junction, nor a device or pipe), in their order;
// the others are passed over silently.
std::vector<PreviewSource> collect_preview_files(const std::vector<std::filesystem::path>& paths);

// Reads a PDF from disk for the preview (the window passes read_preview_document).
using ReadDocument = std::function<Result<SharedDocument>(const std::filesystem::path&)>;
// Refuses a folder, a link or junction, and a file over 64 MiB with InvalidInput
// "Podgląd obejmuje dokumenty PDF do 64 MB.".
Result<SharedDocument> read_preview_document(const std::filesystem::path& path);

// What the window does after a step, in this order: error boxes (texts final), the password
// prompt, then one of: show the current page, start a render task, leave for a screen.
struct PreviewEffects {
  std::vector<std::string> errors;
  enum class Prompt : std::uint8_t { None, Required, Wrong };
  Prompt prompt = Prompt::None;
  bool show_page = false;
  std::optional<std::uint32_t> render_first_page;  // a multiple of kPreviewBatchPages
  std::optional<Screen> leave_to;
  bool open_in_sandbox = false;
};

// The list must not be empty; the engine's presence is the window's to check first.
PreviewEffects start_pdf_preview(std::optional<PdfPreviewState>& slot, std::vector<PreviewSource> files,
                                 Screen return_screen, const ReadDocument& read);
// A finished Preview task's pages.
PreviewEffects store_preview_batch(std::optional<PdfPreviewState>& slot, PreviewPages pages, const ReadDocument& read);
// A failed Preview task (or a batch that cannot be shown): the password prompt, a quiet return
// after a cancel, or an error box.
PreviewEffects preview_task_failed(std::optional<PdfPreviewState>& slot, const CoreError& error,
                                   const ReadDocument& read);
// The preview's buttons (back, the page and file steps, sandbox); nothing for other ids or
// without a preview (the entry preview's back button is the window's).
std::optional<PreviewEffects> preview_command(std::optional<PdfPreviewState>& slot, ControlId id,
                                              const ReadDocument& read);
// The password prompt's answers.
PreviewEffects preview_password_entered(std::optional<PdfPreviewState>& slot, SecretBuffer password);
PreviewEffects preview_password_cancelled(std::optional<PdfPreviewState>& slot, const ReadDocument& read);

// What screen 11 shows for the current page.
struct PreviewPageView {
  std::string title;      // ctl::preview::heading: a file's path, an archive entry's name
  std::string name;       // the file as messages name it: its name without the folder
  std::string info;       // ctl::preview::information
  std::string page_text;  // ctl::preview::page_number
  bool previous_page = false;
  bool next_page = false;
  bool previous_file = false;
  bool next_file = false;
};
PreviewPageView preview_page_view(const PdfPreviewState& state);

// The wheel: 80 pixels at 96 dpi per notch of 120, clamped to 0..maximum.
std::int32_t scrolled_preview_offset(std::int32_t offset, std::int32_t maximum, int wheel_delta, std::uint32_t dpi);

}  // namespace kovra::gui
