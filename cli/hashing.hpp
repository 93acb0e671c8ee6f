// The checksum commands: hash (digests of files and folders, optionally written as a list that
// sha256sum -c and b3sum -c accept) and check (files against such a list).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "cli/output.hpp"
#include "core/services/checksum_list.hpp"
#include "core/services/checksums.hpp"

namespace kovra {

// The list `--write` puts out: one "digest  path" line per file that has a digest of the
// algorithm, paths relative to the list's own folder when they lie inside it (else whole), with
// "/" as the separator. `base` is that folder made absolute, none when the list path has none.
std::string checksum_list_text(std::span<const FileHash> files, HashAlgorithm algorithm,
                               const std::optional<std::filesystem::path>& base);

CliEvent hash_result_event(std::span<const FileHash> files);
// Names and messages with terminal controls escaped (terminal_text); JSON keeps them unchanged.
std::string hash_result_text(std::span<const FileHash> files);

CliEvent check_result_event(const CheckOutcome& outcome);
// The OK, NIEZGODNY and BRAK lines (names escaped as terminal_text does), one ZLA LINIA line per
// malformed line with its number, then the summary with the malformed lines counted too.
std::string check_result_text(const CheckOutcome& outcome);

}  // namespace kovra
