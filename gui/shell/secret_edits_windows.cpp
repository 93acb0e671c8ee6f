// Secrets shown in edit controls: the secret's text as UTF-16 in a buffer of our own, wiped once
// the edit holds it. Reading a field back is control_secret_text.
#include <vector>

#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

namespace {

void wipe_units(std::vector<wchar_t>& units) { wipe(std::as_writable_bytes(std::span(units))); }

}  // namespace

bool edit_is_empty(const App& app, ControlId id) { return GetWindowTextLengthW(control_window(app, id)) == 0; }

void reveal_secret_in_edit(App& app, ControlId id, const SecretBuffer& secret) {
  std::vector<wchar_t> units;
  {
    const ExposedSecret exposed(secret);
    const auto* text = reinterpret_cast<const char*>(exposed.bytes().data());
    const int size = static_cast<int>(exposed.bytes().size());
    const int count = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, text, size, nullptr, 0);
    units.assign(static_cast<std::size_t>(count) + 1, L'\0');
    if (count > 0) MultiByteToWideChar(CP_UTF8, 0, text, size, units.data(), count);
  }
  SetWindowTextW(control_window(app, id), units.data());
  wipe_units(units);
}

}  // namespace kovra::gui
