/*
 * Takes a list of files through an injected worker one at a time, turns what comes back into
 * session records, and derives the link screen's texts and button states from that session. Data
 * moves one way: run_links_task collects answers and password waits without touching the session,
 * and present_links_result then merges them into it. After that, link_analysis_summary and
 * link_session_facts only read the session, so they show a finished task only once its result has
 * been presented. The session and the queue of waiting PDFs belong to the caller and are passed in
 * on each call. The remaining functions are independent decisions over plain inputs.
 */
#include "gui/flows/link_task.hpp"

#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/reports/page_builder.hpp"

namespace kovra::gui {
namespace {

// Bytes of record JSON that one task may keep, 8 × 1024 × 1024. kLinkTaskBudgetText states the
// same limit in words, so the two change together.
constexpr std::uint64_t kLinkTaskBudget = 8'388'608;

// Turns the worker's answer into what a record stores: the report itself or a text. The two
// password errors also append the path to `passwords`, so such a file gets a record at once and
// still waits for its password. Cancellation has to be filtered out before this call, otherwise it
// would be stored as an ordinary error text.
LinkResult outcome_of(Result<Report> analysed, const std::filesystem::path& path, std::vector<LinkPdfWait>& passwords) {
  if (analysed) return std::move(*analysed);
  switch (analysed.error().kind()) {
    case ErrorKind::PasswordRequired:
      passwords.push_back({path, false});
      return std::string(kLinkPasswordRequiredText);
    case ErrorKind::WrongPassword:
      passwords.push_back({path, true});
      return std::string(kLinkWrongPasswordText);
    default: return analysed.error().message();
  }
}

bool is_pdf_name(const std::filesystem::path& path) {
  const std::string name = path_to_utf8(path.filename());
  // The length test keeps substr in range and refuses a bare ".pdf": "a.PDF" has five bytes and
  // passes, ".pdf" has four and does not.
  return name.size() > 4 && ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".pdf";
}

// The home rows the user picked out in the list, or all of them while none is picked.
std::vector<std::filesystem::path> home_choice(const DocumentToolSources& sources) {
  if (sources.home_selected.empty()) return sources.home_rows;
  std::vector<std::filesystem::path> rows;
  for (const std::size_t row : sources.home_selected) {
    // Row numbers past the end of the list are dropped. If every picked number is out of range the
    // result is empty and does not fall back to all rows.
    if (row < sources.home_rows.size()) rows.push_back(sources.home_rows[row]);
  }
  return rows;
}

std::string file_name_text(const std::filesystem::path& path) { return path_to_utf8(path.filename()); }

// The parts one after another (appended: g++ 12 warns falsely about a literal + a string).
std::string line_of(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (const std::string_view part : parts) line.append(part);
  return line;
}

// Writes one block per session file in session order. A file without a record gets a waiting line,
// a failed one its details and the error, and an analysed one its links followed by the report's
// notes.
void add_queue_lines(const LinkSession& session, std::vector<std::string>& lines) {
  for (const LinkSessionFile& file : session.files) {
    if (!file.record) {
      lines.push_back(line_of({"\nOczekuje: ", sanitize_report_text(file_name_text(file.path))}));
      continue;
    }
    const LinkRecord& record = *file.record;
    lines.emplace_back();
    lines.push_back(line_of({"Plik: ", sanitize_report_text(record.name)}));
    const std::string size = record.bytes ? std::to_string(*record.bytes) : std::string("nieznany");
    lines.push_back(line_of({"\tRozmiar: ", size, " bajtów; modyfikacja: ", record.modified, "; analiza: ", record.scanned}));
    if (const auto* error = std::get_if<std::string>(&record.result)) {
      lines.push_back(line_of({"Błąd analizy: ", sanitize_report_text(*error)}));
      // Leaving here keeps the text alternative away from std::get below, which would throw on it.
      continue;
    }
    const Report& report = std::get<Report>(record.result);
    for (const Link& link : report.links) {
      lines.push_back(line_of({"[", sanitize_report_text(link.source), "] ", sanitize_report_text(link.target)}));
    }
    if (report.links.empty()) lines.emplace_back("Nie znaleziono linków.");
    for (const std::string& note : report.notes) lines.push_back(sanitize_report_text(note));
  }
}

void add_all_links_lines(const std::vector<LinkRecord>& rows, std::size_t total, std::vector<std::string>& lines) {
  if (rows.empty()) lines.emplace_back("Nie ma jeszcze wyników — sprawdź pliki z kolejki.");
  if (rows.size() < total) lines.emplace_back("Lista obejmuje ukończone analizy; pozostałe pliki oczekują.");
  // Turns the rows around, from links per file to files per link. The map puts targets in byte
  // order, while names under a target keep row order: if a.pdf and b.pdf both link to X, X is
  // printed once with "Pliki: a.pdf, b.pdf".
  std::map<std::string, std::vector<std::string>> files_by_target;
  for (const LinkRecord& row : rows) {
    const auto* report = std::get_if<Report>(&row.result);
    // Failed analyses add nothing here, which is why the text for an empty map sends the user to
    // the single files' reports for errors.
    if (report == nullptr) continue;
    for (const Link& link : report->links) files_by_target[link.target].push_back(row.name);
  }
  if (files_by_target.empty()) {
    lines.emplace_back(
        "W ukończonych analizach nie znaleziono linków. Szczegóły i ewentualne błędy są w raporcie poszczególnych "
        "plików.");
  }
  for (const auto& [target, names] : files_by_target) {
    std::string joined;
    for (const std::string& name : names) joined.append(joined.empty() ? "" : ", ").append(name);
    lines.push_back(sanitize_report_text(target));
    lines.push_back(line_of({"Pliki: ", sanitize_report_text(joined)}));
    lines.emplace_back();
  }
}

// The sandbox line under the queue: missing, open now, or ready.
std::string_view sandbox_status_line(const LinkStatusFacts& facts) {
  // Tested first, so the running flag counts only when the sandbox is installed.
  if (!facts.sandbox_installed) {
    return "Piaskownica Windows: nie jest włączona na tym komputerze. Włączysz ją w „Włącz lub wyłącz funkcje "
           "systemu Windows” (Windows 10/11 Pro, Enterprise albo Education).";
  }
  if (facts.sandbox_running) return "Piaskownica Windows: uruchomiona - okno piaskownicy jest teraz otwarte.";
  return "Piaskownica Windows: włączona i gotowa. Podejrzane pliki otworzysz w odizolowanym, jednorazowym systemie - "
         "bez sieci, tylko do odczytu.";
}

}  // namespace

LinksResult run_links_task(LinksRequest request, const ProgressCallback& progress, const CancelFlag& cancel,
                           const LinkWorkerCall& worker) {
  LinksResult result;
  std::uint64_t budget_used = 0;
  // Points into `request`, which this function owns by value, so it stays valid for every worker
  // call. The one password is tried on all files of the request; null means none was given.
  const SecretBuffer* password = request.password ? &*request.password : nullptr;
  for (std::size_t at = 0; at < request.files.size(); ++at) {
    if (is_cancel_set(cancel)) break;
    const std::filesystem::path& path = request.files[at];
    progress(Progress{file_name_text(path), at, request.files.size(), 1, ProgressPhase::Scanning});
    auto analysed = worker(path, cancel, password, kLinkTaskSeconds);
    // A file interrupted inside the worker gets no answer and stays pending in the session, while
    // answers gathered before it are still returned.
    if (!analysed && analysed.error().kind() == ErrorKind::Cancelled) break;
    LinkRecord record = make_link_record(path, outcome_of(std::move(analysed), path, result.passwords));
    std::string json;
    write_link_record_json(record, json);
    // budget_used never exceeds the budget, so the subtraction cannot wrap. With 8,000,000 bytes
    // used, 388,608 remain: a record of 400,000 bytes has its result replaced by the budget text,
    // which is not counted, and a later one of 300,000 still fits.
    if (json.size() <= kLinkTaskBudget - budget_used) {
      budget_used += json.size();
    } else {
      record.result = std::string(kLinkTaskBudgetText);
    }
    result.answers.push_back({path, std::move(record)});
  }
  return result;
}

std::optional<LinkPdfWait> present_links_result(LinkSession& session, std::deque<LinkPdfWait>& queue,
                                                const LinksResult& result) {
  for (const LinkFileAnswer& answer : result.answers) merge_link_results(session, answer.path, answer.record);
  for (const LinkPdfWait& wait : result.passwords) {
    // With C already queued and A then B reported as wrong, the queue becomes B, A, C, so B is
    // asked for next. A first request for a password waits behind all of them.
    if (wait.wrong_password) {
      queue.push_front(wait);
    } else {
      queue.push_back(wait);
    }
  }
  if (queue.empty()) return std::nullopt;
  // Moved out before pop_front, which destroys the element that front() refers to.
  LinkPdfWait next = std::move(queue.front());
  queue.pop_front();
  return next;
}

LinkScreenText link_analysis_summary(const LinkSession& session, LinkView view) {
  const std::vector<LinkRecord> rows = finished_link_rows(session);
  const std::size_t total = session.files.size();
  std::vector<std::string> lines{"Analiza lokalna: adresy nie są otwierane ani sprawdzane w sieci.",
                                 "Brak linków nie oznacza, że plik jest bezpieczny.", ""};
  if (view == LinkView::AllLinks) {
    add_all_links_lines(rows, total, lines);
  } else {
    add_queue_lines(session, lines);
  }
  LinkScreenText text;
  // The pending count is an unsigned difference, so it relies on finished_link_rows giving no more
  // rows than the session has files.
  text.status = line_of({"Pliki: ", std::to_string(total), " · sprawdzone: ", std::to_string(rows.size()),
                         " · oczekujące: ", std::to_string(total - rows.size()),
                         ". Dodaj kolejne lub wygeneruj raport po analizie."});
  for (std::size_t i = 0; i < lines.size(); ++i) text.body.append(i == 0 ? "" : "\r\n").append(lines[i]);
  return text;
}

// Fills only what the session can tell. The selection and sandbox fields keep their defaults, and
// the caller sets them before passing the facts to link_status.
LinkStatusFacts link_session_facts(const LinkSession& session) {
  LinkStatusFacts facts;
  facts.session_has_files = !session.files.empty();
  for (const LinkSessionFile& file : session.files) {
    // The conditional yields the counter itself, so exactly one of the two grows per file and
    // their sum equals the number of files. A failed analysis has a record and counts as analysed.
    ++(file.record ? facts.analysed : facts.pending);
    if (is_pdf_name(file.path)) ++facts.pdf_files;
  }
  return facts;
}

LinkStatus link_status(const LinkStatusFacts& facts) {
  const bool has_files = facts.session_has_files || facts.usable_selected > 0;
  LinkStatus status;
  if (!has_files) {
    status.home_hint = "Najpierw dodaj pliki, aby sprawdzić linki.";
  } else if (facts.folder_selected) {
    status.home_hint = "Sprawdzane są pliki z listy, bez zawartości folderów.";
  }
  // A report needs at least one record and nothing pending. With two of three files analysed,
  // `check` is on and both report buttons are off; when the third gets its record, they swap.
  const bool report_ready = facts.analysed > 0 && facts.pending == 0;
  status.show_all_home = facts.analysed > 0;
  status.report_home = report_ready;
  status.check_home = has_files;
  status.check = facts.pending > 0;
  status.add_first = !has_files;
  status.add_more = has_files;
  status.show_all = facts.pdf_files >= 2;
  status.report = report_ready;
  status.pack = has_files;
  status.sandbox = facts.sandbox_installed;
  status.sandbox_line = sandbox_status_line(facts);
  return status;
}

// The two questions are independent: skip_end_question removes only the first, so a session with
// files still asks about saving. With the skip set and no files both are none, and there is
// nothing to ask.
EndSessionQuestions end_session_questions(bool closing_program, bool skip_end_question, bool session_has_files) {
  EndSessionQuestions questions;
  if (!skip_end_question) {
    questions.end = closing_program ? "Czy zakończyć Kovra?" : "Czy zakończyć sesję analizy linków?";
  }
  if (!session_has_files) return questions;
  questions.save_first =
      closing_program
          ? "Czy przed zamknięciem Kovra wygenerować raport analizy?\nTak — zapisz raport HTML. Nie — zakończ bez "
            "raportu. Anuluj — wróć do programu.\nPo zamknięciu Kovra PDF można utworzyć przez drukowanie raportu w "
            "przeglądarce."
          : "Czy przed zakończeniem sesji wygenerować raport analizy?\nTak — zapisz raport. Nie — zakończ bez raportu. "
            "Anuluj — wróć do analizy.";
  return questions;
}

std::vector<std::filesystem::path> collect_document_tool_files(const DocumentToolSources& sources, bool pdf_only,
                                                               const PlainFileTest& is_plain) {
  // Filters its own copy, so the sources stay unchanged. The name is tested before is_plain, which
  // is therefore not called for files that pdf_only already rules out.
  const auto qualifying = [&](std::vector<std::filesystem::path> paths) {
    std::erase_if(paths, [&](const auto& path) { return (pdf_only && !is_pdf_name(path)) || !is_plain(path); });
    return paths;
  };
  auto files = qualifying(sources.session);
  // Falls through when nothing qualified, not just when the source was empty: a session holding
  // only a .docx gives way to the home list under pdf_only. Files from two sources are never
  // mixed.
  if (files.empty()) files = qualifying(home_choice(sources));
  if (files.empty() && sources.protect_pdf) files = qualifying({*sources.protect_pdf});
  return files;
}

bool is_link_report_page_name(const std::filesystem::path& path) {
  // A name that is only ".html" has no extension for std::filesystem and is refused, while
  // "raport.HTM" is accepted.
  const std::string extension = ascii_lower(path_to_utf8(path.filename().extension()));
  return extension == ".html" || extension == ".htm";
}

LinkFilePick pick_link_files(const std::vector<std::filesystem::path>& selection,
                             const std::function<std::optional<bool>(const std::filesystem::path&)>& is_folder) {
  LinkFilePick pick;
  for (const auto& path : selection) {
    // Each selected path ends up either in `files`, in its original order, or in the folder count,
    // so the two add up to the selection's size.
    if (is_folder(path).value_or(false)) {
      ++pick.skipped_folders;
    } else {
      pick.files.push_back(path);
    }
  }
  return pick;
}

std::string skipped_folders_notice(std::size_t folders) {
  if (folders == 0) return {};
  return tr_format("Pominięto foldery: {0}. Analiza linków obejmuje wyłącznie wybrane pliki, bez przeszukiwania folderów.",
                   {std::to_string(folders)});
}

}  // namespace kovra::gui
