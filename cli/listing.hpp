// The read-only commands that describe archives and the program: list, probe and formats.
#pragma once

#include <string>
#include <vector>

#include "cli/output.hpp"
#include "core/base/names.hpp"
#include "core/formats/probe.hpp"
#include "core/jobs/listing.hpp"

namespace kovra {

// What probe tells about an archive without asking for any secret.
struct ProbeSummary {
  ArchiveFormat format = ArchiveFormat::Other;
  bool encrypted = false;
  bool names_hidden = false;
  std::string encryption;            // the label of the encryption in use
  std::vector<std::string> factors;  // "keyfile", "fido2", "recipients"
};

ProbeSummary probe_summary(const ArchiveProtection& protection);

// The line that names one extra factor ("Wymagany drugi skladnik: plik-klucz\n"). An archive
// made for recipients needs the recipient's identity, never a FIDO2 key.
std::string probe_factor_line(std::string_view factor);

// The probe result: text lines on standard output, or one result event.
void print_probe_summary(CliOutput& output, const ProbeSummary& summary);
// The summary as the probe's "info" and the other results' "protection" show it.
CliEvent probe_summary_json(const ProbeSummary& summary);

// The members of an opened archive: text lines on standard output, or one result event (with
// the archive's protection), written as the entries come. A listing that fails on the way (a
// TAR stream damaged after its first members) returns its error; what was written up to then
// stays, a JSON line begun ended with a line break.
Status print_archive_contents(CliOutput& output, const ArchiveContents& contents, const ProbeSummary& protection);
CliEvent entry_json(const Entry& entry);

}  // namespace kovra
