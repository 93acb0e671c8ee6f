// The notice after an update: on the first ordinary start of a new version it links to that
// version's list of changes, once per version (the settings remember the version announced).
// whats_new_windows.cpp shows it; this half decides and builds the address.
//
//   const WhatsNewPlan plan = plan_whats_new(settings.seen_version, kProgramVersion, had_settings, ordinary);
//   if (plan.remember) { settings.seen_version = kProgramVersion; saved = save_settings(settings); }
#pragma once

#include <string>
#include <string_view>

namespace kovra::gui {

struct WhatsNewPlan {
  bool show = false;      // due: shown when the version was stored (or nothing needed storing)
  bool remember = false;  // the program version must be stored in the settings first

  bool operator==(const WhatsNewPlan&) const = default;
};

// `may_show`: a settings file existed before this start; `ordinary`: no Explorer verb or other
// action started the program.
WhatsNewPlan plan_whats_new(std::string_view seen_version, std::string_view program_version, bool may_show,
                            bool ordinary);
// "https://{host}[/{en|de|fr|cs}]/zmiany/#v{version}".
std::string change_list_address(std::string_view host, std::string_view language_code, std::string_view version);
// The address as the notice shows it: without "https://" and without the part from "#".
std::string shown_link_text(std::string_view address);

}  // namespace kovra::gui
