// Starting the downloaded installer of an installed copy. The file stays open without write
// sharing from the check to the start, so what runs is what was checked.
#include <windows.h>

#include "core/services/update_install.hpp"
#include "core/system/environment.hpp"

namespace kovra {

namespace {

// Owns one Win32 handle and closes it at scope end. Both null and INVALID_HANDLE_VALUE count as no
// handle, since Win32 calls differ in which one they return on failure. Copying is deleted because
// two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

CoreError last_error() { return CoreError::io(std::error_code(static_cast<int>(GetLastError()), std::system_category())); }

Status start_without_arguments(const std::filesystem::path& file) {
  OsString block = environment_block(environment_for_children());
  // The quotes keep a path with spaces together as the first argument. The string is not const
  // because CreateProcessW may write into this buffer.
  std::wstring command_line = L"\"" + file.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(file.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), nullptr, &startup, &started)) {
    return fail(last_error());
  }
  // Closing these handles does not end the new process; nothing here waits for it.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

}  // namespace

Status start_update_installer(const std::filesystem::path& file, const UpdateManifest& manifest) {
  if (auto newer = require_newer_release(manifest.version); !newer) return newer;
  // This open fails if another process already has the file open for writing. Sharing for reading
  // still lets CreateProcessW open it while held lives.
  const Handle held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held.valid()) return fail(last_error());
  if (auto same = check_package_unchanged(file, manifest.install); !same) return same;
  return start_without_arguments(file);
}

}  // namespace kovra
