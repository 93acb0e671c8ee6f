// Opening one archive for list, unpack and verify, and the report of an extraction. Opening asks
// for exactly what the archive needs: the recipient's identity, or the password with the second
// factors named on the command line, or nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "cli/listing.hpp"
#include "cli/output.hpp"
#include "cli/secrets.hpp"
#include "core/disk/extract_report.hpp"
#include "core/disk/sink.hpp"
#include "core/jobs/listing.hpp"

namespace kovra {

// Warned (cli_warn) when a password was given for an archive that has none.
inline constexpr std::string_view kPasswordNotNeededWarning =
    "podano haslo, ale to archiwum NIE jest chronione haslem. Sprawdzenie potwierdzi tylko spojnosc, "
    "nie pochodzenie tresci - archiwum moglo zostac podmienione.";

// The start of the line that flags a name with direction or zero-width marks.
inline constexpr std::string_view kHiddenCharsNote = "UWAGA - nazwa z ukrytymi znakami sterujacymi: ";

// An archive opened for list, unpack or verify, with the protection it was found to have.
struct CliArchive {
  ArchiveContents contents;
  ProbeSummary protection;
};

// Exactly one archive path, its protection probed, its secrets gathered (`prompt` asks for a
// typed one), then opened with open_archive_for_extraction: a format whose members are found by
// decoding the whole stream is not read ahead, its listing and its extraction find them as they go.
Result<CliArchive> cli_open_archive(const CliOptions& options, CliOutput& output, const SecretPrompt& prompt);

// The extraction settings: --threads, the standard limits (none with --no-bomb-check, which
// only unpack reads) and --conflict for unpack; verify keeps the limits and renames.
ExtractOptions cli_extract_options(const CliOptions& options, bool unpack);

// -d, or the folder that holds the archive.
Result<std::filesystem::path> unpack_destination(const CliOptions& options);

// 3 when a checksum did not match or a path was refused as unsafe, else 0.
int extract_exit_code(const ExtractReport& report);
CliEvent extract_report_json(const ExtractReport& report);
std::string extract_report_text(const ExtractReport& report);
// The report as one result event (with the archive's protection) or as text; returns the exit
// code.
int cli_print_extract_report(CliOutput& output, std::string_view command, const ExtractReport& report,
                             const ProbeSummary& protection);

}  // namespace kovra
