/*
 * Reads and writes values of the uninstall entry in the registry, looks up a known folder and
 * queues a file for deletion. Both registry functions go through open_entry, which picks the root
 * and view from the scope and fills an OpenKey that closes the key on every return path. Failures
 * come back as an empty optional or false, and the error code is dropped.
 */
#include <windows.h>
#include <shlobj.h>

#include <array>

#include "core/base/text.hpp"
#include "core/system/installation.hpp"

namespace kovra {
namespace {

class OpenKey {
 public:
  OpenKey() = default;
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // The open call writes through this pointer without closing a key already held, so fill each
  // OpenKey once.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

HKEY root_of(InstallScope scope) { return scope == InstallScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Only the machine's entry has a 32-bit twin; the 64-bit one is the installer's.
REGSAM view_of(InstallScope scope) { return scope == InstallScope::Machine ? KEY_WOW64_64KEY : 0; }

bool open_entry(InstallScope scope, REGSAM access, OpenKey& key) {
  const std::wstring path = path_from_utf8(kUninstallKey).wstring();
  return RegOpenKeyExW(root_of(scope), path.c_str(), 0, access | view_of(scope), key.out()) == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> read_install_location(InstallScope scope) {
  OpenKey key;
  if (!open_entry(scope, KEY_READ, key)) return std::nullopt;
  std::array<char16_t, kInstallLocationMaxUnits> buffer{};
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  DWORD type = 0;
  if (RegQueryValueExW(key.get(), L"InstallLocation", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                       &bytes) != ERROR_SUCCESS) {
    return std::nullopt;  // a longer value answers ERROR_MORE_DATA
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // The length comes from the byte count, as a stored string may end in one NUL, several or none:
  // "C:\A" with its NUL is 10 bytes, 5 units, 4 after the trim.
  std::u16string_view units(buffer.data(), bytes / sizeof(char16_t));
  while (!units.empty() && units.back() == u'\0') units.remove_suffix(1);
  return utf16_to_utf8_lossy(units);
}

bool write_install_version(InstallScope scope, std::string_view version) {
  OpenKey key;
  if (!open_entry(scope, KEY_SET_VALUE, key)) return false;
  const std::wstring text = path_from_utf8(version).wstring();
  // REG_SZ data counts its terminating NUL in bytes: "1.2" gives 4 units, 8 bytes.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
         ERROR_SUCCESS;
}

std::optional<std::filesystem::path> program_files_folder() {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &folder);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(found)) path = std::filesystem::path(folder);
  // The buffer has to be freed whether or not the call succeeded; a null pointer is ignored.
  CoTaskMemFree(folder);
  return path;
}

bool delete_at_restart(const std::filesystem::path& file) {
  return MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

}  // namespace kovra
