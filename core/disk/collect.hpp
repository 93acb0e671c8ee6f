// The flat, ordered list of files and folders a pack job writes. Every format writer works from
// this list alone and never walks the disk again; the list order is the order in the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace kovra {

struct PackEntry {
  std::filesystem::path source;  // absolute path on disk
  std::string name;              // archive name: relative, "/"-separated, UTF-8
  std::uint64_t size = 0;        // as listed at collection time; 0 for a folder
  std::uint64_t created = 0;     // Windows file times
  std::uint64_t modified = 0;
  std::uint32_t attributes = 0;  // Windows file attributes as listed
  bool is_dir = false;

  bool operator==(const PackEntry&) const = default;
};

// Paths never packed: the archive being written and its temporary file.
struct PackExclusions {
  std::filesystem::path target;
  std::filesystem::path temporary;
};

// Walks the selection in order without following links or leaving a selected folder, giving each
// top-level item a unique name. Items left out are described in `skipped`, in the order found.
// Fails when a selection item cannot be read, when nothing at all is left to pack, and when a
// name breaks the rules extraction applies (safe_join_relative): all such items in one message.
Result<std::vector<PackEntry>> collect_pack_entries(const std::vector<std::filesystem::path>& selection,
                                                    const PackExclusions& exclusions,
                                                    std::vector<std::string>& skipped);

// The archive name of a selected item before it is made unique: its last component, or for a
// drive root "dysk_" and the drive letter (dysk_D for D:\).
std::string top_level_name(const std::filesystem::path& absolute);

// The sum of the entries' sizes: the progress total of the format jobs.
std::uint64_t total_entry_bytes(const std::vector<PackEntry>& entries);

struct PackEntryCounts {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
};
PackEntryCounts count_pack_entries(const std::vector<PackEntry>& entries);

}  // namespace kovra
