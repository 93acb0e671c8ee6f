/*
 * Tells whether wiped data may survive on a path's drive, and clears the read-only attribute. The
 * first question goes from path to drive letter to a seek penalty query on the volume; a step
 * without an answer yields true, so the caller warns rather than promises.
 */
#include <windows.h>
#include <winioctl.h>

#include <array>

#include "core/disk/source_removal.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// "C:" for a path on drive C; nothing for network paths and folders mounted as volumes.
std::optional<std::wstring> drive_root(const std::filesystem::path& path) {
  std::array<wchar_t, 520> root{};
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return std::nullopt;
  std::wstring text(root.data());
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  // "C:\" has become "C:" and passes; a mount folder such as "C:\data\" is now "C:\data" and is
  // turned away.
  if (text.size() != 2 || text[1] != L':') return std::nullopt;
  return text;
}

std::optional<bool> seek_penalty(const std::wstring& root) {
  const std::wstring device = L"\\\\.\\" + root;
  // Access 0 is enough to query the device and asks for no right to its contents.
  const HANDLE volume = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return std::nullopt;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD returned = 0;
  const BOOL asked = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                                     sizeof answer, &returned, nullptr);
  CloseHandle(volume);
  // A shorter answer may not have filled in the field read below.
  if (!asked || returned < sizeof answer) return std::nullopt;
  return answer.IncursSeekPenalty != FALSE;
}

}  // namespace

bool storage_may_keep_wiped_data(const std::filesystem::path& path) {
  const auto root = drive_root(path);
  if (!root) return true;
  const auto rotating = seek_penalty(*root);
  // Only a reported penalty gives false; no penalty and no answer both give true.
  return !rotating.value_or(false);
}

IoResult<void> clear_read_only(const std::filesystem::path& path) {
  // The attributes are read first because setting them replaces the whole set.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_system_error());
  if (!SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return std::unexpected(last_system_error());
  }
  return {};
}

}  // namespace kovra
