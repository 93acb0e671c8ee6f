// Atomic file writing: every finished result is written under a temporary name in the target's
// own folder and then moved over the target in one step, so a reader sees either the old file
// or the complete new one, and a failed or cancelled job leaves no partial output behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include "core/base/error.hpp"
#include "core/system/file.hpp"

namespace kovra {

// The flags of the final move, valued as MoveFileExW's.
enum class RenameFlags : std::uint32_t { none = 0, replace_existing = 1 };

// Who may open the finished file. The temporary file is created so, and the move keeps it:
// `usual` as the folder and the system's defaults allow, `owner_only` as FileOpen::create_new_private
// (a file that holds a private key).
enum class FileReaders : std::uint8_t { usual, owner_only };

// The temporary file of one atomic write: ".kovra-" + 32 lower-case hex digits + ".tmp" beside
// the target. Until a successful commit it is armed, and dropping it deletes the file. On
// Windows nobody else can delete or rename it while its handle is open.
class AtomicTemp {
 public:
  AtomicTemp(AtomicTemp&& other) noexcept;
  AtomicTemp& operator=(AtomicTemp&& other) noexcept;
  AtomicTemp(const AtomicTemp&) = delete;
  AtomicTemp& operator=(const AtomicTemp&) = delete;
  ~AtomicTemp() { drop(); }

  // Streaming writers write here, flush to the device themselves, then commit.
  File& file() { return file_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<AtomicTemp> atomic_temp_create(const std::filesystem::path& target, FileReaders readers);
  friend struct AtomicCommit;

  AtomicTemp(File file, std::filesystem::path path)
      : file_(std::move(file)), path_(std::move(path)), armed_(true) {}
  void drop();

  File file_;
  std::filesystem::path path_;
  bool armed_ = false;
};

// Fails with InvalidInput "Ścieżka zawiera znak NUL." or "Brak nazwy archiwum docelowego.", the
// random generator's error, or Io naming the target (the temporary name means nothing to a user).
Result<AtomicTemp> atomic_temp_create(const std::filesystem::path& target, FileReaders readers = FileReaders::usual);

// Moves the temporary file over the target (resolved through links to its final folder). A move
// that fails because the target is held open or locked is retried every 50 ms for up to 3 s, one
// refused with access denied for up to 1 s. On any failure the temporary file is deleted and the
// target is unchanged. Errors: InvalidInput "Brak nazwy archiwum." or "Ścieżka zawiera znak
// NUL.", else Io with the system's error.
Status atomic_temp_commit(AtomicTemp temp, const std::filesystem::path& target, RenameFlags flags);

// Moves the temporary file to `name` (a bare file name) in the temporary file's own folder and
// resolves nothing: for a temporary file made beside a target whose folder the caller has already
// resolved through links, as resolve_final_path gives it, so that a commit per file does not ask
// the system again. Retries, flags and errors as atomic_temp_commit.
Status atomic_temp_commit_beside(AtomicTemp temp, const std::filesystem::path& name, RenameFlags flags);

// The whole sequence for a complete buffer, creating missing parent folders and replacing an
// existing target. No flush to the device: the durability is that of the file system cache.
// With RenameFlags::none a target that exists at the moment of the move is left alone and the
// write fails (Io, the file-exists error). A replaced target's access rights are not kept: the
// result has those `readers` gives.
Status write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes,
                         RenameFlags flags = RenameFlags::replace_existing, FileReaders readers = FileReaders::usual);

// How a commit moves the file and waits between tries. Tests replace both to drive the retry
// schedule without real waiting; everything else uses default_commit_system().
struct CommitSystem {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool replace_existing)>
      rename;
  std::function<void(std::chrono::milliseconds)> sleep;
};
CommitSystem default_commit_system();
Status atomic_temp_commit_with(AtomicTemp temp, const std::filesystem::path& target, RenameFlags flags,
                               const CommitSystem& system);
Status atomic_temp_commit_beside_with(AtomicTemp temp, const std::filesystem::path& name, RenameFlags flags,
                                      const CommitSystem& system);

}  // namespace kovra
