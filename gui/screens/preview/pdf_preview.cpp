/*
 * Drives the PDF preview as a state machine kept in an optional slot, where an empty slot means no
 * preview is open. Each step changes the state and returns PreviewEffects telling the caller what
 * to do next: render a batch, show a page, ask for a password, report errors or leave. Loading a
 * file asks for its first batch, and the outcome comes back through store_preview_batch or
 * preview_task_failed. Files that cannot be opened drop out of the list, and the preview closes
 * when none is left.
 */
#include "gui/screens/preview/pdf_preview.hpp"

#include <algorithm>
#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/system/file.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/preview/entry_view.hpp"
#include "gui/flows/output_names.hpp"

namespace kovra::gui {

namespace {

std::string source_name(const PreviewSource& source) {
  return source.in_memory() ? path_to_utf8(source.path) : display_path(path_to_utf8(source.path));
}

// Integer division rounds down to the first page of the batch: with batches of 4, page 6 would
// give 4.
std::uint32_t batch_start(std::uint32_t page) { return page / kPreviewBatchPages * kPreviewBatchPages; }

bool shown_page_cached(const PdfPreviewState& state) {
  return state.shown_page && state.cache.contains(*state.shown_page);
}

// The return screen is read first because reset destroys the state. A PdfPreviewState reference
// the caller still holds is dangling afterwards.
void close_into(std::optional<PdfPreviewState>& slot, PreviewEffects& effects) {
  effects.leave_to = slot->return_screen;
  slot.reset();
}

// Wanted page not in the cache: its batch is asked for, and shown once it is stored.
void show_or_render(PdfPreviewState& state, PreviewEffects& effects) {
  // On a miss shown_page keeps its old value, so a failed or cancelled render can go back to the
  // page still on screen.
  if (state.cache.contains(state.current_page)) {
    state.shown_page = state.current_page;
    effects.show_page = true;
    return;
  }
  effects.render_first_page = batch_start(state.current_page);
}

// load_file and remove_file call each other: a failed read removes the file, and the removal may
// load another. Each failure shortens the list, so the recursion ends.
void remove_file(std::optional<PdfPreviewState>& slot, std::size_t index, const ReadDocument& read,
                 PreviewEffects& effects);

void load_file(std::optional<PdfPreviewState>& slot, std::size_t index, const ReadDocument& read,
               PreviewEffects& effects) {
  if (!slot || index >= slot->files.size()) return;
  PdfPreviewState& state = *slot;
  const PreviewSource& source = state.files[index];
  auto bytes = source.in_memory() ? Result<SharedDocument>(source.bytes) : read(source.path);
  if (!bytes) {
    // The message is built before the removal, because source refers to an element that
    // remove_file erases.
    effects.errors.push_back(tr_format("{0}: {1}", {source_name(source), tr(bytes.error().message())}));
    return remove_file(slot, index, read, effects);
  }
  // The file being left is remembered only if one of its pages was shown, so cancelling the new
  // document leads back to one that worked.
  if (state.shown_page && index != state.current_file) state.previous_file = state.current_file;
  state.current_file = index;
  state.document = std::move(*bytes);
  // The password and everything below belong to the old document. A page_count of 0 means that no
  // batch has reported the length yet.
  state.password.reset();
  state.page_count = 0;
  state.current_page = 0;
  state.cache.clear();
  state.failed.clear();
  state.shown_page.reset();
  effects.show_page = false;
  effects.render_first_page = 0;
}

void remove_file(std::optional<PdfPreviewState>& slot, std::size_t index, const ReadDocument& read,
                 PreviewEffects& effects) {
  if (!slot) return;
  PdfPreviewState& state = *slot;
  if (index < state.files.size()) state.files.erase(state.files.begin() + static_cast<std::ptrdiff_t>(index));
  // This has to be decided before current_file shifts: with file 2 open and file 1 removed,
  // current_file becomes 1, equals index, and the open document would look like the removed one.
  const bool keep_document = index != state.current_file && shown_page_cached(state);
  if (index < state.current_file) --state.current_file;
  // Taken out of the state because the erase may have shifted the position it holds.
  const auto previous = std::exchange(state.previous_file, std::nullopt);
  if (state.files.empty()) return close_into(slot, effects);
  if (keep_document) return show_or_render(state, effects);
  std::optional<std::size_t> next;
  // Positions after the removed file move down by one: with file 1 removed, a previous file 3 is
  // now 2.
  if (previous && *previous != index) next = *previous > index ? *previous - 1 : *previous;
  // Without a usable previous file, the one that moved into the gap is opened, or the last one:
  // removing index 2 of three files gives min(2, 1) = 1.
  if (!next || *next >= state.files.size()) next = std::min(index, state.files.size() - 1);
  load_file(slot, *next, read, effects);
}

// The information line: a failed page's warning, the file's place in the list, the safety text.
std::string info_line(const PdfPreviewState& state) {
  std::vector<std::string> parts;
  if (std::ranges::find(state.failed, state.current_page) != state.failed.end()) {
    parts.emplace_back(tr("Tej strony nie można wyświetlić - pokazano pustą stronę."));
  }
  if (state.files.size() > 1) {
    parts.push_back(tr_format("Plik {0} z {1}", {std::to_string(state.current_file + 1), std::to_string(state.files.size())}));
  }
  parts.emplace_back(tr("Bezpieczny podgląd: strony narysowane w osobnym procesie o ograniczonych uprawnieniach - "
                        "odnośniki, skrypty i załączniki nie działają."));
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : "  \u00B7  ") + part;
  return line;
}

}  // namespace

PreviewSource memory_source(std::string name, SharedDocument bytes) {
  return {path_from_utf8(name), std::move(bytes)};
}

// Keeps the order of the paths. Nothing is read here: load_file fetches a document when its turn
// comes.
std::vector<PreviewSource> collect_preview_files(const std::vector<std::filesystem::path>& paths) {
  std::vector<PreviewSource> files;
  for (const auto& path : paths) {
    if (is_pdf_entry_name(path_to_utf8(path.filename())) && is_plain_file(path)) files.push_back({path, nullptr});
  }
  return files;
}

Result<SharedDocument> read_preview_document(const std::filesystem::path& path) {
  const CoreError too_large = CoreError::invalid_input(tr_later("Podgląd obejmuje dokumenty PDF do 64 MB."));
  const auto item = read_item_metadata(path, LinkMode::no_follow);
  if (!item) return fail(CoreError::io(item.error(), path));
  // The size is checked before any content is read. The limit is passed to read_small_file as
  // well, since the file may grow between the two calls.
  if (item->is_folder() || item->is_name_surrogate() || item->size > kPreviewMaxDocumentBytes) return fail(too_large);
  auto bytes = read_small_file(path, kPreviewMaxDocumentBytes, too_large);
  if (!bytes) return fail(bytes.error());
  return std::make_shared<const std::vector<std::byte>>(std::move(*bytes));
}

PreviewEffects start_pdf_preview(std::optional<PdfPreviewState>& slot, std::vector<PreviewSource> files,
                                 Screen return_screen, const ReadDocument& read) {
  PreviewEffects effects;
  slot.reset();
  if (files.empty()) return effects;
  slot.emplace();
  slot->files = std::move(files);
  // Must be set before load_file: if no file can be read, the slot closes inside that call and the
  // return screen is taken from here.
  slot->return_screen = return_screen;
  load_file(slot, 0, read, effects);
  return effects;
}

PreviewEffects store_preview_batch(std::optional<PdfPreviewState>& slot, PreviewPages pages, const ReadDocument& read) {
  if (!slot) return {};
  PdfPreviewState& state = *slot;
  // Handled before page_count - 1 below, which would wrap around at zero. A length already known
  // means that a later batch failed, not that the document is empty.
  if (pages.page_count == 0) {
    return preview_task_failed(slot, CoreError::invalid_input(state.page_count != 0
                                                                  ? tr_later("Nie można odczytać strony dokumentu PDF.")
                                                                  : tr_later("Dokument PDF nie ma stron.")),
                               read);
  }
  // The document may report fewer pages than before: current page 9 of a document that now has 5
  // becomes 4.
  const std::uint32_t wanted = std::min(state.current_page, pages.page_count - 1);
  const auto has_wanted = std::ranges::any_of(pages.pages, [&](const PreviewPage& page) { return page.index == wanted; });
  if (!has_wanted) {
    if (state.page_count == 0) state.page_count = pages.page_count;
    return preview_task_failed(slot, CoreError::invalid_input(tr_later("Nie można odczytać strony dokumentu PDF.")), read);
  }
  state.page_count = pages.page_count;
  state.current_page = wanted;
  // Only the newest batch is kept. The old one is dropped after the checks above, so a bad batch
  // leaves the shown page available to return to.
  state.cache.clear();
  for (PreviewPage& page : pages.pages) state.cache.insert_or_assign(page.index, std::move(page));
  state.failed = std::move(pages.failed);
  if (state.shown_page && !state.cache.contains(*state.shown_page)) state.shown_page.reset();
  PreviewEffects effects;
  show_or_render(state, effects);
  return effects;
}

PreviewEffects preview_task_failed(std::optional<PdfPreviewState>& slot, const CoreError& error,
                                   const ReadDocument& read) {
  PreviewEffects effects;
  // A password error leaves the state alone: the document stays loaded, ready for
  // preview_password_entered or preview_password_cancelled.
  if (error.kind() == ErrorKind::PasswordRequired || error.kind() == ErrorKind::WrongPassword) {
    effects.prompt = error.kind() == ErrorKind::WrongPassword ? PreviewEffects::Prompt::Wrong : PreviewEffects::Prompt::Required;
    return effects;
  }
  if (!slot) return effects;
  PdfPreviewState& state = *slot;
  const bool back_to_shown = shown_page_cached(state);
  // Undoes the failed page turn: if page 7 is shown and rendering page 8 fails, the current page
  // is 7 again.
  if (back_to_shown) state.current_page = *state.shown_page;
  if (error.kind() == ErrorKind::Cancelled) {
    if (back_to_shown) {
      state.previous_file.reset();
      show_or_render(state, effects);
      return effects;
    }
    // Cancelled before the first page appeared: the file stays in the list and the previous one is
    // reopened. That reload records no previous file, so cancelling it too closes the preview.
    const auto previous = std::exchange(state.previous_file, std::nullopt);
    if (previous) {
      load_file(slot, *previous, read, effects);
    } else {
      close_into(slot, effects);
    }
    return effects;
  }
  effects.errors.emplace_back(tr(error.message()));
  if (back_to_shown) {
    show_or_render(state, effects);
  } else {
    remove_file(slot, state.current_file, read, effects);
  }
  return effects;
}

// nullopt means the command was not handled here. Effects with nothing set mean it was handled
// with nothing to do, such as previous_file on the first file.
std::optional<PreviewEffects> preview_command(std::optional<PdfPreviewState>& slot, ControlId id,
                                              const ReadDocument& read) {
  PreviewEffects effects;
  if (!slot) return std::nullopt;
  if (id == ctl::preview::back) {
    effects.leave_to = slot->return_screen;
    slot.reset();
    return effects;
  }
  if ((id != ctl::preview::previous_page && id != ctl::preview::next_page && id != ctl::preview::sandbox &&
       id != ctl::preview::previous_file && id != ctl::preview::next_file)) {
    return std::nullopt;
  }
  PdfPreviewState& state = *slot;
  if (id == ctl::preview::previous_page) {
    state.current_page = state.current_page == 0 ? 0 : state.current_page - 1;
    show_or_render(state, effects);
  } else if (id == ctl::preview::next_page) {
    if (state.current_page + 1 < state.page_count) ++state.current_page;
    show_or_render(state, effects);
  } else if (id == ctl::preview::sandbox) {
    effects.open_in_sandbox = true;
  } else if (id == ctl::preview::previous_file) {
    if (state.current_file != 0) load_file(slot, state.current_file - 1, read, effects);
  } else if (state.current_file + 1 < state.files.size()) {
    load_file(slot, state.current_file + 1, read, effects);
  }
  return effects;
}

// Rendering starts again at page 0 with the new password. If it is wrong, preview_task_failed asks
// once more.
PreviewEffects preview_password_entered(std::optional<PdfPreviewState>& slot, SecretBuffer password) {
  PreviewEffects effects;
  if (!slot) return effects;  // the typed secret is wiped as it goes
  slot->password = std::move(password);
  effects.render_first_page = 0;
  return effects;
}

// Declining the password removes the file from the list, unlike a cancelled render, so stepping
// through the files does not ask for it again.
PreviewEffects preview_password_cancelled(std::optional<PdfPreviewState>& slot, const ReadDocument& read) {
  PreviewEffects effects;
  if (slot) remove_file(slot, slot->current_file, read, effects);
  return effects;
}

PreviewPageView preview_page_view(const PdfPreviewState& state) {
  PreviewPageView view;
  if (state.current_file < state.files.size()) {
    const PreviewSource& source = state.files[state.current_file];
    view.title = path_to_utf8(source.path);
    view.name = source_name(source);
  }
  view.info = info_line(state);
  // Until the first batch arrives the count is 0, and the label reads page 1 of 1.
  view.page_text = tr_format("Strona {0} z {1}", {std::to_string(state.current_page + 1),
                                                  std::to_string(std::max<std::uint32_t>(state.page_count, 1))});
  view.previous_page = state.current_page != 0;
  view.next_page = state.current_page + 1 < state.page_count;
  view.previous_file = state.current_file != 0;
  view.next_file = state.current_file + 1 < state.files.size();
  return view;
}

std::int32_t scrolled_preview_offset(std::int32_t offset, std::int32_t maximum, int wheel_delta, std::uint32_t dpi) {
  // 80 pixels at 96 dpi, scaled, with 48 added to round to nearest: 144 dpi gives 120.
  const auto step = static_cast<std::int64_t>((dpi * 80 + 48) / 96);
  // A full wheel notch is 120, and multiplying first keeps partial ones: a delta of 30 with a step
  // of 80 moves 20 pixels. A positive delta scrolls towards the top.
  const std::int64_t moved = offset - (static_cast<std::int64_t>(wheel_delta) * step) / 120;
  // A negative maximum counts as 0, because clamp needs its lower bound not to exceed the upper
  // one.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, std::max(maximum, 0)));
}

}  // namespace kovra::gui
