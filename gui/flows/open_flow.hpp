// The decisions of the window's road from a chosen archive to its contents: which passwords are
// tried before anyone is asked, whether the password prompt shows and with what, what a failed
// task leads to (the prompt again or the failure screen), and the texts of the prompt and of the
// contents screen. The window reads its controls and carries these decisions out
// (gui/screens/open/open_windows.cpp); nothing here touches a window or a file.
//
//   std::vector<SecretBuffer> candidates = open_candidates(app.open.password, open_vault_entries);
//   const OpenStep step = open_step(*protection, key_file_chosen, candidates.size());
//   if (step.kind == OpenStep::Kind::Prompt) show_open_prompt(app, step.message);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"
#include "core/formats/probe.hpp"
#include "core/jobs/listing.hpp"
#include "core/services/vault.hpp"
#include "gui/base/task_kind.hpp"

namespace kovra::gui {

// What follows a successful open: the contents screen, or straight on to a task.
enum class AfterOpenKind : std::uint8_t { ShowContents, ExtractBeside, ExtractInto, ExtractDefault, Verify };
struct AfterOpen {
  AfterOpenKind kind = AfterOpenKind::ShowContents;
  std::string folder;  // ExtractInto only

  bool operator==(const AfterOpen&) const = default;
};

// How many of the vault's passwords are tried before the prompt shows.
inline constexpr std::size_t kVaultCandidateLimit = 10;

// The passwords tried, in this order, before the prompt: the one that opened the previous
// archive, then the passwords of the vault's first ten entries (none while the vault is locked:
// pass no entries). Each is a copy; the caller's buffers stay as they are.
std::vector<SecretBuffer> open_candidates(const std::optional<SecretBuffer>& remembered,
                                          std::span<const VaultEntry> vault);

// An archive made for recipients opens with the password of the user's identity: that one is
// neither kept for the next archive nor remembered in the vault under the archive's name.
bool keeps_open_password(const ArchiveContents& contents);

// After the probe: ask on the prompt (with a message, possibly empty), or start the "open" task.
struct OpenStep {
  enum class Kind : std::uint8_t { Prompt, StartOpen };
  Kind kind = Kind::Prompt;
  std::string message;  // Prompt: the prompt's message line
  std::string title;    // StartOpen: the progress screen's title
  bool with_candidates = false;

  bool operator==(const OpenStep&) const = default;
};
OpenStep open_step(const ArchiveProtection& protection, bool key_file_chosen, std::size_t candidate_count);

// The prompt's line under its title: the file name, the probe's summary and what else the
// archive asks for. An empty summary stands for a failed probe.
std::string probe_summary_text(const ArchiveProtection& protection);
std::string prompt_detail_line(std::string_view file_name, std::string_view summary,
                               std::span<const std::string> factors);

// What a failed task leads to: the prompt again (its message) or the failure screen.
struct FailureStep {
  enum class Kind : std::uint8_t { Prompt, ResultScreen };
  Kind kind = Kind::ResultScreen;
  std::string message;  // Prompt
  std::string title;    // ResultScreen
  std::vector<std::string> lines;

  bool operator==(const FailureStep&) const = default;
};
// An open that lacked a password or factor asks again; any other failure shows its screen.
FailureStep task_failure_step(TaskKind kind, const CoreError& error);

// The contents screen's texts for an opened archive.
struct ContentsRow {
  std::string name;
  std::string size;
  std::string modified;
  std::string checksum;

  bool operator==(const ContentsRow&) const = default;
};
struct ContentsView {
  std::string summary;   // "Kovra  ·  3 pliki  ·  1,2 KB  ·  AES-256-GCM  ·  utworzono …"
  std::string checksum;  // empty when the whole-archive checksum could not be computed
  std::string notes;
  std::vector<ContentsRow> rows;
};
// Times are Windows file times; `local_time` turns one into the text the user reads.
using LocalTimeText = std::string (*)(std::uint64_t file_time);
ContentsView contents_view(const ArchiveContents& contents, std::string_view archive_sha256, LocalTimeText local_time);

}  // namespace kovra::gui
