// Archives as one byte stream: the numbered parts of a split archive (base.001, base.002, ...)
// joined in order, and an own archive at the end of an executable (the self-extracting form)
// found through its footer so that the stream begins at the archive's magic.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/system/file.hpp"

namespace kovra {

// I/O errors of the volume reader itself: kVolumePositionOutOfRange "pozycja poza zakresem pliku"
// (an invalid-argument condition) and kVolumeUnexpectedEnd "nieoczekiwany koniec pliku".
const std::error_category& volume_error_category();
inline constexpr int kVolumePositionOutOfRange = 1;
inline constexpr int kVolumeUnexpectedEnd = 2;

struct VolumeSuffix {
  std::filesystem::path base;
  std::uint32_t number = 0;
};

// A part path is one whose file name (as text) ends in a dot and exactly three ASCII digits:
// report.kvip.003 gives base report.kvip and number 3; report.kvip and report.0001 are none.
std::optional<VolumeSuffix> split_volume_suffix(const std::filesystem::path& path);

// The base with "." and n, zero-padded to at least three digits, appended to its last
// component: report.kvip.001, report.kvip.012, report.kvip.1000.
std::filesystem::path volume_part_path(const std::filesystem::path& base, std::uint32_t n);

// The parts of the archive named by the path: the path itself when it is no part path,
// otherwise base.001, base.002, ... up to the first number that is not an existing file (the
// number in the given name plays no part). No first part: InvalidInput
// "Brak pierwszej czesci archiwum (<path of part 1>).".
Result<std::vector<std::filesystem::path>> find_volume_parts(const std::filesystem::path& path);

// The name an archive is opened by: the path itself when anything is there (or it names a part),
// else its first part when NAME.001 is a file, so that a split archive opens by the name it was
// packed to as well as by its first part's.
std::filesystem::path archive_path_or_first_part(const std::filesystem::path& path);

// The error of an archive given by a numbered part that did not open as a whole: Corrupted
// "brak części nr N (albo część jest uszkodzona)", N the part after the unbroken run of parts
// present from the first (an archive cut short and one whose middle part is missing both end
// there). Any other kind, a path that is no part path, and parts of which one is cut short (its
// own error names that part) keep their error. The recipient's
// instruction promises exactly this text.
CoreError name_missing_part(const std::filesystem::path& path, CoreError error);

// A part before the last that is shorter than the longest part of the archive named by the path
// (none for a path that is no part path). Splitting writes every part but the last alike, so such
// a part was cut, or swapped for another, after the split; the stream still joins the parts as
// they are.
std::optional<std::filesystem::path> find_cut_part(const std::filesystem::path& path);

// The damage (Corrupted or Tampered) that a reader met in an archive with a cut part, told as
// Corrupted naming that part: whatever the reader saw further on follows from it. Other errors,
// and archives whose parts look whole, keep their error.
CoreError name_cut_part(const std::filesystem::path& path, CoreError error);

// Reads exactly buffer.size() bytes, retrying interrupted reads; a premature end is the
// kVolumeUnexpectedEnd error.
IoResult<void> file_read_exact(File& file, std::span<std::byte> buffer);

// How the parts are opened; tests replace it to play a file that another program holds open.
struct VolumeOpenSystem {
  std::function<IoResult<File>(const std::filesystem::path&)> open;
  std::function<void(std::chrono::milliseconds)> sleep;
};
VolumeOpenSystem default_volume_open_system();

struct GappedVolume;

// One logical, read-only stream over all parts of an archive. Reads never cross a part boundary
// in one call; each call issues at most one system read, and the file pointer of a part moves
// only when the wanted offset differs from where this reader left it. Used by one thread at a
// time; readers that work in parallel each open their own.
class VolumeReader final : public ByteReader {
 public:
  VolumeReader() = default;
  VolumeReader(VolumeReader&&) = default;
  VolumeReader& operator=(VolumeReader&&) = default;

  // 0 means the end of the stream. On failure the position is unchanged and the reader usable.
  IoResult<std::size_t> read(std::span<std::byte> buffer) override;
  // Reads at a logical offset, across part boundaries, until the buffer is full or the stream
  // ends; returns the count read, short only at the end. The position is neither used nor
  // moved, so several threads may read one reader this way at once. Windows moves a part's file
  // pointer, which read() keeps track of: a user of a reader uses one of the two.
  IoResult<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer);
  // Sets the logical position (0 is the first byte of the archive, not of an executable in
  // front). No bound check: a position at or past the end reads as the end.
  void seek(std::uint64_t position) { position_ = position; }
  std::uint64_t position() const { return position_; }
  // The logical length: all parts minus the executable in front.
  std::uint64_t length() const { return total_ - start_; }
  // Offset of the stream's first byte within the joined parts.
  std::uint64_t start() const { return start_; }
  std::size_t part_count() const { return parts_.size(); }
  // Closes every part (dropping the reader does the same).
  void close() { parts_.clear(); }

 private:
  static constexpr std::uint64_t kUnknownFilePosition = UINT64_MAX;
  struct Part {
    File file;
    std::uint64_t size = 0;             // as read from the metadata when opened
    std::uint64_t cached_position = 0;  // where this reader left the file pointer, or kUnknownFilePosition
    bool missing = false;               // a part that is not there, read as zeros
  };

  friend Result<VolumeReader> open_volume_parts_with(const std::filesystem::path&,
                                                     const VolumeOpenSystem&);
  friend Result<VolumeReader> open_volume_stream(const std::filesystem::path&);
  friend Result<GappedVolume> open_volume_stream_with_gaps(const std::filesystem::path&);

  // Opens the part (retrying a busy one) and appends it.
  Status add_part(const std::filesystem::path& path, const VolumeOpenSystem& system);
  // Appends a part that is not there: it reads as zeros of its size.
  void add_missing_part(std::uint64_t size);

  std::vector<Part> parts_;
  std::uint64_t start_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t position_ = 0;
};

inline IoResult<std::size_t> volume_reader_read(VolumeReader& reader, std::span<std::byte> buffer) {
  return reader.read(buffer);
}
inline void volume_reader_seek(VolumeReader& reader, std::uint64_t position) { reader.seek(position); }
inline void volume_reader_close(VolumeReader& reader) { reader.close(); }

// Opens every part for reading, sharing read, write and delete with others. A part that another
// program holds (sharing or lock violation) is retried every 50 ms for up to 3 s, one refused
// with access denied for up to 1 s (the two share one budget per part). Failures: the errors of
// find_volume_parts, or Io with the system error; nothing stays open after a failure. The
// stream starts at the first byte of part 1: an executable in front is not skipped.
Result<VolumeReader> open_volume_parts(const std::filesystem::path& path);
Result<VolumeReader> open_volume_parts_with(const std::filesystem::path& path, const VolumeOpenSystem& system);

struct EmbeddedArchive {
  bool embedded = false;
  std::uint64_t start = 0;  // offset of the archive's first byte in the file

  bool operator==(const EmbeddedArchive&) const = default;
};

// Whether the single file at the path is an executable ("MZ") with an own archive at its end:
// its footer must parse, its total length must be below the file's size, and the archive magic
// must stand where that length says the archive starts. A file that cannot be opened or read far
// enough is simply not embedded; Io only for a failure after the file proved long enough.
Result<EmbeddedArchive> probe_embedded_archive(const std::filesystem::path& path);

// open_volume_parts, then for an own archive behind an executable (probed on the named file
// only) a stream that starts at the archive's magic.
Result<VolumeReader> open_volume_stream(const std::filesystem::path& path);

// For salvage: a split archive with middle parts missing, every part up to the highest number
// present in the folder. Splitting writes every part but the last as long as the first, so a
// missing part reads as zeros of that length and the parts after it keep their offsets; the
// reader of the data finds the damage where the zeros are. The paths of the missing parts are
// listed. Without gaps (or for a single file) this is open_volume_stream.
struct GappedVolume {
  VolumeReader reader;
  std::vector<std::filesystem::path> missing;
};
Result<GappedVolume> open_volume_stream_with_gaps(const std::filesystem::path& path);

}  // namespace kovra
