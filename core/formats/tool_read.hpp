// Reading RAR, ISO, CAB and the formats known only by their extension (LZH, CPIO, old TAR)
// through the system's archive tool (system_tool.hpp): the reader-table entries that list, test
// and extract them.
//
// Extraction lets the tool unpack into a hidden folder inside the destination, watched against the
// output limit, then moves the tree into place through the extraction sink, so that the rules of
// every other format (unsafe names, conflicts, limits, Mark-of-the-Web) hold for it too. A file
// that replaces an existing one is moved over it in one step, never after deleting it. Links,
// devices and FIFOs the tool made are not moved and are named in links_skipped. An archive in
// numbered parts (name.001 ...) reaches the tool joined in order on its standard input.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/formats/reader.hpp"

namespace kovra {

inline constexpr std::string_view kToolSizesWarning =
    "Format obsługiwany przez systemowy libarchive: rozmiary plików są znane dopiero po rozpakowaniu.";
// The temporary folder inside the destination: this prefix and 16 lower-case hex digits.
inline constexpr std::string_view kToolTempPrefix = ".kvip-tmp-";

Status list_with_system_tar(ArchiveListing& listing, const std::optional<SecretBuffer>& password);
Result<ExtractReport> extract_via_system_tar(const ArchiveListing& listing,
                                             const std::optional<std::filesystem::path>& destination,
                                             const ExtractOptions& options, const ProgressCallback& progress,
                                             const CancelFlag& cancel);

// The output limit of a run: the larger of the floor and ratio times the archive's size.
std::uint64_t tool_output_limit(const ExtractLimits& limits, std::uint64_t archive_size);

// Moves the files under `folder` (a folder below `root`, or the root itself) into the sink's
// destination, depth first in byte order of the names. Used after the tool has run.
Status move_extracted_tree(const std::filesystem::path& root, const std::filesystem::path& folder, ExtractSink& sink);

}  // namespace kovra
