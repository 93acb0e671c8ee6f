/*
 * Turns the results of hashing files, and of checking files against a checksum list, into text,
 * JSON events and exit codes. hash_command hashes the given paths, writes the list if one was
 * asked for, then prints the same results; check_command runs the comparison and prints its
 * outcome. The builders work on finished results, and the two commands alone choose between JSON
 * and text. An operation that fails as a whole returns its error before anything is printed, while
 * trouble with single files shows in the report and in the exit code.
 */
#include "cli/hashing.hpp"

#include <algorithm>

#include "cli/commands.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/system/atomic_file.hpp"

namespace kovra {

namespace {

// Exit code of hash when a file could not be read.
constexpr int kUnreadableFileExit = 5;
// Exit code of check when anything differs or is missing, or nothing matched.
constexpr int kCheckFailedExit = 3;
// With the one space that follows it, this matches the ten characters of "SHA-256   ", so the
// digests of one file line up below each other.
constexpr std::size_t kOtherNameWidth = 9;

// SHA-256 has a field of its own; the other digests are found by label. The pointer leads into
// `file` and is valid only as long as that object is. Null means there is no such digest, and the
// list then leaves the file out.
const std::string* digest_of(const FileHash& file, HashAlgorithm algorithm) {
  if (algorithm == HashAlgorithm::Sha256) return file.sha256 ? &*file.sha256 : nullptr;
  const auto found = std::find_if(file.others.begin(), file.others.end(),
                                  [&](const auto& other) { return other.first == hash_algorithm_label(algorithm); });
  return found != file.others.end() ? &found->second : nullptr;
}

// With the base C:\out, the file C:\out\a\b.bin becomes a/b.bin. The file is made absolute first
// because the base is, and the two have to be compared in the same form.
std::string listed_name(const std::filesystem::path& file, const std::optional<std::filesystem::path>& base) {
  std::filesystem::path shown = file;
  if (base) {
    const auto absolute = full_path(file);
    if (const auto below = absolute ? path_below(*absolute, *base) : std::nullopt) shown = *below;
  }
  std::string name = path_to_utf8(shown);
  // In UTF-8 the backslash byte never occurs inside a longer character, so replacing single bytes
  // cannot damage a name.
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A bare list name such as sums.txt has no parent folder, which is no error: the inner optional is
// empty and the paths stay as they were hashed. Only a folder that cannot be made absolute fails,
// through the outer Result.
Result<std::optional<std::filesystem::path>> list_base(const std::filesystem::path& list) {
  if (!list.has_parent_path()) return std::optional<std::filesystem::path>();
  auto base = full_path(list.parent_path());
  if (!base) return fail(CoreError::io(base.error()));
  return std::optional<std::filesystem::path>(std::move(*base));
}

// The base is resolved before anything is written, so a failure there leaves an existing list
// untouched. The bytes are a view of `text`, which lives until the write returns.
Status write_checksum_list(const std::filesystem::path& list, std::span<const FileHash> files,
                           HashAlgorithm algorithm) {
  const auto base = list_base(list);
  if (!base) return fail(base.error());
  const std::string text = checksum_list_text(files, algorithm, *base);
  return write_file_atomic(list, std::as_bytes(std::span(text.data(), text.size())));
}

CliEvent names_json(const std::vector<std::string>& names) {
  CliEvent array = CliEvent::array();
  for (const std::string& name : names) array.push_back(name);
  return array;
}

}  // namespace

std::string checksum_list_text(std::span<const FileHash> files, HashAlgorithm algorithm,
                               const std::optional<std::filesystem::path>& base) {
  std::string text;
  for (const FileHash& file : files) {
    // The two spaces are part of the format that sha256sum reads, so they must stay exactly as
    // they are.
    if (const std::string* digest = digest_of(file, algorithm)) text += *digest + "  " + listed_name(file.path, base) + "\n";
  }
  return text;
}

// `ok` turns false once any file has an error, the same condition that gives hash_command its exit
// code 5. A missing digest or error is written as null, so the entries all have the same keys.
CliEvent hash_result_event(std::span<const FileHash> files) {
  CliEvent list = CliEvent::array();
  bool ok = true;
  for (const FileHash& file : files) {
    CliEvent others = CliEvent::array();
    for (const auto& [name, digest] : file.others) others.push_back(CliEvent::array({name, digest}));
    ok = ok && !file.error;
    list.push_back(CliEvent{{"error", file.error ? CliEvent(*file.error) : CliEvent(nullptr)},
                            {"others", others},
                            {"path", path_to_utf8(file.path)},
                            {"sha256", file.sha256 ? CliEvent(*file.sha256) : CliEvent(nullptr)},
                            {"size", file.size}});
  }
  return CliEvent{{"command", "hash"}, {"event", "result"}, {"ok", ok}, {"files", list}};
}

std::string hash_result_text(std::span<const FileHash> files) {
  std::string text;
  for (const FileHash& file : files) {
    if (file.sha256) {
      text += "SHA-256   " + *file.sha256 + "  " + terminal_text(path_to_utf8(file.path)) + "\n";
      for (const auto& [name, digest] : file.others) text += align_left(name, kOtherNameWidth) + " " + digest + "\n";
    } else if (file.error) {
      text += "BLAD  " + terminal_text(path_to_utf8(file.path)) + ": " + terminal_text(*file.error) + "\n";
    }
  }
  return text;
}

CliEvent check_result_event(const CheckOutcome& outcome) {
  return CliEvent{{"command", "check"},
                  {"event", "result"},
                  {"ok", outcome.passed()},
                  {"report",
                   {{"algorithm", hash_algorithm_json_name(outcome.algorithm)},
                    {"ok", names_json(outcome.ok)},
                    {"mismatched", names_json(outcome.mismatched)},
                    {"missing", names_json(outcome.missing)},
                    {"malformed", outcome.malformed.size()},
                    {"malformed_lines", outcome.malformed}}}};
}

std::string check_result_text(const CheckOutcome& outcome) {
  std::string text;
  // The names come from the list as written: someone else's list could steer the terminal.
  for (const std::string& name : outcome.ok) text += "OK        " + terminal_text(name) + "\n";
  // Each label is padded to ten characters, so names and line numbers start in the same column.
  for (const std::string& name : outcome.mismatched) text += "NIEZGODNY " + terminal_text(name) + "\n";
  for (const std::string& name : outcome.missing) text += "BRAK      " + terminal_text(name) + "\n";
  for (const std::uint64_t line : outcome.malformed) text += "ZLA LINIA " + std::to_string(line) + "\n";
  text += std::string(hash_algorithm_label(outcome.algorithm)) + ": zgodnych " + std::to_string(outcome.ok.size()) +
          ", niezgodnych " + std::to_string(outcome.mismatched.size()) + ", brakujacych " +
          std::to_string(outcome.missing.size()) + ", niepoprawnych linii " + std::to_string(outcome.malformed.size()) + "\n";
  return text;
}

// The list is written before the report, so if writing fails the command returns that error and
// prints no digests. Unreadable files do not stop it: the rest is still listed and printed, and
// the exit code tells of them at the end.
CommandResult hash_command(CliOptions& options, CliOutput& output) {
  if (options.paths.empty()) return fail(CoreError::invalid_input("Podaj pliki lub foldery."));
  const std::vector<FileHash> files = hash_files(options.paths, options.algos, options.threads);
  if (options.write) {
    // A list holds the digests of one algorithm. When several are requested, the first one goes
    // into the list and the others appear only in the report.
    const HashAlgorithm algorithm = options.algos.empty() ? HashAlgorithm::Sha256 : options.algos.front();
    if (auto written = write_checksum_list(*options.write, files, algorithm); !written) return fail(written.error());
  }
  if (output.json) {
    emit_json_line(output, hash_result_event(files));
  } else {
    output.out.write(hash_result_text(files));
  }
  const bool unreadable = std::any_of(files.begin(), files.end(), [](const FileHash& file) { return file.error.has_value(); });
  return unreadable ? kUnreadableFileExit : 0;
}

CommandResult check_command(CliOptions& options, CliOutput& output) {
  // The list is asked for with the archive texts, as every one-file command does.
  if (auto one = require_one_archive(options); !one) return fail(one.error());
  // paths.front() relies on the check above, since it is undefined on an empty list of paths. An
  // error here ends the command without a report, while differences found in the files are a
  // normal outcome that is printed.
  const auto outcome = check_checksum_list(options.paths.front(), options.threads);
  if (!outcome) return fail(outcome.error());
  if (output.json) {
    emit_json_line(output, check_result_event(*outcome));
  } else {
    output.out.write(check_result_text(*outcome));
  }
  return outcome->passed() ? 0 : kCheckFailedExit;
}

}  // namespace kovra
