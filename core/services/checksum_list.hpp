// Checking files against a list of checksums, as sha256sum -c and b3sum -c do: one line per
// file, in the GNU layout ("digest  name", "digest *name") or the BSD tag layout
// ("SHA256 (name) = digest"). The command line's check and the windowed program's check task
// use it; the caller prints the outcome.
//
//   auto outcome = check_checksum_list("SHA256SUMS", 0);   // 0 threads: one per processor
//   if (outcome && outcome->passed()) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/names.hpp"

namespace kovra {

// A list larger than this is no list of sums.
inline constexpr std::uint64_t kChecksumListMaxBytes = 1ULL << 30;

struct ChecksumEntry {
  std::string digest;  // lower case
  std::string name;    // as written in the list
  std::uint64_t line = 0;  // where in the list, from 1
};

struct ChecksumList {
  // From the list's file name or, failing that, the first BSD line that names one.
  std::optional<HashAlgorithm> algorithm;
  std::vector<ChecksumEntry> entries;  // in file order
  std::vector<std::uint64_t> malformed;  // numbers of the GNU lines whose digest is not hexadecimal
};

struct CheckOutcome {
  HashAlgorithm algorithm = HashAlgorithm::Sha256;
  std::vector<std::string> ok;          // names as written in the list
  std::vector<std::string> mismatched;  // another digest, or the file cannot be read
  std::vector<std::string> missing;     // absent, not a regular file, or not a safe relative name
  std::vector<std::uint64_t> malformed;  // numbers of the lines that could not be used, ascending

  // Nothing differs, nothing is missing, every line was usable, and at least one file matched. A
  // line that cannot be read may have named a file that no longer matches, so it fails the check.
  bool passed() const { return mismatched.empty() && missing.empty() && malformed.empty() && !ok.empty(); }
};

// The algorithm a list's file name announces. Known names and extensions first: a name ending in
// "SUMS", with or without one extension (SHA256SUMS, SHA512SUMS, SHA3-256SUMS, B3SUMS,
// BLAKE3SUMS, B3SUMS.txt), and the extensions .sha256,
// .sha512, .sha3, .b3 and .blake3; then a name that contains "sha512", "sha3", "blake3" or
// "sha256", in that order. "b3" counts only as such a name of its own, never inside a word
// ("web3.txt" names nothing). Case is ignored.
std::optional<HashAlgorithm> algorithm_from_list_name(std::string_view file_name);

// Lines split at line feeds (a carriage return before one dropped) and trimmed; empty lines and
// lines beginning with "#" skipped. `algorithm` is the name's choice, if any.
ChecksumList parse_checksum_list(std::string_view text, std::optional<HashAlgorithm> algorithm);

// Reads the list (whole, as UTF-8 text), resolves each name against the list's own folder and
// hashes the files found with the list's algorithm: from the name, else from a BSD line, else
// SHA-512 when the first digest has 128 digits and SHA-256 otherwise. Entries whose digest has
// the wrong length count as malformed. Failure: InvalidInput "Nie można odczytać {list}: {why}"
// when the list cannot be read; every problem with the listed files is part of the outcome.
Result<CheckOutcome> check_checksum_list(const std::filesystem::path& list, std::uint64_t threads);

}  // namespace kovra
