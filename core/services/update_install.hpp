// Checking for a newer signed release and installing one. A release is installed only when its
// manifest verified and its version is newer than the running program; the package is hashed
// again right before installation, unpacked through the extraction driver under its standard
// limits, and its program files replace ours with a backup of each, rolled back as a whole when
// any step fails.
//
//   auto check = check_for_update(settings.update_url);
//   if (check && check->newer) { ...download_package...; install_portable_update(file, check->manifest, exe_dir()); }
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/services/update_download.hpp"
#include "core/services/update_manifest.hpp"

namespace kovra {

struct UpdateCheck {
  std::string current;
  std::string latest;
  std::string notes;
  UpdateManifest manifest;
  bool newer = false;
};

// How long a check waits for the update host.
inline constexpr std::chrono::seconds kUpdateCheckWait{60};
// What a replaced file's backup carries after its name, before the installer's process id.
inline constexpr std::string_view kUpdateBackupMark = ".old-";

// The files every package must carry, relative to its program folder.
inline constexpr std::array<std::string_view, 8> kRequiredPackageFiles = {
    "kovra.exe", "kovra-cli.exe", "kovra-sfx.exe", "SPEC.md", "tools/kovra_ref.py", "pdfium.dll",
    "licencje/PDFium-LICENSE.txt", "licencje/Biblioteki-LICENSE.txt"};

// Fetches and verifies the manifest on a thread of its own, waiting at most kUpdateCheckWait.
// Failures: InvalidInput "Aktualizacja: ta kompilacja nie ma klucza publicznego wydan
// (update_key.pub)", "... nie ustawiono adresu serwera aktualizacji", "... poprzednie sprawdzanie
// aktualizacji jeszcze czeka na odpowiedz systemu - sprobuj pozniej" (a timed-out check's thread
// still runs), "... serwer aktualizacji nie odpowiedzial w ciagu 60 s - sprawdz polaczenie z
// siecia lub ustawienia proxy"; fetch_update_manifest's and verify_update_manifest's errors.
Result<UpdateCheck> check_for_update(std::string_view url);

// The package of this copy.
const Package& package_for_copy(const UpdateManifest& manifest, bool portable);

// Installs a downloaded portable package into the program folder: every file of the package's
// program folder except those under "Kovra-dane" replaces ours (the old one kept beside it with
// ".old" appended). Returns the number of files replaced. Refuses a version that is not newer
// (InvalidInput), a file that changed since the download (Tampered "plik aktualizacji zmienil sie
// po pobraniu - odrzucony"), a package without a program folder or a required file (Corrupted),
// and a package with names extraction refuses (Corrupted). On any failure while replacing, the
// files replaced so far are put back and new ones removed.
Result<std::uint64_t> install_portable_update(const std::filesystem::path& file, const UpdateManifest& manifest,
                                              const std::filesystem::path& program_dir);

// What the elevated installer installs: the release's version and package, a work folder that is
// empty and the caller's, and the installed program's folder.
struct InstallRequest {
  std::string version;
  Package package;
  std::filesystem::path work_folder;
  std::filesystem::path target_folder;
  // Completing an install may put the running program's own version in again.
  bool allow_same_version = false;
};

// The installer role's install: downloads the package into the work folder, unpacks it into
// "pliki" there, and replaces exactly the required files of the target folder (the old ones kept
// beside them with ".old-" and the process id appended). Either all of them are replaced, or the
// target folder is left as it was. Refuses a version that is not newer (unless it is the running
// program's and the request allows that), a package without a
// program folder (Corrupted "paczka nie ma folderu programu") or without a required file
// (Corrupted "w paczce brak pliku {name}") before changing anything. Returns the version.
Result<std::string> download_and_install_update(const InstallRequest& request);

// Refuses a release that is not newer than the running program: InvalidInput "Aktualizacja:
// wersja {v} nie jest nowsza niz {current} - nie instaluje".
Status require_newer_release(std::string_view version);

// Reads the downloaded file again: Tampered "plik aktualizacji zmienil sie po pobraniu -
// odrzucony" unless its size and SHA-256 are the package's.
Status check_package_unchanged(const std::filesystem::path& file, const Package& package);

// The installed copy's way: checks the version, keeps the downloaded installer open so that
// nobody can change it, checks it again and starts it without arguments and without the
// variables that hold secrets (hide_environment_from_children). Natively there is no installer:
// Unsupported.
Status start_update_installer(const std::filesystem::path& file, const UpdateManifest& manifest);

namespace update_testing {
// Shortens the check's wait (none restores kUpdateCheckWait).
void set_check_wait(std::optional<std::chrono::milliseconds> wait);
// Checks that gave up while their thread still ran.
std::uint64_t abandoned_checks();
}  // namespace update_testing

}  // namespace kovra
