/*
 * Passes each question about a screen on to that screen's own function, and maps archive formats
 * to their buttons and back. One switch gives the controls shown now, which depends on the state;
 * the other gives the ids a screen answers, which does not. The full list for display is the first
 * of these with the top bar added. The format mapping rests on position: a button's index in
 * `kFormatButtons` is the code of its format.
 */
#include "gui/base/control_lists.hpp"

#include <algorithm>
#include <iterator>

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

// A new screen needs a case both here and in `screen_handled_ids`. Neither switch has a default
// label, so a compiler can warn about a forgotten one.
std::vector<ControlId> screen_control_ids(const ScreenState& s, Screen screen) {
  switch (screen) {
    case Screen::Home: return home_shown_controls(s);
    case Screen::LinkQueue: return link_queue_shown_controls(s);
    case Screen::PasswordGenerator: return generator_shown_controls(s);
    case Screen::MouseEntropy: return mouse_entropy_shown_controls(s);
    case Screen::Pack: return pack_shown_controls(s);
    case Screen::AdvancedOptions: return advanced_shown_controls(s);
    case Screen::NewProfile: return new_profile_shown_controls(s);
    case Screen::ProfileManager: return profile_manager_shown_controls(s);
    case Screen::OpenPassword: return prompt_shown_controls(s);
    case Screen::Progress: return progress_shown_controls(s);
    case Screen::Contents: return contents_shown_controls(s);
    case Screen::PdfPreview: return preview_shown_controls(s);
    case Screen::Result: return result_shown_controls(s);
    case Screen::SendWizard: return send_wizard_shown_controls(s);
    case Screen::SendSummary: return send_summary_shown_controls(s);
    case Screen::PasswordVault: return vault_shown_controls(s);
    case Screen::About: return about_shown_controls(s);
    case Screen::Identity: return identity_shown_controls(s);
    case Screen::PdfProtect: return pdf_protect_shown_controls(s);
  }
  // Reached only by a value that has no case above; the screen then has no controls of its own.
  return {};
}

// Takes no state, so the answer cannot follow what is visible at the moment. The result is a view,
// so the ids behind it must outlive the call.
std::span<const ControlId> screen_handled_ids(Screen screen) {
  switch (screen) {
    case Screen::Home: return home_handled_ids();
    case Screen::LinkQueue: return link_queue_handled_ids();
    case Screen::PasswordGenerator: return generator_handled_ids();
    case Screen::MouseEntropy: return mouse_entropy_handled_ids();
    case Screen::Pack: return pack_handled_ids();
    case Screen::AdvancedOptions: return advanced_handled_ids();
    case Screen::NewProfile: return new_profile_handled_ids();
    case Screen::ProfileManager: return profile_manager_handled_ids();
    case Screen::OpenPassword: return prompt_handled_ids();
    case Screen::Progress: return progress_handled_ids();
    case Screen::Contents: return contents_handled_ids();
    case Screen::PdfPreview: return preview_handled_ids();
    case Screen::Result: return result_handled_ids();
    case Screen::SendWizard: return send_wizard_handled_ids();
    case Screen::SendSummary: return send_summary_handled_ids();
    case Screen::PasswordVault: return vault_handled_ids();
    case Screen::About: return about_handled_ids();
    case Screen::Identity: return identity_handled_ids();
    case Screen::PdfProtect: return pdf_protect_handled_ids();
  }
  return {};
}

std::vector<ControlId> shown_control_ids(const ScreenState& state, Screen screen) {
  std::vector<ControlId> ids = screen_control_ids(state, screen);
  if (screen != Screen::MouseEntropy) {
    // The top bar goes last, although its rows come early in the catalogue, so this list is not in
    // creation order.
    ids.insert(ids.end(), std::begin(kTopBarControls), std::end(kTopBarControls));
  }
  return ids;
}

ControlId format_button(ArchiveFormat format) {
  const auto code = static_cast<std::size_t>(format);
  // With eight buttons, codes 0 to 7 have their own; code 8 or above takes index 0 instead of
  // reading past the array.
  return code < std::size(kFormatButtons) ? kFormatButtons[code] : kFormatButtons[0];
}

// The reverse of `format_button` for the listed formats: `format_7z` is at index 2, so it gives
// the format with code 2. A format that fell back to the first button does not come back from it.
// Reordering the array without the enumeration would break both directions.
std::optional<ArchiveFormat> format_of_button(ControlId id) {
  const auto* button = std::ranges::find(kFormatButtons, id);
  if (button == std::end(kFormatButtons)) return std::nullopt;
  return static_cast<ArchiveFormat>(button - std::begin(kFormatButtons));
}

bool is_zip_or_7z(ArchiveFormat format) { return format == ArchiveFormat::Zip || format == ArchiveFormat::SevenZ; }

// Plain TAR is tested separately because `is_compressed_tar` is false for it.
bool is_tar_family(ArchiveFormat format) { return format == ArchiveFormat::Tar || is_compressed_tar(format); }

bool is_compressed_tar(ArchiveFormat format) {
  return format == ArchiveFormat::TarGz || format == ArchiveFormat::TarBz2 || format == ArchiveFormat::TarXz ||
         format == ArchiveFormat::TarZst;
}

}  // namespace kovra::gui
