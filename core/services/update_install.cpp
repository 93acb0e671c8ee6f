/*
 * Checks for a signed release and puts its files in place of the program's own. A check fetches
 * the manifest on a detached thread, waits for it up to a deadline, and reads the version only
 * after the signature verified. Both installs test the version first, unpack the package into a
 * separate folder and confirm its required files before touching the target. They then share
 * replace_files, which records each change in an InstallLog and undoes them in reverse when a step
 * fails. The portable install takes every packaged file outside the data folder, the installer's
 * only a fixed list. Checks share a count of abandoned threads, which blocks new checks while it
 * is above zero.
 */
#include "core/services/update_install.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"
#include "core/jobs/listing.hpp"
#include "core/services/update_http.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::string_view kStagingPrefix = "Kovra-nowa-wersja-";
constexpr std::string_view kPortableDataFolder = "Kovra-dane";
constexpr std::string_view kBackupSuffix = ".old";
constexpr std::size_t kRehashPieceBytes = 1024 * 1024;

// ---- The check ----

std::atomic<std::uint64_t> abandoned{0};
// Guards check_wait_override, which a test may set while a check on another thread reads it.
std::mutex check_wait_lock;
std::optional<std::chrono::milliseconds> check_wait_override;

std::chrono::milliseconds check_wait() {
  const std::lock_guard hold(check_wait_lock);
  return check_wait_override.value_or(kUpdateCheckWait);
}

// What the fetch thread and the checker share. Only a checker that gives up sets `done`, after
// counting itself abandoned; the thread sets it when it ends, and whichever comes second takes
// the count back, so exactly one side does.
struct CheckHandOver {
  // Guards result only; done is atomic and is used without the lock.
  std::mutex lock;
  std::condition_variable ready;
  std::optional<Result<ManifestFiles>> result;
  std::atomic<bool> done{false};
};

void run_check_fetch(const std::string& url, const std::shared_ptr<CheckHandOver>& hand) {
  auto fetched = fetch_update_manifest(url);
  {
    const std::lock_guard hold(hand->lock);
    hand->result = std::move(fetched);
  }
  hand->ready.notify_one();
  // Normally done was still false and nothing is subtracted. If the checker gave up first, the
  // exchange returns true and the count it added is taken back, for example from 1 to 0, which
  // allows checks again.
  if (hand->done.exchange(true)) abandoned.fetch_sub(1);
}

Status start_check_thread(std::string_view url, const std::shared_ptr<CheckHandOver>& hand) {
  try {
    // The detached thread may outlive the caller, so it gets its own copy of the address and its
    // own share of the hand-over. A view or a plain reference could dangle after a timeout.
    std::thread(run_check_fetch, std::string(url), hand).detach();
  } catch (const std::system_error& error) {
    return fail(CoreError::io(error.code()));
  }
  return {};
}

// An empty return means the time ran out; a failed fetch comes back as a filled optional holding
// an error. The predicate covers a result stored before the wait began as well as spurious
// wake-ups. Call it once per hand-over, because the result is moved out.
std::optional<Result<ManifestFiles>> wait_for_fetch(CheckHandOver& hand, UpdateClock::time_point until) {
  std::unique_lock hold(hand.lock);
  hand.ready.wait_until(hold, until, [&] { return hand.result.has_value(); });
  return std::move(hand.result);
}

CoreError give_up(CheckHandOver& hand, std::chrono::milliseconds waited) {
  // Counting comes before the exchange: the other way round, the thread could subtract first and
  // wrap the unsigned counter below zero. If the thread ended between the timeout and this point,
  // done is already true and the count is taken back at once.
  abandoned.fetch_add(1);
  if (hand.done.exchange(true)) abandoned.fetch_sub(1);
  // The cast drops fractions, so a wait of 1500 ms is reported as 1 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  return update_refusal("serwer aktualizacji nie odpowiedzial w ciagu " + std::to_string(seconds) +
                 " s - sprawdz polaczenie z siecia lub ustawienia proxy");
}

Status check_preconditions(std::string_view url) {
  if (trim_white_space(url).empty()) return fail(update_refusal("nie ustawiono adresu serwera aktualizacji"));
  // While a thread from a timed-out check still runs, no new one starts, so repeated attempts
  // against a silent host do not pile up threads.
  if (abandoned.load() > 0) {
    return fail(update_refusal("poprzednie sprawdzanie aktualizacji jeszcze czeka na odpowiedz systemu - sprobuj pozniej"));
  }
  return {};
}

Result<ManifestFiles> fetch_with_wait(std::string_view url) {
  auto hand = std::make_shared<CheckHandOver>();
  const auto wait = check_wait();
  const auto started = UpdateClock::now();
  if (auto started_thread = start_check_thread(url, hand); !started_thread) return std::unexpected(started_thread.error());
  // The deadline counts from before the thread was started, so a slow start uses up part of the
  // wait.
  auto result = wait_for_fetch(*hand, started + wait);
  if (!result) return fail(give_up(*hand, wait));
  return std::move(*result);
}

// ---- The package on disk ----

Result<std::string> file_sha256(const std::filesystem::path& path, std::uint64_t& size) {
  auto file = open_file(path, FileOpen::read_existing);
  if (!file) return fail(file.error());
  Hasher hasher(HashFunction::sha256);
  std::vector<std::byte> piece(kRehashPieceBytes);
  // The size is summed from the bytes that were hashed, not asked of the file system, so size and
  // digest describe the same content. An empty file gives 0 and the digest of no data.
  size = 0;
  for (;;) {
    const auto got = file->read(piece);
    if (!got) return fail(CoreError::io(got.error()));
    if (*got == 0) break;
    hasher.update(std::span(piece).first(*got));
    size += *got;
  }
  const auto digest = hasher.finish<kSha256Size>();
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace

Status check_package_unchanged(const std::filesystem::path& file, const Package& package) {
  std::uint64_t size = 0;
  const auto digest = file_sha256(file, size);
  if (!digest) return std::unexpected(digest.error());
  // The computed digest is lowercase hex, so the manifest's is lowered too; otherwise capital
  // letters alone would reject a good file.
  if (size != package.size || *digest != ascii_lower(package.sha256)) {
    return fail(CoreError::tampered("plik aktualizacji zmienil sie po pobraniu - odrzucony"));
  }
  return {};
}

namespace {

// Errors are dropped because this is only cleanup: a folder left behind must not turn a finished
// install into a failure.
void remove_tree(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Only chooses the path and does not create the folder. The 8 random bytes become 16 hex digits,
// which keeps parallel updates apart.
Result<std::filesystem::path> new_staging_folder() {
  std::array<std::byte, 8> random{};
  if (auto drawn = fill_random(random); !drawn) return std::unexpected(drawn.error());
  std::error_code error;
  const auto temp = std::filesystem::temp_directory_path(error);
  if (error) return fail(CoreError::io(error));
  const auto folder =
      temp / (std::string(kStagingPrefix) + hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), 8)));
  // Clears anything already under that name, since package_program_folder would otherwise take a
  // folder that did not come from the package.
  remove_tree(folder);
  return folder;
}

Status unpack_package(const std::filesystem::path& file, const std::filesystem::path& destination) {
  const auto contents = list_archive_entries(file, OpenSecrets{});
  if (!contents) return std::unexpected(contents.error());
  const CancelFlag never{0};
  const auto report = extract_any_archive(*contents, destination, ExtractOptions{}, ProgressCallback{}, never);
  if (!report) return std::unexpected(report.error());
  // Extraction can succeed while leaving such entries out. An incomplete package must not be
  // installed, so a single one rejects it.
  if (!report->unsafe_paths.empty() || !report->links_skipped.empty()) {
    // At least one of the two lists is non-empty here, so whichever is picked has a first element
    // to name.
    return fail(CoreError::corrupted("paczka zawiera nazwy, ktorych nie mozna bezpiecznie rozpakowac: " +
                                     (report->unsafe_paths.empty() ? report->links_skipped : report->unsafe_paths)[0]));
  }
  return {};
}

// The first folder of the listing, as the system lists it; `missing` when there is none.
Result<std::filesystem::path> package_program_folder(const std::filesystem::path& staging, std::string_view missing) {
  std::error_code error;
  // Only the top level is looked at, and plain files there are passed over. A folder that cannot
  // be listed ends the loop at once and is reported as having no program folder.
  for (const auto& entry : std::filesystem::directory_iterator(staging, error)) {
    if (entry.is_directory(error)) return entry.path();
  }
  return fail(CoreError::corrupted(std::string(missing)));
}

Status check_required_files(const std::filesystem::path& program) {
  for (const std::string_view name : kRequiredPackageFiles) {
    std::error_code error;
    // A name that is missing, is a folder or cannot be queried counts as absent.
    if (!std::filesystem::is_regular_file(program / path_from_utf8(name), error)) {
      return fail(CoreError::corrupted("w paczce brak pliku " + std::string(name)));
    }
  }
  return {};
}

// The package's files relative to its program folder, folders before what they hold, the
// portable data folder left out.
std::vector<std::filesystem::path> files_to_install(const std::filesystem::path& program) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  auto walk = std::filesystem::recursive_directory_iterator(program, error);
  for (auto at = walk; at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
    const auto relative = at->path().lexically_relative(program);
    // Compares only the first part of the relative path, so a folder of the same name deeper in
    // the tree is still installed. This is what keeps an update from overwriting the user's
    // portable data.
    if (*relative.begin() == path_from_utf8(kPortableDataFolder)) {
      if (at->is_directory(error)) at.disable_recursion_pending();
      continue;
    }
    // Folders are not listed themselves; replace_one makes them as their files need them, so an
    // empty folder in the package is not installed.
    if (!at->is_directory(error)) files.push_back(relative);
  }
  return files;
}

// What an install changed so far, so that a failure can undo it: each replaced file with its
// backup (none for a new file), and each folder it made.
struct InstallLog {
  struct Replaced {
    std::filesystem::path target;
    std::optional<std::filesystem::path> backup;
  };
  // Kept in the order of the changes; roll_back depends on walking it backwards.
  std::vector<Replaced> files;
  std::vector<std::filesystem::path> folders;
};

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  auto name = path;
  // Appends to the file name itself: kovra.exe with .old gives kovra.exe.old, while the / operator
  // would have made a child path.
  name += path_from_utf8(suffix);
  return name;
}

// Makes the folder and its missing parents, recording each one made.
Status make_folders(const std::filesystem::path& folder, InstallLog& log) {
  std::vector<std::filesystem::path> missing;
  // Climbs until an existing folder is found, collecting the missing ones from the deepest up.
  for (auto at = folder; !at.empty() && !exists_on_disk(at); at = at.parent_path()) {
    missing.push_back(at);
    // A root is its own parent, so without this stop a missing drive would loop forever.
    if (at == at.parent_path()) break;
  }
  // Parents must exist first, so the list is walked backwards. For a/b/c with only a present,
  // missing holds c, b, and b is made before c. Each is logged at once, so a later failure still
  // removes the earlier ones.
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    std::error_code error;
    std::filesystem::create_directory(*at, error);
    if (error) return fail(CoreError::io(error));
    log.folders.push_back(*at);
  }
  return {};
}

// Copies the new file in place, keeping the old one beside it as its backup.
Status replace_one(const std::filesystem::path& source, const std::filesystem::path& target, std::string_view suffix,
                   InstallLog& log) {
  if (auto made = make_folders(target.parent_path(), log); !made) return made;
  InstallLog::Replaced record{target, std::nullopt};
  if (exists_on_disk(target)) {
    const auto backup = with_suffix(target, suffix);
    // The portable update uses the same suffix each time, so a backup from the previous update may
    // still hold this name. Only the latest one is kept.
    remove_file(backup);
    // The old file is moved, not copied: Windows lets the file of a running program be renamed but
    // not overwritten. If the move fails, the target is still in place and needs no log entry.
    if (const auto moved = rename_file(target, backup, false); moved) return fail(CoreError::io(moved));
    record.backup = backup;
  }
  // Logged before the copy, because a failed copy may leave a partial file or none, and roll_back
  // must restore the backup in both cases.
  log.files.push_back(record);
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return fail(CoreError::io(error));
  return {};
}

// Failures while undoing are ignored: each step that can be undone is.
void roll_back(const InstallLog& log) {
  for (auto at = log.files.rbegin(); at != log.files.rend(); ++at) {
    // The new file goes first, so the backup can take its name back. For a file that had no
    // predecessor, removing it is the whole undo.
    remove_file(at->target);
    if (at->backup) rename_file(*at->backup, at->target, true);
  }
  // Runs after the files are gone and from the deepest folder up, because remove deletes only
  // empty folders. A folder that has since gained other content stays.
  for (auto at = log.folders.rbegin(); at != log.folders.rend(); ++at) {
    std::error_code ignored;
    std::filesystem::remove(*at, ignored);
  }
}

// Treats the list as one unit: the first failure undoes everything logged, including the traces of
// the failing file. On success the backups stay on disk, and the returned count includes files
// that are new to the target.
Result<std::uint64_t> replace_files(const std::filesystem::path& from, const std::vector<std::filesystem::path>& files,
                                    const std::filesystem::path& to, std::string_view suffix) {
  InstallLog log;
  for (const auto& file : files) {
    if (auto replaced = replace_one(from / file, to / file, suffix, log); !replaced) {
      roll_back(log);
      return std::unexpected(replaced.error());
    }
  }
  return log.files.size();
}

Result<std::filesystem::path> complete_program_folder(const std::filesystem::path& staging, std::string_view missing) {
  const auto program = package_program_folder(staging, missing);
  if (!program) return program;
  // Checked while the target is still untouched, so an incomplete package needs no roll back.
  if (auto complete = check_required_files(*program); !complete) return std::unexpected(complete.error());
  return program;
}

Result<std::uint64_t> install_staged(const std::filesystem::path& staging, const std::filesystem::path& program_dir) {
  const auto program = complete_program_folder(staging, "paczka Portable nie ma folderu programu");
  if (!program) return std::unexpected(program.error());
  return replace_files(*program, files_to_install(*program), program_dir, kBackupSuffix);
}

std::vector<std::filesystem::path> required_files() {
  std::vector<std::filesystem::path> files;
  for (const std::string_view name : kRequiredPackageFiles) files.push_back(path_from_utf8(name));
  return files;
}

Status install_required_files(const std::filesystem::path& package_file, const InstallRequest& request) {
  const auto unpacked_folder = request.work_folder / "pliki";
  if (auto unpacked = unpack_package(package_file, unpacked_folder); !unpacked) return unpacked;
  const auto program = complete_program_folder(unpacked_folder, "paczka nie ma folderu programu");
  if (!program) return std::unexpected(program.error());
  // The process id keeps this run's backups apart from those of other runs: process 4321 moves
  // kovra.exe to kovra.exe.old-4321.
  std::string suffix(kUpdateBackupMark);
  suffix += std::to_string(detail::current_process_id());
  const auto replaced = replace_files(*program, required_files(), request.target_folder, suffix);
  if (!replaced) return std::unexpected(replaced.error());
  return {};
}

}  // namespace

// An equal version is refused as well. download_and_install_update may override that refusal,
// install_portable_update never does.
Status require_newer_release(std::string_view version) {
  if (version_is_newer(version, kProgramVersion)) return {};
  return fail(update_refusal("wersja " + std::string(version) + " nie jest nowsza niz " + std::string(kProgramVersion) +
                      " - nie instaluje"));
}

Result<UpdateCheck> check_for_update(std::string_view url) {
  // The key is tested first, since without it no manifest could be verified and fetching one would
  // be pointless.
  const auto key = release_verifying_key();
  if (!key) return fail(update_refusal("nie skonfigurowano klucza publicznego wydan - ta kompilacja odrzuca kazda aktualizacje (KOVRA_RELEASE_KEY przy budowaniu)"));
  if (auto ready = check_preconditions(url); !ready) return std::unexpected(ready.error());
  const auto files = fetch_with_wait(url);
  if (!files) return std::unexpected(files.error());
  // Nothing from the manifest is used before this succeeds; version, notes and packages come from
  // the verified result.
  auto manifest = verify_update_manifest(*key, files->manifest, files->signature);
  if (!manifest) return std::unexpected(manifest.error());
  UpdateCheck check{std::string(kProgramVersion), manifest->version, manifest->notes, *manifest, false};
  // A release that is equal or older is still a successful check, only with newer left false.
  check.newer = version_is_newer(check.latest, check.current);
  return check;
}

// Returns a reference into the manifest, which must therefore outlive it; do not pass a temporary
// and keep the result.
const Package& package_for_copy(const UpdateManifest& manifest, bool portable) {
  return portable ? manifest.portable : manifest.install;
}

Result<std::uint64_t> install_portable_update(const std::filesystem::path& file, const UpdateManifest& manifest,
                                              const std::filesystem::path& program_dir) {
  if (auto newer = require_newer_release(manifest.version); !newer) return std::unexpected(newer.error());
  // The package may have lain on disk since its download, so it is hashed again before anything is
  // unpacked.
  if (auto same = check_package_unchanged(file, manifest.portable); !same) return std::unexpected(same.error());
  const auto staging = new_staging_folder();
  if (!staging) return std::unexpected(staging.error());
  const auto unpacked = unpack_package(file, *staging);
  // Carries either the unpacking error or the install's outcome, so that the staging folder is
  // removed on both paths before returning.
  auto count = unpacked ? install_staged(*staging, program_dir) : Result<std::uint64_t>(std::unexpected(unpacked.error()));
  remove_tree(*staging);
  return count;
}

Result<std::string> download_and_install_update(const InstallRequest& request) {
  // Needs both the caller's permission and exactly the running version, so an older release stays
  // refused even when the flag is set.
  const bool same_allowed = request.allow_same_version && request.version == kProgramVersion;
  if (auto newer = require_newer_release(request.version); !newer && !same_allowed) return std::unexpected(newer.error());
  // The allowance is derived from the package size, so the time limit follows how much there is to
  // fetch.
  const auto deadline = UpdateClock::now() + download_allowance(request.package.size);
  const auto file = download_package(request.package, request.work_folder, deadline, nullptr);
  if (!file) return std::unexpected(file.error());
  if (auto installed = install_required_files(*file, request); !installed) return std::unexpected(installed.error());
  return request.version;
}

namespace update_testing {

// A check reads the wait once when it starts, so a change affects later checks and not one already
// waiting.
void set_check_wait(std::optional<std::chrono::milliseconds> wait) {
  const std::lock_guard hold(check_wait_lock);
  check_wait_override = wait;
}

std::uint64_t abandoned_checks() { return abandoned.load(); }

}  // namespace update_testing

}  // namespace kovra
