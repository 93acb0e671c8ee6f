// Removing the sources of an archive once it has been verified: deleted, or wiped first
// (overwritten once with random data, emptied, renamed to random letters, then deleted).
//
// Only what the archive holds is ever removed: the files the collector listed for it, each only
// while it still has the size and modification time it had when packed and was not reported as
// changed during packing. A file that appeared in a selected folder during the pack, a file in
// a folder that could not be read, or one that changed is left where it is; the folders are
// removed afterwards only when they are empty. Nothing here fails the pack: every file that
// stays is reported by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/disk/collect.hpp"

namespace kovra {

inline constexpr std::size_t kWipePieceBytes = 1024 * 1024;

inline constexpr std::string_view kFlashStorageWarning =
    "Pliki leżały na dysku SSD/pendrive: nadpisanie nie gwarantuje fizycznego zniszczenia danych (kontroler "
    "zapisuje w innych komórkach). Do ochrony takich nośników użyj BitLockera.";

struct RemovalReport {
  std::vector<std::string> failures;  // "<path> (<why>)", one per file that stays, in order
  std::vector<std::string> warnings;
  std::uint64_t removed = 0;          // files; folders are not counted
};

// Removes the packed files in the collector's order, then the packed folders that are empty,
// deepest first. `selection` is what the user selected (for the storage check of a wipe),
// `changed` the archive names of the files that changed while they were packed.
RemovalReport remove_sources(std::span<const PackEntry> packed, std::span<const std::filesystem::path> selection,
                             DeleteSources mode, std::span<const std::string> changed);

// Removes one file: a plain delete, or the wipe. A file with other names (hard links) is not
// overwritten, since its content lives on under those names: only this name is removed, and
// `note` says so.
Status remove_or_wipe_file(const std::filesystem::path& path, DeleteSources mode, std::string& note);

// Whether a wipe may leave the old data readable on the device: true unless the volume reports
// a seek penalty (a rotating disk). Unknown answers (network paths, folder mounts, a system
// that cannot tell) count as true.
bool storage_may_keep_wiped_data(const std::filesystem::path& path);

// Lets the owner write the file again: clears the read-only attribute (natively the owner's
// write permission), leaving every other attribute as it is.
IoResult<void> clear_read_only(const std::filesystem::path& path);

}  // namespace kovra
