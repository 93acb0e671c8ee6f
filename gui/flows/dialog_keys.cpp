#include "gui/flows/dialog_keys.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr KeyStep nothing() { return {}; }
constexpr KeyStep command(ControlId id) { return {KeyStep::Kind::Command, id}; }
constexpr KeyStep show(Screen screen) { return {KeyStep::Kind::ShowScreen, 0, screen}; }
constexpr KeyStep flow() { return {KeyStep::Kind::FlowStep}; }

}  // namespace

KeyStep enter_step(Screen screen, ControlId focused) {
  // The case reference field of the check report saves the report, as its button does.
  if (screen == Screen::Result && focused == ctl::result::case_reference)
    return command(ctl::result::save_custody_report);
  switch (screen) {
    case Screen::Pack:
      return command(ctl::pack::start);  // "Spakuj"
    case Screen::SendWizard:
      return command(ctl::send::next);  // "Dalej →"
    case Screen::SendSummary:
      return command(ctl::send_summary::prepare);  // "Przygotuj"
    case Screen::OpenPassword:
      return command(ctl::prompt::open);  // "Otwórz"
    case Screen::Contents:
      return command(ctl::contents::extract);  // "Rozpakuj"
    case Screen::PasswordVault:
      return command(ctl::vault::action);  // the vault's action: open, set, change, save
    case Screen::PasswordGenerator:
      return command(ctl::generator::generate);
    case Screen::AdvancedOptions:
      return command(ctl::advanced::back);  // back to the screen the options were opened from
    case Screen::Result:
      return command(ctl::result::done);  // "Gotowe": back to the start
    case Screen::PdfProtect:
      return command(ctl::pdf_protect::save);
    default: return nothing();
  }
}

KeyStep escape_step(Screen screen) {
  switch (screen) {
    case Screen::Home: return nothing();
    case Screen::LinkQueue: return show(Screen::Home);
    case Screen::PasswordGenerator:
      return command(ctl::generator::close);  // "Zamknij"
    case Screen::MouseEntropy:
      return command(ctl::mouse_entropy::cancel);
    case Screen::Pack:
      return command(ctl::pack::back);  // back
    case Screen::OpenPassword:
      return command(ctl::prompt::back);
    case Screen::Contents:
      return command(ctl::contents::back);
    case Screen::NewProfile:
      return command(ctl::new_profile::back);
    case Screen::ProfileManager:
      return command(ctl::profiles::close);  // "Zamknij"
    case Screen::Progress: return {KeyStep::Kind::CancelTask};
    case Screen::SendWizard:
      return command(ctl::send::back);  // "Wstecz"
    case Screen::SendSummary:
      return command(ctl::send_summary::back);  // "Wstecz"
    case Screen::About:
      return command(ctl::about::close);  // "Zamknij"
    case Screen::PasswordVault:
      return command(ctl::vault::close);  // "Wstecz"
    case Screen::AdvancedOptions:
      return command(ctl::advanced::back);
    case Screen::Result:
      return command(ctl::result::done);
    case Screen::Identity:
      // "Zamknij" leaves the change form with its password fields emptied.
      return command(ctl::identity::close);
    case Screen::PdfPreview:
    case Screen::PdfProtect: return flow();
  }
  return nothing();
}

}  // namespace kovra::gui
