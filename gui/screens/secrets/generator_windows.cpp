// The secret-making tools of the window: the password generator screen (characters, words, a
// Polish phrase), the mouse-entropy pad that may come first, key-file creation, and the
// countdown shown after a secret was copied. The choices are decided in
// generator_choices.hpp; every result is drawn by the core generators into a SecretBuffer.
// windows.h first: commctrl.h depends on it.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/crypto/random.hpp"
#include "core/kvip/keyfile.hpp"
#include "core/services/passphrase.hpp"
#include "core/services/polish_phrase.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/secrets/generator_choices.hpp"
#include "gui/shell/clipboard_countdown.hpp"
#include "gui/shell/clipboard_windows.hpp"
#include "gui/shell/screen_paint.hpp"

namespace kovra::gui {

namespace {

// The order must match the GeneratorMode values: generator_command turns a button's index in this
// array into the mode, so mode_words at index 1 becomes Words = 1.
constexpr ControlId kModeButtons[] = {ctl::generator::mode_characters, ctl::generator::mode_words,
                                      ctl::generator::mode_phrase};
constexpr std::size_t kTrailPoints = 40;
constexpr std::string_view kKeyFileName = "klucz.kvrkey";
constexpr std::string_view kKeyFileTitle = "Plik-klucz";
// The tick only paces the display. tick_clipboard_countdown takes the elapsed time from the steady
// clock, so a late or dropped tick does not lengthen the countdown.
constexpr UINT kCountdownTickMs = 1000;

GeneratorSession& generator(App& app) { return app.secrets.generator; }
GeneratorMode mode(const App& app) { return static_cast<GeneratorMode>(app.state.generator_mode); }
GeneratorGroups groups(const App& app) {
  return {app.state.lower, app.state.upper, app.state.digits, app.state.special};
}

// Only marks the areas as stale; painting follows from the message loop, after the caller has
// finished changing app.state.
void repaint(App& app) {
  for (ControlId id : std::initializer_list<ControlId>{ctl::generator::lower, ctl::generator::upper,
                                                       ctl::generator::digits, ctl::generator::special,
                                                       ctl::generator::show, kModeButtons[0], kModeButtons[1],
                                                       kModeButtons[2]}) {
    InvalidateRect(control_window(app, id), nullptr, TRUE);
  }
  InvalidateRect(app.window, nullptr, FALSE);
}

// Ends the display of the countdown only; the clipboard is not touched here. The tick reads label
// 0 as no countdown.
void stop_countdown(App& app) {
  app.secrets.countdown = {};
  KillTimer(app.window, kClipboardTimer);
}

// TBM_SETPOS sends no scroll notice to the parent, so moving the slider from code does not come
// back through on_generator_slider.
void set_slider(App& app, std::uint64_t position) {
  SendMessageW(control_window(app, ctl::generator::phrase_length), TBM_SETPOS, TRUE, static_cast<LPARAM>(position));
}

void set_generator_mode(App& app, GeneratorMode chosen) {
  app.state.generator_mode = static_cast<std::uint8_t>(chosen);
  const GeneratorModeTexts texts = generator_mode_texts(chosen);
  // Writing the edit's text raises its change notice during the call. The flag makes
  // on_generator_value_changed return at once, so the mode's own text is not taken for typing.
  generator(app).slider_sync = true;
  set_control_text(app, ctl::generator::length, texts.value);
  generator(app).slider_sync = false;
  set_control_text(app, ctl::generator::length_label, tr(texts.label));
  set_control_text(app, ctl::generator::length_range, tr(texts.range));
  if (chosen == GeneratorMode::Phrase) set_slider(app, phrase_slider_position(texts.value));
  // Lowercase can be chosen only for characters, and uppercase also for words. Digits and symbols
  // stay enabled because draw_result passes them on in all three modes.
  EnableWindow(control_window(app, ctl::generator::lower), chosen == GeneratorMode::Characters);
  EnableWindow(control_window(app, ctl::generator::upper), chosen != GeneratorMode::Phrase);
  clear_generated_secret(app);
  // The layout places either the phrase slider or the letter options by mode, so a visible
  // generator must be laid out again. The check on the current screen keeps the call from
  // register_secret_tools from jumping to the generator.
  if (app.state.screen == Screen::PasswordGenerator) show_screen(app, Screen::PasswordGenerator);
  repaint(app);
}

// PolishPhrase serves all three modes as the pair of a secret text and its entropy in bits. The
// value must already have passed generator_value_refusal; in the character mode random_password
// still checks it and the groups, and its error is passed on.
Result<PolishPhrase> draw_result(const App& app, std::uint64_t value) {
  const GeneratorGroups g = groups(app);
  switch (mode(app)) {
    case GeneratorMode::Characters: {
      auto password = random_password({value, g.lower, g.upper, g.digits, g.symbols});
      if (!password) return fail(password.error());
      return PolishPhrase{std::move(*password), character_password_bits(value, g)};
    }
    case GeneratorMode::Words: {
      auto password = generate_word_password(value, g);
      if (!password) return fail(password.error());
      return PolishPhrase{std::move(*password), word_password_bits(value, g)};
    }
    case GeneratorMode::Phrase: break;
  }
  // Only the phrase generator supplies its own entropy figure; the other modes have theirs
  // computed from the value and the groups.
  return generate_polish_phrase(value, g.digits, g.symbols);
}

// The old result goes first, so a refused value or a failed draw leaves Copy and Use disabled
// instead of offering the previous password under an error text.
void generate_password(App& app) {
  clear_generated_secret(app);
  const auto value = parse_generator_value(control_text(app, ctl::generator::length));
  // The dereference of value below depends on this check: a text that is not a number gives an
  // empty optional, which must be refused here in each mode.
  if (const auto refusal = generator_value_refusal(mode(app), value); !refusal.empty()) {
    return set_control_text(app, ctl::generator::information, tr(refusal));
  }
  auto drawn = draw_result(app, *value);
  if (!drawn) {
    const CoreError& error = drawn.error();
    return set_control_text(
        app, ctl::generator::information,
        error.kind() == ErrorKind::InvalidInput ? std::string(tr(error.detail())) : error.message());
  }
  reveal_secret_in_edit(app, ctl::generator::result, drawn->text);
  std::size_t characters = 0;
  {
    // The inner block limits how long the bytes stay exposed, and ends before the secret is moved
    // into the session. Characters are counted, not bytes: "zażółć" is 6 characters in 10 bytes of
    // UTF-8.
    const ExposedSecret exposed(drawn->text);
    characters = utf8_characters({reinterpret_cast<const char*>(exposed.bytes().data()), exposed.bytes().size()});
  }
  set_control_text(app, ctl::generator::information, generated_info_text(mode(app), characters, drawn->entropy_bits));
  // The move comes after the field and the count have used the text; only then are Copy and Use
  // enabled, as both work from this stored result and not from the edit.
  generator(app).result = std::move(drawn->text);
  EnableWindow(control_window(app, ctl::generator::copy), TRUE);
  EnableWindow(control_window(app, ctl::generator::use), TRUE);
}

// On success the countdown takes over the information line, replacing the entropy details. A
// missing result and a failed copy end in the same message.
void copy_result(App& app) {
  const auto& result = generator(app).result;
  if (result && copy_secret_to_clipboard(app.window, *result, app.tasks))
    return start_clipboard_countdown(app, ctl::generator::information);
  set_control_text(app, ctl::generator::information, tr("Nie udało się skopiować hasła. Spróbuj ponownie."));
}

// The target is forgotten on each close, so a later opening cannot fill a field chosen earlier.
// The vault is reopened through open_vault_screen with the current pick, while other screens are
// simply shown.
void close_generator(App& app) {
  GeneratorSession& g = generator(app);
  g.target.reset();
  if (g.return_screen == Screen::PasswordVault) return open_vault_screen(app, app.state.vault_pick);
  show_screen(app, g.return_screen);
}

// Asks the vault's control list for the current app.state, not for the state at the time the
// generator was opened, so a change of the vault's form in between is noticed.
bool on_vault_screen(const App& app, ControlId id) {
  const auto shown = screen_control_ids(app.state, Screen::PasswordVault);
  return std::ranges::find(shown, id) != shown.end();
}

void use_result(App& app) {
  GeneratorSession& g = generator(app);
  // The target is tested before it is dereferenced. The decision must come before close_generator,
  // which resets the target.
  const auto fill = generator_fill(g.target, g.return_screen, g.target && on_vault_screen(app, *g.target));
  if (!fill || !g.result) return close_generator(app);
  // A separate copy keeps the secret at hand through the screen change, whatever happens to the
  // session's result; the fields are written only once their screen is back.
  const SecretBuffer copy = secret_clone(*g.result);
  close_generator(app);
  reveal_secret_in_edit(app, fill->field, copy);
  if (fill->repeat) reveal_secret_in_edit(app, *fill->repeat, copy);
}

// The return screen is not recorded while the generator or the pad is showing, otherwise closing
// would lead back to one of them.
void open_generator(App& app) {
  if (app.state.screen != Screen::PasswordGenerator && app.state.screen != Screen::MouseEntropy) {
    generator(app).return_screen = app.state.screen;
  }
  // A one-time request: the exchange clears it, so the next opening without a request keeps the
  // mode the user last chose.
  if (std::exchange(generator(app).phrase_requested, false)) set_generator_mode(app, GeneratorMode::Phrase);
  // Must be set before show_screen, because layout_generator places the Use button only when this
  // flag is true.
  app.state.generator_target_waits = generator(app).target.has_value();
  clear_generated_secret(app);
  show_screen(app, Screen::PasswordGenerator);
  SetFocus(control_window(app, ctl::generator::length));
}

std::filesystem::path suggested_key_file() {
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (length == 0) return path_from_utf8(kKeyFileName);
  std::wstring profile(length, L'\0');
  // The first call returns the size with the terminating null, the second the length without it,
  // so the resize trims the null. For "D:\home" that is 8, then 7.
  profile.resize(GetEnvironmentVariableW(L"USERPROFILE", profile.data(), length));
  return std::filesystem::path(profile) / path_from_utf8(kKeyFileName);
}

// Cancelling the dialog creates nothing. With for_pack the new path becomes the pack screen's key
// file, but only after the file was created, so a failure leaves the earlier choice in place.
void make_key_file(App& app, bool for_pack) {
  const auto path = pick_save_path(app.window, suggested_key_file(), "Zapisz nowy plik-klucz");
  if (!path) return;
  if (auto created = create_key_file(*path); !created) {
    return show_error_box(app.window, kKeyFileTitle, created.error().message());
  }
  show_info_box(app.window, kKeyFileTitle,
                tr_format("Utworzono plik-klucz:\n{0}\n\nPrzechowuj go OSOBNO od archiwów (np. na pendrivie). Bez niego "
                          "zaszyfrowanego nim archiwum nie da się otworzyć - nawet znając hasło.",
                          {path_to_utf8(*path)}));
  if (!for_pack) return;
  app.pack.choices.key_file = path_to_utf8(*path);
  refresh_pack_texts(app);
}

void run_secret_action(App& app, SecretAction action) {
  switch (action) {
    case SecretAction::KeyFile: return make_key_file(app, false);
    case SecretAction::KeyFileForPack: return make_key_file(app, true);
    case SecretAction::Generator: return open_generator(app);
    case SecretAction::PackPassword: return generate_pack_password(app);
    case SecretAction::SendPassphrase: return generate_send_password(app);
  }
}

bool pad_ready(const App& app) {
  const auto& pad = app.secrets.entropy_pad;
  return pad && entropy_collected(pad->samples, std::chrono::steady_clock::now() - pad->started);
}

void entropy_pad_continue(App& app, bool use_samples) {
  // The Use button is disabled until enough is collected, yet the condition is tested again at the
  // press. Skipping needs no samples.
  if (use_samples && !pad_ready(app)) return;
  if (!app.secrets.entropy_pad || !app.secrets.pad) return;
  // Moving out of an optional leaves it engaged, so both parts are reset explicitly. From here the
  // local session alone carries the hasher, the action and the return screen.
  PadSession pad = std::move(*app.secrets.pad);
  app.secrets.pad.reset();
  app.secrets.entropy_pad.reset();
  // When the user skips, the hasher is dropped with the local session and nothing is mixed in.
  if (use_samples) {
    auto digest = pad.hasher.finish<kSha256Size>();
    mix_user_entropy(digest);
    wipe(digest);
  }
  // The original screen comes back before the action runs, since open_generator records the
  // current screen as its return screen and ignores MouseEntropy; without this step it would keep
  // an older one.
  if (pad.return_screen == Screen::PasswordVault) {
    open_vault_screen(app, app.state.vault_pick);
  } else {
    show_screen(app, pad.return_screen);
  }
  run_secret_action(app, pad.action);
}

// The samples collected so far go with the pad (the hasher holds them as its state).
void drop_entropy_pad(App& app) {
  app.secrets.pad.reset();
  app.secrets.entropy_pad.reset();
}

void entropy_pad_cancel(App& app) {
  const std::optional<PadSession> pad = std::move(app.secrets.pad);
  // Needed even after the move above, which leaves app.secrets.pad holding a moved-from session.
  drop_entropy_pad(app);
  if (!pad) return show_screen(app, Screen::Home);
  if (pad->return_screen == Screen::PasswordVault) {
    // No generator will open to fill the waiting field, so the target is dropped.
    generator(app).target.reset();
    return open_vault_screen(app, app.state.vault_pick);
  }
  show_screen(app, pad->return_screen);
}

// Changing a character group breaks out to the shared end, which clears a result drawn with the
// old groups. Toggling visibility returns early and keeps the result.
bool generator_command(App& app, ControlId id) {
  switch (id) {
    case ctl::generator::mode_characters:
    case ctl::generator::mode_words:
    case ctl::generator::mode_phrase:
      set_generator_mode(app, static_cast<GeneratorMode>(std::ranges::find(kModeButtons, id) - kModeButtons));
      return true;
    case ctl::generator::lower:
    case ctl::generator::upper:
    case ctl::generator::digits:
    case ctl::generator::special: toggle_check_box(secrets_check_boxes(), app.state, id); break;
    case ctl::generator::show:
      toggle_check_box(secrets_check_boxes(), app.state, id);
      set_secret_edit_visible(control_window(app, ctl::generator::result), app.state.show_generated);
      repaint(app);
      return true;
    case ctl::generator::generate: generate_password(app); return true;
    case ctl::generator::copy: copy_result(app); return true;
    case ctl::generator::close: close_generator(app); return true;
    case ctl::generator::use: use_result(app); return true;
    default: return false;
  }
  clear_generated_secret(app);
  repaint(app);
  return true;
}

bool pad_command(App& app, ControlId id) {
  if (id == ctl::mouse_entropy::skip || id == ctl::mouse_entropy::use) {
    entropy_pad_continue(app, id == ctl::mouse_entropy::use);
    return true;
  }
  if (id != ctl::mouse_entropy::cancel) return false;
  entropy_pad_cancel(app);
  return true;
}

void tick_clipboard_countdown(App& app) {
  ClipboardCountdownState& countdown = app.secrets.countdown;
  // Comparing the line with the last text shown reveals whether something else has written to it
  // since. The label test comes first so that control 0 is never read.
  const CountdownTick tick{
      countdown.label != 0, true, countdown.label != 0 && control_text(app, countdown.label) == countdown.shown,
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - countdown.start)
                                     .count()),
      secret_still_on_clipboard()};
  const CountdownStep step = countdown_tick(tick, [] { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; });
  switch (step.action) {
    case CountdownAction::None: KillTimer(app.window, kClipboardTimer); return;
    case CountdownAction::Show:
      set_status_message(app, countdown.label, step.text);
      // Must follow each text put on the line, or the next tick would take the countdown's own
      // text for a foreign one.
      countdown.shown = step.text;
      return;
    case CountdownAction::StopWith: set_control_text(app, countdown.label, step.text); break;
    case CountdownAction::Stop: break;
  }
  stop_countdown(app);
}

}  // namespace

// Replaces a countdown already running: the state is overwritten, and SetTimer with the same
// window and id restarts the existing timer.
void start_clipboard_countdown(App& app, ControlId label) {
  ClipboardCountdownState& countdown = app.secrets.countdown;
  countdown = {label, std::chrono::steady_clock::now(), countdown_text(kClipboardClearSeconds)};
  set_status_message(app, label, countdown.shown);
  SetTimer(app.window, kClipboardTimer, kCountdownTickMs, nullptr);
}

void clear_generated_secret(App& app) {
  // Only a countdown that writes to the generator's information line is stopped; one shown on
  // another screen's label keeps running.
  if (app.secrets.countdown.label == ctl::generator::information) stop_countdown(app);
  generator(app).result.reset();
  set_control_text(app, ctl::generator::result, "");
  set_control_text(app, ctl::generator::information, "");
  EnableWindow(control_window(app, ctl::generator::copy), FALSE);
  EnableWindow(control_window(app, ctl::generator::use), FALSE);
}

// The target is stored before the action starts, because the entropy pad may come first and the
// generator opens only after it.
void open_generator_for(App& app, ControlId field) {
  generator(app).target = field;
  generator(app).return_screen = app.state.screen;
  generator(app).phrase_requested = true;
  start_secret_action(app, SecretAction::Generator);
}

void start_secret_action(App& app, SecretAction action) {
  // The pad appears only when the option is on and no user entropy has been mixed in yet;
  // otherwise the action runs at once.
  if (!app.state.mouse_entropy || has_user_entropy()) return run_secret_action(app, action);
  app.secrets.entropy_pad = EntropyPad{{}, {}, 0, std::chrono::steady_clock::now()};
  app.secrets.pad.emplace();
  app.secrets.pad->action = action;
  app.secrets.pad->return_screen = app.state.screen;
  EnableWindow(control_window(app, ctl::mouse_entropy::use), FALSE);
  show_screen(app, Screen::MouseEntropy);
}

void entropy_pad_mouse_move(App& app, std::int32_t x, std::int32_t y) {
  if (!app.secrets.entropy_pad || !app.secrets.pad) return;
  EntropyPad& pad = *app.secrets.entropy_pad;
  // Windows can send mouse moves without a change of position, so a point equal to the last one in
  // the trail is not counted.
  if (!pad.trail.empty() && pad.trail.back().x == x && pad.trail.back().y == y) return;
  const auto elapsed = std::chrono::steady_clock::now() - pad.started;
  // Clamping at 0 keeps a negative count from turning into a huge unsigned number.
  const auto nanoseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(), 0));
  // x, y and the nanoseconds since the pad opened as a 128-bit count, all little-endian.
  std::vector<std::byte> record;
  append_le(record, static_cast<std::uint32_t>(x));
  append_le(record, static_cast<std::uint32_t>(y));
  append_le(record, nanoseconds);
  // The upper half of the 128-bit count is always zero, which makes each record 4 + 4 + 8 + 8 = 24
  // bytes.
  append_le(record, std::uint64_t{0});
  app.secrets.pad->hasher.update(record);
  ++pad.samples;
  // Points outside the area are hashed and counted too, but only those inside join the drawn
  // trail. Right and bottom are exclusive. The 41st point pushes out the oldest.
  if (x >= pad.area.left && x < pad.area.right && y >= pad.area.top && y < pad.area.bottom) {
    pad.trail.push_back({x, y});
    if (pad.trail.size() > kTrailPoints) pad.trail.erase(pad.trail.begin());
  }
  EnableWindow(control_window(app, ctl::mouse_entropy::use), entropy_collected(pad.samples, elapsed));
  InvalidateRect(app.window, nullptr, FALSE);
}

void on_generator_slider(App& app) {
  const auto position = SendMessageW(control_window(app, ctl::generator::phrase_length), TBM_GETPOS, 0, 0);
  generator(app).slider_sync = true;
  set_control_text(app, ctl::generator::length, std::to_string(position));
  generator(app).slider_sync = false;
  // The flag has just silenced the edit's handler, so the outdated result must be cleared here.
  clear_generated_secret(app);
}

void on_generator_value_changed(App& app) {
  if (generator(app).slider_sync) return;
  clear_generated_secret(app);
  if (mode(app) != GeneratorMode::Phrase) return;
  // Text that is not a number leaves the slider where it is. A number outside the range moves it
  // to the nearest end, 5 to 8 and 500 to 100, while the typed text stays as it is.
  if (parse_generator_value(control_text(app, ctl::generator::length)))
    set_slider(app, phrase_slider_position(control_text(app, ctl::generator::length)));
}

void on_secret_timer(App& app, UINT_PTR id) {
  if (id == kVaultIdleTimer) return vault_idle_check(app);
  if (id == kClipboardTimer) tick_clipboard_countdown(app);
}

void register_secret_tools(App& app) {
  register_vault_flow(app);
  app.router.on_screen(Screen::PasswordGenerator, [&app](ControlId id) { return generator_command(app, id); });
  app.router.on_screen(Screen::MouseEntropy, [&app](ControlId id) { return pad_command(app, id); });
  app.router.on_menu(cmd::generator, [&app](ControlId) {
    // Opened from the menu, the generator has no field to fill, so a leftover target is dropped
    // and the Use button is not laid out.
    generator(app).target.reset();
    start_secret_action(app, SecretAction::Generator);
  });
  app.router.on_menu(cmd::create_key_file, [&app](ControlId) { start_secret_action(app, SecretAction::KeyFile); });
  app.router.on_menu(ctl::mouse_entropy::option, [&app](ControlId) {
    if (!mouse_entropy_option_enabled(app.state)) return;
    app.state.mouse_entropy = !app.state.mouse_entropy;
    refresh_menu_checks(app);
    InvalidateRect(control_window(app, ctl::mouse_entropy::option), nullptr, TRUE);
  });
  ScreenFlow flow;
  flow.edit_changed = [&app](ControlId id) {
    if (id != ctl::generator::length) return false;
    on_generator_value_changed(app);
    return true;
  };
  // Ending work drops only the pad and its samples; wiping secrets also clears the generated
  // result and its field.
  flow.work_ending = [&app] { drop_entropy_pad(app); };
  flow.secrets_wiping = [&app] {
    clear_generated_secret(app);
    drop_entropy_pad(app);
  };
  register_screen_flow(app, std::move(flow));
  // Gives the generator's fields and labels their first texts, so its controls must exist before
  // registration.
  set_generator_mode(app, GeneratorMode::Characters);
}

}  // namespace kovra::gui
