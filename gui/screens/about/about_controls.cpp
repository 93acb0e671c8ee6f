/*
 * Describes the about screen's controls as constant data and hands it out as spans over static
 * tables. The rows give each control its fixed traits, the shown list says what the screen
 * displays, and the handled list says which ids it answers. All three use the ids from the
 * header's macro list, so a new control needs an entry there, a row here and a place in the shown
 * list.
 */
#include "gui/screens/about/about_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// Rows with an empty caption get their text from about_captions, which also replaces the
// heading's. The maker and the site are owner-drawn buttons with a link look, not Static labels
// like the other values.
constexpr ControlTraits kAboutRows[] = {
    {ctl::about::heading, Static, kEndEllipsisLabel, "Kovra", false, {.font = Title}},
    {ctl::about::tagline, Static, kLabel, "Kompresja i szyfrowanie plików", true, {.colour = ColourRole::Secondary}},
    {ctl::about::version_label, Static, kLabel, "Wersja", true},
    {ctl::about::version, Static, kLabel, "", false},
    {ctl::about::author_label, Static, kLabel, "Autor", true},
    {ctl::about::author, Static, kLabel, "", false},
    {ctl::about::maker_label, Static, kLabel, "Producent", true},
    {ctl::about::maker, Button, kOwnerDrawn, "", false, {.look = {TextLink}}},
    {ctl::about::site_label, Static, kLabel, "Strona programu", true},
    {ctl::about::site, Button, kOwnerDrawn, "", false, {.look = {TextLink}}},
    {ctl::about::security_heading, Static, kLabel, "Bezpieczeństwo", true, {.font = Semibold}},
    {ctl::about::security, Static, kLabel, "", false, {.colour = ColourRole::Secondary}},
    {ctl::about::licences_heading, Static, kLabel, "Licencje", true, {.font = Semibold}},
    {ctl::about::licences, Static, kLabel, "", false},
    {ctl::about::full_licences, Button, kOwnerDrawn, "Pełna treść licencji…", true},
    {ctl::about::history, Button, kOwnerDrawn, "Historia zmian", true},
    {ctl::about::check_updates, Button, kOwnerDrawn, "Sprawdź aktualizacje…", true, {.look = {Primary}}},
    {ctl::about::close, Button, kOwnerDrawn, "Zamknij", true},
};

// Expanded from the same macro list as the ids, so it covers a new control without an edit here.
constexpr ControlId kAboutHandled[] = {KOVRA_ABOUT_CONTROLS(KOVRA_CONTROL_ID)};

}  // namespace

std::span<const ControlTraits> about_control_rows() { return kAboutRows; }

// The state is ignored because this screen shows the same 18 controls in every state; the close
// button is put in first.
std::vector<ControlId> about_shown_controls(const ScreenState&) {
  std::vector<ControlId> ids = {ctl::about::close};
  add_controls(ids, {ctl::about::heading, ctl::about::tagline, ctl::about::version_label, ctl::about::version,
                     ctl::about::author_label, ctl::about::author, ctl::about::maker_label, ctl::about::maker,
                     ctl::about::site_label, ctl::about::site, ctl::about::security_heading, ctl::about::security});
  add_controls(ids, {ctl::about::licences_heading, ctl::about::licences, ctl::about::full_licences, ctl::about::history,
                     ctl::about::check_updates});
  return ids;
}

std::span<const ControlId> about_handled_ids() { return kAboutHandled; }

}  // namespace kovra::gui
