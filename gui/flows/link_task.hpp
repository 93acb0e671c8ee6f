// The link analysis of the windowed program, as pure steps around its worker: the task "links"
// (each file analysed by the worker in turn, within one shared report budget), the presenter
// that takes its result into the session and queues the PDFs that need a password, the texts of
// the link screen (queue view and all-links view), the enabled state of its buttons and the files
// its sandbox and safe-preview buttons take.
//
//   TaskResult result = run_links_task(std::move(request), progress, cancel, run_link_worker);
//   auto prompt = present_links_result(session, pdf_queue, std::get<LinksResult>(result));
//   LinkScreenText text = link_analysis_summary(session, LinkView::Queue);
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/secret.hpp"
#include "core/reports/link_session.hpp"
#include "core/reports/links.hpp"

namespace kovra::gui {

inline constexpr std::uint64_t kLinkTaskSeconds = 30;
inline constexpr std::size_t kLinkQueueMaxFiles = 100;
inline constexpr std::string_view kLinkPasswordRequiredText = "PDF wymaga hasła; nie odczytano linków.";
inline constexpr std::string_view kLinkWrongPasswordText = "Nieprawidłowe hasło do PDF; nie odczytano linków.";
inline constexpr std::string_view kLinkTaskBudgetText =
    "Limit wspólnego raportu 8 MiB. Użyj nowej sesji dla pozostałych plików.";

struct LinksRequest {
  std::vector<std::filesystem::path> files;
  std::optional<SecretBuffer> password;  // the PDF password, when the user gave one
};

// A PDF that could not be read without a (right) password.
struct LinkPdfWait {
  std::filesystem::path path;
  bool wrong_password = false;  // a password was given and was wrong
};

struct LinkFileAnswer {
  std::filesystem::path path;
  LinkRecord record;
};

struct LinksResult {
  std::vector<LinkFileAnswer> answers;  // in the order of the request; a cancelled file has none
  std::vector<LinkPdfWait> passwords;
};

// One file analysed by the worker: file, cancel flag, password or null, limit in seconds.
using LinkWorkerCall =
    std::function<Result<Report>(const std::filesystem::path&, const CancelFlag&, const SecretBuffer*, std::uint64_t)>;

// The task's body: every file in turn until the cancel flag is set. A file's error becomes its
// record's text; a file whose record would take the task past the 8 MiB report budget gets the
// budget text instead.
LinksResult run_links_task(LinksRequest request, const ProgressCallback& progress, const CancelFlag& cancel,
                           const LinkWorkerCall& worker);

// Merges the answers into the session and queues the password list (wrong passwords at the
// head, last first; required ones at the tail); gives the PDF to ask a password for next, taken
// off the queue, or none when the queue is empty.
std::optional<LinkPdfWait> present_links_result(LinkSession& session, std::deque<LinkPdfWait>& queue,
                                                const LinksResult& result);

enum class LinkView : std::uint8_t { AllLinks = 0, Queue = 1 };

struct LinkScreenText {
  std::string status;  // the summary line under the heading
  std::string body;    // the queue or the list of all links, lines joined by CR LF
};
LinkScreenText link_analysis_summary(const LinkSession& session, LinkView view);

// What the enabled state of the link buttons depends on.
struct LinkStatusFacts {
  bool session_has_files = false;
  std::size_t usable_selected = 0;  // selection rows that are neither folders nor unavailable
  bool folder_selected = false;
  std::size_t analysed = 0;
  std::size_t pending = 0;
  std::size_t pdf_files = 0;  // session files named *.pdf
  bool sandbox_installed = false;
  bool sandbox_running = false;  // one of the sandbox's processes runs
};
struct LinkStatus {
  std::string home_hint;  // Polish, to be translated
  bool show_all_home = false;   // ctl::home::show_all_links
  bool report_home = false;     // ctl::home::link_report
  bool check_home = false;      // ctl::home::links_tile, link_analysis_tile, cmd::check_links_in_file
  bool check = false;           // ctl::link_queue::check
  bool add_first = false;       // ctl::link_queue::add_file
  bool add_more = false;        // ctl::link_queue::add_another
  bool show_all = false;        // ctl::link_queue::show_all
  bool report = false;          // ctl::link_queue::report
  bool pack = false;            // ctl::link_queue::pack
  bool sandbox = false;         // ctl::link_queue::sandbox
  std::string_view sandbox_line;  // ctl::link_queue::sandbox_status, Polish, to be translated
};
LinkStatus link_status(const LinkStatusFacts& facts);
LinkStatusFacts link_session_facts(const LinkSession& session);

// The questions before a session ends, Polish, to be translated: whether to end at all (none
// when the caller already asked), then, for a session with files, whether to save the report
// first (Yes saves, No ends without it, Cancel goes back).
struct EndSessionQuestions {
  std::optional<std::string_view> end;
  std::optional<std::string_view> save_first;
};
EndSessionQuestions end_session_questions(bool closing_program, bool skip_end_question, bool session_has_files);

// Where the sandbox and safe-preview buttons find their files, before they ask with a picker.
struct DocumentToolSources {
  std::vector<std::filesystem::path> session;        // the link session's files, in session order
  std::vector<std::filesystem::path> home_rows;      // every row of the home selection
  std::vector<std::size_t> home_selected;            // the rows selected in the home list
  std::optional<std::filesystem::path> protect_pdf;  // the PDF chosen on the PDF protection screen
};
using PlainFileTest = std::function<bool(const std::filesystem::path&)>;

// The qualifying files of the first source that has any: the session, then the home
// selection's selected rows (all rows while none is selected), then the PDF protection
// screen's file. A file qualifies when `is_plain` holds for it and, with `pdf_only`, its name
// ends in ".pdf" in any letter case after at least one other character. Empty when nothing
// qualifies anywhere: the window then asks with its file picker.
//
//   auto files = collect_document_tool_files(sources, true, is_plain_file);
std::vector<std::filesystem::path> collect_document_tool_files(const DocumentToolSources& sources, bool pdf_only,
                                                               const PlainFileTest& is_plain);

// The files of a selection the link analysis takes: folders are left out and counted (the
// analysis does not search them); a path the test cannot tell stays, and the worker reports it.
struct LinkFilePick {
  std::vector<std::filesystem::path> files;
  std::size_t skipped_folders = 0;
};
LinkFilePick pick_link_files(const std::vector<std::filesystem::path>& selection,
                             const std::function<std::optional<bool>(const std::filesystem::path&)>& is_folder);
// The notice for skipped folders, translated; empty for none.
std::string skipped_folders_notice(std::size_t folders);

// Whether a report page may be saved under that name: an extension "html" or "htm" in any case.
bool is_link_report_page_name(const std::filesystem::path& path);

}  // namespace kovra::gui
