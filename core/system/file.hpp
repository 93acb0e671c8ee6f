// An owned file handle for every module that reads or writes files (archives, volumes, sinks),
// and the few whole-file operations that go with it. Errors are the system's own codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

enum class FileOpen : std::uint8_t {
  read_existing,       // read only
  read_write_existing,  // read and write, no truncation
  create_new,          // read and write; fails when the file exists
  create_or_truncate,  // read and write; an existing file is emptied
  create_new_private,  // as create_new, and only the owner may open the file (mode 0600; on
                       // Windows a protected access list that names only the owner)
  create_new_temporary,  // as create_new_private, and the file is gone once this handle closes,
                         // also when the process dies: unlinked at once natively, opened
                         // unshared with delete-on-close on Windows. Nobody else can open it.
};

// Who else may open the file while this handle is open (Windows share modes; natively every
// open is shared). `all` lets others read, write, delete and rename it; `read_write` keeps
// anyone from deleting or renaming it while the handle is open.
enum class FileShare : std::uint8_t { all, read_write };

// How the file will be read: `sequential` lets the system read further ahead and drop what
// lies behind (FILE_FLAG_SEQUENTIAL_SCAN; POSIX_FADV_SEQUENTIAL natively).
enum class FileAccess : std::uint8_t { any, sequential };

// When an open file's data and its record were last changed, in the system's own units. Equal
// stamps before and after reading mean nobody wrote to the file in between, as far as the file
// system's clock tells: natively the modification and status-change times, on Windows the
// last-write and change times.
struct FileChangeStamp {
  std::uint64_t modified = 0;
  std::uint64_t changed = 0;

  bool operator==(const FileChangeStamp&) const = default;
};

class File final : public ByteReader, public ByteWriter {
 public:
  static IoResult<File> open(const std::filesystem::path& path, FileOpen how,
                             FileShare share = FileShare::all, FileAccess access = FileAccess::any);
  static IoResult<File> open_read(const std::filesystem::path& path) {
    return open(path, FileOpen::read_existing);
  }

  File() = default;
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override { close(); }

  bool is_open() const { return handle_ != kClosed; }

  IoResult<std::size_t> read(std::span<std::byte> buffer) override;
  // Reads until the buffer is full or the file ends; returns the count read.
  IoResult<std::size_t> read_full(std::span<std::byte> buffer);
  // Reads at an absolute offset; several threads may read one handle at once (natively side by
  // side; Windows takes them one after another). Returns the count read, short only at the end
  // of the file; 0 at or past the end. Windows moves the position that read() uses, natively it
  // stays: a reader of one handle uses one of the two.
  IoResult<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer);
  IoResult<void> write(std::span<const std::byte> buffer) override;
  // Nothing is buffered in the process, so there is nothing to flush; see sync.
  IoResult<void> flush() override { return {}; }
  // Flushes the file's data to the storage device (FlushFileBuffers / fsync).
  IoResult<void> sync();
  // Asks the system to start writing the byte range to the device now, without waiting, so that
  // a later sync has less left to do. Only a hint: nothing is reported, and where the system
  // has no such request (Windows) nothing happens.
  void start_writeback(std::uint64_t offset, std::uint64_t length);

  // Moves to an absolute offset.
  IoResult<void> seek(std::uint64_t offset);
  IoResult<std::uint64_t> position() const;
  IoResult<std::uint64_t> size() const;
  IoResult<void> resize(std::uint64_t size);
  IoResult<FileChangeStamp> change_stamp() const;
  // The path the system resolves the open file to, through links and junctions.
  IoResult<std::filesystem::path> final_path() const;

  // Closing twice is harmless; errors of the close itself are ignored.
  void close();

  // HANDLE on Windows, file descriptor natively.
  std::intptr_t native_handle() const { return handle_; }

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}

  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

// A file written from its start by appends only (an archive being made), which asks the system
// every `writeback_step` bytes to start putting what it holds on the device: the flush at the
// end then finds little left to do. Borrows the file.
class AppendOnlyFile {
 public:
  AppendOnlyFile(File& file, std::uint64_t writeback_step) : file_(file), step_(writeback_step) {}

  IoResult<void> append(std::span<const std::byte> bytes);
  IoResult<void> sync() { return file_.sync(); }
  // The bytes appended so far.
  std::uint64_t size() const { return written_; }

 private:
  File& file_;
  const std::uint64_t step_;
  std::uint64_t written_ = 0;
  std::uint64_t written_back_ = 0;
};

// File::open for a caller that passes a failure on as a CoreError: Io naming the path.
Result<File> open_file(const std::filesystem::path& path, FileOpen how, FileShare share = FileShare::all,
                       FileAccess access = FileAccess::any);

// What file_info reports; the time is a Windows file time (0 when unknown).
struct FileInfo {
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;
  bool is_directory = false;
};
// Follows links.
IoResult<FileInfo> file_info(const std::filesystem::path& path);
// Whether file_info finds something there; an error counts as nothing.
inline bool exists_on_disk(const std::filesystem::path& path) { return file_info(path).has_value(); }

// The whole of a small file (an identity, a key, the vault, a font), following links. Refused with
// `too_large` when it holds more than `limit` bytes, before anything is read and again if it grew
// past the limit since its size was taken; every other failure is Io naming the path.
Result<std::vector<std::byte>> read_small_file(const std::filesystem::path& path, std::uint64_t limit,
                                               CoreError too_large);

// The final path of an existing file or folder, through links and junctions.
IoResult<std::filesystem::path> resolve_final_path(const std::filesystem::path& path);

// Moves a file within its volume in one step; with replace_existing false it fails when the
// destination exists (as MoveFileExW without MOVEFILE_REPLACE_EXISTING).
std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                            bool replace_existing);
std::error_code remove_file(const std::filesystem::path& path);

// Whether an error says that a file of that name already exists.
bool is_file_exists_error(std::error_code code);
// Whether an error says that nothing of that name exists, or a folder on its path does not.
bool is_not_found_error(std::error_code code);
// Whether an error says that the storage is full or the user's quota is used up.
bool is_storage_full_error(std::error_code code);
// Whether an error says that a path is longer than the system takes.
bool is_name_too_long_error(std::error_code code);

// A file described for a report; `value` is the caller's own per-file result, moved in unchanged.
template <class T>
struct FileStamp {
  bool found = false;
  std::optional<std::uint64_t> size;  // present only when found
  std::string name;                   // last path component, invalid Unicode as U+FFFD
  std::string modified;               // format_file_time_local of the last write, or "-"
  std::string stamped_at;             // local_stamp_text of the moment of stamping
  T value;
};

struct FileStampFacts {
  bool found = false;
  std::optional<std::uint64_t> size;
  std::string name;
  std::string modified;
  std::string stamped_at;
};
// Reads what file_report_stamp reports; never fails.
FileStampFacts file_stamp_facts(const std::filesystem::path& path);

template <class T>
FileStamp<T> file_report_stamp(const std::filesystem::path& path, T value) {
  FileStampFacts facts = file_stamp_facts(path);
  return {facts.found,
          facts.size,
          std::move(facts.name),
          std::move(facts.modified),
          std::move(facts.stamped_at),
          std::move(value)};
}

}  // namespace kovra
