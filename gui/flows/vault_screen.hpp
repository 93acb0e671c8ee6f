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
#include "gui/shell/geometry.hpp"

namespace kovra::gui {

// The same codes as ScreenState::vault_form.
enum class VaultForm : std::uint8_t { Locked = 0, SetMaster = 1, ChangeMaster = 2, Open = 3 };

inline constexpr std::string_view kWeakMasterPasswordText =
    "Hasło główne musi mieć co najmniej 8 znaków, w tym dużą literę, cyfrę i znak specjalny.";
inline constexpr std::size_t kVaultHintMaxCharacters = 100;

struct VaultScreenTexts {
  std::string description;    // 912
  std::string field_caption;  // 905
  std::string action;         // 908
  std::string back;           // 913
  ControlId focus = 0;
  bool entry_buttons_enabled = true;  // 909 and 923, off while an entry is edited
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

// Translated text of a vault error for the message line.
std::string vault_error_text(const CoreError& error);

// Labels joined as the pending-password texts quote them: a”, „b.
std::string joined_vault_labels(std::span<const std::string> labels);

}  // namespace kovra::gui
