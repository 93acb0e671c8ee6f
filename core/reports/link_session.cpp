/*
 * Keeps one optional scan record per file of a session and hands the records out as report rows. A
 * result enters through merge_link_results, which looks up its file, tests the answer for
 * plausibility, charges it to the shared total in session.report_bytes and stores it. A file
 * without a record is pending: it can be listed for scanning, skipped, or shown as a placeholder
 * row. The JSON writer both produces output and measures what a record costs. The check of the
 * typed case form stands apart and touches no session.
 */
#include "core/reports/link_session.hpp"

#include <algorithm>
#include <array>

#include "core/base/json_writer.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/system/file.hpp"

namespace kovra {
namespace {

// These limits count bytes, not characters, so a Polish letter such as "ą" uses two. The mail
// limit applies to the message text and to its source separately.
constexpr std::size_t kHeaderFieldMaxBytes = 2'048;
constexpr std::size_t kNotesMaxBytes = 65'536;
constexpr std::size_t kMailMaxBytes = 1'048'576;
constexpr std::string_view kHeaderFieldError = "Pole nagłówka jest za długie lub zawiera NUL.";
constexpr std::string_view kLongTextError = "Treść raportu jest za długa: notatki do 64 KiB, e-mail i źródło po 1 MiB.";

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The second comparison lets \\?\C:\a.pdf match C:\a.pdf, so the same file is found whichever
  // form the caller holds.
  return same_path_components(a, b) || same_path_components(strip_verbatim_prefix(a), strip_verbatim_prefix(b));
}

// Returns null for a path that is not in the session. The pointer leads into session.files and
// must not be kept across changes to that list.
LinkSessionFile* find_session_file(LinkSession& session, const std::filesystem::path& path) {
  const auto found = std::find_if(session.files.begin(), session.files.end(),
                                  [&path](const LinkSessionFile& file) { return same_file_path(file.path, path); });
  return found != session.files.end() ? &*found : nullptr;
}

std::uint64_t report_weight(const Report& report) {
  std::uint64_t weight = 0;
  for (const Link& link : report.links) weight += text_weight(link.target) + text_weight(link.source);
  for (const std::string& note : report.notes) weight += text_weight(note);
  return weight;
}

// What the record costs of the budget: its JSON, or its weight when escaping would show more.
std::uint64_t record_charge(const LinkRecord& record) {
  // The record is written out in full just to learn its length. If the JSON takes 400 bytes and
  // the weight is 900, the charge is 900.
  std::string json;
  write_link_record_json(record, json);
  const auto* error = std::get_if<std::string>(&record.result);
  const std::uint64_t weight =
      text_weight(record.name) + (error != nullptr ? text_weight(*error) : report_weight(std::get<Report>(record.result)));
  return std::max<std::uint64_t>(json.size(), weight);
}

// Whether the scanner could have produced this answer under its own limits.
bool plausible(const LinkResult& result) {
  if (const auto* error = std::get_if<std::string>(&result)) return text_weight(*error) <= kAnswerMaxErrorWeight;
  const Report& report = std::get<Report>(result);
  // The counts come first, so an oversized answer is turned down without weighing its entries.
  // Values equal to a limit still pass.
  if (report.links.size() > kAnswerMaxLinks || report.notes.size() > kAnswerMaxNotes) return false;
  const bool sources_fit = std::all_of(report.links.begin(), report.links.end(),
                                       [](const Link& link) { return text_weight(link.source) <= kAnswerMaxSourceWeight; });
  const bool notes_fit = std::all_of(report.notes.begin(), report.notes.end(),
                                     [](const std::string& note) { return text_weight(note) <= kAnswerMaxNoteWeight; });
  return sources_fit && notes_fit;
}

LinkRecord pending_row(const std::filesystem::path& path) {
  // Goes through make_link_record so that name, size and modification date are filled in as for a
  // scanned file. The scan time it sets is then overwritten, because no scan took place.
  LinkRecord row = make_link_record(path, std::string(kPendingError));
  row.scanned = std::string(kNotScannedText);
  return row;
}

bool has_control_character(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    // Tests code points rather than bytes: the second byte of "ą" is 0x85, which would look like a
    // control character on its own. Tab and line breaks count as control characters too, so a
    // header field stays on one line. Bytes that do not decode are passed over.
    if (decoded && (decoded->code_point < 0x20 || (decoded->code_point >= 0x7F && decoded->code_point <= 0x9F))) {
      return true;
    }
    at += decoded ? decoded->length : 1;
  }
  return false;
}

}  // namespace

LinkRecord make_link_record(const std::filesystem::path& path, LinkResult result) {
  FileStamp<LinkResult> stamp = file_report_stamp(path, std::move(result));
  // Filled by position, so this order must follow the field order of LinkRecord.
  return {stamp.size, std::move(stamp.name), std::move(stamp.modified), std::move(stamp.stamped_at),
          std::move(stamp.value)};
}

void merge_link_results(LinkSession& session, const std::filesystem::path& path, LinkRecord record) {
  LinkSessionFile* file = find_session_file(session, path);
  // A result for a file the session does not list is dropped silently and costs nothing.
  if (file == nullptr) return;
  // Tested before the charge, so an implausible answer is neither serialised nor counted.
  if (!plausible(record.result)) {
    record.result = std::string(kImplausibleAnswerError);
  } else if (const std::uint64_t charge = record_charge(record); session.report_bytes + charge <= kLinkSessionBudget) {
    session.report_bytes += charge;
  } else {
    // Only the result is replaced; name, size and dates stay, so the file still has its row. The
    // total is left alone, which lets a later, smaller record fit.
    record.result = std::string(kSessionBudgetError);
  }
  file->record = std::move(record);
}

// Appends to `out` without clearing it. The result is an object with a single key, "Ok" with the
// report or "Err" with the text, and an unknown size is written as null.
void write_link_record_json(const LinkRecord& record, std::string& out) {
  JsonObjectWriter object = json_begin_object(out);
  json_write_string_entry(object, "name", record.name);
  json_write_key(object, "bytes");
  out += record.bytes ? std::to_string(*record.bytes) : "null";
  json_write_string_entry(object, "modified", record.modified);
  json_write_string_entry(object, "scanned", record.scanned);
  json_write_key(object, "result");
  JsonObjectWriter result = json_begin_object(out);
  if (const auto* error = std::get_if<std::string>(&record.result)) {
    json_write_string_entry(result, "Err", *error);
  } else {
    json_write_key(result, "Ok");
    write_report_json(std::get<Report>(record.result), out);
  }
  // Both writers append to the same string, so the inner object must be closed before the outer
  // one.
  json_end_object(result);
  json_end_object(object);
}

std::vector<std::filesystem::path> pending_link_files(const LinkSession& session) {
  std::vector<std::filesystem::path> paths;
  for (const LinkSessionFile& file : session.files) {
    if (!file.record) paths.push_back(file.path);
  }
  return paths;
}

std::vector<LinkRecord> finished_link_rows(const LinkSession& session) {
  std::vector<LinkRecord> rows;
  // The call moves `at` forward itself, and the empty optional ends the loop. Each row is already
  // a copy, so moving it leaves the session intact.
  for (std::size_t at = 0; auto row = next_link_report_row(session, at, false);) rows.push_back(std::move(*row));
  return rows;
}

// The caller owns `position`, starts it at 0 and passes it back unchanged. With A done, B pending
// and C done, leaving pending files out returns A (position 1), then C (position 3), then nothing;
// including them returns B in between.
std::optional<LinkRecord> next_link_report_row(const LinkSession& session, std::size_t& position,
                                               bool include_pending) {
  while (position < session.files.size()) {
    const LinkSessionFile& file = session.files[position++];
    if (file.record) return *file.record;
    if (include_pending) return pending_row(file.path);
  }
  return std::nullopt;
}

bool link_session_contains_path(const LinkSession& session, const std::filesystem::path& path) {
  // Only the given path is resolved; the stored ones are compared as they stand. A path that
  // cannot be resolved counts as not contained.
  const auto resolved = resolve_final_path(path);
  if (!resolved) return false;
  return std::any_of(session.files.begin(), session.files.end(),
                     [&resolved](const LinkSessionFile& file) { return same_file_path(file.path, *resolved); });
}

Status check_report_field_limits(const CaseForm& form) {
  const std::array<const std::string*, 6> header{&form.title,   &form.institution, &form.sender,
                                                 &form.addressee, &form.subject,   &form.received};
  for (const std::string* field : header) {
    // The length is tested first, so an overlong field is not decoded. Exactly 2048 bytes pass,
    // and so does an empty field.
    if (field->size() > kHeaderFieldMaxBytes || has_control_character(*field)) {
      return std::unexpected(CoreError::invalid_input(std::string(kHeaderFieldError)));
    }
  }
  // The long texts are checked for size alone, since line breaks belong in them.
  if (form.notes.size() > kNotesMaxBytes || form.mail.size() > kMailMaxBytes || form.source.size() > kMailMaxBytes) {
    return std::unexpected(CoreError::limit(std::string(kLongTextError)));
  }
  return {};
}

}  // namespace kovra
