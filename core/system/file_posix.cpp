/*
 * Carries out the file operations with Linux system calls on a plain descriptor, which File keeps
 * as an intptr_t with -1 for closed. Opens, reads and writes that a signal interrupts are tried
 * again, and a short write goes on with the rest. The paths of open files come from /proc through
 * one helper that final_path and resolve_final_path share. Failures come back as error codes, and
 * nothing is thrown for them here.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/base/error.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Packs both fields into one number so that stamps compare exactly: 1 s and 5 ns become
// 1,000,000,005.
std::uint64_t nanoseconds(const timespec& time) {
  return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(time.tv_nsec);
}

// Linux names an open file in /proc; a file deleted since it was opened has no final path.
// readlink() is asked directly: std::filesystem::read_symlink would look at the link first.
IoResult<std::filesystem::path> path_of_descriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string text(PATH_MAX, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
    if (length < 0) return std::unexpected(last_system_error());
    // A name that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      break;
    }
    text.resize(text.size() * 2);
  }
  // Pipes and sockets have link texts such as "pipe:[123]" that are no paths, so only an absolute
  // text is accepted.
  if (text.empty() || text.front() != '/' || text.ends_with(" (deleted)")) {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return std::filesystem::path(std::move(text));
}

int open_flags(FileOpen how) {
  switch (how) {
    case FileOpen::read_existing: return O_RDONLY;
    case FileOpen::read_write_existing: return O_RDWR;
    // O_EXCL makes the system check and create in one step, so the open fails when a file or a
    // link of that name exists.
    case FileOpen::create_new:
    case FileOpen::create_new_private:
    case FileOpen::create_new_temporary: return O_RDWR | O_CREAT | O_EXCL;
    case FileOpen::create_or_truncate: return O_RDWR | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

}  // namespace

// Share modes have no POSIX twin: every open is shared.
IoResult<File> File::open(const std::filesystem::path& path, FileOpen how, FileShare, FileAccess access) {
  int fd;
  do {
    // Only create_new asks for 0666, which the umask narrows; the other modes that create a file
    // ask for 0600. O_CLOEXEC keeps the descriptor out of programs this process starts.
    fd = ::open(path.c_str(), open_flags(how) | O_CLOEXEC, how == FileOpen::create_new ? 0666 : 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_system_error());
  // Once unlinked, the file has no name but its data stays usable until the last descriptor
  // closes, so it goes even if the process dies.
  if (how == FileOpen::create_new_temporary && ::unlink(path.c_str()) != 0) {
    // Taken before close(), which may change errno.
    const std::error_code error = last_system_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // Advice only: a file system that ignores it reads the file all the same.
  if (access == FileAccess::sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return File(fd);
}

void File::close() {
  if (!is_open()) return;
  ::close(as_fd(handle_));
  handle_ = kClosed;
}

// Returns after one successful call, so the count may be short; 0 means the end of the file, or an
// empty buffer.
IoResult<std::size_t> File::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t got = ::read(as_fd(handle_), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(last_system_error());
  }
}

IoResult<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  std::size_t done = 0;
  // pread carries its own offset and leaves the shared position alone, which lets several threads
  // use one descriptor. A short count moves on: after 300 of 1000 bytes the next call asks for 700
  // at offset + 300.
  while (done < buffer.size()) {
    const ssize_t got = ::pread(as_fd(handle_), buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(last_system_error());
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

IoResult<void> File::write(std::span<const std::byte> buffer) {
  while (!buffer.empty()) {
    const ssize_t put = ::write(as_fd(handle_), buffer.data(), buffer.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error());
    }
    // write() may take only part of the buffer, so the rest is offered again. A failure midway
    // leaves the earlier parts in the file.
    buffer = buffer.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

IoResult<void> File::sync() {
  if (::fsync(as_fd(handle_)) != 0) return std::unexpected(last_system_error());
  return {};
}

void File::start_writeback(std::uint64_t offset, std::uint64_t length) {
  // off_t is signed, so a larger value would turn negative in the cast; as this is only a hint, it
  // is dropped without an error.
  if (offset > static_cast<std::uint64_t>(LLONG_MAX) || length > static_cast<std::uint64_t>(LLONG_MAX)) return;
  ::sync_file_range(as_fd(handle_), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

IoResult<void> File::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  if (::lseek(as_fd(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(last_system_error());
  }
  return {};
}

IoResult<std::uint64_t> File::position() const {
  const off_t at = ::lseek(as_fd(handle_), 0, SEEK_CUR);
  if (at < 0) return std::unexpected(last_system_error());
  return static_cast<std::uint64_t>(at);
}

IoResult<std::uint64_t> File::size() const {
  struct stat st{};
  if (::fstat(as_fd(handle_), &st) != 0) return std::unexpected(last_system_error());
  return static_cast<std::uint64_t>(st.st_size);
}

IoResult<FileChangeStamp> File::change_stamp() const {
  struct stat st{};
  if (::fstat(as_fd(handle_), &st) != 0) return std::unexpected(last_system_error());
  return FileChangeStamp{nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

IoResult<void> File::resize(std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(LLONG_MAX)) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  if (::ftruncate(as_fd(handle_), static_cast<off_t>(size)) != 0) return std::unexpected(last_system_error());
  return {};
}

IoResult<std::filesystem::path> File::final_path() const { return path_of_descriptor(as_fd(handle_)); }

IoResult<FileInfo> file_info(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_system_error());
  return FileInfo{static_cast<std::uint64_t>(st.st_size), file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)), S_ISDIR(st.st_mode)};
}

// The kernel names what an O_PATH handle resolved to in one step, where realpath() asks for
// every component of the path in turn; realpath() remains for systems without /proc.
IoResult<std::filesystem::path> resolve_final_path(const std::filesystem::path& path) {
  int fd;
  do {
    // O_PATH only locates the file, so no permission to read it is needed, and folders work too.
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_system_error());
  auto named = path_of_descriptor(fd);
  ::close(fd);
  if (named) return named;
  // With a null buffer realpath() allocates the result with malloc, so free has to release it.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::unexpected(last_system_error());
  return std::filesystem::path(resolved.get());
}

// rename() replaces; renameat2 with RENAME_NOREPLACE refuses an existing destination in one
// step. File systems without it get link + unlink, which refuses the same way.
std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                            bool replace_existing) {
  if (replace_existing) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_system_error();
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL and ENOSYS say that the file system or the kernel lacks this way of renaming; other
  // errors, such as an existing destination, are final.
  if (errno != EINVAL && errno != ENOSYS) return last_system_error();
  // link() fails when the destination exists, so nothing is overwritten; for a moment the file has
  // both names.
  if (::link(from.c_str(), to.c_str()) != 0) return last_system_error();
  ::unlink(from.c_str());
  return {};
}

std::error_code remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_system_error();
}

bool is_file_exists_error(std::error_code code) {
  return code == std::errc::file_exists;
}

bool is_not_found_error(std::error_code code) {
  return code == std::errc::no_such_file_or_directory;
}

bool is_storage_full_error(std::error_code code) {
  // std::errc has no name for a used-up quota, so EDQUOT is wrapped by hand.
  return code == std::errc::no_space_on_device || code == std::error_condition(EDQUOT, std::generic_category());
}

bool is_name_too_long_error(std::error_code code) { return code == std::errc::filename_too_long; }

}  // namespace kovra
