#include "gui/flows/text_colours.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "gui/base/control_ids.hpp"
#include "gui/widgets/palette.hpp"

namespace kovra::gui {

namespace {

constexpr std::array<std::pair<ControlId, ColourRole>, 42> kRoles = {{
    {ctl::result::text, ColourRole::ValueField},
    {ctl::send_summary::text, ColourRole::ValueField},
    {ctl::preview::text, ColourRole::ValueField},
    {ctl::link_queue::queue, ColourRole::ValueField},
    {ctl::pack::strength, ColourRole::Meter},
    {ctl::send::strength, ColourRole::Meter},
    {ctl::pack::status, ColourRole::StatusLine},
    {ctl::vault::message, ColourRole::StatusLine},
    {ctl::prompt::message, ColourRole::Error},
    {ctl::send::no_password_warning, ColourRole::Error},
    {ctl::send::message, ColourRole::Error},
    {ctl::identity::message, ColourRole::Error},
    {ctl::advanced::message, ColourRole::Warning},
    {ctl::contents::notes, ColourRole::Warning},
    {ctl::home::password_off_note, ColourRole::PanelWarning},
    {ctl::pack::files, ColourRole::Secondary},
    {ctl::pack::profile_status, ColourRole::Secondary},
    {ctl::new_profile::step, ColourRole::Secondary},
    {ctl::new_profile::description, ColourRole::Secondary},
    {ctl::new_profile::summary, ColourRole::Secondary},
    {ctl::profiles::note, ColourRole::Secondary},
    {ctl::advanced::key_file_path, ColourRole::Secondary},
    {ctl::pack::cipher_note, ColourRole::Secondary},
    {ctl::pack::format_note, ColourRole::Secondary},
    {ctl::prompt::subject, ColourRole::Secondary},
    {ctl::prompt::key_file_path, ColourRole::Secondary},
    {ctl::progress::line, ColourRole::Secondary},
    {ctl::progress::item, ColourRole::Secondary},
    {ctl::contents::summary, ColourRole::Secondary},
    {ctl::contents::checksum, ColourRole::Secondary},
    {ctl::send::files_summary, ColourRole::Secondary},
    {ctl::send::channel_hint, ColourRole::Secondary},
    {ctl::preview::information, ColourRole::Secondary},
    {ctl::vault::description, ColourRole::Secondary},
    {ctl::home::status, ColourRole::Secondary},
    {ctl::home::advanced_note, ColourRole::Secondary},
    {ctl::home::password_note, ColourRole::Secondary},
    {ctl::about::tagline, ColourRole::Secondary},
    {ctl::about::security, ColourRole::Secondary},
    {ctl::advanced::recipients, ColourRole::Secondary},
    {ctl::identity::explanation, ColourRole::Secondary},
    {ctl::pack::length_unit, ColourRole::Secondary},
}};

}  // namespace

ColourRole colour_role(ControlId id) {
  const auto* row = std::ranges::find(kRoles, id, &std::pair<ControlId, ColourRole>::first);
  return row != kRoles.end() ? row->second : ColourRole::Text;
}

std::size_t text_colour_slot(ColourRole role, const TextColourFacts& facts) {
  switch (role) {
    case ColourRole::Text:
    case ColourRole::ValueField: return kSlotText;
    case ColourRole::Meter:
      if (facts.meter_too_short) return facts.meter_level == 0 ? kSlotSecondaryText : kSlotError;
      if (facts.meter_level <= 1) return kSlotError;
      return facts.meter_level == 2 ? kSlotWarning : kSlotSuccess;
    case ColourRole::StatusLine: return facts.status_shown ? kSlotSuccess : kSlotError;
    case ColourRole::Error: return kSlotError;
    case ColourRole::Secondary: return kSlotSecondaryText;
    case ColourRole::Warning: return kSlotWarning;
    case ColourRole::PanelWarning: return facts.panel_warns ? kSlotWarning : kSlotSecondaryText;
  }
  return kSlotText;
}

}  // namespace kovra::gui
