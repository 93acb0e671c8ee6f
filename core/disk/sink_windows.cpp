/*
 * Reads and writes streams by path, and sets times and the read-only attribute through Win32. Both
 * time setters end in set_handle_times: the file one uses the handle its caller already holds, the
 * folder one opens and closes its own.
 */
#include <windows.h>

#include "core/disk/sink.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// Splits the 64-bit count into its halves: 0x0123456789ABCDEF gives low 0x89ABCDEF and high
// 0x01234567.
FILETIME to_filetime(std::uint64_t file_time) {
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(file_time & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(file_time >> 32);
  return time;
}

// A time of 0 means none: that one is left as it is.
std::error_code set_handle_times(HANDLE handle, std::uint64_t created, std::uint64_t modified) {
  const FILETIME creation = to_filetime(created);
  const FILETIME last_write = to_filetime(modified);
  // A null pointer tells SetFileTime to leave that time alone, so the access time, passed as null,
  // is not set here.
  if (!SetFileTime(handle, created != 0 ? &creation : nullptr, nullptr, modified != 0 ? &last_write : nullptr)) {
    return last_system_error();
  }
  return {};
}

// A stream that cannot be opened or measured gives the same empty answer as one that does not
// exist; no error reaches the caller.
std::optional<std::uint64_t> stream_size(const std::filesystem::path& stream) {
  auto file = File::open_read(stream);
  if (!file) return std::nullopt;
  auto size = file->size();
  if (!size) return std::nullopt;
  return *size;
}

IoResult<std::string> read_stream(const std::filesystem::path& stream, std::size_t max_bytes) {
  auto file = File::open_read(stream);
  if (!file) return std::unexpected(file.error());
  // The whole limit is allocated up front, so max_bytes also sets the memory used. A longer stream
  // is cut at the limit without an error.
  std::string content(max_bytes, '\0');
  auto got = file->read_full(std::as_writable_bytes(std::span(content)));
  if (!got) return std::unexpected(got.error());
  // Drops the unused zero bytes when the stream was shorter than the limit.
  content.resize(*got);
  return content;
}

std::error_code write_stream(const std::filesystem::path& stream, std::string_view content) {
  // Truncating matters when the new content is shorter: no tail of the old one remains.
  auto file = File::open(stream, FileOpen::create_or_truncate);
  if (!file) return file.error();
  if (auto written = file->write(std::as_bytes(std::span(content))); !written) return written.error();
  return {};
}

}  // namespace

ZoneStreamSystem default_zone_stream_system() { return {stream_size, read_stream, write_stream}; }

std::error_code set_file_times(File& file, std::uint64_t created, std::uint64_t modified) {
  if (created == 0 && modified == 0) return {};
  return set_handle_times(reinterpret_cast<HANDLE>(file.native_handle()), created, modified);
}

std::error_code set_folder_times(const std::filesystem::path& folder, std::uint64_t created, std::uint64_t modified) {
  // With nothing to set, the folder is not even opened, so one that denies access causes no error.
  if (created == 0 && modified == 0) return {};
  // Backup semantics is what lets CreateFileW open a folder.
  const HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  // The error is taken before CloseHandle, which could overwrite the thread's last error.
  const std::error_code error = set_handle_times(handle, created, modified);
  CloseHandle(handle);
  return error;
}

std::error_code set_read_only(const std::filesystem::path& path) {
  if (!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) return last_system_error();
  return {};
}

}  // namespace kovra
