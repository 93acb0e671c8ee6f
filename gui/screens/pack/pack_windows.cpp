// The pack flow of the main window: the home list and the pack screen's sources, the pack
// choices and the texts that follow them, "Spakuj" with its checks and questions, the result
// screen and the way back to the start. The decisions are this folder's (pack_choices.hpp,
// pack_check.hpp, selection_rows.hpp); this file reads the controls, carries the decisions out
// and paints.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/config/settings.hpp"
#include "core/disk/selection.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/flows/output_names.hpp"
#include "gui/screens/pack/pack_check.hpp"
#include "gui/flows/pack_summary.hpp"
#include "gui/flows/password_strength.hpp"
#include "gui/screens/pack/selection_rows.hpp"
#include "gui/screens/secrets/vault_screen.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/shell/clipboard_windows.hpp"
#include "gui/shell/shell_helpers.hpp"
#include "gui/shell/strength_word_windows.hpp"

namespace kovra::gui {

// Takes the count of paths the selection checks skipped as already present. Zero returns at once,
// so merge_into_list and start_pack_for_paths pass the count of a merge on without testing it
// first.
void report_skipped_duplicates(App& app, std::size_t count) {
  if (count == 0) return;
  show_info_box(app.window, "Dodawanie plików",
                fill_placeholders("Pominięto już dodane elementy: {0}. Ten sam plik nie zostanie dodany drugi raz.",
                                  {{std::to_string(count)}}));
}

namespace {

// The limit this file hands to selection_add_paths, the same for the home list and for the pack
// sources. The fallback loop in return_sources_to_list appends without it.
constexpr std::size_t kListLimit = 10'000;

// Parallel to kCipherCodes: a button and its code share one position. choose_cipher goes from
// button to code through both tables, home_cipher_popup from code to button with code - 1. The
// codes must therefore stay consecutive from 1 and in this order: cipher_twofish stands at index 2
// and has code 3, and code 3 leads back to index 2.
constexpr ControlId kCipherButtons[] = {ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish,
                                        ctl::pack::cipher_serpent, ctl::pack::cipher_three};
constexpr std::uint8_t kCipherCodes[] = {1, 2, 3, 4, 5};

// Keeps the order of the paths. refresh_selection_list depends on that: it hands these texts and
// the item facts to selection_rows as two lists that match by position.
std::vector<std::string> as_text(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> texts;
  for (const auto& path : paths) texts.push_back(path_to_utf8(path));
  return texts;
}

ItemFacts item_facts(const std::filesystem::path& path) {
  // Read without following links, so a link in the list is described as itself and not as what it
  // points to.
  const auto metadata = read_item_metadata(path, LinkMode::no_follow);
  ItemFacts facts;
  facts.unavailable = !metadata;
  // An item whose metadata can't be read still gets a row: it is marked unavailable, and folder
  // and size keep their defaults.
  if (!metadata) return facts;
  facts.folder = metadata->is_real_folder();
  // The two folder tests differ. An entry that is_folder accepts but is_real_folder does not gets
  // neither the folder mark nor a size.
  if (!metadata->is_folder()) facts.size = metadata->size;
  return facts;
}

// Replaced only when it differs: a wrapped note may change its height, and the screen is then
// laid out again.
bool replace_text(App& app, ControlId id, std::string_view text) {
  // The result tells the caller whether a new layout is due; update_texts collects it from two
  // notes and lays the window out once.
  if (control_text(app, id) == text) return false;
  set_control_text(app, id, text);
  return true;
}

// Derives the texts of the pack, advanced options and home controls from the state and the choices
// in one pass, whichever screen is showing, so a later switch of screen finds them current. Code
// that changes a choice has to change the state first and call this afterwards; nothing here
// notices a change by itself.
void update_texts(App& app) {
  const bool has_recipients = !app.identity.recipients.empty();
  const PackChoiceTexts texts = pack_choice_texts(app.state, app.pack.choices, has_recipients);
  set_control_text(app, ctl::pack::start, texts.pack_button);
  set_control_text(app, ctl::pack::format_other, texts.other_formats);
  set_control_text(app, ctl::pack::format_note, texts.description);
  set_control_text(app, ctl::pack::profile_status, texts.advanced_summary);
  set_control_text(app, ctl::advanced::message, texts.advanced_note);
  set_control_text(app, ctl::advanced::key_file_path, texts.key_file_note);
  bool relayout = replace_text(app, ctl::pack::cipher_note, texts.cipher_note);
  const HomePanel panel = home_panel(app.state, app.pack.choices, has_recipients);
  set_control_text(app, ctl::home::format_chooser, panel.format_name);
  set_control_text(app, ctl::home::level_chooser, panel.level_name);
  set_control_text(app, ctl::home::cipher_chooser, panel.cipher_name);
  app.pack.home_panel_warns = panel.description_warns;
  set_control_text(app, ctl::home::password_off_note, panel.description);
  // The warning flag set above changes how the description is painted, so the control is
  // invalidated even when its words have stayed the same.
  InvalidateRect(control_window(app, ctl::home::password_off_note), nullptr, TRUE);
  EnableWindow(control_window(app, ctl::home::password_on), panel.password_enabled);
  EnableWindow(control_window(app, ctl::home::cipher_chooser), panel.cipher_enabled);
  // replace_text has to stand left of the ||. With relayout first, a changed cipher note would
  // short-circuit the expression and the password note would keep its old text.
  relayout = replace_text(app, ctl::home::password_note, panel.encryption_note) || relayout;
  if (relayout) layout_main_window(app);
  update_profile_summary(app);
  repaint_controls(app);
}

// For choices that can change which controls a screen shows, and not just their words: showing the
// current screen again applies the new set. The texts come first, so the controls appear with
// their final captions.
void show_again(App& app) {
  update_texts(app);
  show_screen(app, app.state.screen);
}

// Scores the text now in the password field and leaves the level and the too-short flag in
// app.pack for the painter. Typing reaches it through on_pack_edit_changed; generating a password,
// emptying the fields and switching the password on at home call it themselves.
void update_meter(App& app) {
  const SecretFieldText password(app, ctl::pack::password);
  app.pack.meter_level = score_password_strength(password.text());
  app.pack.meter_too_short = below_meter_minimum(password.text());
  set_strength_word(app, ctl::pack::strength, tr(password_meter_text(password.text(), app.pack.meter_level)));
  InvalidateRect(control_window(app, ctl::pack::strength), nullptr, TRUE);  // the same word may change colour
  InvalidateRect(app.window, nullptr, FALSE);
}

// Written only when it differs: rewriting the text the user is typing would put the caret
// back at its start.
void show_password_length(App& app, std::uint64_t length) {
  const std::string text = std::to_string(length);
  if (control_text(app, ctl::pack::length) == text) return;
  // An edit control sends its change notice while its text is being set, so on_pack_edit_changed
  // can run inside the next call. The flag is up for exactly that time, and
  // normalise_password_length receives the choices with it set.
  app.pack.choices.programmatic_edit = true;
  set_control_text(app, ctl::pack::length, text);
  app.pack.choices.programmatic_edit = false;
}

// The limits are applied before the field is written, because password_length is read back from
// the choices after them. The unit caption follows the same password kind.
void show_kind_limits(App& app) {
  apply_password_kind_limits(app.state, app.pack.choices);
  show_password_length(app, app.pack.choices.password_length);
  set_control_text(app, ctl::pack::length_unit, tr(password_length_label(app.state.password_kind)));
}

// A password that isn't marked as generated stays as it is when the length or the kind changes; a
// generated one is replaced to match the new setting.
void regenerate_if_generated(App& app) {
  if (app.pack.choices.password_generated) generate_pack_password(app);
}

void length_typed(App& app) {
  // When the typed text is not taken over, the status line and the password stay as they are.
  if (!normalise_password_length(app.state, app.pack.choices, control_text(app, ctl::pack::length))) return;
  // Cleared before regenerating, since generate_pack_password may put a message of its own here
  // and clearing afterwards would wipe it.
  set_control_text(app, ctl::pack::status, "");
  regenerate_if_generated(app);
}

// The step starts from the text in the field, so a number just typed counts. The new length is
// written as a programmatic edit, and the regeneration is asked for here without relying on the
// change notice of that write.
void step_length(App& app, bool up) {
  show_password_length(app,
                       step_password_length(app.state, app.pack.choices, control_text(app, ctl::pack::length), up));
  set_control_text(app, ctl::pack::status, "");
  regenerate_if_generated(app);
}

bool password_kind_command(App& app, ControlId id) {
  // False means the id did not change the kind, and choice_command goes on to try it as a check
  // box.
  if (!change_password_kind(app.state, app.pack.choices, control_text(app, ctl::pack::length), id)) return false;
  set_control_text(app, ctl::pack::status, "");
  // The new kind's limits reach the length field before the password is regenerated, because
  // generate_pack_password reads the length from that field.
  show_kind_limits(app);
  regenerate_if_generated(app);
  update_texts(app);
  return true;
}

// Rebuilds the list view from app.pack.selection and has to follow a change to it. The metadata of
// every entry is read again, so the cost grows with the length of the list.
void refresh_selection_list(App& app) {
  std::vector<ItemFacts> facts;
  for (const auto& path : app.pack.selection) facts.push_back(item_facts(path));
  const std::vector<std::string> paths = as_text(app.pack.selection);
  app.pack.home_rows = selection_rows(paths, facts);
  HWND list = control_window(app, ctl::home::files);
  // The list view is given only a row count and asks for the cell texts later through
  // LVN_GETDISPINFOW. home_rows is therefore replaced before the count is set, or on_list_notify
  // would answer from the old rows.
  SendMessageW(list, LVM_SETITEMCOUNT, app.pack.home_rows.size(), 0);
  // Index -1 addresses all rows at once. A selection is tied to row numbers, so after a removal it
  // would sit on a different file; it is dropped, and the remove button is disabled along with it.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
  EnableWindow(control_window(app, ctl::home::remove_from_list), FALSE);
  EnableWindow(control_window(app, ctl::home::clear_list), !app.pack.selection.empty());
  update_links_status(app);
  InvalidateRect(list, nullptr, TRUE);
  InvalidateRect(app.window, nullptr, FALSE);
}

// A read-only text box shows its scroll bar only when its lines overflow it: the system draws
// the bar light whatever the palette, a strip across a dark card for nothing.
void fit_scroll_bar(HWND box) {
  const auto lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
  HDC dc = GetDC(box);
  // The box's own font is selected before measuring, otherwise the metrics would describe the
  // default font of the device context. The old object goes back in before the context is
  // released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  RECT client{};
  GetClientRect(box, &client);
  // Whole lines only: a client height of 100 with a font height of 16 gives 6, so six lines show
  // no bar and the seventh brings it up. A font height of 0 counts as no room instead of dividing
  // by it.
  const LONG shown = metrics.tmHeight > 0 ? (client.bottom - client.top) / metrics.tmHeight : 0;
  ShowScrollBar(box, SB_VERT, lines > shown);
}

// The title's count and the listed names come from the same conversion, so they agree. The scroll
// bar is fitted after the text is set because it depends on the new line count.
void refresh_pack_sources(App& app) {
  const std::vector<std::string> paths = as_text(app.pack.sources);
  set_control_text(app, ctl::pack::files_title, pack_sources_title(paths.size()));
  set_control_text(app, ctl::pack::files, pack_sources_text(paths));
  fit_scroll_bar(control_window(app, ctl::pack::files));
  InvalidateRect(app.window, nullptr, FALSE);
}

// Merges the new paths into the list through the selection's checks and tells about the
// duplicates it skipped; false (the list as it was) after showing the error under the title.
bool merge_into_list(App& app, std::vector<std::filesystem::path>& list, std::vector<std::filesystem::path> added,
                     std::string_view error_title) {
  auto merged = selection_add_paths(list, std::move(added), false, kListLimit);
  if (!merged) {
    show_error_box(app.window, error_title, merged.error().message());
    return false;
  }
  // Replaced only on success, and before the skipped duplicates are reported. The caller refreshes
  // its controls when this returns true.
  list = std::move(merged->paths);
  report_skipped_duplicates(app, merged->skipped);
  return true;
}

// The pack sources go back into the home list without a word: most of them came from it, so
// duplicates are expected. When the checks refuse the merge, the sources the list lacks are
// appended as they are.
void return_sources_to_list(App& app) {
  // The exchange leaves the pack sources empty from here on, so the files are not held by both
  // lists.
  std::vector<std::filesystem::path> sources = std::exchange(app.pack.sources, {});
  // sources is passed without std::move because the fallback below still needs the paths if the
  // merge is refused.
  auto merged = selection_add_paths(app.pack.selection, sources, false, kListLimit);
  if (merged) {
    app.pack.selection = std::move(merged->paths);
    return;
  }
  for (auto& source : sources) {
    // Paths are compared as written, without looking at the disk. A home list of a, b and sources
    // b, c end as a, b, c.
    if (std::ranges::find(app.pack.selection, source) == app.pack.selection.end()) app.pack.selection.push_back(std::move(source));
  }
}

void add_to_home_selection(App& app, std::vector<std::filesystem::path> added) {
  if (!merge_into_list(app, app.pack.selection, std::move(added), "Dodawanie plików")) return;
  // The rows and button states are rebuilt before the screen is shown again, so it is shown with
  // the new list.
  refresh_selection_list(app);
  show_screen(app, Screen::Home);
}

void add_to_pack_sources(App& app, std::vector<std::filesystem::path> added) {
  if (merge_into_list(app, app.pack.sources, std::move(added), "Dodawanie do archiwum")) refresh_pack_sources(app);
}

void remove_selected_rows(App& app) {
  // False means nothing was removed, and neither the list nor the screen is touched.
  if (!remove_selected_entries(control_window(app, ctl::home::files), app.pack.selection)) return;
  refresh_selection_list(app);
  show_screen(app, Screen::Home);
}

void pack_tile(App& app) {
  // On the home screen with files listed, the tile packs that list without a dialog. The list is
  // passed as a copy and keeps its files.
  if (app.state.screen == Screen::Home && !app.pack.selection.empty()) return start_pack_for_paths(app, app.pack.selection, false);
  auto picked = pick_files_and_folders(app.window, "Dodaj pliki i foldery do archiwum");
  if (picked.empty()) return;
  // With a pack already being prepared, the picked files join its sources. On other screens they
  // begin a new pack, which replaces the sources.
  if (app.state.screen == Screen::Pack || app.state.screen == Screen::AdvancedOptions) {
    return add_to_pack_sources(app, std::move(picked));
  }
  start_pack_for_paths(app, std::move(picked), false);
}

// Adapts the policy check to the form PackCheckInput takes as a callback: no value means the
// request is allowed, a value is the text to show.
std::optional<std::string> policy_refusal(const PackPolicyRequest& request) {
  const Status allowed = check_pack_policy(request);
  if (allowed) return std::nullopt;
  return allowed.error().message();
}

void show_pack_message(App& app, std::string_view text, bool focus_password) {
  set_control_text(app, ctl::pack::status, text);
  // Focus moves only when the check asks for it, so a message about something else leaves the
  // person where they were.
  if (focus_password) SetFocus(control_window(app, ctl::pack::password));
  layout_main_window(app);
  InvalidateRect(app.window, nullptr, FALSE);
}

// Runs the checks, asking each question the checks raise; the start, or nothing.
std::optional<PackCheck> checked_pack(App& app) {
  // The two field holders and the output text live until the function returns, so what input takes
  // from them stays valid through every round of the loop below.
  const SecretFieldText password(app, ctl::pack::password);
  const SecretFieldText repeat(app, ctl::pack::repeat);
  const std::string output = control_text(app, ctl::pack::output_path);
  const std::filesystem::path stub = exe_dir() / "kovra-sfx.exe";
  std::error_code error;
  PackCheckInput input;
  input.source_count = app.pack.sources.size();
  input.output_text = output;
  input.password = password.text();
  input.repeat = repeat.text();
  // Links are not followed, so a link already lying at the output path counts as existing even
  // when its target is gone.
  input.exists = [](std::string_view path) {
    return read_item_metadata(path_from_utf8(path), LinkMode::no_follow).has_value();
  };
  // The overload with an error code doesn't throw: a failed query reads as no stub being present.
  input.sfx_stub_present = std::filesystem::is_regular_file(stub, error);
  input.recipients = app.identity.recipients.size();
  input.sign = app.state.sign_with_identity;
  input.identity_missing = signing_missing_text(app);
  input.policy_refusal = policy_refusal;
  // Every round runs the checks from the start with the answers given so far. A yes is recorded in
  // input.answers, which lets the next round get past that question. Two questions answered with
  // yes take three rounds: first question, second question, Start. A message or a no ends the loop
  // without a start.
  for (;;) {
    PackCheck check = check_pack_request(input, app.state, app.pack.choices);
    if (check.kind == PackCheck::Kind::Start) return check;
    if (check.kind == PackCheck::Kind::Message) {
      show_pack_message(app, check.text, check.focus_password);
      return std::nullopt;
    }
    if (!ask_yes_no(app.window, check.title, check.text)) {
      // Refusing a weak password takes the person straight to the field to change it; a no to
      // another question leaves the focus alone.
      if (check.question == PackQuestion::WeakPassword) SetFocus(control_window(app, ctl::pack::password));
      return std::nullopt;
    }
    give_answer(input.answers, check.question);
  }
}

std::optional<SecretBuffer> pack_password(App& app) {
  // Text left in the field doesn't count while the password is switched off. With it on, the
  // result has a value even if the field is empty, so callers test for both.
  if (!app.state.password_on) return std::nullopt;
  return control_secret_text(app, ctl::pack::password);
}

// The case reference of the custody report the pack is to write; none while the option is off.
std::optional<std::string> custody_case_text(const App& app) {
  // An empty case reference still yields a value, so a report without a reference stays distinct
  // from no report at all.
  if (!app.state.custody_option) return std::nullopt;
  return std::string(trim_white_space(control_text(app, ctl::advanced::case_reference)));
}

void on_pack_clicked(App& app) {
  // Everything the task needs from the controls is collected before clear_password_fields empties
  // them. A check that ends in a message or a refusal leaves the fields and the state of the
  // screen for another try.
  const auto check = checked_pack(app);
  if (!check) return;
  PackOptionInput input;
  input.password = pack_password(app);
  // The vault keeps it only once the archive exists: the task's result offers it.
  if (queues_pack_password(app.state.password_on, app.state.remember_pack_password,
                           !input.password || input.password->empty())) {
    // Passwords still waiting from an earlier pack are dropped first. The queue gets a clone
    // because input.password itself goes on into the pack options. Dereferencing it relies on
    // queues_pack_password answering false when its last argument says the password is missing or
    // empty.
    drop_pending_passwords(app);
    queue_vault_password(app, display_path(check->output), secret_clone(*input.password));
  }
  input.overwrite = check->overwrite;
  input.sfx_stub = exe_dir() / "kovra-sfx.exe";
  input.has_recipients = !app.identity.recipients.empty();
  // input is moved from here and must not be read afterwards.
  PackOptions options = pack_options_for(app.state, app.pack.choices, std::move(input));
  // Recipients and signing go only with the Kovra format; for the others both stay out, even if
  // they were set up earlier.
  if (app.state.format == ArchiveFormat::Kovra) options.recipients = app.identity.recipients;
  // Taken before the password fields are cleared, like the pack password above.
  std::optional<SigningChoice> signing = app.state.format == ArchiveFormat::Kovra ? take_signing_choice(app) : std::nullopt;
  clear_password_fields(app);
  // Holds the archive's own path for now; show_result_screen overwrites it with what the result
  // reports.
  app.pack.result_folder = check->output;
  // Copied out because options is moved into the request before the task's title is chosen.
  const bool fido2 = options.factors.fido2;
  PackRequest request{app.pack.sources, path_from_utf8(check->output), std::move(options), custody_case_text(app),
                      std::move(signing)};
  start_task(app, std::move(request),
             tr(fido2 ? "Pakowanie - dotknij klucza FIDO2, gdy Windows poprosi" : "Pakowanie"));
}

// What a finished or abandoned pack leaves: its sources and key file (the home list keeps its
// files, and the choices stay for the next pack).
void drop_pack_work(App& app) {
  // Runs as the flow's work_ending. The refreshes come after the clearing, because the sources
  // title and the key file note are derived from what is cleared here.
  app.pack.sources.clear();
  app.pack.choices.key_file.reset();
  refresh_pack_sources(app);
  update_texts(app);
}

void leave_pack_screen(App& app) {
  // The sources have to be back in the home list before the return: drop_pack_work, which is
  // hooked to the end of work, clears app.pack.sources and would lose them. The list view is
  // refreshed last, from the merged list.
  return_sources_to_list(app);
  return_to_start(app);
  refresh_selection_list(app);
}

void choose_cipher(App& app, ControlId id) {
  // The id must be one of kCipherButtons, as choice_command makes sure beforehand; another id
  // would give index 5, past the end of kCipherCodes. cipher_serpent is at index 3 and sets code
  // 4.
  const auto* button = std::ranges::find(kCipherButtons, id);
  app.state.cipher = kCipherCodes[button - std::begin(kCipherButtons)];
  update_texts(app);
  // The chosen cipher's caption is bolder and ticked: the row gives its button the room.
  layout_main_window(app);
  InvalidateRect(app.window, nullptr, FALSE);
}

// A popup of the given command ids under the control; the choice goes on as a command.
void popup_under(App& app, ControlId anchor, std::initializer_list<std::pair<ControlId, std::string_view>> items,
                 ControlId checked) {
  HMENU menu = CreatePopupMenu();
  for (const auto& [id, text] : items) {
    // If the checked id is not among the items, no entry is ticked, as when the other formats are
    // opened while ZIP is chosen.
    const UINT flags = id == checked ? MF_STRING | MF_CHECKED : MF_STRING;
    AppendMenuW(menu, flags, id, wide(text).c_str());
  }
  // The control's rectangle is in the main window's client coordinates, while the menu is placed
  // in screen coordinates.
  const Rect place = control_rect(app, anchor);
  POINT corner{place.left, place.bottom};
  ClientToScreen(app.window, &corner);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting a command; 0 means the
  // menu was dismissed.
  const auto chosen = static_cast<ControlId>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, corner.x, corner.y, 0, app.window, nullptr));
  DestroyMenu(menu);
  // The choice enters the router like a click on the button with that id. The home screen's
  // choosers use this to share the pack screen's format and cipher handling.
  if (chosen != 0) app.router.forward(chosen, {app.state.screen, app.tasks.running()});
}

void home_format_popup(App& app) {
  // The menu items hold views of these strings, so the strings have to live until popup_under
  // returns.
  const std::string tar_note = tr_format("{0} - bez szyfrowania", {"TAR"});
  const std::string gz_note = tr_format("{0} - bez szyfrowania", {"TAR.GZ"});
  const std::string bz2_note = tr_format("{0} - bez szyfrowania", {"TAR.BZ2"});
  const std::string xz_note = tr_format("{0} - bez szyfrowania", {"TAR.XZ"});
  const std::string zst_note = tr_format("{0} - bez szyfrowania", {"TAR.ZST"});
  popup_under(app, ctl::home::format_chooser,
              {{ctl::pack::format_own, "KVIP (.kvip)"},
               {ctl::pack::format_zip, "ZIP"},
               {ctl::pack::format_7z, "7z"},
               {ctl::pack::format_tar, tar_note},
               {ctl::pack::format_tar_gz, gz_note},
               {ctl::pack::format_tar_bz2, bz2_note},
               {ctl::pack::format_tar_xz, xz_note},
               {ctl::pack::format_tar_zst, zst_note}},
              format_button(app.state.format));
}

void home_cipher_popup(App& app) {
  // The clamp keeps the index within 0 to 4 whatever code the state holds: code 3 gives
  // cipher_twofish, and 0 is treated like 1 and gives cipher_aes.
  const ControlId checked = kCipherButtons[std::clamp<int>(app.state.cipher, 1, 5) - 1];
  // Formats other than Kovra are offered AES-256 alone. The tick still follows the stored code, so
  // with a different cipher stored the single entry appears without one.
  if (app.state.format != ArchiveFormat::Kovra)
    return popup_under(app, ctl::home::cipher_chooser, {{ctl::pack::cipher_aes, "AES-256"}}, checked);
  popup_under(app, ctl::home::cipher_chooser,
              {{ctl::pack::cipher_two, "2×256 (ChaCha20 + AES)"},
               {ctl::pack::cipher_aes, "AES-256"},
               {ctl::pack::cipher_twofish, "Twofish"},
               {ctl::pack::cipher_serpent, "Serpent"},
               {ctl::pack::cipher_three, "3×256 (Serpent + Twofish + AES)"}},
              checked);
}

// The TAR formats the pack screen has no button of its own for; the names stay untranslated.
void other_formats_popup(App& app) {
  popup_under(app, ctl::pack::format_other,
              {{ctl::pack::format_tar_gz, "tar.gz"},
               {ctl::pack::format_tar_bz2, "tar.bz2"},
               {ctl::pack::format_tar_xz, "tar.xz"},
               {ctl::pack::format_tar_zst, "tar.zst"}},
              format_button(app.state.format));
}

// The save dialog starts at the folder and name typed in the output field.
void change_output_place(App& app) {
  const std::string typed(trim_white_space(control_text(app, ctl::pack::output_path)));
  // A cancelled dialog leaves the typed path as it was.
  if (auto chosen = pick_archive_save_path(app.window, path_from_utf8(typed))) {
    set_control_text(app, ctl::pack::output_path, path_to_utf8(*chosen));
  }
}

void choose_key_file(App& app) {
  const auto chosen = pick_file_to_open(app.window, "Wybierz plik-klucz");
  // Cancelling keeps the key file chosen before. Only the path is stored here; the file is not
  // opened.
  if (!chosen) return;
  app.pack.choices.key_file = path_to_utf8(*chosen);
  update_texts(app);
}

// The boxes whose click changes nothing but their own flag (the others have their cases above).
bool toggle_command(App& app, ControlId id) {
  // False passes through choice_command and pack_command to the router: the id is not this flow's.
  if (!toggle_check_box(pack_check_boxes(), app.state, id)) return false;
  update_texts(app);
  return true;
}

void sync_output_extension(App& app) {
  const std::string typed = control_text(app, ctl::pack::output_path);
  // A field with nothing but spaces and tabs stays as it is; otherwise the extension alone would
  // become the file name.
  if (typed.find_first_not_of(" \t") == std::string::npos) return;
  set_control_text(app, ctl::pack::output_path, with_archive_extension(typed, output_extension(app.state)));
}

// Tries the groups of choices in turn, each helper returning false for an id it doesn't take. The
// state is changed before sync_output_extension runs, because the extension is computed from the
// state.
bool choice_command(App& app, ControlId id) {
  if (choose_pack_format(app.state, app.pack.choices, id)) {
    sync_output_extension(app);
    show_again(app);
    return true;
  }
  if (choose_part_size(app.state, id)) {
    show_again(app);
    return true;
  }
  if (std::ranges::find(kCipherButtons, id) != std::end(kCipherButtons)) {
    choose_cipher(app, id);
    return true;
  }
  return password_kind_command(app, id) || toggle_command(app, id);
}

void password_switch(App& app) {
  toggle_pack_password(app.state, app.pack.choices);
  set_control_text(app, ctl::pack::status, "");
  // The screen is laid out for the new setting before the focus moves, so the password field is
  // already shown when it receives it.
  show_again(app);
  if (app.state.password_on) SetFocus(control_window(app, ctl::pack::password));
}

void home_password_switch(App& app) {
  // False means the switch was not carried out, and the screen stays as it is.
  if (!toggle_home_password(app.state, app.pack.choices)) return;
  show_again(app);
  if (!app.state.password_on) return;
  // The home panel uses the pack screen's password field, which may already hold text, so the
  // meter is brought up to date without waiting for a keystroke.
  update_meter(app);
  SetFocus(control_window(app, ctl::pack::password));
}

// True means the command was handled. Ids without a case here go on to choice_command, whose
// answer becomes the result.
bool pack_command(App& app, ControlId id) {
  switch (id) {
    case ctl::home::pack_tile: pack_tile(app); return true;
    case ctl::home::add_files_and_folders: {
      auto picked = pick_files_and_folders(app.window, "Dodaj pliki i foldery");
      if (!picked.empty()) add_to_home_selection(app, std::move(picked));
      return true;
    }
    case ctl::pack::add_files_and_folders: {
      auto picked = pick_files_and_folders(app.window, "Dodaj pliki i foldery do archiwum");
      if (!picked.empty()) add_to_pack_sources(app, std::move(picked));
      return true;
    }
    case ctl::home::clear_list:
      app.pack.selection.clear();
      refresh_selection_list(app);
      show_screen(app, Screen::Home);
      return true;
    case ctl::home::remove_from_list: remove_selected_rows(app); return true;
    case ctl::home::format_chooser: home_format_popup(app); return true;
    case ctl::home::level_chooser:
      // The tick is computed from the level ids being consecutive: level 1 gives 206, level_fast,
      // and level 3 gives 208, level_maximum. Renumbering those controls would move the tick.
      popup_under(app, ctl::home::level_chooser,
                  {{ctl::pack::level_fast, tr("Szybka")},
                   {ctl::pack::level_normal, tr("Normalna")},
                   {ctl::pack::level_maximum, tr("Maksymalna")}},
                  static_cast<ControlId>(205 + app.state.level));
      // The level commands have no case in this switch, so the texts are refreshed here once the
      // popup has returned.
      update_texts(app);
      return true;
    case ctl::home::password_on: home_password_switch(app); return true;
    case ctl::home::cipher_chooser: home_cipher_popup(app); return true;
    case ctl::home::advanced_options:
    case ctl::pack::change_options:
      app.state.save_row_open = false;
      // Both entrances lead to the same screen; the one used is remembered so that the back button
      // returns to it.
      app.pack.advanced_return = id == ctl::pack::change_options ? Screen::Pack : Screen::Home;
      update_texts(app);
      show_screen(app, Screen::AdvancedOptions);
      return true;
    case ctl::advanced::back: update_texts(app); show_screen(app, app.pack.advanced_return); return true;
    case ctl::pack::password_on: password_switch(app); return true;
    case ctl::pack::eye:
    case ctl::pack::show_password: set_password_visible(app, !app.state.show_passwords); return true;
    case ctl::pack::generate: start_secret_action(app, SecretAction::PackPassword); return true;
    case ctl::pack::length_down: step_length(app, false); return true;
    case ctl::pack::length_up: step_length(app, true); return true;
    case ctl::advanced::delete_sources:
      // Has a case of its own because toggle_command would rewrite the texts without showing the
      // screen again.
      toggle_check_box(pack_check_boxes(), app.state, id);
      show_again(app);
      return true;
    case ctl::advanced::self_extracting:
      toggle_self_extracting(app.state);
      // A self-extracting archive can have a different extension, so the output name is adjusted
      // after the toggle has changed the state.
      sync_output_extension(app);
      show_again(app);
      return true;
    case ctl::advanced::custody_report:
      toggle_check_box(pack_check_boxes(), app.state, id);
      show_again(app);
      // Focus goes to the case reference only when the report has just been switched on.
      if (app.state.custody_option) SetFocus(control_window(app, ctl::advanced::case_reference));
      return true;
    case ctl::pack::start: on_pack_clicked(app); return true;
    case ctl::pack::back: leave_pack_screen(app); return true;
    case ctl::result::copy: copy_text_to_clipboard(app.window, control_text(app, ctl::result::text)); return true;
    case ctl::pack::change_place: change_output_place(app); return true;
    case ctl::pack::format_other: other_formats_popup(app); return true;
    case ctl::advanced::key_file: choose_key_file(app); return true;
    case ctl::advanced::create_key_file: start_secret_action(app, SecretAction::KeyFileForPack); return true;
    case ctl::result::show_in_folder:
      // The path is empty when the result came without a folder; show_result_screen disables the
      // button in the same case.
      if (!app.pack.result_folder.empty()) show_in_explorer(system_shell_launcher(), path_from_utf8(app.pack.result_folder));
      return true;
  }
  return choice_command(app, id);
}

}  // namespace

void refresh_pack_texts(App& app) { update_texts(app); }
void update_pack_password_meter(App& app) { update_meter(app); }
void generate_pack_password(App& app) {
  // The length comes from the text in the field and may be corrected: the message, if there is
  // one, says so, and the field then shows the length really used.
  const GenerationLength chosen = generation_length(app.state, app.pack.choices, control_text(app, ctl::pack::length));
  if (!chosen.message.empty()) set_control_text(app, ctl::pack::status, chosen.message);
  show_password_length(app, chosen.length);
  const auto password = generate_kind_password(app.state.password_kind, chosen.length);
  // When no password could be generated, the password fields keep their contents.
  if (!password) return;
  // The flag covers both writes, whose change notices arrive during the calls. It makes
  // on_pack_edit_changed leave the status message alone when the repeat field is filled.
  app.pack.choices.programmatic_edit = true;
  reveal_secret_in_edit(app, ctl::pack::password, *password);
  reveal_secret_in_edit(app, ctl::pack::repeat, *password);
  // Marked after the writes, because the change notice of the password field runs
  // note_password_typed on the same choices.
  app.pack.choices.password_generated = true;
  app.pack.choices.programmatic_edit = false;
  // The person didn't type this password, so it is shown in clear text.
  set_password_visible(app, true);
  update_meter(app);
}

// Every password edit of the window at once, the vault's fields too.
void set_password_visible(App& app, bool visible) {
  // The state, the edits, the eye buttons, the caption in the vault and the menu tick are changed
  // together here. Setting the flag alone would leave them disagreeing.
  app.state.show_passwords = visible;
  for (ControlId id : std::initializer_list<ControlId>{ctl::pack::password, ctl::pack::repeat, ctl::vault::password,
                                                       ctl::vault::new_password, ctl::vault::repeat}) {
    set_secret_edit_visible(control_window(app, id), visible);
  }
  for (ControlId id : std::initializer_list<ControlId>{ctl::pack::eye, ctl::pack::show_password, ctl::vault::eye})
    InvalidateRect(control_window(app, id), nullptr, TRUE);
  set_control_text(app, ctl::vault::reveal, tr(reveal_button_caption(visible)));
  refresh_menu_checks(app);  // "Pokaż hasło" in the menu carries the same state
}

void refresh_pack_choices(App& app) {
  sync_output_extension(app);
  update_texts(app);
}

void start_pack_for_paths(App& app, std::vector<std::filesystem::path> paths, bool password) {
  if (paths.empty()) return;
  // Starts from an empty list: earlier sources are replaced, and the duplicates counted are those
  // within the given paths. If the checks refuse, the previous sources and output name stay
  // untouched.
  auto scanned = selection_add_paths({}, std::move(paths), false, kListLimit);
  if (!scanned) return show_error_box(app.window, "Pakowanie", scanned.error().message());
  report_skipped_duplicates(app, scanned->skipped);
  // Converted before the paths are moved into app.pack.sources, because the default output name is
  // built from these texts.
  const std::vector<std::string> texts = as_text(scanned->paths);
  set_control_text(app, ctl::pack::output_path,
                   default_output_name(texts, output_extension(app.state), system_name_probe()));
  app.pack.sources = std::move(scanned->paths);
  refresh_pack_sources(app);
  // The argument can switch the password on but not off; false leaves the person's setting alone.
  if (password) app.state.password_on = true;
  show_kind_limits(app);
  update_texts(app);
  show_screen(app, Screen::Pack);
  // Fitted a second time because the first fit, in refresh_pack_sources, ran before the screen was
  // shown and laid out.
  fit_scroll_bar(control_window(app, ctl::pack::files));
  SetFocus(control_window(app, app.state.password_on ? ctl::pack::password : ctl::pack::start));
}

void show_result_screen(App& app, bool ok, std::string_view title, const std::vector<std::string>& lines,
                        std::optional<std::string> folder) {
  app.pack.result_success = ok;
  set_control_text(app, ctl::result::heading, title);
  std::string text;
  // A Windows edit control breaks lines at \r\n. The separator goes before every line but the
  // first, so "a" and "b" become "a\r\nb" with no empty line at the end.
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\r\n") + lines[i];
  set_control_text(app, ctl::result::text, text);
  // Without a folder the button is disabled and the stored path emptied, so the path of an earlier
  // result can't be opened from this screen.
  EnableWindow(control_window(app, ctl::result::show_in_folder), folder.has_value());
  app.pack.result_folder = folder.value_or("");
  offer_custody_check(app);
  show_screen(app, Screen::Result);
  fit_scroll_bar(control_window(app, ctl::result::text));
  SetFocus(control_window(app, ctl::result::done));
  // Red until the next task starts.
  if (!ok) set_taskbar_state(app, TBPF_ERROR);
}

void show_pack_result(App& app, const PackResult& result) {
  const ResultSummary summary = pack_summary(result);
  // The archive's own path is passed as the folder. The result is on screen before the passwords
  // queued by on_pack_clicked are offered to the vault.
  show_result_screen(app, true, summary.title, summary.lines, path_to_utf8(result.output));
  offer_pending_passwords(app);
}

void on_files_dropped(App& app, std::vector<std::filesystem::path> paths) {
  // A drop can arrive at moments when the buttons would not act, so it is ignored while a task
  // runs, the router is busy, the window is closing or the closing question is open.
  if (paths.empty() || app.tasks.running() || app.router.busy() || app.close_requested || app.end_question_open) return;
  if (app.state.screen == Screen::Home) return add_to_home_selection(app, std::move(paths));
  if (app.state.screen == Screen::PdfProtect) return pdf_protect_drop(app, paths);
  if (app.state.screen == Screen::LinkQueue) {
    add_to_link_queue(app, std::move(paths));
    return;
  }
  if (app.state.screen == Screen::SendWizard) return add_send_paths(app, std::move(paths));
  // Dropped files join the pack being prepared from either of its two screens. A screen not named
  // in this function ignores the drop.
  if (app.state.screen == Screen::Pack || app.state.screen == Screen::AdvancedOptions) {
    add_to_pack_sources(app, std::move(paths));
  }
}

namespace {

// True claims the edit as one of this flow's three fields. It runs for text written by the program
// as well as for typing; programmatic_edit in the choices tells the two apart.
bool on_pack_edit_changed(App& app, ControlId id) {
  if (id == ctl::pack::length) {
    length_typed(app);
    return true;
  }
  // A refused password's message goes once the person types in the repeat field again; a
  // generated password written there keeps the message that came with it.
  if (id == ctl::pack::repeat) {
    if (!app.pack.choices.programmatic_edit) set_control_text(app, ctl::pack::status, "");
    return true;
  }
  if (id != ctl::pack::password) return false;
  // Runs before the meter and receives the choices with programmatic_edit, which is set while a
  // generated password is being written.
  note_password_typed(app.pack.choices);
  update_meter(app);
  return true;
}

LRESULT on_list_notify(App& app, const NMHDR& header) {
  if (header.idFrom != ctl::home::files) return 0;
  if (header.code == LVN_GETDISPINFOW) {
    // The answer is written into the notification itself, which arrives as const, hence the cast.
    auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
    // A negative row number becomes a huge unsigned value and fails the range check below like any
    // row past the end.
    const auto row = static_cast<std::size_t>(info.item.iItem);
    if ((info.item.mask & LVIF_TEXT) == 0 || row >= app.pack.home_rows.size()) return 0;
    const SelectionRow& cells = app.pack.home_rows[row];
    const std::string& cell = info.item.iSubItem == 0 ? cells.name : info.item.iSubItem == 1 ? cells.folder : cells.detail;
    const std::wstring text = wide(cell);
    // Copied into the list view's own buffer, because text is gone when this function returns. A
    // longer cell is cut to cchTextMax, terminator included.
    lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
  } else if (header.code == LVN_ITEMCHANGED) {
    // The remove button follows the selection: enabled from one selected row upwards.
    EnableWindow(control_window(app, ctl::home::remove_from_list), ListView_GetSelectedCount(header.hwndFrom) > 0);
  }
  return 0;
}

}  // namespace

// Connects the flow to the router and the screen flows. The handlers capture app by reference, so
// it must outlive both. The controls are filled at the end for their first showing.
void register_pack_flow(App& app) {
  app.router.add_sub_handler([&app](ControlId id) { return pack_command(app, id); });
  app.router.on_menu(cmd::new_archive, [&app](ControlId) {
    auto picked = pick_files_and_folders(app.window, "Dodaj pliki i foldery do archiwum");
    if (!picked.empty()) start_pack_for_paths(app, std::move(picked), false);
  });
  app.router.on_menu(cmd::show_password, [&app](ControlId) { set_password_visible(app, !app.state.show_passwords); });
  ScreenFlow flow;
  flow.tasks = {TaskKind::Pack};
  flow.task_finished = [&app](TaskResult& result, TaskKind) {
    const auto* packed = std::get_if<PackResult>(&result);
    if (packed != nullptr) show_pack_result(app, *packed);
    // False for a result of another type leaves it unclaimed.
    return packed != nullptr;
  };
  flow.edit_changed = [&app](ControlId id) { return on_pack_edit_changed(app, id); };
  flow.work_ending = [&app] { drop_pack_work(app); };
  flow.password_fields_emptied = [&app] { update_meter(app); };
  flow.lists = {ctl::home::files};
  flow.list_notify = [&app](const NMHDR& header) { return on_list_notify(app, header); };
  register_screen_flow(app, std::move(flow));
  refill_pack_controls(app);
}

// Writes the flow's controls anew from the state without changing the choice of files.
// set_password_visible is given the current value, which applies it again to the edits and
// captions.
void refill_pack_controls(App& app) {
  show_kind_limits(app);
  update_texts(app);
  refresh_selection_list(app);
  set_password_visible(app, app.state.show_passwords);
}

}  // namespace kovra::gui
