// The user's selection of files and folders to pack (or to analyse), and the file-system readings
// that the selection and the collector of pack entries share. Adding a path is where the system
// refuses what it must never read as a file (devices, pipes, links in place of their targets) and
// keeps the selection free of duplicates and of items that a selected folder already holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

// Limits that the callers pass as the maximum number of entries.
inline constexpr std::size_t kPackSelectionMaxEntries = 10'000;
inline constexpr std::size_t kLinkQueueMaxEntries = 100;

// The refusal of reject_non_regular_file, given by both platform halves.
inline constexpr std::string_view kNotRegularFileMessage = "Dodaj zwykły plik lub folder, nie urządzenie lub potok.";

// ---- Windows attributes as the core uses them (synthesised natively) ----

inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
// A reparse tag with this bit stands in for another name: symbolic links, junctions, mount points.
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x2000'0000;
// The tag natively given to symbolic links (IO_REPARSE_TAG_SYMLINK).
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000'000C;

// Who the file system says an item is: volume serial number and file identifier. Natively the
// device and inode numbers, the inode in the low eight bytes (little endian).
struct FileIdentity {
  std::uint64_t volume_serial = 0;
  std::array<std::uint8_t, 16> file_id{};

  bool operator==(const FileIdentity&) const = default;
};

// What the file system lists for one item.
struct ItemMetadata {
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;  // only meaningful with kAttributeReparsePoint
  std::uint64_t size = 0;
  std::uint64_t created = 0;   // Windows file times; 0 when unknown
  std::uint64_t modified = 0;
  // A character or block device, a FIFO or a socket: only natively, where such items can sit
  // among files. Reading one would block or never end.
  bool special = false;
  // Names the file has (hard links); read_item_metadata only, 1 where the listing cannot tell.
  std::uint32_t links = 1;

  bool is_folder() const { return (attributes & kAttributeDirectory) != 0; }
  // A symbolic link, junction or mount point: an item that names another one.
  bool is_name_surrogate() const {
    return (attributes & kAttributeReparsePoint) != 0 && (reparse_tag & kReparseTagNameSurrogate) != 0;
  }
  // A folder that is not a link or junction to one.
  bool is_real_folder() const { return is_folder() && !is_name_surrogate(); }
};

enum class LinkMode : std::uint8_t { follow, no_follow };

// The item's metadata; with no_follow a link describes itself (opened as a reparse point).
IoResult<ItemMetadata> read_item_metadata(const std::filesystem::path& path, LinkMode links);

// A plain file: its metadata can be read (the item itself, not what a link names) and it is
// neither a folder, nor a link or junction, nor a device, pipe or socket.
bool is_plain_file(const std::filesystem::path& path);

struct ListedItem {
  std::filesystem::path name;  // the file name as on disk
  ItemMetadata metadata;       // of the item itself, links not followed
};

// Who the file system says the item is, a link itself rather than what it names; nothing when
// the file system reports no identity.
IoResult<std::optional<FileIdentity>> read_item_identity(const std::filesystem::path& path);

// The folder's items, without "." and "..", in the order the system gives them. Items that
// vanish or cannot be read while listing are passed over.
IoResult<std::vector<ListedItem>> list_folder(const std::filesystem::path& folder);

// The system's full-path rule (GetFullPathNameW; natively the current folder joined and the
// path normalised in text). Trailing separators are dropped except at a root.
IoResult<std::filesystem::path> full_path(const std::filesystem::path& path);

// Whether two absolute paths name the same item by their text as the file system compares names:
// letter case ignored on Windows, exact natively.
bool same_path_text(const std::filesystem::path& a, const std::filesystem::path& b);
// The text same_path_text compares, for keeping paths in a set.
std::string path_text_key(const std::filesystem::path& path);

// The system's error text, without the line break Windows ends it with.
std::string system_error_text(std::error_code code);

// ---- The selection ----

// Three lists of equal length; entry i of each describes the same item.
struct Selection {
  std::vector<std::filesystem::path> paths;              // display form (strip_verbatim_prefix)
  std::vector<std::optional<FileIdentity>> identities;  // nothing when it could not be read
  std::vector<bool> folders;                             // a real folder, not a link or junction
};

struct SelectionAddResult {
  std::vector<std::filesystem::path> paths;
  std::size_t skipped = 0;
};

// Rebuilds identities and folder flags of the current paths, then adds the new ones. On an error
// the caller's selection is untouched (the result holds a new list).
Result<SelectionAddResult> selection_add_paths(const std::vector<std::filesystem::path>& current,
                                               std::vector<std::filesystem::path> new_paths,
                                               bool files_only, std::size_t max_entries);

// Adds the new paths in order; stops at the first error, keeping the paths added before it.
// Returns the number of new paths left out as duplicates or as contained in a selected folder,
// plus the existing entries that a new folder replaced.
Result<std::size_t> selection_add_path_checked(Selection& selection,
                                               std::vector<std::filesystem::path> new_paths,
                                               bool files_only, std::size_t max_entries);

// Opens the item (links followed) for its attributes only: a device or pipe is refused with
// InvalidInput, a failure to open is Io. Returns the item's identity, or nothing when the file
// system reports none.
Result<std::optional<FileIdentity>> reject_non_regular_file(const std::filesystem::path& path);

// Refuses by the form of the path alone, touching nothing: the device namespace, verbatim paths
// that name neither a drive nor a network share, and the pipe, mailslot and IPC$ shares.
Status reject_device_name(const std::filesystem::path& path);

// The display form of a canonical path: without "\\?\" (or "\\?\UNC\" as "\\") when the
// shorter form means the same thing to the system.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// Equal component by component; "\" and "/" alike, repeated separators and "." ignored, letter
// case significant.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `folder` is a leading sequence of whole components of `path` (equal paths included).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);
// What follows `folder` in `path`, joined by the native separator, when `path_within` holds. Unlike
// lexically_relative it reads verbatim paths ("\\?\C:\...") as the plain paths they are.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace kovra
