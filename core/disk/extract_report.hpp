// The two records that travel with every extraction: the limits that protect against
// decompression bombs, and the report the caller shows or prints (its field names are the
// command-line program's JSON keys).
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kovra {

inline constexpr std::uint64_t kStandardBombRatio = 1000;
inline constexpr std::uint64_t kStandardFloorBytes = 1024ull * 1024 * 1024;
inline constexpr std::uint64_t kStandardMaxEntries = 2'000'000;

// Field order is fixed.
struct ExtractLimits {
  // Largest unpacked bytes / archive size (integer division, archive size at least 1).
  std::uint64_t ratio = kStandardBombRatio;
  // Unpacked totals up to this never fail the ratio test.
  std::uint64_t floor_bytes = kStandardFloorBytes;
  // Folders, files and skipped links together.
  std::uint64_t max_entries = kStandardMaxEntries;
  // Absolute cap on unpacked bytes; 0 = none.
  std::uint64_t max_bytes = 0;

  bool operator==(const ExtractLimits&) const = default;
};

// {1000, 1 GiB, 2,000,000, 0}.
ExtractLimits standard_extract_limits();
// The command line's --no-bomb-check: ratio, floor and entry count at their largest value,
// which switches those tests off; max_bytes is kept as given.
ExtractLimits unlimited_extract_limits(std::uint64_t max_bytes = 0);

struct RenamedEntry {
  std::string name;
  std::filesystem::path output;  // the path actually written

  bool operator==(const RenamedEntry&) const = default;
};

// One file's SHA-256 (64 lower-case hex digits) as the archive gave it back, under its normalised
// entry name.
struct FileDigest {
  std::string name;
  std::string sha256;

  bool operator==(const FileDigest&) const = default;
};

struct ExtractReport {
  std::vector<std::string> mismatched;  // content differs from the checksum in the archive
  std::vector<std::string> skipped;     // not written: conflict mode skip
  std::vector<RenamedEntry> renamed;
  std::vector<std::string> suspicious;  // hidden direction or zero-width characters
  std::vector<std::string> unsafe_paths;
  std::vector<std::string> links_skipped;  // links, junctions, devices, FIFOs: never extracted
  std::vector<std::string> warnings;
  // Every file's digest, in the order read; only when asked for (ExtractOptions::record_digests).
  std::vector<FileDigest> digests;
  std::optional<std::filesystem::path> destination;  // none when the archive is only tested
  std::optional<std::string> signed_by;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t bytes = 0;
  std::uint64_t verified = 0;  // files compared with a checksum the archive carries
  std::uint64_t motw_applied = 0;
  std::uint64_t motw_failed = 0;
  std::uint64_t threads = 1;
  double seconds = 0;
};

// An empty report; destination none for a test run.
ExtractReport new_extract_report(std::optional<std::filesystem::path> destination);

}  // namespace kovra
