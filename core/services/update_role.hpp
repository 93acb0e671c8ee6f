// The installer role of the windowed program: the process that an installed copy starts (elevated
// when installed for all users) with "--apply-update" or "--complete-install" and a version. It
// shows no window; it checks that this copy may be updated, takes a lock file beside the
// program, downloads and installs the signed portable package through install code shared with
// the command line (download_and_install_update), removes the backups of the files it replaced
// and leaves one line in a result file beside the program, which the running instance reads once
// this process has ended. The exit code is 0 on success and 1 on any failure.
//
//   InstallerCopy copy{.program_dir = exe_dir(), .updatable = ..., .update_url = settings.update_url};
//   return apply_downloaded_update(version_argument, InstallerMode::Update, copy);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Beside the program: the one-line result ("ok {version}" or "blad {text}", UTF-8, no line end),
// the lock that keeps two installers apart and the work folder of the download.
inline constexpr std::string_view kUpdateResultFileName = ".aktualizacja-wynik.txt";
inline constexpr std::string_view kUpdateLockFileName = ".aktualizacja.lock";
inline constexpr std::string_view kUpdateStagingFolderName = ".aktualizacja";

// A lock older than this plus one second per 32 KiB of the package was left by a run that died.
inline constexpr std::uint64_t kUpdateLockBaseSeconds = 1200;
inline constexpr std::uint64_t kUpdateLockBytesPerSecond = 32768;

inline constexpr int kInstallerSuccessExit = 0;
inline constexpr int kInstallerFailureExit = 1;

enum class InstallerMode : std::uint8_t {
  Update,    // a newer release, which must be the version the user confirmed
  Complete,  // completing an install: the running version again, or a newer one
};

// What the installer needs to know of this copy and the system, gathered by the platform's
// start-up; the two hooks may be empty.
struct InstallerCopy {
  std::filesystem::path program_dir;
  bool portable = false;
  bool updates_off = false;  // by the workstation policy
  bool updatable = false;    // installed where this role may replace the program files
  std::string update_url;
  // Records the installed version where the system lists installed programs.
  std::function<void(std::string_view version)> record_version;
  // Deletes a file that is still in use once the system restarts.
  std::function<void(const std::filesystem::path& file)> remove_at_restart;
};

// The whole role: writes the result file and returns the exit code. `version` is the argument
// after the switch, absent when there was none.
int apply_downloaded_update(const std::optional<std::string>& version, InstallerMode mode, const InstallerCopy& copy);

// Whether a lock file last written at `modified` (a Windows file time; none when it cannot be
// read) no longer keeps another installer out at `now`.
bool update_lock_is_stale(std::optional<std::uint64_t> modified, std::uint64_t now, std::uint64_t package_size);

// Whether `name` in `folder` ("", "tools" or "licencje": relative to the program folder, with "/")
// is a backup the installer made of a package file: that file's name, ".old-" and a process id.
// The user's own "*.old" files, and names no package carries, are not.
bool is_update_backup(std::string_view folder, std::string_view name);

}  // namespace kovra
