/*
 * Turns what the probe, the open task and the opened contents report into decisions and display
 * texts. open_step weighs the protection against the number of passwords gathered by
 * open_candidates and picks the prompt or a start. If the started open fails, task_failure_step
 * leads back to the prompt or to a result screen worded by failure_summary; if it succeeds,
 * contents_view flattens the contents into a summary, notes and one row per entry. Nothing is kept
 * between calls.
 */
#include "gui/flows/open_flow.hpp"

#include <algorithm>
#include <variant>

#include "core/base/i18n.hpp"
#include "core/kvip/header.hpp"
#include "core/services/parcel_steps.hpp"
#include "core/system/win.hpp"
#include "gui/flows/pack_summary.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kPlainOpenTitle = "Otwieranie archiwum";
constexpr std::string_view kSeparator = "  ·  ";
constexpr std::size_t kRowChecksumDigits = 16;

OpenStep prompt(std::string message = {}) { return {OpenStep::Kind::Prompt, std::move(message), {}, false}; }

// The last return is the fallback: a factor word other than the two tested gets the FIDO2 text, so
// a new factor needs its own test above it.
std::string_view factor_note(std::string_view factor) {
  if (factor == kFactorWordRecipients) return "  ·  dla odbiorców - podaj hasło swojej tożsamości";
  if (factor == kFactorWordKeyFile) return "  ·  wymaga pliku-klucza";
  return "  ·  wymaga klucza FIDO2";
}

// The prompt shown again after a failed open, for the kinds a person can answer there.
std::optional<FailureStep> prompt_after_failed_open(const CoreError& error) {
  // The message tells the cases apart: a missing factor or identity shows the error's own text, a
  // missing password shows none because nothing wrong was typed yet. nullopt hands the error back
  // to the caller for the result screen.
  switch (error.kind()) {
    case ErrorKind::FactorRequired:
    case ErrorKind::IdentityRequired: return FailureStep{FailureStep::Kind::Prompt, error.message(), {}, {}};
    case ErrorKind::PasswordRequired: return FailureStep{FailureStep::Kind::Prompt, {}, {}, {}};
    case ErrorKind::WrongPassword:
      return FailureStep{FailureStep::Kind::Prompt, std::string(tr("Nieprawidłowe hasło.")), {}, {}};
    default: return std::nullopt;
  }
}

std::string created_text(const ArchiveContents& contents, LocalTimeText local_time) {
  const auto* own = std::get_if<OwnListing>(&contents);
  // Only the own format's manifest is read for a creation time, and zero or less counts as
  // unknown. The separator is part of the returned text, so an empty result leaves no dangling
  // separator in the summary.
  if (own == nullptr || own->archive->manifest.created_unix <= 0) return {};
  return tr_format("  ·  utworzono {0}", {local_time(file_time_from_unix(own->archive->manifest.created_unix))});
}

std::string contents_label(const ArchiveContents& contents) {
  if (std::holds_alternative<OwnListing>(contents)) return "Kovra";
  return std::string(archive_format_label(contents_format(contents)));
}

ContentsRow contents_row(const Entry& entry, LocalTimeText local_time) {
  ContentsRow row;
  row.name = entry.path;
  // Changes only the row's copy: "a/b.txt" shows as "a\b.txt" while the entry keeps its path.
  std::ranges::replace(row.name, '/', '\\');
  row.size = entry.kind == EntryKind::Dir ? "folder" : format_size(entry.size);
  // A zero time means none is known; the column then stays empty.
  if (entry.modified != 0) row.modified = local_time(entry.modified);
  if (entry.sha256) row.checksum = sha256_text(*entry.sha256).substr(0, kRowChecksumDigits) + "…";
  return row;
}

std::string listing_notes(const ArchiveContents& contents) {
  const auto* listed = std::get_if<ArchiveListing>(&contents);
  if (listed == nullptr) return {};
  std::string notes;
  for (const std::string& warning : listed->warnings) notes += (notes.empty() ? "" : "  ") + warning;
  return notes;
}

}  // namespace

std::vector<SecretBuffer> open_candidates(const std::optional<SecretBuffer>& remembered,
                                          std::span<const VaultEntry> vault) {
  std::vector<SecretBuffer> candidates;
  if (remembered) candidates.push_back(secret_clone(*remembered));
  // span::first must not be asked for more than the span holds, hence the minimum: 3 entries give
  // 3, 25 give 10. With the remembered password the list has at most 11.
  for (const VaultEntry& entry : vault.first(std::min(vault.size(), kVaultCandidateLimit))) {
    candidates.push_back(secret_clone(entry.password));
  }
  return candidates;
}

bool keeps_open_password(const ArchiveContents& contents) {
  const auto* own = std::get_if<OwnListing>(&contents);
  return own == nullptr || own->archive->header.version != kHeaderVersionRecipients;
}

OpenStep open_step(const ArchiveProtection& protection, bool key_file_chosen, std::size_t candidate_count) {
  // Tested first, because these archives need the identity's password: the prompt shows even when
  // there are candidates.
  if (probe_has_factor(protection, kFactorWordRecipients)) return prompt();
  if (!probe_needs_password(protection)) return {OpenStep::Kind::StartOpen, {}, std::string(tr(kPlainOpenTitle)), false};
  // A missing key file sends the user to the prompt whatever the candidate count. With three
  // candidates and no key file the step is Prompt; once the file is chosen, the same call gives
  // StartOpen.
  if (probe_has_factor(protection, kFactorWordKeyFile) && !key_file_chosen) {
    return prompt(std::string(tr("To archiwum wymaga hasła i pliku-klucza.")));
  }
  if (candidate_count == 0) return prompt();
  const bool fido2 = probe_has_factor(protection, kFactorWordFido2);
  return {OpenStep::Kind::StartOpen, {}, std::string(tr(fido2 ? "Otwieranie - dotknij klucza FIDO2" : kPlainOpenTitle)),
          true};
}

// The ZIP and 7z labels name their format already ("ZIP AES-256"); the own format's and the
// plain "bez szyfrowania" do not.
std::string probe_summary_text(const ArchiveProtection& protection) {
  const std::string format(archive_format_label(protection.format));
  // The added space demands a whole word, so a label that merely starts with the same letters
  // still gets the format in front.
  if (protection.label.starts_with(format + " ")) return protection.label;
  return format + " " + protection.label;
}

std::string prompt_detail_line(std::string_view file_name, std::string_view summary,
                               std::span<const std::string> factors) {
  std::string line = std::string(file_name) + std::string(kSeparator) + std::string(summary);
  for (const std::string& factor : factors) line += tr(factor_note(factor));
  return line;
}

FailureStep task_failure_step(TaskKind kind, const CoreError& error) {
  // Only an open can return to the prompt; a WrongPassword error from another task goes to the
  // result screen.
  if (kind == TaskKind::Open) {
    if (auto again = prompt_after_failed_open(error)) return *again;
  }
  ResultSummary summary = failure_summary(error, kind);
  return {FailureStep::Kind::ResultScreen, {}, std::move(summary.title), std::move(summary.lines)};
}

ContentsView contents_view(const ArchiveContents& contents, std::string_view archive_sha256, LocalTimeText local_time) {
  ContentsView view;
  const auto entries = contents_entries(contents);
  // Folders are left out of the count but still get rows: three files and one folder give "3
  // pliki" above four rows.
  const auto files = static_cast<std::uint64_t>(
      std::ranges::count_if(entries, [](const Entry& entry) { return entry.kind != EntryKind::Dir; }));
  view.summary = contents_label(contents) + std::string(kSeparator) + count_text(files, kFileWords) +
                 std::string(kSeparator) + format_size(listing_total_size(contents)) + std::string(kSeparator) +
                 cipher_suite_label(contents) + created_text(contents, local_time);
  if (!archive_sha256.empty()) {
    view.checksum = tr_format("Suma przesyłki (SHA-256): {0}   {1}", {short_digest_text(archive_sha256), archive_sha256});
  }
  view.notes = listing_notes(contents);
  for (const Entry& entry : entries) view.rows.push_back(contents_row(entry, local_time));
  return view;
}

}  // namespace kovra::gui
