/*
 * Turns parsed command-line options into an archive in two stages. The planning stage settles the
 * format, output path, recipients, signer, password and cipher suite in that order, since later
 * choices read earlier ones. The running stage moves that plan into a job, checks the policy,
 * packs, and reports as JSON or text. A failed step returns its error at once, so nothing after it
 * runs. The plan is the state both stages share, and its secrets leave it when the job is built,
 * so one plan serves one run.
 */
#include "cli/pack.hpp"

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/custody.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/config/policy.hpp"
#include "core/config/settings.hpp"
#include "core/reports/custody_steps.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// A path named with a trailing separator ("photos/") means the folder itself.
std::filesystem::path without_trailing_separator(std::filesystem::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  // Stripping stops at a root: "photos/" becomes "photos", but "C:\" has no relative part left and
  // comes back unchanged instead of looping forever.
  return path;
}

// Needs at least one source, because it reads the front one unchecked; plan_pack refuses an empty
// list before this can run.
std::string default_base_name(std::span<const std::filesystem::path> sources) {
  std::filesystem::path name;
  const std::filesystem::path first = without_trailing_separator(sources.front());
  if (sources.size() == 1) {
    name = first.stem();
    if (name.empty()) name = first.filename();
  } else {
    // Several sources have no single name to borrow, so the folder holding the first one lends its
    // own: "dane/a.txt" and "dane/b.txt" give "dane".
    name = without_trailing_separator(first.parent_path()).filename();
  }
  // Nothing usable is left for a drive root, for "." or for several bare names such as "a.txt" and
  // "b.txt", whose parent path is empty; a fixed name stands in so the archive is not called just
  // ".kvip".
  if (name.empty() || name == ".") return "archiwum";
  return path_to_utf8(name);
}

// Tells a real cipher from both an absent --encrypt and an explicit "none", so that "none" does
// not by itself make pack_password ask for a password.
bool names_a_cipher(std::optional<CipherSuite> encrypt) {
  return encrypt.has_value() && *encrypt != CipherSuite::None;
}

// Runs on the settled format, not on --format alone, so an output named "x.zip" is judged as ZIP
// too.
Status check_pack_combinations(const CliOptions& options, ArchiveFormat format) {
  if (format != ArchiveFormat::Kovra) {
    if (options.strong_kdf) return fail(CoreError::invalid_input("--strong-kdf dziala tylko z formatem .kvip"));
    if (options.custody_report) {
      return fail(CoreError::invalid_input("--custody-report dziala tylko z formatem .kvip"));
    }
  }
  // Only sources of the archive password count here. The signing password is separate, so --sign
  // goes together with --to.
  const bool password_source =
      options.password_stdin || options.password_env || options.password_prompt || options.generated_password;
  if (!options.to.empty() && password_source) {
    return fail(CoreError::invalid_input("--to (odbiorcy) nie laczy sie z haslem archiwum - wybierz jedno."));
  }
  return {};
}

// Stops at the first key file that cannot be read, before the signing password is asked for.
// Without --sign the signer comes back as a null pointer, which is success and means an unsigned
// archive.
Status gather_recipients_and_signer(const CliOptions& options, const SecretPrompt& prompt, PackPlan& plan) {
  for (const std::filesystem::path& file : options.to) {
    auto key = read_public_key_file(file);
    if (!key) return fail(key.error());
    plan.recipients.push_back(std::move(*key));
  }
  auto signer = unlock_signing_identity(options, prompt);
  if (!signer) return fail(signer.error());
  plan.signer = std::move(*signer);
  return {};
}

// The result has three outcomes: an error, a password, or an empty optional meaning that the
// archive needs none.
Result<std::optional<SecretBuffer>> pack_password(const CliOptions& options, const SecretPrompt& prompt,
                                                  bool confirm_asked) {
  // The fixed true makes an explicit --password-prompt ask twice whatever confirm_asked says; that
  // flag governs only the question asked further down.
  auto password = password_from_sources(options, true, prompt);
  // Hands back both an error and a password already found; only the case where no source was named
  // goes on.
  if (!password || *password) return password;
  // Recipients take the place of a password: a chosen suite then applies to their archive.
  const bool must_ask = options.to.empty() && (names_a_cipher(options.encrypt) || options.keyfile || options.fido ||
                                               options.strong_kdf);
  if (!must_ask) return password;
  // A new archive password typed by a person is asked twice: a typo would lock the sources away
  // for good, and --delete would remove them after the archive checked out against the same
  // typo. A script that pipes the password gives it once.
  CliOptions prompt_only;
  // With just this flag set, password_from_sources takes its typed branch, which also refuses an
  // empty password. Passing the original options again would find no source and return nothing.
  prompt_only.password_prompt = true;
  return password_from_sources(prompt_only, confirm_asked, prompt);
}

// Where the pack job takes over: the sfx stub, the workstation policy, the job and its report.
CommandResult run_pack_plan(PackPlan& plan, CliOptions& options, CliOutput& output) {
  std::optional<std::filesystem::path> stub;
  // The stub is looked up before the job starts, so a missing module ends the command without any
  // packing done.
  if (options.sfx) {
    auto found = find_sfx_stub();
    if (!found) return fail(found.error());
    stub = std::move(*found);
  }
  // From here on the recipients, password and signer live in the job and are moved out of the
  // plan. Only the plan's sources and output are still read below, and the policy request is
  // filled from the job for the same reason.
  PackOptions job = pack_job_options(plan, options);
  job.sfx_stub = std::move(stub);
  PackPolicyRequest request;
  request.format = job.format;
  request.delete_sources = job.delete_sources != DeleteSources::Keep;
  request.has_recipients = !job.recipients.empty();
  // Must come before run_pack_job, so that a refusal by policy leaves no archive behind and no
  // source deleted.
  if (auto allowed = check_policy_with_password(request, job.password); !allowed) {
    return std::unexpected(allowed.error());
  }
  CliProgressState progress(output);
  auto result = run_pack_job(plan.sources, plan.output, job, progress.callback(), cancel_requested());
  if (!result) return std::unexpected(result.error());
  // Comes before the printing, because the output below reads the custody paths and warnings from
  // this same result.
  if (options.custody_report) {
    write_pack_custody_report(*result, trim_white_space(options.case_id), progress.callback(), cancel_requested());
  }
  if (output.json) {
    CliEvent report = pack_result_json(*result);
    // Replaces the plain warning list that pack_result_json put under this key.
    report["warnings"] = result_warnings(result->warnings, output);
    emit_json_line(output, CliEvent{{"command", "pack"}, {"event", "result"}, {"ok", true}, {"report", std::move(report)}});
  } else {
    // Goes to standard error, away from the summary on standard output.
    output.err.write("\n");
    output.out.write(pack_result_text(*result));
  }
  // Both indexes are read only when exactly two paths exist; with no custody report the list is
  // not touched.
  if (result->custody.size() == 2) cli_print_custody_paths(output, result->custody[0], result->custody[1]);
  // Skipped or changed files appear in the report but do not alter the exit code.
  return 0;
}

}  // namespace

// Lowercases the file name, then tries the double ending before the single one. For "x.TAR.GZ" the
// last dot is at 5 and the four characters from 1 are ".tar", so "tar.gz" is looked up first.
std::optional<ArchiveFormat> format_from_extension(const std::filesystem::path& path) {
  const std::string name = ascii_lower(path_to_utf8(path.filename()));
  const std::size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string::npos) return std::nullopt;
  const std::string extension = name.substr(dot + 1);
  // The length test comes first because dot is unsigned: with "a.gz" the dot is at 1, and 1 - 4
  // would wrap round to a huge position. An unknown double ending falls through to the plain
  // lookup.
  if (dot >= 4 && name.compare(dot - 4, 4, ".tar") == 0) {
    if (const auto format = archive_format_from_name("tar." + extension)) return format;
  }
  return archive_format_from_name(extension);
}

std::filesystem::path default_pack_output(std::span<const std::filesystem::path> sources, ArchiveFormat format,
                                          bool sfx) {
  const std::string extension = sfx ? "exe" : std::string(archive_format_extension(format));
  // The separator has to go first: the parent of "dane/photos/" is "dane/photos", which would put
  // the archive inside the folder being packed, while the parent of "dane/photos" is "dane". A
  // bare name has an empty parent, so the archive lands in the current folder.
  const std::filesystem::path folder = without_trailing_separator(sources.front()).parent_path();
  return folder / path_from_utf8(default_base_name(sources) + "." + extension);
}

// The order of the tests is the rule: recipients are looked at before the password, so their
// archive gets a suite even though no password exists.
CipherSuite choose_pack_suite(std::optional<CipherSuite> encrypt, bool has_recipients, bool has_password,
                                 ArchiveFormat format) {
  if (has_recipients) return encrypt.value_or(CipherSuite::Cascade);
  // In plan_pack a named cipher does not end up here, since pack_password has already obtained a
  // password for it or failed.
  if (!has_password) return CipherSuite::None;
  // An explicit "none" stays none, so the pack job refuses a password it would not use.
  if (encrypt) return *encrypt;
  return format == ArchiveFormat::Kovra ? CipherSuite::Cascade : CipherSuite::Aes256;
}

// check_pack_combinations also counts this flag as a password source and runs earlier, so together
// with --to the user sees the message about recipients instead.
Status refuse_generated_password(const CliOptions& options) {
  if (!options.generated_password) return {};
  return fail(CoreError::invalid_input(
      "--generate-password dziala tylko z poleceniem send; dla pack podaj haslo przez --password-stdin, "
      "--password-env albo --password-prompt."));
}

Result<PackPlan> plan_pack(CliOptions& options, const SecretPrompt& prompt, bool confirm_asked) {
  if (options.paths.empty()) return fail(CoreError::invalid_input("Podaj pliki lub foldery do spakowania."));
  PackPlan plan;
  plan.sources = options.paths;
  // An explicit --format beats the output name. With --sfx the name is not consulted, as its
  // ending describes the program and not the archive inside, so the plan's default format stays.
  if (options.format) {
    plan.format = *options.format;
  } else if (options.output && !options.sfx) {
    plan.format = format_from_extension(*options.output).value_or(ArchiveFormat::Kovra);
  }
  // Needs the final format, because the default name takes its extension from it.
  plan.output = options.output ? *options.output : default_pack_output(plan.sources, plan.format, options.sfx);
  // This check and the next one read only the options, so a bad combination is reported before any
  // key file is opened or any password is typed.
  if (auto checked = check_pack_combinations(options, plan.format); !checked) return std::unexpected(checked.error());
  if (auto refused = refuse_generated_password(options); !refused) return std::unexpected(refused.error());
  if (auto gathered = gather_recipients_and_signer(options, prompt, plan); !gathered) {
    return std::unexpected(gathered.error());
  }
  auto password = pack_password(options, prompt, confirm_asked);
  if (!password) return std::unexpected(password.error());
  plan.password = std::move(*password);
  // Asks the plan, not the local variable, whether a password exists, since the local one was
  // moved from just above.
  plan.suite = choose_pack_suite(options.encrypt, !options.to.empty(), plan.password.has_value(), plan.format);
  return plan;
}

Result<std::filesystem::path> find_sfx_stub() {
  const std::filesystem::path stub = exe_dir() / "kovra-sfx.exe";
  std::error_code error;
  // Uses the status of the link itself, so a symbolic link is not accepted even if it points to a
  // regular file. The error code keeps a missing file from throwing; it simply fails the test.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(stub, error))) return stub;
  return fail(CoreError::invalid_input("Brak modulu SFX: " + path_to_utf8(stub)));
}

// Empties the recipients, password and signer of the plan, so a second call with the same plan
// would build a job without them.
PackOptions pack_job_options(PackPlan& plan, const CliOptions& options) {
  PackOptions job;
  job.recipients = std::move(plan.recipients);
  job.factors = key_factors_from_options(options);
  job.password = std::move(plan.password);
  job.threads = options.threads;
  job.volume_size = options.split;
  job.signer = std::move(plan.signer);
  job.block_size = kDefaultBlockSize;
  job.kdf = options.strong_kdf ? kStrongPackArgon2 : kDefaultPackArgon2;
  job.overwrite = options.overwrite;
  // Padding asked for with another format is dropped without an error, unlike --strong-kdf, which
  // check_pack_combinations refuses.
  job.padding = options.pad && plan.format == ArchiveFormat::Kovra;
  // ZIP shows names unless asked to hide them; every other format hides them unless asked not to.
  job.hide_names = plan.format == ArchiveFormat::Zip ? options.hide_names : !options.show_names;
  job.delete_sources = options.source_action;
  job.verify = options.verify;
  job.level = options.level.value_or(CompressionLevel::Normal);
  job.suite = plan.suite;
  job.format = plan.format;
  return job;
}

CliEvent pack_result_json(const PackResult& result) {
  CliEvent report{
      {"output", path_to_utf8(result.output)},
      {"format", archive_format_name(result.format)},
      {"files", result.files},
      {"dirs", result.dirs},
      {"bytes_in", result.bytes_in},
      {"bytes_out", result.bytes_out},
      {"encryption", result.encryption},
      {"seconds", json_seconds(result.seconds)},
      {"threads", result.threads},
      {"skipped", result.skipped},
      {"changed", result.changed},
      {"parts", path_texts(result.parts)},
      {"deleted", result.deleted},
      {"warnings", result.warnings},
  };
  // This key and "custody" are left out when there is nothing to say, so readers of the JSON must
  // treat them as optional.
  if (result.signed_by) report["signed_by"] = *result.signed_by;
  if (!result.custody.empty()) report["custody"] = result.custody;
  return report;
}

std::string pack_result_text(const PackResult& result) {
  std::string text = "Zapisano: " + terminal_text(path_to_utf8(result.output)) + "\n";
  // A split archive lists its further parts from the second on, indented by ten spaces to line up
  // under the path after "Zapisano: ".
  if (result.parts.size() >= 2) {
    for (std::size_t i = 1; i < result.parts.size(); ++i) {
      text += "          " + terminal_text(path_to_utf8(result.parts[i])) + "\n";
    }
  }
  // Empty input counts as 100% to avoid dividing by zero. Otherwise 200 bytes packed into 50 give
  // 50 * 100 / 200 = 25.0%.
  const double ratio = result.bytes_in == 0 ? 100.0
                                            : static_cast<double>(result.bytes_out) * 100.0 /
                                                  static_cast<double>(result.bytes_in);
  text += "Format: " + std::string(archive_format_label(result.format)) + ", plikow: " + std::to_string(result.files) +
          ", folderow: " + std::to_string(result.dirs) + ", " + format_size(result.bytes_in) + " -> " +
          format_size(result.bytes_out) + " (" + decimal_text(ratio, 1) + "%), szyfrowanie: " + result.encryption +
          "\n";
  text += "Czas: " + decimal_text(result.seconds, 2) + " s (" +
          format_size(rate_per_second(result.bytes_in, result.seconds)) +
          "/s), watki: " + std::to_string(result.threads) + "\n";
  if (result.deleted > 0) text += "Usunieto plikow zrodlowych: " + std::to_string(result.deleted) + "\n";
  for (const std::string& path : result.skipped) text += "Pominieto: " + terminal_text(path) + "\n";
  for (const std::string& path : result.changed) {
    text += "UWAGA - plik zmienil sie w trakcie pakowania: " + terminal_text(path) + "\n";
  }
  for (const std::string& warning : result.warnings) text += "UWAGA: " + terminal_text(warning) + "\n";
  return text;
}

// The thread request is capped first because the job later copies options.threads as it stands. A
// piped standard input makes confirm_asked false.
CommandResult pack_command(CliOptions& options, CliOutput& output) {
  cap_thread_request(options, output);
  auto plan = plan_pack(options, console_prompt(options), standard_input_is_terminal());
  if (!plan) return std::unexpected(plan.error());
  return run_pack_plan(*plan, options, output);
}

}  // namespace kovra
