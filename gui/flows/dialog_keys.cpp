#include "gui/flows/dialog_keys.hpp"

namespace kovra::gui {

namespace {

constexpr KeyStep nothing() { return {}; }
constexpr KeyStep command(ControlId id) { return {KeyStep::Kind::Command, id}; }
constexpr KeyStep show(Screen screen) { return {KeyStep::Kind::ShowScreen, 0, screen}; }
constexpr KeyStep flow() { return {KeyStep::Kind::FlowStep}; }

}  // namespace

KeyStep enter_step(Screen screen, ControlId focused) {
  // The case reference field of the check report saves the report, as its button does.
  if (screen == Screen::Result && focused == 1815) return command(1813);
  switch (screen) {
    case Screen::Pack: return command(221);          // "Spakuj"
    case Screen::SendWizard: return command(732);    // "Dalej →"
    case Screen::SendSummary: return command(746);   // "Przygotuj"
    case Screen::OpenPassword: return command(309);  // "Otwórz"
    case Screen::Contents: return command(508);      // "Rozpakuj"
    case Screen::PasswordVault: return command(908);  // the vault's action: open, set, change, save
    case Screen::PasswordGenerator:
    case Screen::AdvancedOptions:
    case Screen::Result:
    case Screen::PdfProtect: return flow();
    default: return nothing();
  }
}

KeyStep escape_step(Screen screen) {
  switch (screen) {
    case Screen::Home: return nothing();
    case Screen::LinkQueue: return show(Screen::Home);
    case Screen::PasswordGenerator: return command(966);  // "Zamknij"
    case Screen::MouseEntropy: return command(1503);
    case Screen::Pack: return command(220);  // back
    case Screen::OpenPassword: return command(308);
    case Screen::Contents: return command(509);
    case Screen::NewProfile: return command(240);
    case Screen::ProfileManager: return command(2401);  // "Zamknij"
    case Screen::Progress: return {KeyStep::Kind::CancelTask};
    case Screen::SendWizard: return command(731);  // "Wstecz"
    case Screen::SendSummary: return command(745);  // "Wstecz"
    case Screen::About: return command(1774);  // "Zamknij"
    case Screen::PasswordVault: return command(913);  // "Wstecz"
    default: return flow();
  }
}

}  // namespace kovra::gui
