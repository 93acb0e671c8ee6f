#include <windows.h>

#include <cwchar>
#include <string>

#include "core/config/settings.hpp"

namespace kovra {

std::optional<std::filesystem::path> running_executable_path() {
  // Paths beyond MAX_PATH are possible; grow the buffer until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> user_config_root() {
  const wchar_t* value = _wgetenv(L"APPDATA");
  if (value == nullptr) return std::nullopt;
  return usable_config_root(std::filesystem::path(value));
}

bool is_portable_marker(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A reparse point counts only when it is not a name surrogate (a link of some kind): cloud
  // placeholders and deduplicated files are still the file itself.
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return !IsReparseTagNameSurrogate(found.dwReserved0);
}

Status set_hidden_attribute(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) {
    return fail(CoreError::io(last_system_error()));
  }
  return {};
}

bool is_hidden_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

}  // namespace kovra
