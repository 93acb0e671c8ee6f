// A link-analysis session of the windowed program: the files added to it in order, each with
// the record of its analysis once the worker answered, and the share of the report budget
// already used. Answers are taken in only through merge_link_results, which refuses what the
// scanner could never have produced (a worker that was made to lie) and keeps the whole report
// within its budget, so a session's report page and PDF stay bounded whatever the files hold.
//
//   LinkSession session;
//   session.files.push_back({path, std::nullopt});
//   merge_link_results(session, path, make_link_record(path, std::move(report)));
//   for (std::size_t at = 0; auto row = next_link_report_row(session, at, true);) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/reports/links.hpp"

namespace kovra {

inline constexpr std::uint64_t kLinkSessionBudget = 8'388'608;
inline constexpr std::size_t kAnswerMaxLinks = 256;
inline constexpr std::size_t kAnswerMaxNotes = 32;
inline constexpr std::uint64_t kAnswerMaxSourceWeight = 64;
inline constexpr std::uint64_t kAnswerMaxNoteWeight = 256;
inline constexpr std::uint64_t kAnswerMaxErrorWeight = 1'024;

inline constexpr std::string_view kNotScannedText = "nie analizowano";
inline constexpr std::string_view kPendingError = "Nie analizowano — plik oczekuje w kolejce.";
inline constexpr std::string_view kImplausibleAnswerError =
    "Analiza zwróciła dane, których skaner nie wytwarza (limit liczby lub długości). Plik mógł być spreparowany — "
    "nie ufaj mu.";
inline constexpr std::string_view kSessionBudgetError =
    "Limit wspólnego raportu 8 MiB. Zakończ sesję i sprawdź pozostałe pliki w nowej sesji.";

// The analysis of one file: its report, or the text of the error that stopped it.
using LinkResult = std::variant<Report, std::string>;

struct LinkRecord {
  std::optional<std::uint64_t> bytes;  // absent when the file's metadata could not be read
  std::string name;
  std::string modified;  // local "YYYY-MM-DD HH:MM", or "-"
  std::string scanned;   // local time and offset of the analysis, or kNotScannedText
  LinkResult result;
};

struct LinkSessionFile {
  std::filesystem::path path;          // as added
  std::optional<LinkRecord> record;    // absent while the file waits for analysis
};

struct LinkSession {
  std::vector<LinkSessionFile> files;
  std::uint64_t report_bytes = 0;  // budget charged so far; never decreases within a session
};

// The case data the report page posts back: six one-line header fields and three long texts.
struct CaseForm {
  std::string title;
  std::string institution;
  std::string sender;
  std::string addressee;
  std::string subject;
  std::string received;
  std::string notes;
  std::string mail;
  std::string source;
};

// The file's facts now, with the result and the moment of the call as the time of analysis.
LinkRecord make_link_record(const std::filesystem::path& path, LinkResult result);

// Stores the record for the session file with that path (also when one of the two is written
// with a verbatim prefix); a path not in the session changes nothing. An implausible answer or
// one over the remaining budget is stored as its error instead and charges nothing. Analysing a
// file again replaces its record and charges again.
void merge_link_results(LinkSession& session, const std::filesystem::path& path, LinkRecord record);

// {"name":…,"bytes":n|null,"modified":…,"scanned":…,"result":{"Ok":{"links":[…],"notes":[…]}}}
// or with "result":{"Err":"…"}, compact, appended to `out`.
void write_link_record_json(const LinkRecord& record, std::string& out);

std::vector<std::filesystem::path> pending_link_files(const LinkSession& session);
std::vector<LinkRecord> finished_link_rows(const LinkSession& session);
// The next row of the report page from `position` on (which it advances): the analysed files'
// records, and with `include_pending` a waiting file described as it is now.
std::optional<LinkRecord> next_link_report_row(const LinkSession& session, std::size_t& position,
                                               bool include_pending);

// Whether the path, resolved through links to its final form, is one of the session's files,
// so that a report saved there would overwrite an analysed file. False when it cannot be
// resolved (it does not exist).
bool link_session_contains_path(const LinkSession& session, const std::filesystem::path& path);

// Header fields at most 2,048 bytes without control characters (InvalidInput); notes at most
// 64 KiB, the e-mail and its source at most 1 MiB each (Limit).
Status check_report_field_limits(const CaseForm& form);

}  // namespace kovra
