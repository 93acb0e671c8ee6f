/*
 * Turns the state of the vault screen into texts and typed secrets into verdicts, without touching
 * a window or a file. vault_screen_texts starts from the fixed texts of the form and then
 * overrides them for an edited entry or for waiting passwords. The password and hint checks
 * measure length in characters, not bytes, and the idle functions work on millisecond counts
 * passed in by the caller. No function keeps anything between calls.
 */
#include "gui/screens/secrets/vault_screen.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/secret.hpp"
#include "core/system/win.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr std::size_t kMasterPasswordMinCharacters = 8;

// Holds views of string literals in Polish; vault_screen_texts translates them and makes the owned
// copies.
struct FormTexts {
  std::string_view description, caption, action, back;
  ControlId focus;
};

FormTexts form_texts(VaultForm form) {
  switch (form) {
    case VaultForm::Locked:
      return {"Sejf jest chroniony hasłem głównym. Wpisz je, aby zobaczyć zapisane hasła.", "Hasło główne",
              "Otwórz sejf", "Anuluj", ctl::vault::password};
    case VaultForm::SetMaster:
      return {
          "Ustaw hasło główne sejfu: co najmniej 8 znaków, w tym duża litera, cyfra i znak specjalny. "
          "Zapomnianego hasła głównego nie można odzyskać.",
          "Hasło", "Ustaw hasło główne", "Anuluj", ctl::vault::new_password};
    case VaultForm::ChangeMaster:
      return {
          "Zmiana hasła głównego: wpisz obecne hasło, a potem nowe (dwa razy). Aby zmienić tylko podpowiedź, "
          "zostaw pola nowego hasła puste.",
          "Obecne hasło", "Zmień hasło główne", "Anuluj", ctl::vault::password};
    case VaultForm::Open: break;
  }
  return {
      "Hasła są zaszyfrowane hasłem głównym i przez Windows (DPAPI). Sejf zamyka się po wyjściu z tego ekranu "
      "i po 5 minutach bezczynności.",
      "Hasło", "Zapisz hasło", "Zamknij", ctl::vault::name};
}

std::string lowered_copy(std::string_view text) { return unicode_lower(text); }

// Overwrites the characters in place, because freeing a string leaves its contents in memory.
void wipe_text(std::string& text) { wipe(std::as_writable_bytes(std::span(text.data(), text.size()))); }

// A character counts as upper case when lowering changes it: "Ż" does, while "ż", "7" and letters
// of scripts without case do not.
bool is_upper_case(char32_t c) {
  std::string one;
  append_utf8(one, c);
  return unicode_lower(one) != one;
}

}  // namespace

// The outer quotation marks come from the sentence the result is put into: labels a and b placed
// in „{0}” read „a”, „b”.
std::string joined_vault_labels(std::span<const std::string> labels) {
  std::string joined;
  for (const std::string& label : labels) joined.append(joined.empty() ? "" : "”, „").append(label);
  return joined;
}

VaultScreenTexts vault_screen_texts(VaultForm form, std::optional<std::string_view> edited_label,
                                    std::span<const std::string> pending_labels) {
  const FormTexts f = form_texts(form);
  VaultScreenTexts texts{std::string(tr(f.description)), std::string(tr(f.caption)), std::string(tr(f.action)),
                         std::string(tr(f.back)), f.focus, true};
  if (form == VaultForm::Open && edited_label) {
    texts.description = tr_format(
        "Zmiana wpisu „{0}”: popraw nazwę albo wpisz nowe hasło. Puste pole hasła - hasło bez zmian.", {*edited_label});
    texts.field_caption = tr("Nowe hasło");
    texts.action = tr("Zapisz zmiany");
    texts.back = tr("Anuluj");
    texts.entry_buttons_enabled = false;
  }
  // Waiting passwords replace the description of the locked and the first-password form alone; the
  // other two forms keep their texts.
  if (pending_labels.empty()) return texts;
  const std::string labels = joined_vault_labels(pending_labels);
  if (form == VaultForm::Locked) {
    texts.description = tr_format("Aby zapamiętać w sejfie hasło do „{0}”, wpisz hasło główne.", {labels});
  } else if (form == VaultForm::SetMaster) {
    texts.description = tr_format(
        "Aby zapamiętać w sejfie hasło do „{0}”, ustaw hasło główne sejfu: co najmniej 8 znaków, w tym duża litera, "
        "cyfra i znak specjalny.",
        {labels});
  }
  return texts;
}

bool master_password_strong(std::string_view password) {
  if (!is_valid_utf8(password)) return false;
  std::size_t count = 0;
  bool upper = false, digit = false, special = false;
  for (std::size_t at = 0; at < password.size();) {
    // Dereferenced without a test because the whole text passed the UTF-8 check above. Counting
    // code points makes "Żółw-12" seven characters, too short despite its ten bytes, while
    // "Żółw-1ab" has eight and passes.
    const Utf8Char c = *decode_utf8_at(password, at);
    at += c.length;
    ++count;
    digit = digit || (c.code_point >= U'0' && c.code_point <= U'9');
    upper = upper || is_upper_case(c.code_point);
    special = special || (!is_unicode_alphanumeric(c.code_point) && !is_white_space(c.code_point));
  }
  return count >= kMasterPasswordMinCharacters && upper && digit && special;
}

HintCheck check_vault_hint(bool option_on, std::string_view typed, std::string_view master) {
  // Neither a hint nor a refusal: the caller takes this as accepted, and a change of the master
  // password then removes the stored hint.
  if (!option_on) return {};
  const std::string_view hint = trim_white_space(typed);
  if (hint.empty()) return {std::nullopt, "Wpisz podpowiedź albo wyłącz ją."};
  if (utf8_to_utf32_lossy(hint).size() > kVaultHintMaxCharacters) {
    return {std::nullopt, "Podpowiedź może mieć najwyżej 100 znaków."};
  }
  if (hint.find_first_of("\r\n") != std::string_view::npos) return {std::nullopt, "Podpowiedź to jedna linia tekstu."};
  // An empty master password has to skip this test, since an empty string is found in every text
  // and each hint would be refused.
  if (!master.empty() && is_valid_utf8(master)) {
    const std::string lower_hint = lowered_copy(hint);
    std::string lower_master = lowered_copy(master);
    // Looks both ways: for the master password "Zamek-12" the hints "zamek" and "to zamek-12!" are
    // both refused.
    const bool related = lower_hint.find(lower_master) != std::string::npos ||
                         lower_master.find(lower_hint) != std::string::npos;
    // The lowered copy is as secret as the password and sits in an ordinary string, so it is wiped
    // before either return.
    wipe_text(lower_master);
    if (related) return {std::nullopt, "Podpowiedź nie może zawierać hasła głównego ani być jego częścią."};
  }
  return {std::string(hint), {}};
}

// The record comes from a file, so the rules applied to a typed hint are checked again here; a
// hint that breaks one is not shown at all.
std::optional<std::string> shown_vault_hint(const VaultFileFormat& record) {
  if (record.v != kVaultFormWithHint || !record.hint) return std::nullopt;
  const std::string& hint = *record.hint;
  if (!is_valid_utf8(hint) || utf8_to_utf32_lossy(hint).size() > kVaultHintMaxCharacters) return std::nullopt;
  if (hint.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return hint;
}

std::string vault_error_text(const CoreError& error) {
  switch (error.kind()) {
    case ErrorKind::PasswordRequired: return std::string(tr("Sejf jest zablokowany - otwórz go ponownie hasłem głównym."));
    case ErrorKind::WrongPassword: return std::string(tr("Nieprawidłowe hasło główne."));
    case ErrorKind::Corrupted:
      return tr_format("plik sejfu jest uszkodzony ({0})", {tr(error.detail())});
    case ErrorKind::InvalidInput: return std::string(tr(error.detail()));
    default: return error.message();
  }
}

// Unsigned subtraction survives the wrap: from 0xFFFFFF00 to 0x00000100 gives 512 ms. The
// comparison is strict, so with the standard limit 299,999 ms is not idle and 300,000 ms is.
bool vault_idle(std::optional<std::uint32_t> last_input, std::uint32_t now, std::uint32_t limit_ms) {
  return last_input && static_cast<std::uint32_t>(now - *last_input) > limit_ms;
}

std::uint32_t vault_idle_limit_ms(std::optional<std::string_view> test_seconds) {
  constexpr std::uint32_t kMaxTestSeconds = (kVaultIdleLimitMs + 1) / 1000;
  std::uint32_t seconds = 0;
  if (!test_seconds || test_seconds->empty()) return kVaultIdleLimitMs;
  const char* end = test_seconds->data() + test_seconds->size();
  const auto [stop, error] = std::from_chars(test_seconds->data(), end, seconds);
  // The whole text must be a number: "10s" stops before the end and is rejected, as are "0", "301"
  // and a value too large for 32 bits. "10" gives 9,999, so the vault counts as idle from 10,000
  // ms on.
  if (error != std::errc() || stop != end || seconds == 0 || seconds > kMaxTestSeconds) return kVaultIdleLimitMs;
  return seconds * 1000 - 1;
}

std::uint32_t vault_idle_check_ms(std::uint32_t limit_ms) {
  // A quarter of the period, held between 250 ms and 15 s: the standard limit gives 75,000, cut to
  // 15,000; a 10-second limit gives 2,500.
  return std::min(kVaultIdleCheckMs, std::max<std::uint32_t>(250, (limit_ms + 1) / 4));
}

PendingOffer pending_offer(bool has_pending, bool vault_open) {
  if (!has_pending) return PendingOffer::Nothing;
  return vault_open ? PendingOffer::StoreNow : PendingOffer::OpenVaultScreen;
}

bool queues_pack_password(bool password_on, bool remember_option, bool password_empty) {
  return password_on && remember_option && !password_empty;
}

std::string_view reveal_button_caption(bool passwords_shown) {
  return passwords_shown ? "Ukryj hasło" : "Pokaż hasło";
}

}  // namespace kovra::gui
