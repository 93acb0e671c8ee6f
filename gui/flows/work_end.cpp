/*
 * Holds the constant table of work-ending buttons and picks the start screen.
 */
#include "gui/flows/work_end.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr WorkEnd kWorkEnds[] = {
    {Screen::Result, ctl::result::done},     // "Gotowe"
    {Screen::Contents, ctl::contents::back},  // "Wstecz"
};

}  // namespace

Screen start_screen(bool pdf_mode) { return pdf_mode ? Screen::PdfProtect : Screen::Home; }

// The span views a static table, so it stays valid throughout.
std::span<const WorkEnd> work_ending_commands() { return kWorkEnds; }

}  // namespace kovra::gui
