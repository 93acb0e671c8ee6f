/*
 * Presents the numbered parts of a split archive as one continuous byte stream and names the part
 * at fault when an archive turns out damaged. Parts are gathered from number 1 up to the first
 * gap, opened in that order, and a stream position is mapped to a part by subtracting part sizes
 * one after another. An archive appended to an executable is reached through start_, which is
 * added to each position. read() moves the shared position_ and relies on each part's
 * cached_position, while read_at() leaves position_ alone and resets that mark.
 */
#include "core/kvip/volumes.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/kvip/kvip.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// Parsing demands exactly this many digits; volume_part_path pads up to it, so 7 becomes ".007".
constexpr std::size_t kSuffixDigits = 3;

// An executable begins with these two bytes.
constexpr std::string_view kExecutableMagic = "MZ";

class VolumeErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "volume"; }
  std::string message(int code) const override {
    return code == kVolumePositionOutOfRange ? "pozycja poza zakresem pliku" : "nieoczekiwany koniec pliku";
  }
  // Maps the range error to the generic condition, so callers can compare it with
  // std::errc::invalid_argument; the other code stays in this category.
  std::error_condition default_error_condition(int code) const noexcept override {
    if (code == kVolumePositionOutOfRange) return std::errc::invalid_argument;
    return {code, *this};
  }
};

std::error_code volume_error(int code) { return {code, volume_error_category()}; }

IoResult<File> open_shared(const std::filesystem::path& path) {
  return File::open(path, FileOpen::read_existing, FileShare::all);
}

bool equals_text(std::span<const std::byte> bytes, std::string_view text) {
  return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Reads `size` bytes at `offset`; used only once the file is known to be long enough.
Result<std::vector<std::byte>> read_at(File& file, std::uint64_t offset, std::size_t size) {
  std::vector<std::byte> bytes(size);
  if (auto seek = file.seek(offset); !seek) return fail(CoreError::io(seek.error()));
  if (auto read = file_read_exact(file, bytes); !read) return fail(CoreError::io(read.error()));
  return bytes;
}

}  // namespace

const std::error_category& volume_error_category() {
  // Error categories are compared by address, so there must be a single instance.
  static const VolumeErrorCategory category;
  return category;
}

// Splits "a.kvip.002" into the base "a.kvip", still in its folder, and the number 2. "000" is
// accepted as number 0, and three digits cannot overflow the number.
std::optional<VolumeSuffix> split_volume_suffix(const std::filesystem::path& path) {
  const std::string name = path_to_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot - 1 != kSuffixDigits) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(dot + 1);
  if (!std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return std::nullopt;
  std::uint32_t number = 0;
  for (const char digit : digits) number = number * 10 + static_cast<std::uint32_t>(digit - '0');
  std::filesystem::path base = path;
  base.replace_filename(path_from_utf8(std::string_view(name).substr(0, dot)));
  return VolumeSuffix{std::move(base), number};
}

std::filesystem::path volume_part_path(const std::filesystem::path& base, std::uint32_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < kSuffixDigits) digits.insert(0, kSuffixDigits - digits.size(), '0');
  std::filesystem::path part = base;
  part += path_from_utf8("." + digits);
  return part;
}

Result<std::vector<std::filesystem::path>> find_volume_parts(const std::filesystem::path& path) {
  const auto suffix = split_volume_suffix(path);
  if (!suffix) return std::vector<std::filesystem::path>{path};
  std::vector<std::filesystem::path> parts;
  // Counting starts at 1 whatever number the given path carries, so opening ".003" still begins
  // with ".001". The first absent number, or a directory in its place, ends the list; later parts
  // are not looked for. The n != 0 test stops the loop should the counter wrap.
  for (std::uint32_t n = 1; n != 0; ++n) {
    std::filesystem::path part = volume_part_path(suffix->base, n);
    const auto info = file_info(part);
    if (!info || info->is_directory) break;
    parts.push_back(std::move(part));
  }
  if (parts.empty()) {
    return fail(CoreError::invalid_input("Brak pierwszej czesci archiwum (" +
                                         path_to_utf8(volume_part_path(suffix->base, 1)) + ")."));
  }
  return parts;
}

std::filesystem::path archive_path_or_first_part(const std::filesystem::path& path) {
  // An existing path or one that already has a part suffix is kept. Otherwise "x.kvip" becomes
  // "x.kvip.001" if that is a file, and stays unchanged if not, so later errors name what the
  // caller gave.
  if (file_info(path) || split_volume_suffix(path)) return path;
  std::filesystem::path first = volume_part_path(path, 1);
  const auto info = file_info(first);
  return info && !info->is_directory ? first : path;
}

CoreError name_missing_part(const std::filesystem::path& path, CoreError error) {
  // A part shorter than the others explains the damage better than a missing one, so that case is
  // left to name_cut_part.
  if (error.kind() != ErrorKind::Corrupted || !split_volume_suffix(path) || find_cut_part(path)) return error;
  const auto parts = find_volume_parts(path);
  // Parts are counted up to the first gap: with 1 and 2 present, the message names 3.
  const std::size_t present = parts ? parts->size() : 0;
  return CoreError::corrupted(
      tr_format("brak części nr {0} (albo część jest uszkodzona)", {std::to_string(present + 1)}));
}

std::optional<std::filesystem::path> find_cut_part(const std::filesystem::path& path) {
  if (!split_volume_suffix(path)) return std::nullopt;
  const auto parts = find_volume_parts(path);
  if (!parts) return std::nullopt;
  std::vector<std::uint64_t> sizes;
  for (const auto& part : *parts) {
    const auto info = file_info(part);
    if (!info) return std::nullopt;
    sizes.push_back(info->size);
  }
  // Dereferencing the maximum and taking end() - 1 need a non-empty list, which find_volume_parts
  // guarantees by failing when it finds no part.
  const std::uint64_t longest = *std::ranges::max_element(sizes);
  // The last part may rightly be shorter, so it is left out of the search. Sizes 100, 60, 100, 40
  // give the second part; 100, 100, 40 give none, and neither does a single part.
  const auto cut = std::ranges::find_if(sizes.begin(), sizes.end() - 1, [&](std::uint64_t size) { return size < longest; });
  if (cut == sizes.end() - 1) return std::nullopt;
  return (*parts)[static_cast<std::size_t>(cut - sizes.begin())];
}

CoreError name_cut_part(const std::filesystem::path& path, CoreError error) {
  // Tampered is included because missing bytes can also show up as failed authentication; with a
  // cut part found, either kind is returned as Corrupted.
  if (error.kind() != ErrorKind::Corrupted && error.kind() != ErrorKind::Tampered) return error;
  const auto cut = find_cut_part(path);
  if (!cut) return error;
  return CoreError::corrupted("czesc archiwum " + path_to_utf8(cut->filename()) +
                              " jest krotsza niz pozostale - ucieta albo uszkodzona");
}

IoResult<void> file_read_exact(File& file, std::span<std::byte> buffer) {
  // One read may return less than asked, so the loop goes on until the buffer is full. An
  // interrupted read is retried, and zero bytes with space left means the file ended early.
  while (!buffer.empty()) {
    const auto got = file.read(buffer);
    if (!got) {
      if (got.error() == std::errc::interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return std::unexpected(volume_error(kVolumeUnexpectedEnd));
    buffer = buffer.subspan(*got);
  }
  return {};
}

// Serves at most one part per call, so a read across a boundary comes back short and the caller
// has to continue. With two parts of 100 bytes, start_ 0 and position 150, a buffer of 80 gets the
// 50 bytes left in the second part. Zero means the end of the stream or an empty buffer.
IoResult<std::size_t> VolumeReader::read(std::span<std::byte> buffer) {
  std::uint64_t offset = 0;
  if (__builtin_add_overflow(start_, position_, &offset)) {
    return std::unexpected(volume_error(kVolumePositionOutOfRange));
  }
  for (Part& part : parts_) {
    if (offset >= part.size) {
      offset -= part.size;
      continue;
    }
    // A missing part has no open file behind it, so this branch must come before any seek or read.
    if (part.missing) {
      const auto zeros = static_cast<std::size_t>(std::min<std::uint64_t>(part.size - offset, buffer.size()));
      std::memset(buffer.data(), 0, zeros);
      position_ += zeros;
      return zeros;
    }
    // Sequential reads skip the seek while the handle already stands at the right place; after
    // read_at() the mark is unknown and forces one.
    if (part.cached_position != offset) {
      if (auto seek = part.file.seek(offset); !seek) return std::unexpected(seek.error());
      part.cached_position = offset;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(part.size - offset, buffer.size()));
    const auto got = part.file.read(buffer.first(want));
    if (!got) return std::unexpected(got.error());
    if (__builtin_add_overflow(part.cached_position, *got, &part.cached_position) ||
        __builtin_add_overflow(position_, *got, &position_)) {
      return std::unexpected(volume_error(kVolumePositionOutOfRange));
    }
    return *got;
  }
  return 0;
}

// Unlike read(), fills the buffer across part boundaries, so a short count means the stream ended.
// With two parts of 100 bytes and start_ 0, 30 bytes from offset 90 take 10 from the first part
// and 20 from the start of the second.
IoResult<std::size_t> VolumeReader::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  std::uint64_t at = 0;
  if (__builtin_add_overflow(start_, offset, &at)) return std::unexpected(volume_error(kVolumePositionOutOfRange));
  std::size_t done = 0;
  for (Part& part : parts_) {
    if (done == buffer.size()) break;
    if (at >= part.size) {
      at -= part.size;
      continue;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(part.size - at, buffer.size() - done));
    if (part.missing) {
      std::memset(buffer.data() + done, 0, want);
      done += want;
      at = 0;
      continue;
    }
    const auto got = part.file.read_at(at, buffer.subspan(done, want));
    // A positional read moves the file pointer on Windows: the next read() seeks again.
    // Positional reads run from several threads at once, so the mark is stored atomically (the
    // builtin: the fuzz build's standard library has no std::atomic_ref).
    __atomic_store_n(&part.cached_position, kUnknownFilePosition, __ATOMIC_RELAXED);
    // Checked after the mark is reset, so a failed positional read also makes the next read()
    // seek.
    if (!got) return std::unexpected(got.error());
    done += *got;
    // A part that shrank since it was opened ends the stream where its data end.
    if (*got < want) break;
    // Once a part has supplied bytes, the following ones are read from their beginning.
    at = 0;
  }
  return done;
}

VolumeOpenSystem default_volume_open_system() {
  return {open_shared, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

Result<VolumeReader> open_volume_parts(const std::filesystem::path& path) {
  return open_volume_parts_with(path, default_volume_open_system());
}

Result<VolumeReader> open_volume_parts_with(const std::filesystem::path& path, const VolumeOpenSystem& system) {
  auto paths = find_volume_parts(path);
  if (!paths) return fail(std::move(paths.error()));
  VolumeReader reader;
  reader.parts_.reserve(paths->size());
  for (const auto& part_path : *paths) {
    if (auto added = reader.add_part(part_path, system); !added) return fail(std::move(added.error()));
  }
  return reader;
}

Status VolumeReader::add_part(const std::filesystem::path& path, const VolumeOpenSystem& system) {
  std::chrono::milliseconds waited{0};
  auto file = system.open(path);
  while (!file) {
    // The limit is looked up again for each new error, so the wait ends as soon as the failure
    // becomes one with a shorter limit. A limit of zero fails at once, since waited starts at
    // zero.
    if (waited >= busy_file_retry_limit(file.error())) return fail(CoreError::io(file.error(), path));
    system.sleep(kBusyFileRetryStep);
    waited += kBusyFileRetryStep;
    file = system.open(path);
  }
  const auto size = file->size();
  if (!size) return fail(CoreError::io(size.error(), path));
  // The size is recorded once here, and part boundaries in the stream follow this value even if
  // the file changes later.
  total_ += *size;
  parts_.push_back({std::move(*file), *size, 0, false});
  return {};
}

// Keeps the place of an absent part in the stream, so the parts after it stay at their true
// offsets; reads inside it yield zeros.
void VolumeReader::add_missing_part(std::uint64_t size) {
  total_ += size;
  parts_.push_back({File(), size, kUnknownFilePosition, true});
}

Result<EmbeddedArchive> probe_embedded_archive(const std::filesystem::path& path) {
  constexpr EmbeddedArchive kNotEmbedded{};
  auto file = open_shared(path);
  // A file that cannot be opened, or is too short for the two magic bytes, counts as not embedded
  // instead of failing the probe.
  if (!file) return kNotEmbedded;
  const auto size = file->size();
  if (!size) return fail(CoreError::io(size.error(), path));
  std::array<std::byte, kExecutableMagic.size()> head{};
  if (!file_read_exact(*file, head)) return kNotEmbedded;
  // The size test comes before size - kFooterSize is computed below, which would wrap on a smaller
  // file.
  if (*size < kFooterSize || !equals_text(head, kExecutableMagic)) return kNotEmbedded;

  const auto footer_bytes = read_at(*file, *size - kFooterSize, kFooterSize);
  if (!footer_bytes) return fail(footer_bytes.error());
  const auto footer = kvip_parse_footer(*footer_bytes);
  // A total length too short to hold even the magic would send the magic read past the end of
  // a perfectly readable file; such a footer describes no archive.
  if (!footer || footer->total_len >= *size || footer->total_len < kKvipMagic.size()) return kNotEmbedded;

  // The archive is taken to end where the file ends: 1000 bytes with a total length of 300 give
  // start 700. The checks above rule out a wrap and a start of 0, where the executable's own magic
  // lies.
  const std::uint64_t start = *size - footer->total_len;
  const auto magic = read_at(*file, start, kKvipMagic.size());
  if (!magic) return fail(magic.error());
  if (!equals_text(*magic, kKvipMagic)) return kNotEmbedded;
  return EmbeddedArchive{true, start};
}

Result<VolumeReader> open_volume_stream(const std::filesystem::path& path) {
  auto reader = open_volume_parts(path);
  if (!reader) return reader;
  const auto probe = probe_embedded_archive(path);
  if (!probe) return fail(probe.error());
  // The probe opens the file separately, so its size may differ from the one the reader recorded;
  // the clamp keeps start_ within the stream.
  reader->start_ = probe->embedded ? std::min(probe->start, reader->total_) : 0;
  reader->position_ = 0;
  return reader;
}

namespace {

// The highest part number in the folder of a split archive's parts (0 when there is none).
std::uint32_t highest_part_number(const VolumeSuffix& suffix) {
  std::uint32_t highest = 0;
  std::error_code error;
  const std::filesystem::path folder = suffix.base.parent_path().empty() ? "." : suffix.base.parent_path();
  // An error while listing ends the loop without being reported, leaving the highest number seen
  // so far.
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    const auto part = split_volume_suffix(it->path());
    if (part && part->base.filename() == suffix.base.filename()) highest = std::max(highest, part->number);
  }
  return highest;
}

}  // namespace

Result<GappedVolume> open_volume_stream_with_gaps(const std::filesystem::path& path) {
  const auto suffix = split_volume_suffix(path);
  const std::uint32_t highest = suffix ? highest_part_number(*suffix) : 0;
  auto first = open_volume_parts(path);
  if (!first) return fail(std::move(first.error()));
  // With parts 1, 2 and 4 the unbroken run is 2 and the highest 4, so there is a gap. When the run
  // reaches the highest number, the ordinary stream is used. A missing part 1 has already failed
  // above, as no size is known to stand in for it.
  if (!suffix || first->part_count() >= highest) {
    auto whole = open_volume_stream(path);
    if (!whole) return fail(std::move(whole.error()));
    return GappedVolume{std::move(*whole), {}};
  }
  // Splitting writes every part but the last as long as the first.
  const std::uint64_t part_size = first->parts_.front().size;
  GappedVolume gapped{std::move(*first), {}};
  const VolumeOpenSystem system = default_volume_open_system();
  // Parts must be appended in number order, because their place in the stream is the sum of the
  // sizes before them.
  for (std::uint32_t n = static_cast<std::uint32_t>(gapped.reader.part_count()) + 1; n <= highest; ++n) {
    std::filesystem::path part = volume_part_path(suffix->base, n);
    const auto info = file_info(part);
    if (info && !info->is_directory) {
      if (auto added = gapped.reader.add_part(part, system); !added) return fail(std::move(added.error()));
    } else {
      gapped.reader.add_missing_part(part_size);
      gapped.missing.push_back(std::move(part));
    }
  }
  return gapped;
}

}  // namespace kovra
