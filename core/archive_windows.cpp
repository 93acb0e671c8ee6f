/*
 * Stamps creation and last-write times on an open file or on a folder given by path. Both entry
 * points return early when neither time is given, then share set_handle_times: a file lends the
 * handle it already has, while a folder is opened just for this call and closed afterwards.
 */
#include <windows.h>

#include "core/archive.hpp"
#include "core/win.hpp"

namespace kovra {
namespace {

FILETIME to_filetime(std::uint64_t file_time) {
  FILETIME time{};
  // The 64-bit count is split in two halves: 0x0123456789ABCDEF gives low 0x89ABCDEF and high
  // 0x01234567.
  time.dwLowDateTime = static_cast<DWORD>(file_time & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(file_time >> 32);
  return time;
}

// A time of 0 means none: that one is left as it is.
std::error_code set_handle_times(HANDLE handle, std::uint64_t created, std::uint64_t modified) {
  const FILETIME creation = to_filetime(created);
  const FILETIME last_write = to_filetime(modified);
  // SetFileTime leaves a time alone when its pointer is null; the middle argument, the last-access
  // time, is null on every call.
  if (!SetFileTime(handle, created != 0 ? &creation : nullptr, nullptr, modified != 0 ? &last_write : nullptr)) {
    return win32_error(GetLastError());
  }
  return {};
}

}  // namespace

std::error_code set_file_times(File& file, std::uint64_t created, std::uint64_t modified) {
  if (created == 0 && modified == 0) return {};
  return set_handle_times(reinterpret_cast<HANDLE>(file.native_handle()), created, modified);
}

std::error_code set_folder_times(const std::filesystem::path& folder, std::uint64_t created, std::uint64_t modified) {
  if (created == 0 && modified == 0) return {};
  // Backup semantics is what lets CreateFileW open a folder.
  const HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32_error(GetLastError());
  const std::error_code error = set_handle_times(handle, created, modified);
  CloseHandle(handle);
  return error;
}

}  // namespace kovra
