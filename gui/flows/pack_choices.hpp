// The pack choices the pack screen, the advanced options and the home panel edit together, and
// the texts and enabled states that follow from them. The choices that the control lookups
// read live in ScreenState; the few that only the flows read live in PackChoices. Everything
// here is a plain function of the choices: the window applies the results.
//
//   if (choose_pack_format(app.state, app.pack, id)) refresh_pack_texts(app);
//   set_control_text(app, 279, pack_choice_texts(app.state, app.pack, false).description);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/screens/control_lists.hpp"

namespace kovra::gui {

struct PackChoices {
  // The password was on when a TAR format switched it off; ZIP, 7z or the own format turn it
  // back on.
  bool password_on_before_tar = false;
  // The home panel's note says why the password went off, until the password is toggled.
  bool tar_switched_password_off = false;
  std::optional<std::string> key_file;
};

inline constexpr std::uint8_t kOwnFormat = 0;
// The format code a format button (or an item of the "Inne" menu) chooses.
std::optional<std::uint8_t> format_of_button(ControlId id);
bool is_tar_family(std::uint8_t format);
// "części 19 MB" for the e-mail size, else "części " and the size; translated.
std::string part_size_text(std::uint64_t size);

// A format button: the format, its name hiding, and what the format cannot carry (a non-own
// format keeps only AES-256 and drops SFX, strong key derivation, FIDO2 and the key file; a
// TAR format switches the password off and remembers it). False for any other id.
bool choose_pack_format(ScreenState& state, PackChoices& choices, ControlId id);
// "Szyfruj hasłem" on the pack screen.
void toggle_pack_password(ScreenState& state, PackChoices& choices);
// The home panel's password switch; false (nothing changes) while a TAR format is chosen.
bool toggle_home_password(ScreenState& state, PackChoices& choices);
// The part-size buttons 260-263 and the SFX toggle 264 exclude each other.
bool choose_part_size(ScreenState& state, ControlId id);
void toggle_self_extracting(ScreenState& state);

// The extension the output path gets: "exe" for a self-extracting own archive, else the
// format's.
std::string output_extension(const ScreenState& state);

// The texts of the pack and advanced-options screens that follow the choices, translated.
struct PackChoiceTexts {
  std::string pack_button;       // 221
  std::string other_formats;     // 278
  std::string description;       // 279
  std::string advanced_summary;  // 229
  std::string advanced_note;     // 276
  std::string key_file_note;     // 270
};
PackChoiceTexts pack_choice_texts(const ScreenState& state, const PackChoices& choices, bool has_recipients);

// The home side panel: chooser captions, enabled states and the description line.
struct HomePanel {
  std::string format_name;  // 1721
  std::string level_name;   // 1722
  std::string cipher_name;  // 1724
  bool password_enabled = true;  // 1723
  bool cipher_enabled = false;   // 1724
  std::string description;       // 1727
  bool description_warns = false;
};
HomePanel home_panel(const ScreenState& state, const PackChoices& choices, bool has_recipients);

}  // namespace kovra::gui
