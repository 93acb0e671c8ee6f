// Secrets in edit controls. The text is taken as UTF-16 into a buffer of our own, converted into
// a SecretBuffer and the buffers wiped, so no plain std::string of a typed password outlives the
// read.
#include <vector>

#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

namespace {

void wipe_units(std::vector<wchar_t>& units) { wipe(std::as_writable_bytes(std::span(units))); }

}  // namespace

bool edit_is_empty(const App& app, ControlId id) { return GetWindowTextLengthW(control_window(app, id)) == 0; }

SecretBuffer read_secret_edit(const App& app, ControlId id) {
  HWND edit = control_window(app, id);
  const int length = GetWindowTextLengthW(edit);
  if (length <= 0) return {};
  std::vector<wchar_t> units(static_cast<std::size_t>(length) + 1, L'\0');
  const int read = GetWindowTextW(edit, units.data(), length + 1);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), read, nullptr, 0, nullptr, nullptr);
  std::vector<std::byte> utf8(static_cast<std::size_t>(std::max(bytes, 0)));
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, units.data(), read, reinterpret_cast<char*>(utf8.data()), bytes, nullptr, nullptr);
  }
  wipe_units(units);
  return secret_take_bytes(utf8);
}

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
