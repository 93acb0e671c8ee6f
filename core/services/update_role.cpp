/*
 * Runs one installer pass: checks the copy, asks the server for the release, installs its portable
 * package under a lock file, and then clears old backups. Each step returns either success or a
 * text, and the first failing text travels up unchanged to apply_downloaded_update, which turns it
 * into the result line and exit code. The lock is a file whose existence is the signal, so its age
 * decides whether a leftover one still counts. Recording the version and removing backups happen
 * only after a successful install.
 */
#include "core/services/update_role.hpp"

#include <algorithm>
#include <chrono>
#include <expected>
#include <set>
#include <utility>

#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/services/update_install.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// A failed step carries the text that follows "blad " in the result file.
using Step = std::expected<void, std::string>;

// Windows file times count steps of 100 nanoseconds.
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;

// A package file's folder ("" for the program folder itself) and name.
std::pair<std::string_view, std::string_view> split_package_file(std::string_view file) {
  // "tools/a.exe" gives "tools" and "a.exe". Both views point into the argument, so its text must
  // outlive them.
  const auto slash = file.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), file};
  return {file.substr(0, slash), file.substr(slash + 1)};
}

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// The lock file for as long as it lives; dropping it deletes the file, ignoring any failure.
class FileGuard {
 public:
  explicit FileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  // Empties the source path, so that a moved-from guard does not delete the lock while its new
  // owner still relies on it.
  FileGuard(FileGuard&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  FileGuard& operator=(FileGuard&&) = delete;
  ~FileGuard() {
    if (!path_.empty()) remove_file(path_);
  }

 private:
  std::filesystem::path path_;
};

// These refusals come before any network access or file change other than the removal of the old
// result. The order decides which text is shown when several apply: a portable copy is named as
// such even if policy also turns updates off.
Step check_copy(const InstallerCopy& copy) {
  if (copy.portable) return refuse("ta kopia jest wersją Portable");
  if (copy.updates_off) return refuse("zasady stanowiska wyłączają aktualizacje");
  if (copy.updatable) return {};
  return refuse(
      "automatyczna aktualizacja działa dla instalacji w Program Files albo dla bieżącego użytkownika - pobierz "
      "instalator ze strony " +
      std::string(kProductHost));
}

// Complete mode also accepts the version already running, so that its files can be laid down
// again. Neither mode accepts an older release.
bool may_install(const UpdateCheck& check, InstallerMode mode) {
  return check.newer || (mode == InstallerMode::Complete && check.latest == check.current);
}

std::expected<UpdateManifest, std::string> release_to_install(const std::optional<std::string>& version,
                                                              InstallerMode mode, std::string_view url) {
  const auto check = check_for_update(url);
  if (!check) return refuse(check.error().message());
  // The server may have moved on since the user agreed: with 1.4 confirmed and 1.5 now offered,
  // the run stops instead of installing something unconfirmed. The texts must match exactly.
  // Complete mode, or a missing argument, skips this test.
  if (mode == InstallerMode::Update && version && check->latest != *version) {
    return refuse("na serwerze jest teraz wersja " + check->latest + " zamiast " + *version +
                  " - sprawdź aktualizacje ponownie");
  }
  if (!may_install(*check, mode)) return refuse("brak nowszej wersji niz " + check->current);
  if (check->manifest.requires_installer) return refuse("wersja " + check->latest + " wymaga instalatora");
  return check->manifest;
}

std::uint64_t file_time_now() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_1970);
  // Only the part below one second is left here, under 1,000,000,000, so it fits the 32-bit
  // argument.
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970 - seconds);
  return file_time_from_unix(seconds.count(), static_cast<std::uint32_t>(nanoseconds.count()));
}

// When the file's details cannot be read there is no time to judge by, and update_lock_is_stale
// then counts the lock as stale.
bool lock_held_by_another_run(const std::filesystem::path& lock, std::uint64_t package_size) {
  const auto info = file_info(lock);
  const auto modified = info ? std::optional(info->last_write_time) : std::nullopt;
  return !update_lock_is_stale(modified, file_time_now(), package_size);
}

// Creates the lock exclusively and closes it at once; the guard deletes it.
std::expected<FileGuard, std::error_code> create_lock(const std::filesystem::path& lock) {
  // Testing for the file and creating it are one step, so of two runs starting together only one
  // succeeds. The handle closes on return; from then on the file's presence is the lock.
  auto file = File::open(lock, FileOpen::create_new);
  if (!file) return std::unexpected(file.error());
  return FileGuard(lock);
}

// Tries to create the lock, and if it exists and is stale, deletes it and tries once more. Only an
// already existing file is reported as another update running; other errors, such as a folder
// without write access, keep their own text.
std::expected<FileGuard, std::string> take_lock(const std::filesystem::path& program_dir, std::uint64_t package_size) {
  constexpr std::string_view busy = "trwa już inna aktualizacja Kovra - spróbuj ponownie po jej zakończeniu";
  const auto lock = program_dir / path_from_utf8(kUpdateLockFileName);
  auto created = create_lock(lock);
  if (created) return std::move(*created);
  if (!is_file_exists_error(created.error())) return refuse(CoreError::io(created.error()).message());
  if (lock_held_by_another_run(lock, package_size)) return refuse(std::string(busy));
  remove_file(lock);
  // The second attempt settles the outcome: if the file is still there, or another run has created
  // it meanwhile, this run reports busy rather than looping.
  auto retried = create_lock(lock);
  if (retried) return std::move(*retried);
  if (is_file_exists_error(retried.error())) return refuse(std::string(busy));
  return refuse(CoreError::io(retried.error()).message());
}

Step install_release(const UpdateManifest& release, InstallerMode mode, const std::filesystem::path& program_dir) {
  const auto staging = program_dir / path_from_utf8(kUpdateStagingFolderName);
  std::error_code ignored;
  // A run that died may have left its work folder behind. A missing folder is no error here.
  std::filesystem::remove_all(staging, ignored);
  std::error_code error;
  std::filesystem::create_directory(staging, error);
  if (error) return refuse(CoreError::io(error).message());
  const InstallRequest request{release.version, release.portable, staging, program_dir,
                               mode == InstallerMode::Complete};
  const auto installed = download_and_install_update(request);
  // Done before the outcome is looked at, so the work folder is cleared after a failed install
  // too.
  std::filesystem::remove_all(staging, ignored);
  if (!installed) return refuse(installed.error().message());
  return {};
}

Step lock_and_install(const UpdateManifest& release, InstallerMode mode, const std::filesystem::path& program_dir) {
  // The guard must stay a named local: it holds the lock until install_release has returned, which
  // covers the clearing of the staging folder as well. The package size sets how old a lock may
  // get before it counts as abandoned.
  const auto lock = take_lock(program_dir, release.portable.size);
  if (!lock) return std::unexpected(lock.error());
  return install_release(release, mode, program_dir);
}

// The folders of the package files, relative to the program folder: "", "tools", "licencje".
std::set<std::string_view> package_folders() {
  std::set<std::string_view> folders;
  for (const std::string_view file : kRequiredPackageFiles) folders.insert(split_package_file(file).first);
  return folders;
}

void remove_backup(const std::filesystem::path& file, const InstallerCopy& copy) {
  if (!remove_file(file) || !exists_on_disk(file)) return;
  // Reached only while the file still exists. Without the hook the backup stays, and a later
  // successful run will look at it again.
  if (copy.remove_at_restart) copy.remove_at_restart(file);
}

// A backup still in use (the executable of the instance that started us) goes at the next restart.
void remove_backups_in(std::string_view folder, const InstallerCopy& copy) {
  std::error_code error;
  const auto at = copy.program_dir / path_from_utf8(folder);
  // Looks at the folder's direct entries only. A folder that cannot be opened yields no entries
  // instead of throwing, because the error code is passed in.
  for (const auto& entry : std::filesystem::directory_iterator(at, error)) {
    if (is_update_backup(folder, path_to_utf8(entry.path().filename()))) remove_backup(entry.path(), copy);
  }
}

void remove_update_backups(const InstallerCopy& copy) {
  for (const std::string_view folder : package_folders()) remove_backups_in(folder, copy);
}

// A failed write is dropped, as the exit code still tells the outcome.
void write_result(const std::filesystem::path& program_dir, const std::string& line) {
  const auto bytes = std::as_bytes(std::span(line.data(), line.size()));
  (void)write_file_atomic(program_dir / path_from_utf8(kUpdateResultFileName), bytes);
}

Step run_installer(const std::optional<std::string>& version, InstallerMode mode, const InstallerCopy& copy,
                   std::string& installed) {
  if (auto allowed = check_copy(copy); !allowed) return allowed;
  const auto release = release_to_install(version, mode, copy.update_url);
  if (!release) return std::unexpected(release.error());
  if (auto done = lock_and_install(*release, mode, copy.program_dir); !done) return done;
  // Set only once the files are in place, so the recorded version and the "ok" line name what was
  // really installed.
  installed = release->version;
  if (copy.record_version) copy.record_version(installed);
  remove_update_backups(copy);
  return {};
}

bool is_process_id(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int apply_downloaded_update(const std::optional<std::string>& version, InstallerMode mode, const InstallerCopy& copy) {
  // The previous result goes first; otherwise a run that dies midway could leave an old "ok" line
  // to be read as its own.
  remove_file(copy.program_dir / path_from_utf8(kUpdateResultFileName));
  std::string installed;
  const Step outcome = run_installer(version, mode, copy, installed);
  write_result(copy.program_dir, outcome ? "ok " + installed : "blad " + outcome.error());
  return outcome ? kInstallerSuccessExit : kInstallerFailureExit;
}

bool update_lock_is_stale(std::optional<std::uint64_t> modified, std::uint64_t now, std::uint64_t package_size) {
  // A time in the future says nothing about age, and this test also keeps the unsigned subtraction
  // below from wrapping around.
  if (!modified || *modified > now) return true;
  // A 64 MiB package allows 67108864 / 32768 = 2048 seconds plus 1200, so 3248 in all. A lock
  // exactly that old still holds; one unit more makes it stale.
  const std::uint64_t allowed_seconds = package_size / kUpdateLockBytesPerSecond + kUpdateLockBaseSeconds;
  return now - *modified > allowed_seconds * kFileTimeUnitsPerSecond;
}

bool is_update_backup(std::string_view folder, std::string_view name) {
  for (const std::string_view file : kRequiredPackageFiles) {
    const auto [file_folder, leaf] = split_package_file(file);
    if (file_folder != folder || !name.starts_with(leaf)) continue;
    const auto rest = name.substr(leaf.size());
    // For a package file "tools/a.exe", the name "a.exe.old-123" in "tools" matches, while
    // "a.exe.old" and "a.exe.old-12x" do not. A mismatch moves on to the next file instead of
    // returning, since one package name may be the start of another.
    if (rest.starts_with(kUpdateBackupMark) && is_process_id(rest.substr(kUpdateBackupMark.size()))) return true;
  }
  return false;
}

}  // namespace kovra
