/*
 * Keeps the fixed description of the link queue screen in three constant tables: what each control
 * is, the order in which the controls are shown, and which ids the screen answers. The functions
 * below only hand these tables out, so nothing here reads or changes running state.
 */
#include "gui/screens/links/links_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// Row order and shown order are separate: sandbox_status is the third row here but comes last in
// kLinkQueueShown. A new control needs an entry in both.
constexpr ControlTraits kLinkQueueRows[] = {
    {ctl::link_queue::heading, Static, kLabel, "Analiza linków — kolejka plików", false},
    {ctl::link_queue::summary, Static, kLabel, "", false},
    {ctl::link_queue::sandbox_status, Static, kLabel, "", false},
    {ctl::link_queue::queue, Edit, kReadOnlyText, "", false, {.colour = ColourRole::ValueField, .frame = wide_box(33)}},
    {ctl::link_queue::add_file, Button, kOwnerDrawn, "Dodaj plik", false},
    {ctl::link_queue::add_another, Button, kOwnerDrawn, "Dodaj kolejny", false},
    {ctl::link_queue::check, Button, kOwnerDrawn, "Sprawdź linki", false, {.look = {Primary}}},
    {ctl::link_queue::show_all, Button, kOwnerDrawn, "Pokaż wszystkie linki", false, {.footer = true}},
    {ctl::link_queue::report, Button, kOwnerDrawn, "Generuj raport…", false, {.footer = true}},
    {ctl::link_queue::pack, Button, kOwnerDrawn, "Spakuj te pliki…", false},
    {ctl::link_queue::sandbox, Button, kOwnerDrawn, "Otwórz w piaskownicy Windows…", false},
    {ctl::link_queue::pdf_preview, Button, kOwnerDrawn, "Bezpieczny podgląd PDF…", false},
    {ctl::link_queue::finish, Button, kOwnerDrawn, "Zakończ", false},
};

constexpr ControlId kLinkQueueShown[] = {
    ctl::link_queue::heading,       ctl::link_queue::summary, ctl::link_queue::queue,    ctl::link_queue::add_file,
    ctl::link_queue::add_another,   ctl::link_queue::check,   ctl::link_queue::show_all, ctl::link_queue::report,
    ctl::link_queue::finish,        ctl::link_queue::pack,    ctl::link_queue::sandbox,  ctl::link_queue::pdf_preview,
    ctl::link_queue::sandbox_status};

// Expanded from the macro that also makes the enum, so a name added there is answered without an
// edit here.
constexpr ControlId kLinkQueueHandled[] = {KOVRA_LINK_QUEUE_CONTROLS(KOVRA_CONTROL_ID)};

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it.
std::span<const ControlTraits> link_queue_control_rows() { return kLinkQueueRows; }

// The list is the same in every state, hence the unnamed parameter; each call returns its own
// copy.
std::vector<ControlId> link_queue_shown_controls(const ScreenState&) {
  return {std::begin(kLinkQueueShown), std::end(kLinkQueueShown)};
}

std::span<const ControlId> link_queue_handled_ids() { return kLinkQueueHandled; }

}  // namespace kovra::gui
