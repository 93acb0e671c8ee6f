#include "gui/base/control_lists.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "gui/base/control_ids.hpp"
#include "gui/base/password_prompt.hpp"

namespace kovra::gui {

namespace {

using Ids = std::vector<ControlId>;

void add(Ids& ids, std::initializer_list<ControlId> more) { ids.insert(ids.end(), more); }

void add_range(Ids& ids, ControlId first, ControlId last) {
  for (unsigned id = first; id <= last; ++id) ids.push_back(static_cast<ControlId>(id));
}

Ids home_ids(const ScreenState& s) {
  Ids ids = {ctl::pdf_protect::tile,    ctl::home::add_files_and_folders,
             ctl::home::pack_tile,      ctl::home::open_tile,
             ctl::home::links_tile,     ctl::home::status,
             ctl::home::files,          ctl::home::remove_from_list,
             ctl::home::clear_list,     ctl::home::add_files,
             ctl::home::show_all_links, ctl::home::link_report,
             ctl::home::format_label,   ctl::home::format_chooser,
             ctl::home::level_label,    ctl::home::level_chooser,
             ctl::home::password_on,    ctl::home::cipher_label,
             ctl::home::cipher_chooser, ctl::home::advanced_options};
  if (s.password_on) {
    add(ids, {ctl::pack::password_label, ctl::pack::password, ctl::pack::eye, ctl::pack::from_vault,
              ctl::pack::repeat_label, ctl::pack::repeat, ctl::pack::generate, ctl::pack::strength,
              ctl::pack::remember_password, ctl::home::password_note});
  } else {
    add(ids, {ctl::home::password_off_note, ctl::home::advanced_note});
  }
  return ids;
}

Ids generator_ids(const ScreenState& s) {
  const bool phrase = s.generator_mode == 2;
  Ids ids;
  add_range(ids, ctl::generator::heading, ctl::generator::length_range);
  if (!phrase) add(ids, {ctl::generator::lower, ctl::generator::upper});
  add_range(ids, ctl::generator::digits, ctl::generator::close);
  if (s.generator_target_waits) ids.push_back(967);
  ids.push_back(ctl::generator::mode_phrase);
  if (phrase) ids.push_back(ctl::generator::phrase_length);
  return ids;
}

Ids pack_ids(const ScreenState& s) {
  Ids ids = {ctl::pack::files,          ctl::pack::add_files_and_folders,
             ctl::pack::output_label,   ctl::pack::output_path,
             ctl::pack::change_place,   ctl::pack::format_label,
             ctl::pack::format_own,     ctl::pack::format_zip,
             ctl::pack::format_7z,      ctl::pack::format_tar,
             ctl::pack::format_other,   ctl::pack::format_note,
             ctl::pack::level_label,    ctl::pack::level_fast,
             ctl::pack::level_normal,   ctl::pack::level_maximum,
             ctl::pack::password_on,    ctl::pack::profile_label,
             ctl::pack::profile,        ctl::pack::open_save_row,
             ctl::pack::change_options, ctl::pack::profile_status,
             ctl::pack::status,         ctl::pack::back,
             ctl::pack::start};
  if (s.save_row_open) add(ids, {ctl::pack::save_row_label, ctl::pack::profile_name, ctl::pack::save_profile});
  if (!s.password_on) return ids;
  add(ids, {ctl::pack::password_label, ctl::pack::password, ctl::pack::eye, ctl::pack::generate, ctl::pack::from_vault,
            ctl::pack::repeat_label, ctl::pack::repeat, ctl::pack::strength, ctl::pack::show_password,
            ctl::pack::remember_password});
  add_range(ids, ctl::pack::password_kind_label, ctl::pack::length);
  add(ids, {ctl::pack::length_down, ctl::pack::length_up, ctl::pack::length_unit, ctl::pack::cipher_label,
            ctl::pack::cipher_note});
  if (s.format == ArchiveFormat::Kovra) {
    add(ids, {ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish, ctl::pack::cipher_serpent,
              ctl::pack::cipher_three});
  } else {
    ids.push_back(ctl::pack::cipher_aes);
  }
  return ids;
}

void add_own_format_extras(Ids& ids, const ScreenState& s) {
  if (s.password_on) ids.push_back(ctl::advanced::stronger_protection);
  add(ids, {ctl::advanced::size_padding, ctl::advanced::self_extracting, ctl::advanced::factor_label,
            ctl::advanced::key_file, ctl::advanced::create_key_file, ctl::advanced::fido2, ctl::advanced::key_file_path,
            ctl::mouse_entropy::option, ctl::advanced::recipients_label, ctl::advanced::add_recipient,
            ctl::advanced::remove_recipients, ctl::advanced::recipients, ctl::advanced::sign});
  if (s.sign_with_identity) add(ids, {ctl::advanced::identity_password_label, ctl::advanced::identity_password});
  if (s.custody_option) {
    add(ids, {ctl::advanced::custody_report, ctl::advanced::case_label, ctl::advanced::case_reference,
              ctl::advanced::custody_note});
  } else {
    ids.push_back(ctl::advanced::custody_report);
  }
}

Ids advanced_ids(const ScreenState& s) {
  Ids ids = {ctl::advanced::heading,        ctl::pack::format_label,     ctl::pack::format_own,
             ctl::pack::format_zip,         ctl::pack::format_7z,        ctl::pack::format_tar,
             ctl::pack::format_tar_bz2,     ctl::pack::format_tar_gz,    ctl::pack::format_tar_xz,
             ctl::pack::format_tar_zst,     ctl::advanced::parts_label,  ctl::advanced::one_file,
             ctl::advanced::parts_email,    ctl::advanced::parts_700_mb, ctl::advanced::parts_4_gb,
             ctl::advanced::delete_sources, ctl::advanced::message,      ctl::pack::save_row_label,
             ctl::pack::profile_name,       ctl::pack::save_profile,     ctl::advanced::back};
  if (is_zip_or_7z(s.format)) ids.push_back(ctl::advanced::hide_names);
  if (s.format == ArchiveFormat::Kovra) add_own_format_extras(ids, s);
  if (s.delete_sources) ids.push_back(ctl::advanced::secure_deletion);
  return ids;
}

void add_wizard_password_step(Ids& ids, const ScreenState& s) {
  if (s.format == ArchiveFormat::Kovra || is_zip_or_7z(s.format)) ids.push_back(ctl::pack::password_on);
  if (s.password_on && is_zip_or_7z(s.format))
    add(ids, {ctl::pack::cipher_label, ctl::pack::cipher_aes, ctl::pack::cipher_note});
  if (s.password_on && s.format == ArchiveFormat::Kovra)
    add(ids, {ctl::pack::cipher_label, ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish,
              ctl::pack::cipher_serpent, ctl::pack::cipher_three, ctl::pack::cipher_note});
  if (is_zip_or_7z(s.format)) ids.push_back(ctl::advanced::hide_names);
}

void add_wizard_parts_step(Ids& ids, const ScreenState& s) {
  add(ids, {ctl::advanced::parts_label, ctl::advanced::one_file, ctl::advanced::parts_email,
            ctl::advanced::parts_700_mb, ctl::advanced::parts_4_gb, ctl::advanced::delete_sources});
  if (s.format == ArchiveFormat::Kovra) {
    add(ids, {ctl::advanced::size_padding, ctl::advanced::self_extracting});
    if (s.password_on) ids.push_back(ctl::advanced::stronger_protection);
  }
  if (s.delete_sources) ids.push_back(ctl::advanced::secure_deletion);
}

Ids new_profile_ids(const ScreenState& s) {
  Ids ids = {ctl::new_profile::heading, ctl::new_profile::step, ctl::new_profile::description, ctl::new_profile::next,
             ctl::new_profile::cancel};
  if (s.wizard_step == 0) {
    add(ids,
        {ctl::pack::format_own, ctl::pack::format_zip, ctl::pack::format_7z, ctl::pack::format_tar,
         ctl::pack::format_tar_gz, ctl::pack::format_tar_bz2, ctl::pack::format_tar_xz, ctl::pack::format_tar_zst});
    return ids;
  }
  ids.push_back(ctl::new_profile::back);
  if (s.wizard_step == 1) add(ids, {ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum});
  if (s.wizard_step == 2) add_wizard_password_step(ids, s);
  if (s.wizard_step == 3) add_wizard_parts_step(ids, s);
  if (s.wizard_step >= 4) add(ids, {ctl::pack::save_row_label, ctl::pack::profile_name, ctl::new_profile::summary});
  return ids;
}

Ids open_prompt_ids(const ScreenState& s) {
  return password_prompt_controls(password_prompt_kind(s.prompt_for_pdf_password, s.prompt_for_link_pdf_password));
}

Ids preview_ids(const ScreenState& s) {
  if (!s.preview_shows_pages) {
    Ids ids = {ctl::preview::heading, ctl::preview::information, ctl::preview::back, ctl::preview::open_in_program,
               ctl::preview::save_as};
    if (!s.preview_image_shown) ids.push_back(ctl::preview::text);
    return ids;
  }
  Ids ids = {ctl::preview::heading,   ctl::preview::information, ctl::preview::back,   ctl::preview::previous_page,
             ctl::preview::next_page, ctl::preview::page_number, ctl::preview::sandbox};
  if (s.preview_documents > 1) add(ids, {ctl::preview::previous_file, ctl::preview::next_file});
  if (s.preview_current_in_memory) add(ids, {ctl::preview::open_in_program, ctl::preview::save_as});
  return ids;
}

Ids result_ids(const ScreenState& s) {
  Ids ids = {ctl::result::heading, ctl::result::text, ctl::result::copy, ctl::result::show_in_folder,
             ctl::result::done};
  if (s.parcel_prepared) {
    add(ids, {ctl::result::copy_checksum, ctl::result::copy_password, ctl::result::save_report_pdf});
  } else if (s.pdf_protected) {
    ids.push_back(ctl::pdf_protect::copy_password);
  } else if (s.custody_report_saveable) {
    add(ids, {ctl::result::save_custody_report, ctl::result::case_label, ctl::result::case_reference});
  }
  return ids;
}

Ids send_wizard_ids(const ScreenState& s) {
  Ids ids = {ctl::send::heading,
             ctl::send::files,
             ctl::send::add,
             ctl::send::remove,
             ctl::send::files_summary,
             ctl::send::channel_label,
             ctl::send::channel_email,
             ctl::send::channel_cloud,
             ctl::send::channel_medium,
             ctl::send::channel_hint,
             ctl::send::name_label,
             ctl::send::name,
             ctl::send::without_password,
             ctl::send::more,
             ctl::send::message,
             ctl::send::back,
             ctl::send::next};
  if (s.send_without_password) {
    ids.push_back(ctl::send::no_password_warning);
  } else {
    add(ids, {ctl::send::password_label, ctl::send::password, ctl::send::eye, ctl::send::generate,
              ctl::send::repeat_label, ctl::send::repeat, ctl::send::strength});
  }
  if (s.send_more_shown) add_range(ids, ctl::send::case_label, ctl::send::recipient);
  return ids;
}

void add_hint_rows(Ids& ids, const ScreenState& s) {
  if (s.vault_hint_wanted) add(ids, {ctl::vault::hint_label, ctl::vault::hint});
}

Ids vault_ids(const ScreenState& s) {
  Ids ids = {ctl::vault::heading, ctl::vault::description, ctl::vault::message, ctl::vault::close, ctl::vault::action};
  switch (s.vault_form) {
    case 1:
      add(ids, {ctl::vault::new_password_label, ctl::vault::new_password, ctl::vault::eye, ctl::vault::generate,
                ctl::vault::repeat_label, ctl::vault::repeat, ctl::vault::add_hint});
      add_hint_rows(ids, s);
      break;
    case 2:
      add(ids, {ctl::vault::password_label, ctl::vault::password, ctl::vault::eye, ctl::vault::new_password_label,
                ctl::vault::new_password, ctl::vault::generate, ctl::vault::repeat_label, ctl::vault::repeat,
                ctl::vault::add_hint});
      add_hint_rows(ids, s);
      break;
    case 3:
      add(ids, {ctl::vault::entries, ctl::vault::name_label, ctl::vault::name, ctl::vault::password_label,
                ctl::vault::password, ctl::vault::eye, ctl::vault::generate, ctl::vault::change, ctl::vault::remove,
                ctl::vault::copy_password, ctl::vault::reveal, ctl::vault::lock});
      ids.push_back(s.vault_pick ? ctl::vault::use_selected : ctl::vault::master_password);
      break;
    default:
      add(ids, {ctl::vault::password_label, ctl::vault::password, ctl::vault::eye, ctl::vault::forgotten});
      if (s.vault_has_hint) ids.push_back(ctl::vault::stored_hint);
  }
  return ids;
}

Ids identity_ids(const ScreenState& s) {
  Ids ids = {ctl::identity::close,
             ctl::identity::heading,
             ctl::identity::explanation,
             ctl::identity::current,
             ctl::identity::export_public_key,
             ctl::identity::choose_file,
             ctl::identity::form_heading,
             ctl::identity::password_label,
             ctl::identity::password,
             ctl::identity::repeat_label,
             ctl::identity::repeat,
             ctl::identity::create,
             ctl::identity::message,
             ctl::identity::generate,
             ctl::identity::fido2,
             ctl::identity::hint};
  if (s.identity_change_form) {
    add(ids, {ctl::identity::current_password_label, ctl::identity::current_password, ctl::identity::cancel});
    if (s.identity_fido2_keys != 0) ids.push_back(ctl::identity::remove_fido2);
  } else {
    add(ids, {ctl::identity::name_label, ctl::identity::name});
    if (s.identity_path_set) ids.push_back(ctl::identity::change);
  }
  return ids;
}

Ids about_ids() {
  Ids ids = {ctl::about::close};
  add_range(ids, ctl::about::heading, ctl::about::security);
  add(ids, {ctl::about::licences_heading, ctl::about::licences, ctl::about::full_licences, ctl::about::history,
            ctl::about::check_updates});
  return ids;
}

Ids pdf_protect_ids() {
  Ids ids = {ctl::pdf_protect::finish};
  add_range(ids, ctl::pdf_protect::heading, ctl::pdf_protect::copy_password);
  return ids;
}

}  // namespace

std::vector<ControlId> screen_control_ids(const ScreenState& s, Screen screen) {
  switch (screen) {
    case Screen::Home: return home_ids(s);
    case Screen::LinkQueue:
      return {ctl::link_queue::heading,       ctl::link_queue::summary,     ctl::link_queue::queue,
              ctl::link_queue::add_file,      ctl::link_queue::add_another, ctl::link_queue::check,
              ctl::link_queue::show_all,      ctl::link_queue::report,      ctl::link_queue::finish,
              ctl::link_queue::pack,          ctl::link_queue::sandbox,     ctl::link_queue::pdf_preview,
              ctl::link_queue::sandbox_status};
    case Screen::PasswordGenerator: return generator_ids(s);
    case Screen::MouseEntropy:
      return {ctl::mouse_entropy::skip, ctl::mouse_entropy::use, ctl::mouse_entropy::cancel};
    case Screen::Pack: return pack_ids(s);
    case Screen::AdvancedOptions: return advanced_ids(s);
    case Screen::NewProfile: return new_profile_ids(s);
    case Screen::ProfileManager:
      return {ctl::profiles::heading, ctl::profiles::note,   ctl::profiles::list, ctl::profiles::add,
              ctl::profiles::edit,    ctl::profiles::remove, ctl::profiles::use,  ctl::profiles::close};
    case Screen::OpenPassword: return open_prompt_ids(s);
    case Screen::Progress:
      return {ctl::progress::title, ctl::progress::line, ctl::progress::item, ctl::progress::cancel};
    case Screen::Contents:
      return {ctl::contents::archive_name,  ctl::contents::summary, ctl::contents::checksum,
              ctl::contents::copy_checksum, ctl::contents::notes,   ctl::contents::entries,
              ctl::contents::target_label,  ctl::contents::target,  ctl::contents::choose_target,
              ctl::contents::preview,       ctl::contents::verify,  ctl::contents::extract,
              ctl::contents::back};
    case Screen::PdfPreview: return preview_ids(s);
    case Screen::Result: return result_ids(s);
    case Screen::SendWizard: return send_wizard_ids(s);
    case Screen::SendSummary:
      return {ctl::mouse_entropy::option,      ctl::send_summary::heading, ctl::send_summary::text,
              ctl::send_summary::target_label, ctl::send_summary::target,  ctl::send_summary::change_target,
              ctl::send_summary::back,         ctl::send_summary::prepare};
    case Screen::PasswordVault: return vault_ids(s);
    case Screen::About: return about_ids();
    case Screen::Identity: return identity_ids(s);
    case Screen::PdfProtect: return pdf_protect_ids();
  }
  return {};
}

std::vector<ControlId> shown_control_ids(const ScreenState& state, Screen screen) {
  std::vector<ControlId> ids = screen_control_ids(state, screen);
  if (screen != Screen::MouseEntropy) {
    ids.insert(ids.end(), std::begin(kTopBarControls), std::end(kTopBarControls));
  }
  return ids;
}

ControlId format_button(ArchiveFormat format) {
  const auto code = static_cast<std::size_t>(format);
  return code < std::size(kFormatButtons) ? kFormatButtons[code] : kFormatButtons[0];
}

std::optional<ArchiveFormat> format_of_button(ControlId id) {
  const auto* button = std::ranges::find(kFormatButtons, id);
  if (button == std::end(kFormatButtons)) return std::nullopt;
  return static_cast<ArchiveFormat>(button - std::begin(kFormatButtons));
}

bool is_zip_or_7z(ArchiveFormat format) { return format == ArchiveFormat::Zip || format == ArchiveFormat::SevenZ; }

bool is_tar_family(ArchiveFormat format) { return format == ArchiveFormat::Tar || is_compressed_tar(format); }

bool is_compressed_tar(ArchiveFormat format) {
  return format == ArchiveFormat::TarGz || format == ArchiveFormat::TarBz2 || format == ArchiveFormat::TarXz ||
         format == ArchiveFormat::TarZst;
}

}  // namespace kovra::gui
