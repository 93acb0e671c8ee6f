// The preview screen's window side: an archive entry chosen on the contents screen shown as
// text or picture, a PDF entry handed to the safe PDF preview, whose pages arrive from the
// preview task, and the password prompt that the PDF preview borrows from the open flow. The
// decisions are the flows' (gui/screens/preview/pdf_preview.hpp, entry_view.hpp); this file reads the
// controls, carries the decisions out and fills the screen.
#include "gui/shell/app_windows.hpp"
#include <commctrl.h>

#include <cstdlib>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/disk/internet_copy.hpp"
#include "core/formats/entry_preview.hpp"
#include "core/system/atomic_file.hpp"
#include "core/services/pdf_engine.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/preview/entry_view.hpp"
#include "gui/shell/sandbox.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kPreviewTitle = "Podgląd";

// The layout's view of the preview, from the PDF preview's slot.
void sync_preview_flags(App& app) {
  const auto& slot = app.preview.pdf;
  app.state.preview_shows_pages = slot.has_value();
  app.state.preview_documents = slot ? slot->files.size() : 0;
  app.state.preview_current_in_memory =
      slot && slot->current_file < slot->files.size() && slot->files[slot->current_file].in_memory();
}

void drop_preview_image(App& app) {
  app.preview.image.reset();
  app.state.preview_image_shown = false;
  app.preview.scroll_offset = 0;
}

void enable(App& app, ControlId id, bool on) { EnableWindow(control_window(app, id), on ? TRUE : FALSE); }

void show_pdf_page(App& app) {
  const PdfPreviewState& state = *app.preview.pdf;
  const PreviewPage& page = state.cache.at(state.current_page);
  app.preview.image = PreviewImage{static_cast<std::int32_t>(page.width), static_cast<std::int32_t>(page.height),
                                   page.pixels};
  app.state.preview_image_shown = true;
  app.preview.scroll_offset = 0;
  const PreviewPageView view = preview_page_view(state);
  set_control_text(app, ctl::preview::heading, view.title);
  set_control_text(app, ctl::preview::information, view.info);
  set_control_text(app, ctl::preview::page_number, view.page_text);
  enable(app, ctl::preview::previous_page, view.previous_page);
  enable(app, ctl::preview::next_page, view.next_page);
  enable(app, ctl::preview::previous_file, view.previous_file);
  enable(app, ctl::preview::next_file, view.next_file);
  enable(app, ctl::preview::sandbox, windows_sandbox_available());
  sync_preview_flags(app);
  show_screen(app, Screen::PdfPreview);
  InvalidateRect(app.window, nullptr, FALSE);
}

void request_render(App& app, std::uint32_t first_page) {
  if (!app.preview.pdf) return;
  const PdfPreviewState& state = *app.preview.pdf;
  std::optional<SecretBuffer> password;
  if (state.password) password = secret_clone(*state.password);
  start_task(app, PreviewRenderRequest{state.document, std::move(password), first_page},
             tr("Bezpieczny podgląd PDF"));
}

void ask_pdf_password(App& app, PreviewEffects::Prompt prompt) {
  app.open.password.reset();  // the prompt now waits for the document's password, not an archive's
  app.state.prompt_for_pdf_password = true;
  const std::string name = app.preview.pdf ? preview_page_view(*app.preview.pdf).name : std::string();
  set_control_text(app, ctl::prompt::heading, tr("PDF jest chroniony hasłem"));
  set_control_text(app, ctl::prompt::subject,
                   tr_format("Plik „{0}” jest chroniony hasłem. Wpisz hasło, aby zobaczyć podgląd - Kovra odszyfruje "
                             "dokument tylko w pamięci.",
                             {name}));
  set_control_text(app, ctl::prompt::password, "");
  set_control_text(app, ctl::prompt::message,
                   prompt == PreviewEffects::Prompt::Wrong ? tr("Nieprawidłowe hasło.") : "");
  show_screen(app, Screen::OpenPassword);
  SetFocus(control_window(app, ctl::prompt::password));
}

void leave_preview(App& app, Screen to) {
  app.state.prompt_for_pdf_password = false;
  drop_preview_image(app);
  sync_preview_flags(app);
  if (app.state.screen != to) show_screen(app, to);
}

// The opened archive's own Mark-of-the-Web, which copies of its entries carry on.
std::optional<std::string> archive_mark(const App& app) {
  if (!app.open.path) return std::nullopt;
  return read_zone_identifier(*app.open.path);
}

// "Otwórz w piaskownicy Windows…": a file from disk as it is, an archive entry as a copy in a
// fresh temporary folder that carries its archive's mark.
void open_current_in_sandbox(App& app) {
  const PdfPreviewState& state = *app.preview.pdf;
  const PreviewSource& source = state.files.at(state.current_file);
  if (!source.in_memory()) return open_in_sandbox(app, {source.path});
  const auto copy = mark_from_internet(path_to_utf8(source.path), *source.bytes, archive_mark(app));
  if (!copy) return show_error_box(app.window, kPreviewTitle, copy.error());
  open_in_sandbox(app, {*copy});
}

void carry_out(App& app, PreviewEffects effects) {
  for (const std::string& text : effects.errors) show_error_box(app.window, kPreviewTitle, text);
  if (effects.prompt != PreviewEffects::Prompt::None) return ask_pdf_password(app, effects.prompt);
  if (effects.show_page) return show_pdf_page(app);
  if (effects.render_first_page) return request_render(app, *effects.render_first_page);
  if (effects.leave_to) return leave_preview(app, *effects.leave_to);
  if (effects.open_in_sandbox) open_current_in_sandbox(app);
}

void open_pdf_preview(App& app, std::vector<PreviewSource> files, Screen return_screen) {
  if (files.empty()) return show_info_box(app.window, kPreviewTitle, tr("Brak plików PDF do podglądu."));
  if (!pdf_engine_present()) {
    if (offer_pdf_module_install(app, true) != ModuleOffer::NotShown) return;
    return show_error_box(app.window, kPreviewTitle,
                          tr("Brak modułu podglądu PDF (pdfium.dll) obok programu. Zainstaluj Kovra ponownie."));
  }
  carry_out(app, start_pdf_preview(app.preview.pdf, std::move(files), return_screen, read_preview_document));
}

// The first selected row's entry: none for no selection (after the box), a folder or a row
// beyond the listing.
std::optional<Entry> selected_entry(App& app) {
  const auto row = SendMessageW(control_window(app, ctl::contents::entries), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                LVNI_SELECTED);
  if (row < 0) {
    show_info_box(app.window, kPreviewTitle, tr("Zaznacz plik na liście."));
    return std::nullopt;
  }
  const auto entries = contents_entries(*app.open.archive);
  if (static_cast<std::size_t>(row) >= entries.size() || entries[static_cast<std::size_t>(row)].kind == EntryKind::Dir) {
    return std::nullopt;
  }
  return entries[static_cast<std::size_t>(row)];
}

Result<std::vector<std::byte>> read_entry(const ArchiveContents& contents, const Entry& entry) {
  if (const auto* listing = std::get_if<ArchiveListing>(&contents)) return read_entry_for_preview(*listing, entry.path);
  return read_entry_for_preview(*std::get<OwnListing>(contents).archive, entry.path);
}

// The entry as text or picture on screen 11 in entry mode.
void show_entry(App& app, const Entry& entry, const SharedDocument& bytes) {
  app.preview.pdf.reset();
  drop_preview_image(app);
  std::optional<PictureSize> picture;
  const PreviewKind kind = entry_preview_kind(entry.path);
  if (kind == PreviewKind::Image) {
    auto image = decode_image_preview(*bytes, ImageFit::Box, kEntryPreviewImageLimit);
    if (image) {
      picture = PictureSize{image->width, image->height};
      app.preview.image = PreviewImage{static_cast<std::int32_t>(image->display_width),
                                       static_cast<std::int32_t>(image->display_height), std::move(image->pixels)};
      app.state.preview_image_shown = true;
    } else {
      set_control_text(app, ctl::preview::text, image.error());
    }
  } else {
    set_control_text(app, ctl::preview::text, entry_body_text(kind, *bytes));
  }
  set_control_text(app, ctl::preview::heading, entry.path);
  set_control_text(app, ctl::preview::information,
                   entry_info_line(entry.path, bytes->size(), picture, entry.sha256.has_value()));
  app.preview.entry = PreviewedEntry{entry.path, bytes};
  sync_preview_flags(app);
  show_screen(app, Screen::PdfPreview);
}

void preview_entry(App& app) {
  if (!app.open.archive) return;
  const auto entry = selected_entry(app);
  if (!entry) return;
  auto bytes = read_entry(*app.open.archive, *entry);
  if (!bytes) return show_error_box(app.window, kPreviewTitle, bytes.error().message());
  auto shared = std::make_shared<const std::vector<std::byte>>(std::move(*bytes));
  if (is_pdf_entry_name(entry->path) && pdf_engine_present()) {
    app.preview.entry = PreviewedEntry{entry->path, shared};
    return open_pdf_preview(app, {memory_source(entry->path, shared)}, Screen::Contents);
  }
  show_entry(app, *entry, shared);
}

// The entry's last path step, the name its copies get.
std::filesystem::path entry_file_name(std::string_view name) { return path_from_utf8(name).filename(); }

// "Zapisz jako…": the entry written where the user chooses, marked as its archive is marked.
void save_entry_as(App& app) {
  if (!app.preview.entry) return;
  const PreviewedEntry entry = *app.preview.entry;
  const char* profile = std::getenv("USERPROFILE");
  const std::filesystem::path suggested =
      path_from_utf8(profile == nullptr ? "" : profile) / "Downloads" / entry_file_name(entry.name);
  const auto chosen = pick_save_path(app.window, suggested, "Zapisz plik z archiwum");
  if (!chosen) return;
  if (auto written = write_file_atomic(*chosen, *entry.bytes); !written) {
    return show_error_box(app.window, "Zapis", written.error().message());
  }
  if (const auto mark = archive_mark(app)) {
    static_cast<void>(default_zone_stream_system().write(zone_identifier_path(*chosen), *mark));
  }
  show_in_explorer(system_shell_launcher(), *chosen);
}

// "Otwórz w programie…": a marked copy in a fresh temporary folder, opened by its program.
void open_entry_with_program(App& app) {
  if (!app.preview.entry) return;
  const PreviewedEntry entry = *app.preview.entry;
  if (is_executable_entry_name(entry.name) &&
      !ask_yes_no_default_no(app.window, kPreviewTitle, executable_entry_question(entry.name))) {
    return;
  }
  const auto copy = mark_from_internet(entry.name, *entry.bytes, archive_mark(app));
  if (!copy) return show_error_box(app.window, kPreviewTitle, copy.error());
  shell_open_path(system_shell_launcher(), *copy);
}

// Screen 8 while it asks for a PDF's password.
bool pdf_prompt_command(App& app, ControlId id) {
  if (!app.state.prompt_for_pdf_password) return false;
  if (id == ctl::prompt::open || id == kEnterCommand) {
    SecretBuffer typed = control_secret_text(app, ctl::prompt::password);
    set_control_text(app, ctl::prompt::password, "");
    app.state.prompt_for_pdf_password = false;
    carry_out(app, preview_password_entered(app.preview.pdf, std::move(typed)));
    return true;
  }
  if (id == ctl::prompt::back || id == kEscapeCommand) {
    app.state.prompt_for_pdf_password = false;
    carry_out(app, preview_password_cancelled(app.preview.pdf, read_preview_document));
    return true;
  }
  return false;
}

bool preview_screen_command(App& app, ControlId id) {
  if (id == kEscapeCommand) id = ctl::preview::back;
  auto effects = preview_command(app.preview.pdf, id, read_preview_document);
  if (effects) {
    carry_out(app, std::move(*effects));
    return true;
  }
  if (id == ctl::preview::open_in_program) {
    open_entry_with_program(app);
    return true;
  }
  if (id == ctl::preview::save_as) {
    save_entry_as(app);
    return true;
  }
  // The entry preview's back button.
  if (id != ctl::preview::back) return false;
  leave_preview(app, Screen::Contents);
  return true;
}

PreviewEffects preview_task_effects(App& app, TaskResult& result) {
  if (auto* pages = std::get_if<PreviewPages>(&result)) {
    return store_preview_batch(app.preview.pdf, std::move(*pages), read_preview_document);
  }
  if (const auto* error = std::get_if<CoreError>(&result)) {
    return preview_task_failed(app.preview.pdf, *error, read_preview_document);
  }
  return preview_task_failed(app.preview.pdf, CoreError::invalid_input(task_outcome_text(result).text),
                             read_preview_document);
}

bool on_preview_task_finished(App& app, TaskResult& result, TaskKind kind) {
  if (kind != TaskKind::Preview) return false;
  carry_out(app, preview_task_effects(app, result));
  // Nothing left to show (the preview was closed meanwhile): back where the task started. A
  // render the effects started (the previous file again after a failed one) holds the progress
  // screen itself: leaving it would close the preview under its own task.
  if (app.state.screen == Screen::Progress && !app.tasks.running()) show_screen(app, app.task_screen);
  return true;
}

void close_pdf_preview(App& app, Screen from, Screen to) {
  if (to == Screen::OpenPassword || to == Screen::Progress || to == Screen::PdfPreview) return;
  if (!app.preview.pdf && from != Screen::PdfPreview) return;
  app.preview.pdf.reset();
  app.state.prompt_for_pdf_password = false;
  if (!(from == Screen::PdfPreview && to == Screen::Contents)) app.preview.entry.reset();
  drop_preview_image(app);
  sync_preview_flags(app);
}

}  // namespace

void scroll_preview(App& app, int wheel_delta) {
  app.preview.scroll_offset =
      scrolled_preview_offset(app.preview.scroll_offset, app.preview.scroll_maximum, wheel_delta, app.theme.dpi);
  const Rect& area = app.painted[kPreviewPageItem];
  const RECT rect{area.left, area.top, area.right, area.bottom};
  InvalidateRect(app.window, &rect, FALSE);
}

// "Bezpieczny podgląd PDF…" of the link queue: the PDFs at hand, else those the user chooses.
void preview_document_tool_files(App& app) {
  auto files = collect_preview_files(collect_document_tool_files(app, true));
  if (files.empty()) {
    const auto chosen = pick_files_and_folders(app.window, "Wybierz pliki PDF do bezpiecznego podglądu");
    if (chosen.empty()) return;
    files = collect_preview_files(chosen);
  }
  open_pdf_preview(app, std::move(files), Screen::LinkQueue);
}

void register_preview_flow(App& app) {
  app.router.on_screen(Screen::LinkQueue, [&app](ControlId id) {
    if (id != ctl::link_queue::pdf_preview) return false;
    preview_document_tool_files(app);
    return true;
  });
  app.router.on_screen(Screen::OpenPassword, [&app](ControlId id) { return pdf_prompt_command(app, id); });
  app.router.on_screen(Screen::PdfPreview, [&app](ControlId id) { return preview_screen_command(app, id); });
  app.router.on_screen(Screen::Contents, [&app](ControlId id) {
    if (id != ctl::contents::preview) return false;
    preview_entry(app);
    return true;
  });
  ScreenFlow flow;
  flow.tasks = {TaskKind::Preview};
  flow.task_finished = [&app](TaskResult& result, TaskKind kind) { return on_preview_task_finished(app, result, kind); };
  // Leaving for any screen but the password prompt, the progress screen and the preview itself
  // ends the PDF preview.
  flow.screen_leaving = [&app](Screen from, Screen to) { close_pdf_preview(app, from, to); };
  // The entry last previewed on the contents screen belongs to the archive that is let go.
  flow.work_ending = [&app] {
    app.preview.entry.reset();
    drop_preview_image(app);
  };
  register_screen_flow(app, std::move(flow));
}

void on_contents_double_click(App& app) {
  if (app.state.screen == Screen::Contents && !app.tasks.running()) preview_entry(app);
}

}  // namespace kovra::gui
