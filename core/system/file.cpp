/*
 * Builds full-buffer reads, append tracking, small-file loading and file descriptions on top of
 * the File primitives. Failures stay plain error codes in File and AppendOnlyFile, while open_file
 * and read_small_file turn them into a CoreError with the path.
 */
#include "core/system/file.hpp"

#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra {

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the handle it is about to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

IoResult<void> AppendOnlyFile::append(std::span<const std::byte> bytes) {
  if (auto written = file_.write(bytes); !written) return written;
  written_ += bytes.size();
  // With a step of 100, two appends of 60 start one writeback, of the 120 bytes from offset 0; the
  // next range starts at 120.
  if (written_ - written_back_ >= step_) {
    file_.start_writeback(written_back_, written_ - written_back_);
    written_back_ = written_;
  }
  return {};
}

IoResult<std::size_t> File::read_full(std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto got = read(buffer.subspan(done));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

Result<File> open_file(const std::filesystem::path& path, FileOpen how, FileShare share, FileAccess access) {
  auto file = File::open(path, how, share, access);
  if (!file) return fail(CoreError::io(file.error(), path));
  return std::move(*file);
}

Result<std::vector<std::byte>> read_small_file(const std::filesystem::path& path, std::uint64_t limit,
                                               CoreError too_large) {
  const auto info = file_info(path);
  if (!info) return fail(CoreError::io(info.error(), path));
  if (info->size > limit) return fail(std::move(too_large));
  auto file = open_file(path, FileOpen::read_existing);
  if (!file) return fail(file.error());
  // The extra byte reveals growth: at a limit of 10, a 10-byte file gets an 11-byte buffer, and
  // reading 11 bytes refuses it.
  std::vector<std::byte> bytes(static_cast<std::size_t>(info->size) + 1);
  const auto read = file->read_full(bytes);
  if (!read) return fail(CoreError::io(read.error(), path));
  if (*read > limit) return fail(std::move(too_large));
  bytes.resize(*read);
  return bytes;
}

FileStampFacts file_stamp_facts(const std::filesystem::path& path) {
  FileStampFacts facts;
  const LocalTimestamp now = local_time_now();
  facts.name = name_text(path.filename());
  const auto info = file_info(path);
  facts.found = info.has_value();
  if (info) facts.size = info->size;
  facts.modified = info ? format_file_time_local(info->last_write_time) : "-";
  facts.stamped_at = local_stamp_text(now);
  return facts;
}

}  // namespace kovra
