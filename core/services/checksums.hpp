// File checksums for the user: SHA-256 always, SHA-512, SHA3-256 and BLAKE3 on request, for any
// mix of files and folders, every file read once with all its digests computed together, on all
// processors at once. The windowed program's "hash" and "check" tasks and the command line's hash
// and check use it. No progress, no cancelling: it returns when every file has been read.
//
//   std::vector<FileHash> sums = hash_files({folder}, {HashAlgorithm::Blake3}, 0);
//
// Workers take the files in turn, at most one per file; threads that no file is left for help
// the workers with large files (their reads and the hashes that can be split, BLAKE3's tree
// above all). Results come back in input order whatever finished first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/names.hpp"

namespace kovra {

// The error of a path that is a FIFO, a device or a socket, which is never read.
inline constexpr std::string_view kNotRegularFileToHash = "to nie jest zwykły plik (urządzenie, potok lub gniazdo)";

// Whether the path, links followed, is a FIFO, a device or a socket.
bool is_special_file(const std::filesystem::path& path);

// Each worker reads its file in pieces of this size.
inline constexpr std::size_t kChecksumReadSize = 1024 * 1024;

// The result for one file; exactly one of sha256 and error is present.
struct FileHash {
  std::filesystem::path path;  // as the expansion listed it
  std::uint64_t size = 0;      // bytes read; 0 when the file failed
  std::optional<std::string> sha256;
  // (display name, digest) of each further algorithm, in request order; empty on failure.
  std::vector<std::pair<std::string, std::string>> others;
  // The system's message with its code in parentheses, when opening or reading failed.
  std::optional<std::string> error;
};

// Expands the paths (expand_to_file_list) and hashes every file with SHA-256 followed by each
// requested algorithm other than SHA-256, in the order given (one asked twice is listed twice).
// `threads` 0 means one per active processor. Digests are lower-case hex. Never fails as a
// whole: a file that cannot be read gets its error.
std::vector<FileHash> hash_files(const std::vector<std::filesystem::path>& paths,
                                 std::span<const HashAlgorithm> algorithms, std::uint64_t threads);

// The digests of exactly the given algorithms (nothing added) for each file as given (no folder
// expansion): what checking a list of sums needs.
struct FileDigests {
  std::uint64_t size = 0;
  std::vector<std::string> digests;  // one per algorithm; empty on failure
  std::optional<std::string> error;
};
std::vector<FileDigests> digest_files(std::span<const std::filesystem::path> files,
                                      std::span<const HashAlgorithm> algorithms, std::uint64_t threads);

// 32 bytes, 64 for SHA-512.
std::size_t hash_digest_size(HashAlgorithm algorithm);
// "sha256", "sha512", "sha3_256", "blake3": the algorithm's name in JSON output.
std::string_view hash_algorithm_json_name(HashAlgorithm algorithm);

}  // namespace kovra
