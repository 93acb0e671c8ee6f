// What the password vault screen shows and which typed secrets it accepts: the texts of each
// form (locked, first master password, its change, the open list), the rules for a new master
// password and for its hint, the hint the locked form may show, and the texts of vault errors.
// The window reads the fields, asks these functions, and carries out the answer.
//
//   const VaultScreenTexts texts = vault_screen_texts(form, edited_label, pending_labels);
//   if (!master_password_strong(typed)) set_message(tr(kWeakMasterPasswordText));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/services/vault_file.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

// The same codes as ScreenState::vault_form.
enum class VaultForm : std::uint8_t { Locked = 0, SetMaster = 1, ChangeMaster = 2, Open = 3 };

inline constexpr std::string_view kWeakMasterPasswordText =
    "Hasło główne musi mieć co najmniej 8 znaków, w tym dużą literę, cyfrę i znak specjalny.";
inline constexpr std::size_t kVaultHintMaxCharacters = 100;

struct VaultScreenTexts {
  std::string description;    // ctl::vault::description
  std::string field_caption;  // ctl::vault::password_label
  std::string action;         // ctl::vault::action
  std::string back;           // ctl::vault::close
  ControlId focus = 0;
  bool entry_buttons_enabled = true;  // ctl::vault::remove and ctl::vault::change, off while an entry is edited
};

// Translated. `pending_labels` are the passwords another flow waits to store.
VaultScreenTexts vault_screen_texts(VaultForm form, std::optional<std::string_view> edited_label,
                                    std::span<const std::string> pending_labels);

// At least 8 characters with an upper-case letter (any script), an ASCII digit and a character
// that is neither a letter, a digit nor white space; text that is not UTF-8 is never strong.
bool master_password_strong(std::string_view password);

// The hint field's verdict: no hint (option off), the hint trimmed, or a refusal (Polish,
// untranslated). The hint must not contain the master password nor be part of it, in any case.
struct HintCheck {
  std::optional<std::string> hint;
  std::string_view refusal;  // empty when accepted
};
HintCheck check_vault_hint(bool option_on, std::string_view typed, std::string_view master);

// The hint the locked form shows from the file's outer record: only a one-line hint of at most
// 100 characters of a form-3 file.
std::optional<std::string> shown_vault_hint(const VaultFileFormat& record);

// The caption of the vault's reveal button, which says what a click does next (Polish,
// untranslated).
std::string_view reveal_button_caption(bool passwords_shown);

// Translated text of a vault error for the message line.
std::string vault_error_text(const CoreError& error);

// Labels joined as the pending-password texts quote them: a”, „b.
std::string joined_vault_labels(std::span<const std::string> labels);

// The idle lock's verdict on one tick of its timer: idle once more than 299,999 ms passed since
// the last keyboard or mouse input (32-bit tick counts, so a wrapped count still measures the
// gap). No answer to the last-input query never counts as idle.
inline constexpr std::uint32_t kVaultIdleLimitMs = 299'999;
bool vault_idle(std::optional<std::uint32_t> last_input, std::uint32_t now, std::uint32_t limit_ms = kVaultIdleLimitMs);

// The driven tests cannot wait five minutes: they set this variable to a whole number of seconds
// and the vault locks after that. It can only shorten the period: a value that is not a whole
// number from 1 to 300 leaves the standard limit, so nobody keeps the vault open longer by it.
inline constexpr std::string_view kVaultIdleTestVariable = "KOVRA_TEST_VAULT_IDLE_SECONDS";
std::uint32_t vault_idle_limit_ms(std::optional<std::string_view> test_seconds);
// How often the idle check runs: every 15 s for the standard limit, more often for a shorter
// one, so that the lock comes at most a quarter of the period late.
inline constexpr std::uint32_t kVaultIdleCheckMs = 15'000;
std::uint32_t vault_idle_check_ms(std::uint32_t limit_ms);

// What becomes of the passwords another flow asked to remember, once its result is shown: an
// open vault stores them at once; else the vault screen is offered, where they are stored as soon
// as the vault is opened or made.
enum class PendingOffer : std::uint8_t { Nothing, StoreNow, OpenVaultScreen };
PendingOffer pending_offer(bool has_pending, bool vault_open);

// The pack screen queues its password for the vault only with its option on and a password typed.
bool queues_pack_password(bool password_on, bool remember_option, bool password_empty);

}  // namespace kovra::gui
