// Writes and removes the Explorer integration tree of shell_registration.hpp.
#include "gui/shell/start_up_windows.hpp"

#include <shlobj.h>

#include <variant>

#include "gui/shell/shell_registration.hpp"

namespace kovra::gui {
namespace {

using Outcome = std::expected<void, std::string>;

// The cast keeps a code with its high bit set from printing as a negative number;
// ERROR_ACCESS_DENIED prints as 5.
std::string code_text(LSTATUS code) { return std::to_string(static_cast<unsigned long>(code)); }

std::expected<std::string, std::string> program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return std::unexpected("Nie można ustalić ścieżki programu: " + std::system_category().message(static_cast<int>(GetLastError())));
    }
    // A truncated path makes the call return the full buffer size, so only a strictly smaller
    // length proves that the path is whole. Until then the buffer doubles: 260, 520, 1040
    // characters.
    if (length < buffer.size()) return narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

Outcome set_value(HKEY key, const RegistryValue& value) {
  const std::wstring name = wide(value.name);
  // The number is tried first; what is left must be a std::string, or std::get below throws.
  if (const auto* number = std::get_if<std::uint32_t>(&value.data)) {
    const DWORD data = *number;
    const LSTATUS status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    if (status != ERROR_SUCCESS) return std::unexpected("Nie można zapisać CommandFlags (kod " + code_text(status) + ").");
    return {};
  }
  const std::wstring text = wide(std::get<std::string>(value.data));
  // The registry counts a REG_SZ in bytes, terminator included: "open" gives (4 + 1) * 2 = 10.
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (status != ERROR_SUCCESS) return std::unexpected("Nie można zapisać wartości rejestru (kod " + code_text(status) + ").");
  return {};
}

Outcome write_value(HKEY root, const RegistryValue& value) {
  HKEY key = nullptr;
  // RegCreateKeyExW opens a key that exists and creates missing parents, so the values can come in
  // any order and registering again overwrites them.
  const LSTATUS status = RegCreateKeyExW(root, wide(value.key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected("Nie można utworzyć klucza " + value.key + " (kod " + code_text(status) + ").");
  // The result is held until the key is closed, so a failed write does not leak the handle.
  const Outcome written = set_value(key, value);
  RegCloseKey(key);
  return written;
}

// None stands for a missing key, a missing default value, a value that is not text and one longer
// than the 2048-byte buffer. In each case unregister_shell_integration leaves the key alone.
std::optional<std::string> default_value(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::array<wchar_t, 1024> buffer{};
  DWORD bytes = sizeof buffer;
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  return narrow(std::wstring_view(buffer.data(), bytes / sizeof(wchar_t)));
}

// Explorer caches associations; this tells it to read them again, so both public functions call it
// after their last registry change.
void notify_shell() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

}  // namespace

std::expected<void, std::string> register_shell_integration(HKEY root) {
  const auto program = program_path();
  if (!program) return std::unexpected(program.error());
  for (const RegistryValue& value : shell_integration_values(*program)) {
    // The first failure ends the run: values already written stay, and the shell is not notified.
    if (auto written = write_value(root, value); !written) return written;
  }
  notify_shell();
  return {};
}

std::expected<void, std::string> unregister_shell_integration(HKEY root) {
  for (const std::string& key : shell_integration_keys()) {
    const LSTATUS status = RegDeleteTreeW(root, wide(key).c_str());
    // A key that is already gone counts as removed, so unregistering twice, or after a
    // registration that stopped halfway, still succeeds.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return std::unexpected("Nie można usunąć " + key + " (kod " + code_text(status) + ").");
    }
  }
  // An extension key is ours only while it names our ProgID: another program's stays.
  for (const std::string& key : own_extension_keys()) {
    const auto named = default_value(root, key);
    if (named && names_our_prog_id(*named)) RegDeleteTreeW(root, wide(key).c_str());
  }
  notify_shell();
  return {};
}

}  // namespace kovra::gui
