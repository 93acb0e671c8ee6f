/*
 * Carries one write from a randomly named file beside the target to the final move.
 * atomic_temp_create draws the name and opens the file, the caller fills it, and a commit function
 * takes the AtomicTemp by value, so the temporary file is settled by the time the commit is over.
 * The commits differ only in how they work out source and destination; all of them end in
 * AtomicCommit::move, which closes the handle, retries the rename and disarms the object. The
 * armed flag decides who deletes: it passes along with moves and is cleared only after a
 * successful rename.
 */
#include "core/system/atomic_file.hpp"

#include <array>
#include <cassert>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr std::string_view kTempPrefix = ".kovra-";
constexpr std::string_view kTempSuffix = ".tmp";
// 16 bytes become 32 hex digits, so a name has 7 + 32 + 4 = 43 characters.
constexpr std::size_t kTempRandomBytes = 16;

// A path object can hold a NUL in its middle, but system calls that take terminated strings would
// stop there and act on a shorter path.
bool contains_nul(const std::filesystem::path& path) {
  return path.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos;
}

CoreError nul_in_path() { return CoreError::invalid_input("Ścieżka zawiera znak NUL."); }

Result<std::filesystem::path> random_temp_name() {
  std::array<std::byte, kTempRandomBytes> random{};
  if (auto drawn = fill_random(random); !drawn) return fail(drawn.error());
  const std::string hex = hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  return path_from_utf8(std::string(kTempPrefix) + hex + std::string(kTempSuffix));
}

}  // namespace

// Only the commit reaches into an AtomicTemp.
struct AtomicCommit {
  // The move shared by every commit: `from` is where the temporary file is, `destination` the
  // target in its final folder. Every early return leaves `temp` armed, so its drop deletes the
  // temporary file.
  static Status move(AtomicTemp& temp, const std::filesystem::path& from, const std::filesystem::path& destination,
                     RenameFlags flags, const CommitSystem& system) {
    if (contains_nul(destination)) return fail(nul_in_path());
    // On Windows the open handle would block the rename, so from here on the file is held by its
    // name only.
    temp.file_.close();
    const bool replace = flags == RenameFlags::replace_existing;
    std::chrono::milliseconds waited{0};
    for (;;) {
      const std::error_code error = system.rename(from, destination, replace);
      if (!error) break;
      // The limit is looked up anew for the latest error, while `waited` adds up the requested
      // pauses over all tries. With 50 ms steps, a 1 s limit allows 20 pauses and 21 tries; a
      // limit of zero fails on the first try, since 0 >= 0.
      if (waited >= busy_file_retry_limit(error)) return fail(CoreError::io(error, destination));
      system.sleep(kBusyFileRetryStep);
      waited += kBusyFileRetryStep;
    }
    temp.armed_ = false;
    return {};
  }
};

// Disarming the source leaves exactly one object responsible for deleting the file.
AtomicTemp::AtomicTemp(AtomicTemp&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}

AtomicTemp& AtomicTemp::operator=(AtomicTemp&& other) noexcept {
  if (this != &other) {
    // The file held so far is deleted first if still armed; without the self check, assigning an
    // object to itself would delete its own file.
    drop();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

// The handle goes first: on Windows the file cannot be deleted while it is open.
void AtomicTemp::drop() {
  file_.close();
  if (armed_) remove_file(path_);
  armed_ = false;
}

Result<AtomicTemp> atomic_temp_create(const std::filesystem::path& target, FileReaders readers) {
  const FileOpen how = readers == FileReaders::owner_only ? FileOpen::create_new_private : FileOpen::create_new;
  if (contains_nul(target)) return fail(nul_in_path());
  for (;;) {
    auto name = random_temp_name();
    if (!name) return fail(name.error());
    if (!target.has_filename()) return fail(CoreError::invalid_input("Brak nazwy archiwum docelowego."));
    std::filesystem::path path = target;
    path.replace_filename(*name);
    // Write sharing is what lets write_file_atomic open the same file a second time by path.
    auto file = File::open(path, how, FileShare::read_write);
    if (file) return AtomicTemp(std::move(*file), std::move(path));
    // 128 random bits make a repeat practically impossible: draw again without a limit.
    if (!is_file_exists_error(file.error())) return fail(CoreError::io(file.error(), target));
  }
}

CommitSystem default_commit_system() {
  return {rename_file, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

Status atomic_temp_commit_with(AtomicTemp temp, const std::filesystem::path& target, RenameFlags flags,
                               const CommitSystem& system) {
  // Asked of the open handle, so it must come before the move closes it.
  auto from = temp.file().final_path();
  if (!from) return fail(CoreError::io(from.error(), target));
  // A bare name such as "a.zip" has no parent, so the current folder is resolved instead.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  auto resolved_folder = resolve_final_path(folder);
  if (!resolved_folder) return fail(CoreError::io(resolved_folder.error(), folder));
  if (!target.has_filename()) return fail(CoreError::invalid_input("Brak nazwy archiwum."));
  // Only the folder is resolved; the last component is joined on as given.
  return AtomicCommit::move(temp, *from, *resolved_folder / target.filename(), flags, system);
}

Status atomic_temp_commit_beside_with(AtomicTemp temp, const std::filesystem::path& name, RenameFlags flags,
                                      const CommitSystem& system) {
  assert(!name.has_parent_path());
  if (!name.has_filename()) return fail(CoreError::invalid_input("Brak nazwy archiwum."));
  // The source is a reference into `temp`, which stays valid because the move changes only the
  // handle and the armed flag.
  return AtomicCommit::move(temp, temp.path(), temp.path().parent_path() / name, flags, system);
}

Status atomic_temp_commit_beside(AtomicTemp temp, const std::filesystem::path& name, RenameFlags flags) {
  return atomic_temp_commit_beside_with(std::move(temp), name, flags, default_commit_system());
}

Status atomic_temp_commit(AtomicTemp temp, const std::filesystem::path& target, RenameFlags flags) {
  return atomic_temp_commit_with(std::move(temp), target, flags, default_commit_system());
}

Status write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes, RenameFlags flags,
                         FileReaders readers) {
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // An existing folder sets no error, so the code is tested rather than the returned bool.
    if (error) return fail(CoreError::io(error, target.parent_path()));
  }
  auto temp = atomic_temp_create(target, readers);
  if (!temp) return fail(temp.error());
  {
    // The bytes go through a second handle opened by path; the first stays open meanwhile, so
    // nobody can delete or rename the temporary file under the writer.
    auto writer = File::open(temp->path(), FileOpen::create_or_truncate);
    if (!writer) return fail(CoreError::io(writer.error(), target));
    if (auto written = writer->write(bytes); !written) return fail(CoreError::io(written.error(), target));
  }
  // The writer's scope has ended by now; its handle, if still open, could block the move on
  // Windows.
  return atomic_temp_commit(std::move(*temp), target, flags);
}

}  // namespace kovra
