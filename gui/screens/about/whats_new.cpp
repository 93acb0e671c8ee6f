/*
 * Decides whether a start announces a new version, and builds the notice's link and its shortened
 * text. Plain string work without state: the caller stores the seen version and shows the dialog.
 */
#include "gui/screens/about/whats_new.hpp"

#include <array>

#include "core/services/update_manifest.hpp"

namespace kovra::gui {
namespace {

constexpr std::string_view kSecureScheme = "https://";
constexpr std::array<std::string_view, 4> kTranslatedSites = {"en", "de", "fr", "cs"};

bool has_own_site(std::string_view language_code) {
  for (std::string_view code : kTranslatedSites) {
    if (code == language_code) return true;
  }
  return false;
}

}  // namespace

WhatsNewPlan plan_whats_new(std::string_view seen_version, std::string_view program_version, bool may_show,
                            bool ordinary) {
  if (!ordinary) return {};
  const bool newer = seen_version.empty() || version_is_newer(program_version, seen_version);
  // Remembering asks only for a difference, so a first start with may_show false shows nothing yet
  // is recorded, and so is a step back to an older version.
  return {may_show && newer, seen_version != program_version};
}

std::string change_list_address(std::string_view host, std::string_view language_code, std::string_view version) {
  std::string address(kSecureScheme);
  address.append(host);
  if (has_own_site(language_code)) address.append("/").append(language_code);
  return address.append("/zmiany/#v").append(version);
}

std::string shown_link_text(std::string_view address) {
  if (address.starts_with(kSecureScheme)) address.remove_prefix(kSecureScheme.size());
  // Without a '#', find gives npos and substr keeps the whole rest.
  return std::string(address.substr(0, address.find('#')));
}

}  // namespace kovra::gui
