/*
 * Removes packed files and then the folders left empty, gathering problems in a report instead of
 * stopping at the first. remove_sources passes over the entries twice: each file is compared with
 * its current metadata and handed to remove_or_wipe_file, then the folders are tried in reverse. A
 * wipe is a chain in which a failed step ends the work on that file, so nothing is renamed or
 * deleted before its overwrite has succeeded.
 */
#include "core/disk/source_removal.hpp"

#include <algorithm>
#include <array>
#include <ranges>

#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// I/O errors are worded from their system code, other kinds from the message they carry.
std::string reason_text(const CoreError& error) {
  return error.kind() == ErrorKind::Io ? system_error_text(error.io_code()) : error.message();
}

CoreError io_error(std::error_code code) { return CoreError::io(code); }

Status overwrite_with_random(File& file, std::uint64_t size) {
  // One buffer serves the whole file and is refilled with fresh random data for each piece. A file
  // of 2.5 MiB takes writes of 1, 1 and 0.5 MiB; a size of 0 writes nothing.
  std::vector<std::byte> piece(kWipePieceBytes);
  for (std::uint64_t left = size; left > 0;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::span<std::byte> chunk = std::span(piece).first(length);
    if (auto random = fill_random(chunk); !random) return random;
    if (auto written = file.write(chunk); !written) return fail(io_error(written.error()));
    left -= length;
  }
  return {};
}

// One pass of random data over the whole length, flushed, then the file emptied and flushed.
Status overwrite_and_empty(const std::filesystem::path& path, std::uint64_t size) {
  auto file = File::open(path, FileOpen::read_write_existing);
  if (!file) return fail(io_error(file.error()));
  if (auto written = overwrite_with_random(*file, size); !written) return written;
  // The random data must reach the disk before the file is emptied: otherwise the system could
  // discard the pending writes along with the length, leaving the old content in place.
  if (auto synced = file->sync(); !synced) return fail(io_error(synced.error()));
  if (auto emptied = file->resize(0); !emptied) return fail(io_error(emptied.error()));
  if (auto synced = file->sync(); !synced) return fail(io_error(synced.error()));
  return {};
}

// 24 random lower-case hex digits; zeros if the generator fails, as the name only hides the old one.
std::filesystem::path random_name_beside(const std::filesystem::path& path) {
  std::array<std::byte, 12> bytes{};
  (void)fill_random(bytes);
  // Staying in the same folder keeps the rename on one volume, where it moves no data.
  return path.parent_path() / hex_lower({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

Status wipe_file(const std::filesystem::path& path, const ItemMetadata& metadata) {
  // A read-only file would refuse to be opened for writing.
  if ((metadata.attributes & kAttributeReadOnly) != 0) {
    if (auto cleared = clear_read_only(path); !cleared) return fail(io_error(cleared.error()));
  }
  if (auto overwritten = overwrite_and_empty(path, metadata.size); !overwritten) return overwritten;
  const std::filesystem::path hidden = random_name_beside(path);
  // A file that cannot be renamed keeps its name, already empty: its content is gone.
  if (const std::error_code renamed = rename_file(path, hidden, false)) return fail(io_error(renamed));
  // After the rename only the hidden name leads to the file.
  if (const std::error_code removed = remove_file(hidden)) return fail(io_error(removed));
  return {};
}

// True if the file must stay. A name reported during packing decides by itself, even if size and
// time match again now; otherwise the path must still hold an ordinary file with both values equal
// to those in the entry.
bool is_changed(const PackEntry& entry, const ItemMetadata& now, std::span<const std::string> changed) {
  if (std::ranges::find(changed, entry.name) != changed.end()) return true;
  return now.is_folder() || now.is_name_surrogate() || now.special || now.size != entry.size ||
         now.modified != entry.modified;
}

void remove_packed_file(const PackEntry& entry, DeleteSources mode, std::span<const std::string> changed,
                        RemovalReport& report) {
  const std::string shown = name_text(entry.source);
  // Not following links means that a link put in the file's place is judged as a link, not by its
  // target.
  const auto now = read_item_metadata(entry.source, LinkMode::no_follow);
  if (!now) {
    report.failures.push_back(shown + " (" + system_error_text(now.error()) + ")");
    return;
  }
  if (is_changed(entry, *now, changed)) {
    report.failures.push_back(shown + " (zmienił się w trakcie pakowania - zostawiony)");
    return;
  }
  std::string note;
  if (auto removed = remove_or_wipe_file(entry.source, mode, note); !removed) {
    report.failures.push_back(shown + " (" + reason_text(removed.error()) + ")");
    return;
  }
  // A note comes with a successful removal, so such a file gives a warning and still counts as
  // removed.
  if (!note.empty()) report.warnings.push_back(std::move(note));
  ++report.removed;
}

// A folder that still holds anything (a file that stayed, one added meanwhile, a link) stays.
void remove_empty_folders(std::span<const PackEntry> packed) {
  // Reverse order reaches inner folders first if the list names parents before their contents: for
  // "a", "a/b" it tries "a/b", then "a", which may have become empty by then.
  for (const PackEntry& entry : packed | std::views::reverse) {
    if (!entry.is_dir) continue;
    std::error_code ignored;
    // This call refuses a folder that is not empty; that is an expected outcome, so the error is
    // dropped.
    std::filesystem::remove(entry.source, ignored);
  }
}

// One doubtful item is enough. Paths are made absolute first, since a relative one names no drive;
// if that fails, the path is checked as given.
bool any_storage_may_keep_data(std::span<const std::filesystem::path> selection) {
  return std::ranges::any_of(selection, [](const std::filesystem::path& item) {
    const auto absolute = full_path(item);
    return storage_may_keep_wiped_data(absolute ? *absolute : item);
  });
}

}  // namespace

Status remove_or_wipe_file(const std::filesystem::path& path, DeleteSources mode, std::string& note) {
  const auto metadata = read_item_metadata(path, LinkMode::follow);
  if (!metadata) return fail(io_error(metadata.error()));
  // With a link count of 1 the file is wiped; with 2 or more it falls through to the note and the
  // plain delete.
  if (mode == DeleteSources::Wipe && metadata->links <= 1) return wipe_file(path, *metadata);
  if (mode == DeleteSources::Wipe) {
    note = name_text(path) + ": plik ma też inne nazwy (twarde dowiązania) - nie nadpisano go, usunięto tylko tę nazwę.";
  }
  if (const std::error_code removed = remove_file(path)) return fail(io_error(removed));
  return {};
}

RemovalReport remove_sources(std::span<const PackEntry> packed, std::span<const std::filesystem::path> selection,
                             DeleteSources mode, std::span<const std::string> changed) {
  RemovalReport report;
  if (mode == DeleteSources::Keep) return report;
  // The warning is added at most once for the whole selection, not per file.
  if (mode == DeleteSources::Wipe && any_storage_may_keep_data(selection)) {
    report.warnings.emplace_back(kFlashStorageWarning);
  }
  for (const PackEntry& entry : packed) {
    if (!entry.is_dir) remove_packed_file(entry, mode, changed, report);
  }
  // Folders must wait for the files, which would keep them from being empty.
  remove_empty_folders(packed);
  return report;
}

}  // namespace kovra
