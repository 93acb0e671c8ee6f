/*
 * Carries out unpack and verify, which share extract_command and differ mainly in whether there is
 * a destination. Control runs from opening the archive, through extraction with a progress
 * callback and the process's cancel flag, to cli_finish_extraction, which prints the report and
 * returns the exit code. Opening starts with a probe of the archive's protection, so that secrets
 * are gathered only when it calls for them. The resulting ExtractReport is then rendered either as
 * JSON or as text, and its mismatches and blocked paths decide the exit code.
 */
#include "cli/extract.hpp"

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/custody.hpp"
#include "core/base/text.hpp"
#include "core/formats/probe.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

bool password_source_given(const CliOptions& options) {
  return options.password_stdin || options.password_env || options.password_prompt;
}

// The identity's password comes through the archive password's sources, typed when none is given.
Result<OpenSecrets> recipient_secrets(const CliOptions& options, const SecretPrompt& prompt) {
  // Checked first, so nobody is asked for a password when there is no identity to unlock with it.
  if (!options.identity) return fail(CoreError::identity_required("podaj --identity TOZSAMOSC.kvid"));
  auto given = password_from_sources(options, false, prompt);
  if (!given) return fail(given.error());
  // The prompt runs only when no source delivered a password; a failure of either one ends up in
  // the same Result.
  Result<SecretBuffer> password = *given ? Result<SecretBuffer>(std::move(**given)) : prompt(kIdentityPasswordPrompt);
  if (!password) return fail(password.error());
  print_fido_touch_note(*options.identity);
  auto identity = unlock_identity_keys(*options.identity, *password);
  if (!identity) return fail(identity.error());
  // The password has done its work by unlocking the identity, so the archive's own password stays
  // empty and the unlocked keys travel among the factors.
  OpenSecrets secrets{key_factors_from_options(options), std::nullopt};
  secrets.factors.identity = std::move(*identity);
  return secrets;
}

// Unlike recipient_secrets, this does not fall back to the prompt itself: if password_from_sources
// comes back with nothing, the archive cannot be opened and password_required is returned.
Result<OpenSecrets> password_secrets(const CliOptions& options, const SecretPrompt& prompt) {
  auto password = password_from_sources(options, false, prompt);
  if (!password) return fail(password.error());
  if (!*password) return fail(CoreError::password_required());
  return OpenSecrets{key_factors_from_options(options), std::move(*password)};
}

// Each entry becomes a two-element array: the name in the archive, then the path it was written
// to.
CliEvent renamed_json(const std::vector<RenamedEntry>& renamed) {
  CliEvent pairs = CliEvent::array();
  for (const RenamedEntry& entry : renamed) pairs.push_back({entry.name, path_to_utf8(entry.output)});
  return pairs;
}

// A mismatch proves that the format carries checksums; the mismatch lines speak for themselves.
std::string integrity_line(const ExtractReport& report) {
  const std::uint64_t verified = report.verified;
  const std::uint64_t files = report.files;
  if (!report.mismatched.empty()) return "";
  // With 5 files, 0 verified gives the "no checksums" line, 5 the full confirmation and 3 the
  // partial one. An archive without files and without verified sums gets no line at all, since
  // there is nothing to confirm or doubt.
  if (verified == 0 && files > 0) {
    return "Ten format nie zawiera sum kontrolnych plikow - integralnosci nie da sie potwierdzic.\n";
  }
  if (verified > 0 && verified >= files) return "Integralnosc potwierdzona dla " + std::to_string(verified) + " plikow.\n";
  if (verified > 0) {
    return "Sumy kontrolne zgodne dla " + std::to_string(verified) + " z " + std::to_string(files) +
           " plikow; pozostale pliki nie maja sum w archiwum - ich integralnosci nie potwierdzono.\n";
  }
  return "";
}

// An empty list gives an empty string, so callers can append every section without testing it
// first. Items pass through terminal_text because names may come from the archive.
std::string lines(std::string_view prefix, std::span<const std::string> items) {
  std::string text;
  for (const std::string& item : items) text += std::string(prefix) + terminal_text(item) + "\n";
  return text;
}

CommandResult extract_command(CliOptions& options, CliOutput& output, bool unpack) {
  // Comes before cli_extract_options, which copies options.threads into the extraction settings.
  cap_thread_request(options, output);
  auto archive = cli_open_archive(options, output, console_prompt(options));
  if (!archive) return std::unexpected(archive.error());
  // Refused before anything is extracted rather than missing afterwards.
  if (options.custody_report && !std::holds_alternative<OwnListing>(archive->contents)) {
    return fail(CoreError::invalid_input("--custody-report dziala tylko z archiwami .kvip"));
  }
  // Stays empty for verify; that is how the extraction is told to write no files, and the report
  // then has no destination either.
  std::optional<std::filesystem::path> destination;
  if (unpack) {
    auto folder = unpack_destination(options);
    if (!folder) return std::unexpected(folder.error());
    destination = std::move(*folder);
  }
  CliProgressState progress(output);
  const auto report = extract_any_archive(archive->contents, destination, cli_extract_options(options, unpack),
                                          progress.callback(), cancel_requested());
  if (!report) return std::unexpected(report.error());
  return cli_finish_extraction(options, output, unpack ? "unpack" : "verify", *archive, *report);
}

}  // namespace

Result<CliArchive> cli_open_archive(const CliOptions& options, CliOutput& output, const SecretPrompt& prompt) {
  if (auto one = require_one_archive(options); !one) return fail(one.error());
  const std::filesystem::path& archive = options.paths.front();
  const auto protection = probe_archive_protection(archive);
  if (!protection) return fail(name_missing_part(archive, protection.error()));
  // This starting value is what an archive without a password is opened with: the key factors from
  // the options alone. The branches below replace it when more is needed.
  Result<OpenSecrets> secrets = OpenSecrets{key_factors_from_options(options), std::nullopt};
  // Recipients are tested before the password, because for such an archive the password sources
  // unlock the identity file and not the archive itself.
  if (probe_has_factor(*protection, kFactorWordRecipients)) {
    secrets = recipient_secrets(options, prompt);
  } else if (probe_needs_password(*protection)) {
    secrets = password_secrets(options, prompt);
  } else if (password_source_given(options)) {
    cli_warn(output, std::string(kPasswordNotNeededWarning));
  }
  if (!secrets) return fail(secrets.error());
  auto contents = open_archive_for_extraction(archive, *secrets);
  // Opening can fail on a missing volume just as the probe can, so both errors go through
  // name_missing_part.
  if (!contents) return fail(name_missing_part(archive, contents.error()));
  return CliArchive{std::move(*contents), probe_summary(*protection)};
}

ExtractOptions cli_extract_options(const CliOptions& options, bool unpack) {
  ExtractOptions extract;
  extract.threads = options.threads;
  // Lifting the limits takes both an unpack and the explicit option; verify keeps the standard
  // limits whatever the options say. The conflict option is likewise read only for unpack, with
  // rename as the default so that existing files are kept.
  extract.limits = unpack && options.no_bomb_check ? unlimited_extract_limits() : standard_extract_limits();
  extract.conflict = unpack ? options.conflict.value_or(ConflictMode::rename) : ConflictMode::rename;
  return extract;
}

// Without an explicit destination the files go beside the archive. Needs at least one path in the
// options, which cli_open_archive has already checked when extract_command gets here.
Result<std::filesystem::path> unpack_destination(const CliOptions& options) {
  if (options.dest) return *options.dest;
  const std::filesystem::path& archive = options.paths.front();
  std::error_code error;
  if (archive.empty()) error = std::make_error_code(std::errc::invalid_argument);
  // A bare file name has no parent folder, so the path is made absolute first: "a.kvip" run from
  // /data gives /data. An empty path is refused beforehand, and both failures leave through the
  // same check.
  const std::filesystem::path absolute = error ? std::filesystem::path() : std::filesystem::absolute(archive, error);
  if (error) return fail(CoreError::io(error));
  return absolute.has_parent_path() ? absolute.parent_path() : absolute;
}

// The 3 is the code for tampering or an unsafe path. Skipped entries, renames and warnings do not
// change it.
int extract_exit_code(const ExtractReport& report) {
  return report.mismatched.empty() && report.unsafe_paths.empty() ? 0 : 3;
}

CliEvent extract_report_json(const ExtractReport& report) {
  CliEvent json{
      {"bytes", report.bytes},
      {"destination", report.destination ? CliEvent(path_to_utf8(*report.destination)) : CliEvent(nullptr)},
      {"dirs", report.dirs},
      {"files", report.files},
      {"links_skipped", report.links_skipped},
      {"mismatched", report.mismatched},
      {"motw_applied", report.motw_applied},
      {"motw_failed", report.motw_failed},
      {"renamed", renamed_json(report.renamed)},
      {"seconds", json_seconds(report.seconds)},
      {"skipped", report.skipped},
      {"suspicious", report.suspicious},
      {"threads", report.threads},
      {"unsafe_paths", report.unsafe_paths},
      {"verified", report.verified},
      {"warnings", report.warnings},
  };
  // Present only when there is a signer, whereas "destination" is always there and is null when
  // nothing was unpacked.
  if (report.signed_by) json["signed_by"] = *report.signed_by;
  return json;
}

// Builds the summary in a fixed order: totals, signature and integrity first, then one line per
// affected entry. Sections with nothing to report leave no trace.
std::string extract_report_text(const ExtractReport& report) {
  std::string text;
  if (report.destination) text += "Rozpakowano do: " + terminal_text(path_to_utf8(*report.destination)) + "\n";
  text += "Plikow: " + std::to_string(report.files) + ", folderow: " + std::to_string(report.dirs) + ", " +
          format_size(report.bytes) + " w " + decimal_text(report.seconds, 2) +
          " s, watki: " + std::to_string(report.threads) + "\n";
  if (report.signed_by) text += "Podpis nadawcy poprawny: " + terminal_text(*report.signed_by) + "\n";
  text += integrity_line(report);
  text += lines("NIEZGODNA SUMA KONTROLNA: ", report.mismatched);
  text += lines("ZABLOKOWANO niebezpieczna sciezke: ", report.unsafe_paths);
  text += lines("Pominieto dowiazanie: ", report.links_skipped);
  if (report.motw_applied > 0) {
    text += "Znacznik Mark-of-the-Web przeniesiony na " + std::to_string(report.motw_applied) + " plikow.\n";
  }
  for (const RenamedEntry& entry : report.renamed) {
    text += "Zmieniono nazwe (plik juz istnial): " + terminal_text(entry.name) + " -> " +
            terminal_text(path_to_utf8(entry.output)) + "\n";
  }
  text += lines("Pominieto: ", report.skipped);
  text += lines(kHiddenCharsNote, report.suspicious);
  text += lines("UWAGA: ", report.warnings);
  return text;
}

int cli_print_extract_report(CliOutput& output, std::string_view command, const ExtractReport& report,
                             const ProbeSummary& protection) {
  const int exit_code = extract_exit_code(report);
  if (output.json) {
    CliEvent json = extract_report_json(report);
    // Replaces the list that extract_report_json put in, because output holds messages gathered
    // outside the extraction, such as a failed custody report.
    json["warnings"] = result_warnings(report.warnings, output);
    emit_json_line(output, CliEvent{{"command", command},
                                    {"event", "result"},
                                    {"ok", exit_code == 0},
                                    {"protection", probe_summary_json(protection)},
                                    {"report", std::move(json)}});
  } else {
    // The line feed goes to the error stream, so standard output receives the report text alone.
    output.err.write("\n");
    output.out.write(extract_report_text(report));
  }
  return exit_code;
}

CommandResult unpack_command(CliOptions& options, CliOutput& output) { return extract_command(options, output, true); }

CommandResult verify_command(CliOptions& options, CliOutput& output) { return extract_command(options, output, false); }

}  // namespace kovra
