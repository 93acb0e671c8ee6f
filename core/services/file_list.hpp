// The files inside a choice of files and folders, as the checksum tool and parcels read them and
// the send screen sums their sizes. One walk for all of them, so every caller sees the same files
// in the same order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kovra {

// Depth first, keeping the caller's order at the top level and taking each folder's items in
// path order (component by component, each compared by its code units, case-sensitive). Symbolic
// links and junctions are skipped, neither listed nor followed; folders that cannot be listed
// and items that cannot be read while listing are passed over. A path whose own metadata cannot
// be read is kept as given, so that its error shows where the file is opened. Never fails.
std::vector<std::filesystem::path> expand_to_file_list(const std::vector<std::filesystem::path>& paths);

// The summed sizes of the listed files whose metadata can be read (links followed); the others
// count nothing.
std::uint64_t total_size_of_paths(const std::vector<std::filesystem::path>& paths);

}  // namespace kovra
