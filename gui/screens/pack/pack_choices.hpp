// The pack choices the pack screen, the advanced options and the home panel edit together, and
// the texts and enabled states that follow from them. The choices that the control lookups
// read live in ScreenState; the few that only the flows read live in PackChoices. Everything
// here is a plain function of the choices: the window applies the results.
//
//   if (choose_pack_format(app.state, app.pack.choices, id)) refresh_pack_texts(app);
//   set_control_text(app, ctl::pack::format_note, pack_choice_texts(app.state, app.pack.choices, false).description);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"
#include "gui/base/control_lists.hpp"

namespace kovra::gui {

struct PackChoices {
  // The password was on when a TAR format switched it off; ZIP, 7z or the own format turn it
  // back on.
  bool password_on_before_tar = false;
  // The home panel's note says why the password went off, until the password is toggled.
  bool tar_switched_password_off = false;
  std::optional<std::string> key_file;
  // The generated pack password: its length, whether the password fields hold one (typing into
  // them makes the password the user's own), and whether the program itself is writing those
  // fields or the length field, so that their change notices are not taken for the user's.
  std::uint64_t password_length = 40;
  bool password_generated = false;
  bool programmatic_edit = false;
};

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
// The part-size buttons and the SFX toggle exclude each other.
bool choose_part_size(ScreenState& state, ControlId id);
void toggle_self_extracting(ScreenState& state);

// The extension the output path gets: "exe" for a self-extracting own archive, else the
// format's.
std::string output_extension(const ScreenState& state);

// The texts of the pack and advanced-options screens that follow the choices, translated.
struct PackChoiceTexts {
  std::string pack_button;       // ctl::pack::start
  std::string other_formats;     // ctl::pack::format_other
  std::string description;       // ctl::pack::format_note
  std::string advanced_summary;  // ctl::pack::profile_status
  std::string advanced_note;     // ctl::advanced::message
  std::string key_file_note;     // ctl::advanced::key_file_path
  std::string cipher_note;       // ctl::pack::cipher_note
};
// What the chosen encryption means for the format (ZIP and 7z have one each, the own format
// one per cipher), translated.
std::string encryption_choice_text(ArchiveFormat format, std::uint8_t cipher);
PackChoiceTexts pack_choice_texts(const ScreenState& state, const PackChoices& choices, bool has_recipients);

// The home side panel: chooser captions, enabled states and the description line.
struct HomePanel {
  std::string format_name;  // ctl::home::format_chooser
  std::string level_name;   // ctl::home::level_chooser
  std::string cipher_name;  // ctl::home::cipher_chooser
  bool password_enabled = true;  // ctl::home::password_on
  bool cipher_enabled = false;   // ctl::home::cipher_chooser
  std::string description;       // ctl::home::password_off_note
  bool description_warns = false;
  std::string encryption_note;   // ctl::home::password_note: only while a password protects the archive
};
HomePanel home_panel(const ScreenState& state, const PackChoices& choices, bool has_recipients);

// The generated pack password (kinds 0 phrase, 1 characters, 2 alphanumeric, 3 alphanumeric
// phrase). Its length lies between the kind's minimum and 128; the length field's text counts
// only when it is an unsigned decimal ("+" allowed) within 64 bits.
inline constexpr std::uint64_t kGeneratedPasswordMaxLength = 128;
std::optional<std::uint8_t> password_kind_of_button(ControlId id);
std::uint64_t password_kind_minimum(std::uint8_t kind);
// The length's unit label, Polish: "znaków (4–128)" or "znaków (9–128)".
std::string_view password_length_label(std::uint8_t kind);

// The user typed into the password field: the password is no longer the generated one.
void note_password_typed(PackChoices& choices);
// A change of the length field: a usable length within the kind's range is stored (true); any
// other text, or a write of the program's own, changes nothing (false).
bool normalise_password_length(const ScreenState& state, PackChoices& choices, std::string_view field);
// "−" / "+": one step from the field's length (the stored one when the text is unusable),
// clamped to the kind's range, stored and returned for the field.
std::uint64_t step_password_length(const ScreenState& state, PackChoices& choices, std::string_view field, bool up);
// The stored length raised to the kind's minimum.
void apply_password_kind_limits(const ScreenState& state, PackChoices& choices);
// The password kinds' buttons: the field is taken under the old kind first, then the new kind's limits
// apply. False for any other id.
bool change_password_kind(ScreenState& state, PackChoices& choices, std::string_view field, ControlId id);

// The length a generation uses: the field's (else the stored one) clamped to the kind's range
// and stored; `message` (translated) says the range when the clamp moved it, else empty.
struct GenerationLength {
  std::uint64_t length = 0;
  std::string message;
};
GenerationLength generation_length(const ScreenState& state, PackChoices& choices, std::string_view field);
// A password of the kind and length: the phrase kinds are built-in words joined by "-" (the
// alphanumeric phrase with capitals and digits), the others characters of every group or of
// letters and digits only.
Result<SecretBuffer> generate_kind_password(std::uint8_t kind, std::uint64_t length);

}  // namespace kovra::gui
