#include "cli/dispatch.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "cli/info_policy.hpp"
#include "core/base/text.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

namespace {

using Routine = CommandResult (*)(CliOptions&, CliOutput&);

CommandResult print_usage(CliOptions&, CliOutput& output) {
  output.out.write(usage_text());
  return 0;
}

struct Command {
  std::string_view word;
  Routine routine;
  bool opens_archive = false;  // the one path given names an archive to open
};

constexpr std::array<Command, 26> kCommands = {{
    {"", print_usage},
    {"-h", print_usage},
    {"/?", print_usage},  // how Windows programs are asked for help
    {"-?", print_usage},
    {"--help", print_usage},
    {"help", print_usage},
    {"a", pack_command},
    {"pack", pack_command},
    {"l", list_command, true},
    {"list", list_command, true},
    {"t", verify_command, true},
    {"verify", verify_command, true},
    {"x", unpack_command, true},
    {"unpack", unpack_command, true},
    {"send", send_command},
    {"hash", hash_command},
    {"probe", probe_command, true},
    {"check", check_command},
    {"repair", repair_command, true},
    {"keygen", keygen_command},
    {"policy", policy_command},
    {"update", update_command},
    {"formats", formats_command},
    {"identity", identity_command},
    {"pdf-lock", pdf_lock_command},
    {"passphrase", passphrase_command},
}};

// Letters inserted, deleted or replaced to turn one word into the other.
std::size_t edit_distance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t replaced = diagonal + (from[i - 1] == to[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({replaced, row[j] + 1, row[j - 1] + 1});
    }
  }
  return row[to.size()];
}

// The closest command word to a mistyped one (case aside, at most two letters off; of two as
// close, the one that starts alike); the one-letter aliases and the ways of asking for help are
// never offered.
std::optional<std::string_view> nearest_command(std::string_view typed) {
  constexpr std::size_t kFarthest = 2;
  const std::string lower = ascii_lower(typed);
  // Twice the distance, plus one when the first letters differ.
  const auto remoteness = [&](std::string_view word) {
    return 2 * edit_distance(lower, word) + (lower.empty() || lower.front() != word.front() ? 1 : 0);
  };
  std::optional<std::string_view> nearest;
  std::size_t best = 2 * kFarthest + 2;
  const auto consider = [&](std::string_view word) {
    if (const std::size_t far = remoteness(word); far < best) {
      best = far;
      nearest = word;
    }
  };
  for (const auto& command : kCommands) {
    if (command.word.size() >= 2 && command.routine != print_usage) consider(command.word);
  }
  consider("info");
  return nearest;
}

CoreError unknown_command(std::string_view word) {
  std::string message = "Nieznane polecenie: " + std::string(word);
  if (const auto nearest = nearest_command(word)) message += " - czy chodzilo o: " + std::string(*nearest) + "?";
  return CoreError::invalid_input(message);
}

}  // namespace

CommandResult run_command(CliOptions& options, CliOutput& output, std::span<const std::string> mitigation_labels) {
  // info is the one command that reports what start-up did to the process.
  if (options.command == "info") return info_command(options, output, mitigation_labels);
  for (const auto& command : kCommands) {
    if (command.word != options.command) continue;
    if (command.opens_archive && options.paths.size() == 1) {
      options.paths.front() = archive_path_or_first_part(options.paths.front());
    }
    return command.routine(options, output);
  }
  return fail(unknown_command(options.command));
}

Status require_one_path(const CliOptions& options, std::string_view none, std::string_view many) {
  if (options.paths.empty()) return fail(CoreError::invalid_input(std::string(none)));
  if (options.paths.size() > 1) return fail(CoreError::invalid_input(std::string(many)));
  return {};
}

Status require_one_archive(const CliOptions& options) {
  return require_one_path(options, "Podaj archiwum.", "Podaj dokladnie jedno archiwum.");
}

void cap_thread_request(CliOptions& options, CliOutput& output) {
  const std::uint64_t cap = kMaxThreadsPerProcessor * logical_processor_count();
  if (options.threads <= cap) return;
  cli_warn(output, "--threads " + std::to_string(options.threads) + ": za duzo watkow dla tego komputera - uzyto " +
                       std::to_string(cap) + " (najwyzej " + std::to_string(kMaxThreadsPerProcessor) +
                       " na procesor logiczny).");
  options.threads = cap;
}

}  // namespace kovra
