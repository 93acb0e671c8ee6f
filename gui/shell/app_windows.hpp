// The windowed program's state record and the operations of its main window (Windows only).
// One App exists per process, built by wWinMain before the window and reached only on the UI
// thread; every operation takes it first.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <commctrl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/settings.hpp"
#include "core/reports/parcel.hpp"
#include "core/reports/report_server.hpp"
#include "gui/base/borrow_guard.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/base/control_lists.hpp"
#include "gui/flows/command_router.hpp"
#include "gui/flows/identity_state.hpp"
#include "gui/flows/module_offer.hpp"
#include "gui/flows/open_flow.hpp"
#include "gui/flows/task_engine.hpp"
#include "gui/screens/layout_frame.hpp"
#include "gui/screens/links/links_state.hpp"
#include "gui/screens/open/open_state.hpp"
#include "gui/screens/pack/pack_state.hpp"
#include "gui/screens/preview/preview_state.hpp"
#include "gui/screens/profiles/profile_choices.hpp"
#include "gui/screens/secrets/secret_state.hpp"
#include "gui/screens/send/folder_sizes.hpp"
#include "gui/screens/send/send_state.hpp"
#include "gui/screens/tools/pdf_protect_state.hpp"
#include "gui/shell/frame_paint.hpp"
#include "gui/shell/update_state_windows.hpp"
#include "gui/widgets/palette.hpp"

namespace kovra::gui {

// The window class the test driver and the second instance look for.
inline constexpr wchar_t kMainWindowClass[] = L"KovraMainWindow";
// The control classes the main window's children are made of (see control_registry_windows.cpp).
inline constexpr wchar_t kButtonClass[] = L"KovraButton";
inline constexpr wchar_t kStaticClass[] = L"KovraStatic";
inline constexpr wchar_t kEditClass[] = L"KovraEdit";
inline constexpr wchar_t kComboBoxClass[] = L"KovraComboBox";
// Automation: show screen wParam (0-18) as the flows will; answers 1 when shown.
inline constexpr UINT kShowScreenMessage = WM_APP + 0x50;
// Automation: answers the scroll offset (low word) and maximum (high word) of the screen.
inline constexpr UINT kScrollStateMessage = WM_APP + 0x51;
// Automation: answers the layout dpi.
inline constexpr UINT kLayoutDpiMessage = WM_APP + 0x52;
// Automation: the caption room of child wParam (caption_fit): needed width, given width, needed
// height and given height in the four 16-bit words from the lowest up; 0 when it has no caption.
inline constexpr UINT kCaptionFitMessage = WM_APP + 0x56;
// Automation: the same room for the wParam-th title the window paints itself on the present
// screen (painted_title_fits); 0 past the last one.
inline constexpr UINT kPaintedTitleFitMessage = WM_APP + 0x5A;
// Automation: the wParam-th card painted on the present screen (painted_cards): left, top, right
// and bottom in the four 16-bit words from the lowest up; 0 past the last one.
inline constexpr UINT kPaintedCardMessage = WM_APP + 0x58;
// Automation: answers the rows the scrolled content shows in, top (low word) and bottom (high
// word); both 0 on a screen without a viewport.
inline constexpr UINT kViewportMessage = WM_APP + 0x54;
// Automation: answers 1 when control wParam stays put below the viewport on the present screen
// (its action row or the footer), else 0.
inline constexpr UINT kFixedControlMessage = WM_APP + 0x55;
// Automation: answers 1 when the menu bar's item with command id wParam can be chosen, 0 when it
// is greyed, -1 when there is no such item (the driver cannot read another process's menu).
inline constexpr UINT kMenuItemStateMessage = WM_APP + 0x57;
// Automation: answers 1 when control wParam is drawn checked (or chosen) from the screen state,
// else 0: the owner-drawn boxes keep no check of their own for BM_GETCHECK to read.
inline constexpr UINT kCheckedMessage = WM_APP + 0x59;
// Automation: answers the taskbar button's progress state last set (TBPF_*).
inline constexpr UINT kTaskbarStateMessage = WM_APP + 0x5D;
// Automation (KOVRA_WINDOW_AUTOMATION only): an internal fault on a thread of its own, for the
// test of the box that reports it.
inline constexpr UINT kInternalFaultMessage = WM_APP + 0x5E;
// Automation: answers which footer link the pointer lights (LinkHover: 0 second, 1 first, 2 none).
inline constexpr UINT kLinkHoverMessage = WM_APP + 0x5F;
// Posted by the task thread once its result is stored.
inline constexpr UINT kTaskFinishedMessage = WM_APP + 1;
// Posted by a folder-size counting thread once its folders are in the cache.
inline constexpr UINT kSizesCountedMessage = WM_APP + 2;
// Posted by the update's side jobs: a check or download outcome, or the installer's launch, waits.
inline constexpr UINT kUpdateEventMessage = WM_APP + 3;
// Posted by the drop target after it queued a dropped list.
inline constexpr UINT kQueuedDropMessage = 0x808E;
// Automation (only with KOVRA_WINDOW_AUTOMATION=1 in the environment): WM_COPYDATA with this
// tag starts a task from UTF-8 lines "kind" and its paths; answers 1 when started, 0 refused.
inline constexpr ULONG_PTR kStartTaskCopyTag = 0x4B545354;
// Posted by the command "Zmień hasło…" to open the security window after its dispatch.
inline constexpr UINT kOpenSecurityWindowMessage = WM_APP + 0x53;
// The timer of the progress screen.
inline constexpr UINT_PTR kProgressTimer = 1;
// The open vault's idle check and the clipboard countdown.
inline constexpr UINT_PTR kVaultIdleTimer = 2;
inline constexpr UINT_PTR kClipboardTimer = 5;
// The update download's progress and the installer's watch.
inline constexpr UINT_PTR kUpdateDownloadTimer = 3;
inline constexpr UINT_PTR kInstallerWatchTimer = 4;

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

struct Theme {
  std::array<HFONT, 7> fonts{};  // in FontRole order
  HBRUSH background = nullptr;
  HBRUSH card = nullptr;
  HBRUSH input = nullptr;
  std::uint32_t dpi = 96;
  Palette palette = light_palette();
  bool icon_font_missing = false;  // the icon fonts are Marlett: glyphs draw as their stand-ins
};

// What a flow answers for besides its commands, which go through the router: the tasks whose
// results it shows, the edits and lists it follows, and what it does as screens change. The
// shell walks the flows registered here (register_screen_flow) instead of naming each one;
// a hook left empty is skipped.
struct ScreenFlow {
  std::vector<TaskKind> tasks;
  // False leaves the result to the common screens (a failure's summary, the outcome line).
  std::function<bool(TaskResult& result, TaskKind kind)> task_finished;
  // EN_CHANGE of an edit; false when the flow does not follow that edit.
  std::function<bool(ControlId edit)> edit_changed;
  std::vector<ControlId> lists;
  std::function<LRESULT(const NMHDR& header)> list_notify;
  // Before the switch to another screen: what leaving the screen `from` ends.
  std::function<void(Screen from, Screen to)> screen_leaving;
  // Every time a screen is shown, after the menu's checks: the texts that follow the state.
  std::function<void(Screen screen)> screen_showing;
  // return_to_start: what the piece of work that ends left in the flow (sources, the opened
  // archive, kept passwords), dropped before the start screen shows.
  std::function<void()> work_ending;
  // clear_pending_open: what the flow shows of its secrets, taken back when the window closes, a
  // task is cancelled or the installer ends the program, before wipe_every_secret
  // (held_secrets.hpp) drops the secrets themselves.
  std::function<void()> secrets_wiping;
  // After every password field was emptied: the meters and marks that follow the fields.
  std::function<void()> password_fields_emptied;
};

struct App {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  Settings settings;
  Theme theme;
  BorrowGuard theme_guard;
  std::vector<std::pair<ControlId, HWND>> controls;
  BorrowGuard controls_guard;
  ScreenState state;  // the options the screens show; state.screen is the current screen
  std::uint32_t text_size = 100;
  ThemeMode theme_mode = ThemeMode::Light;
  std::int32_t scroll_offset = 0;
  std::int32_t scroll_maximum = 0;
  Rect content_card;
  Rect scroll_track;
  Rect header_band;
  // The pack screen's cards or the home screen's four, and the painted items (meters, the
  // progress bar, the result mark, the preview page), where the last layout put them.
  std::array<Rect, kPackCardCount> cards{};
  std::array<Rect, kPaintedItemCount> painted{};
  // The message last shown as a success in a status label (its id and text), until replaced.
  std::optional<std::pair<ControlId, std::string>> status_message;
  std::vector<ContentPosition> positions;
  std::vector<ControlId> clipped;
  CommandRouter router;
  std::vector<ScreenFlow> screen_flows;  // in registration order
  // Hit areas the painter writes for the window procedure.
  LinkHover link_hover = LinkHover::None;
  Rect first_link;
  Rect second_link;
  Rect scroll_thumb;

  // Background tasks (tasks_windows.cpp).
  TaskEngine tasks;
  ITaskbarList3* taskbar_list = nullptr;
  TBPFLAG taskbar_state = TBPF_NOPROGRESS;  // the state last handed to the taskbar button
  double progress_fraction = 0;
  Screen task_screen = Screen::Home;  // the screen a task was started from
  bool close_requested = false;
  bool end_question_open = false;
  // While the security window holds some of the pack screen's controls, the main window's layout
  // leaves every control where it is: it would pull the lent ones to their pack-screen places.
  bool controls_lent = false;
  bool automation = false;

  // Dropped files (drop_target_windows.cpp): lists waiting for the window, at most four.
  std::deque<std::vector<std::filesystem::path>> pending_drops;
  BorrowGuard drops_guard;
  bool drop_hover = false;
  std::vector<HWND> drop_targets;

  // Each screen folder's state (gui/screens/<folder>/*_state.hpp), which its Windows half keeps
  // and the painter reads.
  PackFlowState pack;
  ProfileFlow profiles;
  SecretTools secrets;
  SendFlowState send;
  OpenFlowState open;
  LinkFlowState links;
  PreviewFlowState preview;
  PdfProtectState pdf_protect;
  Screen about_return_screen = Screen::Home;
  // Self-update, which has no screen folder (update_flow_windows.cpp).
  UpdateFlowState update;

  // The recipients and the identity screen's return; the rest of the identity choices are in
  // `state`, where the control lookups read them.
  IdentityChoices identity;
};

// The end of a piece of work (work_end_windows.cpp). return_to_start drops what the work left in
// every flow, empties the password fields and shows the start screen (home, or the PDF
// protection screen in PDF mode); the buttons that end work reach it by register_work_end.
void return_to_start(App& app);
void register_work_end(App& app);
// Wipes every secret the window holds (the flows' kept passwords, the generator's result, the
// pad's samples, the vault's entries) and empties every password field and its message line.
void clear_pending_open(App& app);
void clear_password_fields(App& app);

// The registered flows (screen_flows_windows.cpp). A task kind or a list belongs to one flow.
void register_screen_flow(App& app, ScreenFlow flow);
// The result handed to the flow of its kind; false when none took it.
bool flow_task_finished(App& app, TaskResult& result, TaskKind kind);
bool flow_edit_changed(App& app, ControlId edit);
LRESULT flow_list_notify(App& app, const NMHDR& header);
void flows_screen_leaving(App& app, Screen from, Screen to);
void flows_screen_showing(App& app, Screen screen);

// Control registry (control_registry_windows.cpp).
HWND control_window(const App& app, ControlId id);
// A password edit's text in clear, or every character as U+25CF (the system's own mask differs
// between versions and Wine); repaints the edit.
void set_secret_edit_visible(HWND edit, bool visible);
HWND create_child_control(App& app, ControlId id, const wchar_t* window_class,
                          std::string_view caption, std::uint32_t style);
void create_controls(App& app);
void destroy_controls(App& app);
void set_control_text(App& app, ControlId id, std::string_view text);
std::string control_text(const App& app, ControlId id);
// A success message in a status label: shown, and remembered so that the label is drawn in the
// success colour while it still shows exactly this text.
void set_status_message(App& app, ControlId label, std::string_view text);
bool is_status_message_shown(const App& app, ControlId label);
// A password field's text as a secret, the one way a password leaves a field: every copy on the
// way (the UTF-16 text, the UTF-8 bytes) is wiped before it returns.
SecretBuffer control_secret_text(const App& app, ControlId id);
void move_control(App& app, ControlId id, const Place& place);
Rect control_rect(const App& app, ControlId id);
// The rows selected in a list view, in row order.
std::vector<std::size_t> selected_list_rows(HWND list);
// Removes the entries whose rows are selected in the list view (rows in entry order); false
// when no row was selected.
bool remove_selected_entries(HWND list, std::vector<std::filesystem::path>& entries);
// Every control and the window painted again, after a choice that changes how they look.
void repaint_controls(App& app);

// A password field's text, read as a secret (control_secret_text) and readable as text while
// the object lives, for the meters and the checks that compare it; no plain copy is made.
class SecretFieldText {
 public:
  SecretFieldText(const App& app, ControlId id) : secret_(control_secret_text(app, id)), exposed_(secret_) {}
  std::string_view text() const {
    const std::span<const std::byte> bytes = exposed_.bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

 private:
  SecretBuffer secret_;
  ExposedSecret exposed_;
};

// Theme (theme_windows.cpp).
Theme theme_new(const Palette& palette, std::uint32_t dpi);
void delete_theme(Theme& theme);
std::uint32_t window_effective_dpi(HWND window);
// The work area of the monitor nearest the window; none when the monitor cannot be read.
std::optional<Rect> nearest_work_area(HWND window);
void apply_theme(App& app);
// Grows the window to the reference size at the layout dpi, never past the work area of its
// monitor, and pulls it inside that area.
void fit_window_to_monitor(App& app);
void set_theme_mode(App& app, ThemeMode mode);
void step_text_size(App& app, bool up);
void toggle_contrast(App& app);
void update_text_size_buttons(App& app);
HFONT theme_font(const App& app, FontRole role);

// Screens and layout (screens_windows.cpp).
void show_screen(App& app, Screen screen);
// The keyboard focus back on the window when it was left on a hidden or disabled control, or
// nowhere (show_screen, and after every command).
void keep_keyboard_focus(App& app);
void layout_main_window(App& app);
void scroll_content_by(App& app, std::int32_t delta);
void scroll_content_page(App& app, bool down);
std::int32_t scale(const App& app, std::int32_t value);

// Painting (paint_windows.cpp).
void paint_main_window(App& app);
void draw_button(App& app, const DRAWITEMSTRUCT& item);
// WM_DRAWITEM: the menu bar's items or a button.
void draw_item(App& app, const DRAWITEMSTRUCT& item);
LRESULT control_colours(App& app, HDC dc, HWND control, bool edit);
// NM_CUSTOMDRAW of the generator's length slider: its own thumb and channel, no ticks.
LRESULT draw_slider(const App& app, const NMCUSTOMDRAW& draw);
// WM_PAINT of a list view's header, in the palette's colours.
void paint_list_header(const App& app, HWND header);
// What a control's caption needs and the room its drawing gives it, in pixels, measured with
// the font and the format it is drawn with; none for a control that shows no caption (edits,
// lists, glyph-only buttons) or cuts it on purpose with an ellipsis.
struct CaptionFit {
  std::int32_t needed_width = 0;
  std::int32_t given_width = 0;
  std::int32_t needed_height = 0;
  std::int32_t given_height = 0;
};
std::optional<CaptionFit> caption_fit(const App& app, HWND control);
// The rooms of the titles the window paints on the present screen (the drop zones' titles and
// hints, the cards' and panels' and the title line), measured as they are painted in their own
// font: one line, or the hint's words wrapped at its width.
std::vector<CaptionFit> painted_title_fits(const App& app);
// The bordered cards painted on the present screen, in the parts that show: home's drop zone
// and panels, the pack screen's cards, the content card of the others and the PDF drop zone.
std::vector<Rect> painted_cards(const App& app);
// The width card k of the present screen needs to paint its title whole (home's panels with
// their scroll arrows hidden); 0 for a card without a title.
std::int32_t card_width_for_title(const App& app, std::size_t card);
// The width the control needs to show its caption whole: a label's text on one line, or a
// button's caption with the room its drawing keeps beside it; 0 without a caption.
std::int32_t caption_width_needed(const App& app, HWND control);

// Menu bar (menu_windows.cpp). The top-level items are owner-drawn so the bar follows the
// palette; theme_menu_bar is called after the bar is attached and whenever the theme changes.
HMENU build_menu_bar();
void refresh_menu_checks(App& app);
// The update items: the automatic check, its interval and what the workstation policy allows.
void refresh_update_menu(App& app);
// Stores the automatic check and, when given, the interval in the settings file; a failed save
// restores both and says why.
void set_update_schedule(App& app, bool automatic, std::optional<std::uint32_t> hours);
void theme_menu_bar(HWND window, HBRUSH background);
void measure_menu_item(HWND window, MEASUREITEMSTRUCT& item);
void draw_menu_item(const App& app, const DRAWITEMSTRUCT& item);
// WM_MENUCHAR: Alt+letter opens the menu whose caption has that mnemonic.
LRESULT on_menu_char(HWND window, WPARAM wparam, LPARAM lparam);
// WM_NCPAINT, WM_NCACTIVATE and WM_SETTEXT (which repaints the frame without WM_NCPAINT under
// Wine): the frame, then the line under the menu bar and the bar's empty end in the palette.
LRESULT paint_frame_with_menu_line(App& app, UINT message, WPARAM wparam, LPARAM lparam);

// Commands (commands_windows.cpp).
void register_commands(App& app);
void set_language_index(App& app, int index);

// The About screen and the processor information box (about_windows.cpp).
void register_about_screen(App& app);
void show_about_screen(App& app);
void show_processor_info(App& app);
// The captions composed from the version, the kind of copy and the product data.
void set_about_captions(App& app);

// Start-up (start_up_windows.cpp): the system's text of a failure code (an HRESULT too), for
// the boxes that report a failed start-up step; the code itself when the system has none.
std::string failure_code_text(std::uint32_t code);
// For the test of the internal-fault box: a thread that fails as nothing should.
void raise_internal_fault();

// Message boxes (boxes_windows.cpp); the title is Polish and translated here.
void show_info_box(HWND owner, std::string_view title, std::string_view text);
void show_error_box(HWND owner, std::string_view title, std::string_view text);
bool ask_yes_no(HWND owner, std::string_view title, std::string_view text);

// Message boxes with a default button of No.
bool ask_yes_no_default_no(HWND owner, std::string_view title, std::string_view text);
// An information box with Yes, No and Cancel, Cancel the default; closing it counts as Cancel.
enum class BoxAnswer : std::uint8_t { Yes, No, Cancel };
BoxAnswer ask_yes_no_cancel(HWND owner, std::string_view title, std::string_view text);
// A task dialog over the owner with the information icon, buttons of its own and links in its
// content (<a href="target">text</a>); the texts come translated. A link click stays in the
// dialog and hands the target to on_link. The button pressed, none when it cannot be shown.
struct TaskDialogButton {
  int id = 0;
  std::string text;
};
struct InfoTaskDialog {
  std::string title;
  std::string instruction;
  std::string content;
  std::vector<TaskDialogButton> buttons;
  int default_button = 0;
  std::function<void(std::string_view target)> on_link;
};
std::optional<int> show_info_task_dialog(HWND owner, const InfoTaskDialog& dialog);

// Background tasks (tasks_windows.cpp).
void init_task_support(App& app);
// The taskbar button's progress state (none, running, red after a failure), also kept in App.
void set_taskbar_state(App& app, TBPFLAG state);
// Shows the progress screen and starts the task; false (nothing changes) while a task runs.
bool start_task(App& app, TaskRequest request, std::string_view title);
void cancel_task(App& app);
void on_progress_timer(App& app);
void on_task_finished(App& app);
LRESULT start_task_from_automation(App& app, const COPYDATASTRUCT& data);

// Self-update (update_flow_windows.cpp). A manual check says why it cannot start; the start-up
// check runs only when due and stays silent.
void register_update_flow(App& app);
void start_update_check(App& app, bool manual);
void start_automatic_update_check(App& app);
void on_update_message(App& app);
void on_update_download_timer(App& app);
void on_installer_watch_timer(App& app);
// The Cancel button while an installer runs: ends the program (does not return); false otherwise.
bool close_for_installer(App& app);
// An installer was launched and its end not seen yet.
bool installer_watched(const App& app);
// The installed copy's installer role, for the version (with the files it lacks when `complete`);
// false when another operation runs, which a box then says, and nothing was started. A command's
// own handler passes within_command: the command it is handling is no other operation.
bool confirm_and_install_update(App& app, const std::string& version, bool complete, bool within_command = false);
// The offer to complete an installed copy that lacks the PDF module (module_offer_windows.cpp):
// a task dialog when gui/flows/module_offer.hpp wants one, the installer on acceptance. Called
// from a command's handler, within_command as above.
ModuleOffer offer_pdf_module_install(App& app, bool within_command = false);

// The menu items `cmd::add_explorer_menu`, `cmd::remove_explorer_menu` and
// `cmd::show_settings_file`: the Explorer integration of the current user and the settings
// file shown in Explorer (explorer_menu_windows.cpp).
void register_explorer_menu_commands(App& app);

// Windows Sandbox (sandbox_windows.cpp): the box when it is missing, the confirmation, the start.
void open_in_sandbox(App& app, const std::vector<std::filesystem::path>& paths);
void register_sandbox_command(App& app);
// Staging folders left by earlier runs: older than 10 minutes, or a day while a sandbox runs.
void sweep_sandbox_leftovers();

// The close sequence (close_windows.cpp); WM_CLOSE and the exit command end here.
void on_close_request(App& app);

// Dropped and pasted files (drop_target_windows.cpp).
void register_drop_target(App& app);
void revoke_drop_targets(App& app);
void on_drop_files(App& app, HDROP drop);
void on_queued_drop(App& app);
void on_files_dropped(App& app, std::vector<std::filesystem::path> paths);
// Ctrl+V of a file list copied in Explorer onto a screen that takes files; true when the key
// was taken (the list handed on, or its fault shown).
bool paste_file_list(App& app, const MSG& message);

// The pack flow (screens/pack/pack_windows.cpp).
void register_pack_flow(App& app);
// Scans the paths, proposes the output path and shows the pack screen with them; the password
// switch goes on when asked.
void start_pack_for_paths(App& app, std::vector<std::filesystem::path> paths, bool password);
// Tells how many added paths were left out as already listed (nothing for none).
void report_skipped_duplicates(App& app, std::size_t count);
void show_result_screen(App& app, bool ok, std::string_view title, const std::vector<std::string>& lines,
                        std::optional<std::string> folder);
void show_pack_result(App& app, const PackResult& result);
// "Generuj": a password of the chosen kind and length into both password fields, shown, with
// the meter refreshed; the length field is corrected first when it is out of range.
void generate_pack_password(App& app);
// The pack password meter rescored from the password field: level, word and the word's colour.
void update_pack_password_meter(App& app);

// After several pack choices changed at once (a profile applied): the output name's extension
// and every text that follows the choices.
void refresh_pack_choices(App& app);
// The pack flow's controls filled from App again (the home list, the side panel's choosers, the
// pack form's texts and masks): at start-up and after the controls were made anew.
void refill_pack_controls(App& app);

// Packing profiles (screens/profiles/profiles_windows.cpp).
void register_profile_flow(App& app);
// The chooser's items again, the profile in use chosen.
void fill_profile_combo(App& app);
// CBN_SELCHANGE of the chooser.
void on_profile_combo_changed(App& app);
// The pack screen's line that names the profile in use.
void update_profile_summary(App& app);
// WM_MEASUREITEM of the chooser.
void measure_profile_item(const App& app, MEASUREITEMSTRUCT& item);
// WM_DRAWITEM of the chooser's list (paint_windows.cpp).
void draw_profile_item(App& app, const DRAWITEMSTRUCT& item);
// The closed chooser in the palette's colours, framed and with its arrow as the window's other
// choosers: the system draws that frame light whatever the palette (paint_windows.cpp).
void paint_profile_combo(const App& app, HWND combo, HDC dc);
// Over the system's frame of the chooser's dropped-down list, the palette's outline.
void paint_profile_list_frame(const App& app, HWND list);
// Identities, recipients and signing (screens/identity/identity_windows.cpp).
void register_identity_flow(App& app);
// "Moja tożsamość": remembers where to return and shows the create form.
void open_identity_screen(App& app);
// Refreshes the identity screen's texts for the form (false create, true change) and empties
// its password fields; the caller shows the screen.
void show_identity_screen(App& app, bool change_form);
// The recipients' summary line, its button and the pack texts that follow the recipients.
void recipients_summary(App& app);
// Why the asked-for signature cannot be made; none when it can or none is asked.
std::optional<std::string> signing_missing_text(const App& app);
// The signing identity with the password taken out of its field; none without signing.
std::optional<SigningChoice> take_signing_choice(App& app);
// After a pack: no recipients and no signature for the next one.
void forget_pack_identity_choices(App& app);
// The pack texts that follow the choices and the recipients (screens/pack/pack_windows.cpp).
void refresh_pack_texts(App& app);

// The tool commands and the PDF protection screen (screens/tools/tools_windows.cpp).
void register_tools_flow(App& app);
void start_repair(App& app, std::optional<std::filesystem::path> preset);
void start_sha256_of(App& app, std::vector<std::filesystem::path> paths);
// Shows the PDF protection screen, with the file when one is given; `enter` turns PDF mode on.
void pdf_protect_reset(App& app, std::optional<std::filesystem::path> pdf, bool enter);
// Files dropped on or chosen for the PDF screen: one PDF is taken, anything else is refused.
void pdf_protect_drop(App& app, const std::vector<std::filesystem::path>& paths);
// The password of the last protection and its "Kopiuj hasło" on the result screen, dropped once
// that result is left or another kind of task starts.
void forget_pdf_password(App& app);

// The send wizard (screens/send/send_windows.cpp).
void register_send_flow(App& app);
// Resets the wizard and shows it with the paths (possibly none) added.
void open_send_wizard(App& app, std::vector<std::filesystem::path> paths);
// Adds the paths that may join a parcel and starts counting the new folders.
void add_send_paths(App& app, std::vector<std::filesystem::path> paths);
// The list's rows and count line again; also when counted folder sizes came in.
void refresh_send_list(App& app);
// "Generuj" of the wizard, after the mouse-entropy pad when that option asks for it: a six-word
// passphrase into both password fields, shown, the repeat field locked.
void generate_send_password(App& app);

// The open flow (screens/open/open_windows.cpp).
void register_open_flow(App& app);

// The check report offered on the result screen (custody_check_windows.cpp): the summary of an
// own archive's check stores its context, the next result screen offers it, another archive or
// the home screen drops it.
void store_custody_check(App& app, const ExtractReport& report);
void offer_custody_check(App& app);
void drop_custody_check(App& app);
void save_custody_check_report(App& app);
void register_custody_check(App& app);
// Probes the archive and goes on to the prompt or the "open" task; `after` says what follows a
// successful open.
void flow_open_archive(App& app, const std::filesystem::path& path, AfterOpen after);
// Replaces any batch with one of these archives and opens the first; `folder` for ExtractInto.
void start_batch(App& app, BatchMode mode, const std::vector<std::filesystem::path>& archives,
                 const std::filesystem::path& folder = {});

// The previews (screens/preview/preview_windows.cpp).
void register_preview_flow(App& app);
void scroll_preview(App& app, int wheel_delta);
void on_contents_double_click(App& app);

// "Szyfruj hasłem" over the pack options (security_window_windows.cpp); returns when closed.
void run_security_window(App& app);

// File and folder dialogs (dialogs_windows.cpp); titles are Polish and translated there.
// Cancel gives no path or an empty list.
std::vector<std::filesystem::path> pick_files_and_folders(HWND owner, std::string_view title);
std::optional<std::filesystem::path> pick_folder(HWND owner, std::string_view title,
                                                 const std::optional<std::filesystem::path>& start);
std::optional<std::filesystem::path> pick_file_to_open(HWND owner, std::string_view title);
std::vector<std::filesystem::path> pick_archives_to_open(HWND owner, std::string_view title, bool archive_filter,
                                                         bool folders);
std::optional<std::filesystem::path> pick_save_path(HWND owner, const std::filesystem::path& suggested,
                                                    std::string_view title);
std::optional<std::filesystem::path> pick_archive_save_path(HWND owner, const std::filesystem::path& suggested);

// A secret shown in a password field, every copy on the way wiped (secret_edits_windows.cpp).
void reveal_secret_in_edit(App& app, ControlId id, const SecretBuffer& secret);
bool edit_is_empty(const App& app, ControlId id);
void set_password_visible(App& app, bool visible);

// The secret tools (screens/secrets/vault_windows.cpp, screens/secrets/generator_windows.cpp).
void register_secret_tools(App& app);
void open_vault_screen(App& app, bool pick);
void close_vault(App& app, bool notify);
void leave_vault_screen(App& app);
void on_secret_timer(App& app, UINT_PTR id);
void register_vault_flow(App& app);
void vault_idle_check(App& app);
// After a task's result is shown: the passwords a flow asked to remember go into the open vault,
// or the vault screen is offered for them; they are wiped when it cannot be entered.
void offer_pending_passwords(App& app);
// A password kept for the vault until the result of its task is shown; the pack flow drops the
// queue first, since only its one archive counts.
void queue_vault_password(App& app, std::string label, SecretBuffer password);
void drop_pending_passwords(App& app);
// Before the window closes: an open vault stores the passwords waiting for it at once; true when
// the vault is locked, so that the window stays for the user to unlock it (a generated password
// may be known nowhere else).
bool pending_passwords_hold_close(App& app);
void start_secret_action(App& app, SecretAction action);
// The generator opened in its phrase mode for a password field of the current screen, which
// "Użyj tego hasła" fills together with its repeat field.
void open_generator_for(App& app, ControlId field);
void clear_generated_secret(App& app);
void on_generator_slider(App& app);
void on_generator_value_changed(App& app);
void on_vault_edit_changed(App& app, ControlId id);
void entropy_pad_mouse_move(App& app, std::int32_t x, std::int32_t y);
// Starts the secret copy's countdown in that label.
void start_clipboard_countdown(App& app, ControlId label);

// The link-analysis screen (screens/links/links_windows.cpp).
void register_link_flow(App& app);
// Adds files to the session's queue and shows it; false after showing why they were refused.
bool add_to_link_queue(App& app, std::vector<std::filesystem::path> paths);
// Starts the task "links" for the pending files, or shows the queue when none is pending.
void start_links_task(App& app);
// The link screen's buttons, the home hint and the sandbox line, after the session or the
// selection changed.
void update_links_status(App& app);
// The files the sandbox (`pdf_only` false) and safe-preview buttons take before they ask with a
// picker: the session's, else the home selection's, else the PDF protection screen's.
std::vector<std::filesystem::path> collect_document_tool_files(const App& app, bool pdf_only);
// Writes the session's HTML report where the user chooses; false when nothing was written.
bool save_link_report_page(App& app, bool include_pending, bool open_after);
// Asks before the session ends (and, with files, whether to save the report first); true when
// the session has ended and the caller may go on.
bool confirm_end_links_session(App& app, bool closing_program, bool skip_end_question);

// Enter and Escape (keys_windows.cpp).
void on_enter_key(App& app);
void on_escape_key(App& app);

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
App& current_app();

}  // namespace kovra::gui
