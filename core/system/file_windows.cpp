#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxChunk = 1u << 30;

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD access_of(FileOpen how) {
  return how == FileOpen::read_existing ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

DWORD disposition_of(FileOpen how) {
  switch (how) {
    case FileOpen::read_existing:
    case FileOpen::read_write_existing: return OPEN_EXISTING;
    case FileOpen::create_new:
    case FileOpen::create_new_private:
    case FileOpen::create_new_temporary: return CREATE_NEW;
    case FileOpen::create_or_truncate: return CREATE_ALWAYS;
  }
  return OPEN_EXISTING;
}

DWORD share_of(FileShare share) {
  return share == FileShare::all ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                 : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

// NtQueryObject, looked up at run time: the import library is not part of the toolchain's set.
using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int kObjectNameInformation = 1;
constexpr std::size_t kObjectNameBytes = 70000;  // the longest name (32767 UTF-16 units) and its header

// The handle's name as the object manager knows it. Wine answers ERROR_MORE_DATA from
// GetFinalPathNameByHandleW for any path over MAX_PATH, whatever the buffer, but names the file
// here as "\??\Z:\..." -- the \\?\ form once its prefix is rewritten. A name in another form
// (a device path, as Windows gives) cannot be turned into a path and keeps the original error.
IoResult<std::filesystem::path> object_name_path(HANDLE handle) {
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query == nullptr) return std::unexpected(win32_error(ERROR_MORE_DATA));
  std::vector<std::byte> buffer(kObjectNameBytes);
  ULONG used = 0;
  if (query(handle, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &used) != 0) {
    return std::unexpected(win32_error(ERROR_MORE_DATA));
  }
  UNICODE_STRING name{};
  std::memcpy(&name, buffer.data(), sizeof name);
  std::wstring text(name.Buffer, name.Length / sizeof(wchar_t));
  if (!text.starts_with(L"\\??\\")) return std::unexpected(win32_error(ERROR_MORE_DATA));
  text[1] = L'\\';
  return std::filesystem::path(text);
}

// The \\?\ form GetFinalPathNameByHandleW returns is kept: it is valid everywhere a path is.
IoResult<std::filesystem::path> final_path_of(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(),
                                                   static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      if (GetLastError() == ERROR_MORE_DATA) return object_name_path(handle);
      return std::unexpected(last_system_error());
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(length);
  }
}

bool starts_with_two_separators(std::wstring_view text) {
  return text.size() >= 2 && (text[0] == L'\\' || text[0] == L'/') && (text[1] == L'\\' || text[1] == L'/');
}

// The \\?\ form of an absolute path: in it "nul.log", "COM1" and names ending in a dot or a space
// are the files of those names, never devices or trimmed names, and MAX_PATH does not apply.
// Relative paths and paths already in a device or verbatim form are kept as they are.
std::wstring verbatim_form(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  const bool two_separators = starts_with_two_separators(text);
  if (!path.is_absolute() || (two_separators && text.size() > 2 && (text[2] == L'?' || text[2] == L'.'))) {
    return text;
  }
  const std::wstring normal = path.lexically_normal().native();
  return two_separators ? L"\\\\?\\UNC\\" + normal.substr(2) : L"\\\\?\\" + normal;
}

std::uint64_t join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// The account the program runs as, as an SDDL SID ("S-1-5-21-..."), or empty when the token
// cannot be read.
std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  std::wstring text;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// Full access for the file's owner and for the account that creates it, nothing inherited from
// the folder: no other account may open the file. The owner alone would do on Windows, but Wine
// turns the ACL into Unix mode bits and knows only real accounts there: with the owner alone the
// file came out as mode 000, unreadable to the very person who made it.
std::wstring owner_only_sddl() {
  std::wstring sddl = L"D:P(A;;FA;;;OW)";
  if (const std::wstring user = current_user_sid(); !user.empty()) sddl += L"(A;;FA;;;" + user + L")";
  return sddl;
}

class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(owner_only_sddl().c_str(), SDDL_REVISION_1, &descriptor_,
                                                             nullptr)) {
      attributes_ = {sizeof attributes_, descriptor_, FALSE};
    }
  }
  ~OwnerOnlySecurity() { LocalFree(descriptor_); }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Null when the descriptor could not be built (the error is then in GetLastError).
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

IoResult<File> File::open(const std::filesystem::path& path, FileOpen how, FileShare share, FileAccess access) {
  const bool temporary = how == FileOpen::create_new_temporary;
  const DWORD flags = (temporary ? FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE : FILE_ATTRIBUTE_NORMAL) |
                      (access == FileAccess::sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  std::optional<OwnerOnlySecurity> owner_only;
  SECURITY_ATTRIBUTES* security = nullptr;
  if (how == FileOpen::create_new_private || temporary) {
    security = owner_only.emplace().attributes();
    if (security == nullptr) return std::unexpected(last_system_error());
  }
  const HANDLE handle = CreateFileW(verbatim_form(path).c_str(), access_of(how) | (temporary ? DELETE : 0),
                                    temporary ? 0 : share_of(share), security,
                                    disposition_of(how), flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
  File file(reinterpret_cast<std::intptr_t>(handle));
  // A console, printer port or pipe would hang a reader or hand it a device's output as content.
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::unexpected(win32_error(ERROR_BAD_FILE_TYPE));
  return file;
}

void File::close() {
  if (!is_open()) return;
  CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

IoResult<std::size_t> File::read(std::span<std::byte> buffer) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
  if (!ReadFile(as_handle(handle_), buffer.data(), want, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has closed ends the stream like a file's end.
    if (error == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(win32_error(error));
  }
  return got;
}

IoResult<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size() - done, kMaxChunk));
    if (!ReadFile(as_handle(handle_), buffer.data() + done, want, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return std::unexpected(win32_error(error));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

IoResult<void> File::write(std::span<const std::byte> buffer) {
  while (!buffer.empty()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
    if (!WriteFile(as_handle(handle_), buffer.data(), want, &put, nullptr)) {
      return std::unexpected(last_system_error());
    }
    if (put == 0) return std::unexpected(win32_error(ERROR_WRITE_FAULT));
    buffer = buffer.subspan(put);
  }
  return {};
}

IoResult<void> File::sync() {
  if (!FlushFileBuffers(as_handle(handle_))) return std::unexpected(last_system_error());
  return {};
}

// Windows writes cached pages out on its own schedule and offers no request to start earlier.
void File::start_writeback(std::uint64_t, std::uint64_t) {}

IoResult<void> File::seek(std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (to.QuadPart < 0) return std::unexpected(win32_error(ERROR_NEGATIVE_SEEK));
  if (!SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN)) {
    return std::unexpected(last_system_error());
  }
  return {};
}

IoResult<std::uint64_t> File::position() const {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(as_handle(handle_), zero, &at, FILE_CURRENT)) {
    return std::unexpected(last_system_error());
  }
  return static_cast<std::uint64_t>(at.QuadPart);
}

IoResult<std::uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(handle_), &size)) return std::unexpected(last_system_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

IoResult<FileChangeStamp> File::change_stamp() const {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(as_handle(handle_), FileBasicInfo, &info, sizeof(info))) {
    return std::unexpected(last_system_error());
  }
  return FileChangeStamp{static_cast<std::uint64_t>(info.LastWriteTime.QuadPart),
                         static_cast<std::uint64_t>(info.ChangeTime.QuadPart)};
}

IoResult<void> File::resize(std::uint64_t size) {
  auto at = position();
  if (!at) return std::unexpected(at.error());
  if (auto moved = seek(size); !moved) return moved;
  if (!SetEndOfFile(as_handle(handle_))) return std::unexpected(last_system_error());
  return seek(*at);
}

IoResult<std::filesystem::path> File::final_path() const { return final_path_of(as_handle(handle_)); }

IoResult<FileInfo> file_info(const std::filesystem::path& path) {
  // Opening (rather than GetFileAttributesExW) follows links to their target.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!ok) return std::unexpected(win32_error(error));
  return FileInfo{join(info.nFileSizeHigh, info.nFileSizeLow),
                  join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

IoResult<std::filesystem::path> resolve_final_path(const std::filesystem::path& path) {
  // Backup semantics lets the same call open folders.
  const HANDLE handle = CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
  auto resolved = final_path_of(handle);
  CloseHandle(handle);
  return resolved;
}

std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                            bool replace_existing) {
  const DWORD flags = replace_existing ? MOVEFILE_REPLACE_EXISTING : 0;
  return MoveFileExW(from.c_str(), to.c_str(), flags) ? std::error_code{} : last_system_error();
}

std::error_code remove_file(const std::filesystem::path& path) {
  return DeleteFileW(path.c_str()) ? std::error_code{} : last_system_error();
}

bool is_file_exists_error(std::error_code code) {
  // The standard library's file system calls report errno values.
  if (code == std::errc::file_exists) return true;
  const auto win32 = win32_code_of(code);
  return win32 && (*win32 == ERROR_FILE_EXISTS || *win32 == ERROR_ALREADY_EXISTS);
}

bool is_not_found_error(std::error_code code) {
  const auto win32 = win32_code_of(code);
  return win32 && (*win32 == ERROR_FILE_NOT_FOUND || *win32 == ERROR_PATH_NOT_FOUND);
}

bool is_storage_full_error(std::error_code code) {
  // ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
  constexpr std::uint32_t kDiskQuotaExceeded = 1295;
  const auto win32 = win32_code_of(code);
  return win32 && (*win32 == ERROR_HANDLE_DISK_FULL || *win32 == ERROR_DISK_FULL || *win32 == kDiskQuotaExceeded);
}

bool is_name_too_long_error(std::error_code code) {
  if (code == std::errc::filename_too_long) return true;
  const auto win32 = win32_code_of(code);
  return win32 && *win32 == ERROR_FILENAME_EXCED_RANGE;
}

}  // namespace kovra
