/*
 * Applies modification times and the read-only state through POSIX calls, and supplies zone stream
 * functions that find nothing and refuse every write. Both time setters convert through WriteTimes
 * and drop the creation time, for which these calls have no slot. A failed call is turned into an
 * error code at once, before another call can change errno.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "core/disk/sink.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// The time to set, with the access time left alone.
struct WriteTimes {
  struct timespec times[2];

  explicit WriteTimes(std::uint64_t file_time) {
    const UnixTime time = unix_time_from_file_time(file_time);
    times[0].tv_sec = 0;
    // With UTIME_OMIT the kernel skips this slot whatever tv_sec holds.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = static_cast<long>(time.nanoseconds);
  }
};

}  // namespace

// Files here have no alternate streams: no archive carries a mark, and none is written.
ZoneStreamSystem default_zone_stream_system() {
  // Captured by value below, so the returned functions stay valid after this one ends.
  const auto unsupported = std::make_error_code(std::errc::operation_not_supported);
  return {
      [](const std::filesystem::path&) -> std::optional<std::uint64_t> { return std::nullopt; },
      [unsupported](const std::filesystem::path&, std::size_t) -> IoResult<std::string> {
        return std::unexpected(unsupported);
      },
      [unsupported](const std::filesystem::path&, std::string_view) { return unsupported; },
  };
}

std::error_code set_file_times(File& file, std::uint64_t /*created*/, std::uint64_t modified) {
  // 0 means no time is known; without this return it would be converted and set like a real date.
  if (modified == 0) return {};
  const WriteTimes times(modified);
  if (::futimens(static_cast<int>(file.native_handle()), times.times) != 0) return last_system_error();
  return {};
}

std::error_code set_folder_times(const std::filesystem::path& folder, std::uint64_t /*created*/,
                                 std::uint64_t modified) {
  if (modified == 0) return {};
  const WriteTimes times(modified);
  // Flags of 0 follow a symbolic link, so its target gets the time.
  if (::utimensat(AT_FDCWD, folder.c_str(), times.times, 0) != 0) return last_system_error();
  return {};
}

std::error_code set_read_only(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return last_system_error();
  // Clears write permission for owner, group and others and keeps the rest: 0644 becomes 0444,
  // 0755 becomes 0555.
  if (::chmod(path.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
    return last_system_error();
  }
  return {};
}

}  // namespace kovra
