// The owner-draw half of control_lists.hpp: the painter of each button and its chosen state.
#include <span>

#include "gui/base/control_lists.hpp"

#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// The chosen one of an option group: the id at the index of the value.
bool chosen_in(std::span<const ControlId> group, ControlId id, std::size_t value) {
  return value < group.size() && group[value] == id;
}

constexpr ControlId kLevels[] = {0, ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum};
constexpr ControlId kCiphers[] = {0,
                                  ctl::pack::cipher_aes,
                                  ctl::pack::cipher_two,
                                  ctl::pack::cipher_twofish,
                                  ctl::pack::cipher_serpent,
                                  ctl::pack::cipher_three};
constexpr ControlId kPasswordKinds[] = {ctl::pack::kind_phrase, ctl::pack::kind_no_phrase, ctl::pack::kind_alphanumeric,
                                        ctl::pack::kind_alphanumeric_phrase};
constexpr ControlId kChannels[] = {ctl::send::channel_email, ctl::send::channel_cloud, ctl::send::channel_medium};
constexpr ControlId kGeneratorModes[] = {ctl::generator::mode_characters, ctl::generator::mode_words,
                                         ctl::generator::mode_phrase};

std::size_t part_size_index(std::uint64_t part_size) {
  switch (part_size) {
    case 0: return 0;
    case kEmailPartSize: return 1;
    case 700'000'000: return 2;
    case 4'000'000'000: return 3;
  }
  return 4;
}

bool checked_group(const ScreenState& s, ControlId id) {
  constexpr ControlId kParts[] = {ctl::advanced::one_file, ctl::advanced::parts_email, ctl::advanced::parts_700_mb,
                                  ctl::advanced::parts_4_gb};
  return chosen_in(kLevels, id, s.level) || chosen_in(kCiphers, id, s.cipher) ||
         chosen_in(kFormatButtons, id, static_cast<std::size_t>(s.format)) || chosen_in(kPasswordKinds, id, s.password_kind) ||
         chosen_in(kChannels, id, s.send_channel) ||
         chosen_in(kGeneratorModes, id, s.generator_mode) ||
         chosen_in(kParts, id, part_size_index(s.part_size));
}

bool checked_flag(const ScreenState& s, ControlId id) {
  switch (id) {
    case ctl::home::pack_tile:
      return s.home_mode < 2;
    case ctl::home::open_tile:
      return s.home_mode == 2;
    case ctl::home::links_tile:
      return s.home_mode == 3;
    case ctl::pack::password_on:
    case ctl::home::password_on:
      return s.password_on;
    case ctl::pack::show_password:
    case ctl::prompt::show_password:
      return s.show_passwords;
    case ctl::pack::remember_password:
      return s.remember_pack_password;
    case ctl::pack::format_other:
      return is_compressed_tar(s.format);
    case ctl::advanced::hide_names:
      return s.hide_names;
    case ctl::advanced::self_extracting:
      return s.self_extracting;
    case ctl::advanced::delete_sources:
      return s.delete_sources;
    case ctl::advanced::secure_deletion:
      return s.secure_deletion;
    case ctl::advanced::fido2:
      return s.fido2;
    case ctl::advanced::size_padding:
      return s.size_padding;
    case ctl::advanced::stronger_protection:
      return s.stronger_protection;
    case ctl::prompt::remember:
      return s.remember_open_password;
    case ctl::send::without_password:
      return s.send_without_password;
    case ctl::vault::add_hint:
      return s.vault_hint;
    case ctl::generator::lower:
      return s.lower;
    case ctl::generator::upper:
      return s.upper || s.generator_mode == 2;
    case ctl::generator::digits:
      return s.digits;
    case ctl::generator::special:
      return s.special;
    case ctl::generator::show:
      return s.show_generated;
    case ctl::mouse_entropy::option:
      return s.mouse_entropy && mouse_entropy_option_enabled(s);
    case ctl::top_bar::contrast:
      return s.forced_contrast;
    case ctl::advanced::sign:
      return s.sign_with_identity;
    case ctl::advanced::custody_report:
      return s.custody_option;
    case ctl::identity::fido2:
      return s.protect_with_fido2;
    case ctl::identity::remove_fido2:
      return s.remove_fido2;
    case ctl::pdf_protect::show_password:
      return s.show_pdf_password;
  }
  return false;
}

}  // namespace

ButtonLook button_kind(ControlId id, bool pdf_mode) {
  if (id == ctl::pdf_protect::finish) return ButtonLook{pdf_mode ? ButtonKind::Primary : ButtonKind::Secondary};
  return control_roles(id).look;
}

bool is_control_checked(const ScreenState& state, ControlId id) {
  return id != 0 && (checked_group(state, id) || checked_flag(state, id));
}

bool mouse_entropy_option_enabled(const ScreenState& s) {
  const bool send = s.screen == Screen::SendWizard || s.screen == Screen::SendSummary;
  return !(send && s.send_without_password);
}

}  // namespace kovra::gui
