// The link analysis around its worker: the task's outcomes per file and its shared budget, the
// presenter's password queue, the two views of the link screen and the enabled buttons.
#include "gui/flows/link_task.hpp"

#include <gtest/gtest.h>


#include "core/base/text.hpp"
#include "core/reports/page_builder.hpp"
#include "gui/flows/task_engine.hpp"

namespace kovra::gui {
namespace {

// Builds a report from links and notes alone; its other fields keep their defaults.
Report report_of(std::vector<Link> links, std::vector<std::string> notes = {}) {
  Report report;
  report.links = std::move(links);
  report.notes = std::move(notes);
  return report;
}

// A worker that answers by the file's name: "pw" needs a password, "bad" had a wrong one,
// "cut" is cancelled, "huge" answers with a report near the budget, others one link.
Result<Report> stand_in_worker(const std::filesystem::path& path, const CancelFlag&, const SecretBuffer* password,
                               std::uint64_t seconds) {
  // The check sits inside the worker, so each call also proves that the task hands over its time
  // limit unchanged.
  EXPECT_EQ(seconds, kLinkTaskSeconds);
  const std::string name = path.stem().string();
  // The pointer is null when the request holds no password, which separates a file that still
  // needs one from a file whose password did not work.
  if (name == "pw") return std::unexpected(password ? CoreError::wrong_password() : CoreError::password_required());
  if (name == "broken") return std::unexpected(CoreError::limit("Nie ukończono analizy: limit zasobów lub błąd parsera."));
  if (name == "cut") return std::unexpected(CoreError::cancelled());
  if (name.starts_with("huge")) return report_of({}, std::vector<std::string>(2, std::string(3'000'000, 'n')));
  return report_of({{"https://" + name + ".example/", "Tekst"}});
}

LinksResult run_files(std::vector<std::string> names, bool with_password = false) {
  LinksRequest request;
  for (const auto& name : names) request.files.push_back("/nie/ma/" + name);
  if (with_password) request.password = secret_from_slice(std::as_bytes(std::span("x", 1)));
  const CancelFlag never{0};
  return run_links_task(std::move(request), ignore_progress(), never, stand_in_worker);
}

// Reduces an outcome to one string for comparison: the error text, the first link's address, or
// "notes" for a report without links.
std::string text_of(const LinkResult& result) {
  if (const auto* error = std::get_if<std::string>(&result)) return *error;
  const auto& report = std::get<Report>(result);
  return report.links.empty() ? "notes" : report.links.front().target;
}

TEST(LinkTaskTest, EachFileGetsItsOutcomeUntilACancel) {
  const auto result = run_files({"a.txt", "pw.pdf", "broken.html", "cut.txt", "never.txt"});
  // Five files give three answers: the cancelled file gets none, and the file after it is not
  // reached.
  ASSERT_EQ(result.answers.size(), 3u);
  EXPECT_EQ(text_of(result.answers[0].record.result), "https://a.example/");
  EXPECT_EQ(text_of(result.answers[1].record.result), kLinkPasswordRequiredText);
  // A limit error gets a prefix saying that the analysis was stopped for safety, and the error's
  // own text follows it.
  EXPECT_EQ(text_of(result.answers[2].record.result), "Przerwano ze względów bezpieczeństwa: Nie ukończono analizy: limit zasobów lub błąd parsera.");
  // The file that needs a password is listed twice: as an answer with a text to show and as a
  // wait, from which the presenter asks.
  ASSERT_EQ(result.passwords.size(), 1u);
  EXPECT_FALSE(result.passwords[0].wrong_password);
  EXPECT_EQ(result.answers[0].record.name, "a.txt");
  // The path does not exist, so the size is unknown and stays empty; a zero would read as an empty
  // file.
  EXPECT_FALSE(result.answers[0].record.bytes.has_value());

  const auto wrong = run_files({"pw.pdf"}, true);
  EXPECT_EQ(text_of(wrong.answers[0].record.result), kLinkWrongPasswordText);
  EXPECT_TRUE(wrong.passwords[0].wrong_password);

  const CancelFlag cancelled{1};
  // The flag is set before the start, so not even the first file is analysed.
  EXPECT_TRUE(run_links_task({{"/nie/ma/a.txt"}, {}}, ignore_progress(), cancelled, stand_in_worker).answers.empty());
}

TEST(LinkTaskTest, FilesPastTheSharedBudgetGetTheBudgetText) {
  // Each huge record takes about 6 MB: the second no longer fits, a small one after it still does.
  const auto result = run_files({"huge1.txt", "huge2.txt", "small.txt"});
  ASSERT_EQ(result.answers.size(), 3u);
  EXPECT_EQ(text_of(result.answers[0].record.result), "notes");
  // The file that does not fit still gets an answer, so the answers stay in step with the files
  // that were asked for.
  EXPECT_EQ(text_of(result.answers[1].record.result), kLinkTaskBudgetText);
  EXPECT_EQ(text_of(result.answers[2].record.result), "https://small.example/");
}

TEST(LinkTaskTest, TheLinksRequestIsTheLinksTask) {
  // The request type alone decides the kind, so even an empty request is enough here.
  EXPECT_EQ(task_kind(TaskRequest(LinksRequest{})), TaskKind::Links);
  EXPECT_EQ(task_kind(TaskRequest(IdentityRequest{})), TaskKind::Identity);
}

TEST(LinkTaskTest, ThePresenterMergesAndAsksWrongPasswordsFirstLastFirst) {
  LinkSession session;
  for (const char* name : {"a.txt", "b.pdf", "c.pdf", "d.pdf"}) session.files.push_back({std::string("/nie/ma/") + name, {}});
  LinksResult result;
  result.answers.push_back({"/nie/ma/a.txt", make_link_record("/nie/ma/a.txt", report_of({{"https://a/", "Tekst"}}))});
  result.passwords = {{"/nie/ma/b.pdf", false}, {"/nie/ma/c.pdf", true}, {"/nie/ma/d.pdf", true}};
  std::deque<LinkPdfWait> queue;
  // Three files wait for a password: the one to ask about now is returned, and the other two go
  // into the queue. The returned one is not queued as well, or it would be asked about twice.
  const auto first = present_links_result(session, queue, result);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, "/nie/ma/d.pdf");
  EXPECT_TRUE(first->wrong_password);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].path, "/nie/ma/c.pdf");
  EXPECT_EQ(queue[1].path, "/nie/ma/b.pdf");
  // The answer lands on the session's file with the same path. The second file has no answer in
  // this result, so it stays without a record.
  ASSERT_TRUE(session.files[0].record);
  EXPECT_FALSE(session.files[1].record);
  std::deque<LinkPdfWait> empty;
  // A result without password waits leaves nothing to ask, so nothing is returned.
  EXPECT_FALSE(present_links_result(session, empty, LinksResult{}));
}

// Both views start with this text, so the expected bodies below are built from it.
constexpr std::string_view kHead =
    "Analiza lokalna: adresy nie są otwierane ani sprawdzane w sieci.\r\nBrak linków nie oznacza, że plik jest "
    "bezpieczny.\r\n";

// The size is left empty and the times are fixed, so the whole text of a view can be compared.
LinkRecord analysed(std::string name, LinkResult result) {
  return {std::nullopt, std::move(name), "2026-12-15 06:00", "2026-12-15 06:01:02 +01:00", std::move(result)};
}

TEST(LinkTaskTest, FoldersAreLeftOutAndCountedButUnreadablePathsStay) {
  const std::vector<std::filesystem::path> selection = {"akta", "raport.pdf", "zniknal.txt", "zdjecia", "list.html"};
  // The answer has three states: a folder, not a folder, or unknown when the path cannot be read.
  // Names without an extension play the folders here.
  const auto is_folder = [](const std::filesystem::path& path) -> std::optional<bool> {
    if (path == "zniknal.txt") return std::nullopt;
    return path.extension().empty();
  };
  const LinkFilePick pick = pick_link_files(selection, is_folder);
  // The kept files stay in the order of the selection. The unreadable one stays too, so its
  // failure can show up in the analysis and not vanish without a word.
  EXPECT_EQ(pick.files, (std::vector<std::filesystem::path>{"raport.pdf", "zniknal.txt", "list.html"}));
  EXPECT_EQ(pick.skipped_folders, 2u);
  EXPECT_EQ(skipped_folders_notice(2),
            "Pominięto foldery: 2. Analiza linków obejmuje wyłącznie wybrane pliki, bez przeszukiwania folderów.");
  EXPECT_EQ(skipped_folders_notice(0), "");
}

TEST(LinkTaskTest, TheQueueAndAllLinksViews) {
  LinkSession empty;
  EXPECT_EQ(link_analysis_summary(empty, LinkView::Queue).body, std::string(kHead));
  EXPECT_EQ(link_analysis_summary(empty, LinkView::Queue).status,
            "Pliki: 0 · sprawdzone: 0 · oczekujące: 0. Dodaj kolejne lub wygeneruj raport po analizie.");
  EXPECT_EQ(link_analysis_summary(empty, LinkView::AllLinks).body,
            std::string(kHead) +
                "\r\nNie ma jeszcze wyników — sprawdź pliki z kolejki.\r\nW ukończonych analizach nie znaleziono "
                "linków. Szczegóły i ewentualne błędy są w raporcie poszczególnych plików.");

  LinkSession session;
  // The first file has the same address twice with different letter case, the second repeats one
  // of them and adds a note, the third failed, the fourth has no links, and the last was not
  // analysed.
  session.files = {
      {"/d/a.txt", analysed("a.txt", report_of({{"https://x.example/", "Tekst"}, {"HTTPS://X.example/", "HTML"}}))},
      {"/d/b.html", analysed("b.html", report_of({{"https://x.example/", "HTML"}}, {"uwaga"}))},
      {"/d/c.pdf", analysed("c.pdf", std::string("PDF: uszkodzony"))},
      {"/d/e.txt", analysed("e.txt", report_of({}))},
      {path_from_utf8("/d/f\u200b.txt"), std::nullopt},
  };
  const auto queue = link_analysis_summary(session, LinkView::Queue);
  // A failed analysis counts as checked, so only the last of the five files is pending.
  EXPECT_EQ(queue.status, "Pliki: 5 · sprawdzone: 4 · oczekujące: 1. Dodaj kolejne lub wygeneruj raport po analizie.");
  const std::string row = "\tRozmiar: nieznany bajtów; modyfikacja: 2026-12-15 06:00; analiza: 2026-12-15 06:01:02 +01:00";
  EXPECT_EQ(queue.body, std::string(kHead) + "\r\n\r\nPlik: a.txt\r\n" + row +
                            "\r\n[Tekst] https://x.example/\r\n[HTML] HTTPS://X.example/\r\n\r\nPlik: b.html\r\n" + row +
                            "\r\n[HTML] https://x.example/\r\nuwaga\r\n\r\nPlik: c.pdf\r\n" + row +
                            "\r\nBłąd analizy: PDF: uszkodzony\r\n\r\nPlik: e.txt\r\n" + row +
                            "\r\nNie znaleziono linków.\r\n\nOczekuje: " + sanitize_report_text("f\u200b.txt"));
  // The name holds a zero-width space. Without this check the comparison above would also pass if
  // the sanitizer left the name as it was.
  EXPECT_NE(sanitize_report_text("f\u200b.txt"), "f\u200b.txt");

  const auto all = link_analysis_summary(session, LinkView::AllLinks);
  // Addresses are grouped by exact text: the two spellings stay apart, and the common one lists
  // both of its files. Capitals come first in the order. The failed file and the file without
  // links do not appear, and the opening line says that some files still wait.
  EXPECT_EQ(all.body, std::string(kHead) +
                          "\r\nLista obejmuje ukończone analizy; pozostałe pliki oczekują.\r\nHTTPS://X.example/\r\n"
                          "Pliki: a.txt\r\n\r\nhttps://x.example/\r\nPliki: a.txt, b.html\r\n");
}

TEST(LinkTaskTest, ButtonsFollowTheSession) {
  struct Case {
    LinkStatusFacts facts;
    std::string hint;
    bool check, add_first, add_more, show_all, report, report_home, check_home;
  };
  // The expected flags stand in the order of the struct's fields. The report is off in the third
  // row, where one file is pending, and on in the last, where two are analysed and none is
  // pending. Facts not named in a row keep their defaults.
  const Case cases[] = {
      {{}, "Najpierw dodaj pliki, aby sprawdzić linki.", false, true, false, false, false, false, false},
      {{.usable_selected = 2, .folder_selected = true}, "Sprawdzane są pliki z listy, bez zawartości folderów.", false,
       false, true, false, false, false, true},
      {{.session_has_files = true, .analysed = 1, .pending = 1, .pdf_files = 2}, "", true, false, true, true, false,
       false, true},
      {{.session_has_files = true, .analysed = 2, .pdf_files = 1}, "", false, false, true, false, true, true, true},
  };
  for (const auto& c : cases) {
    const LinkStatus status = link_status(c.facts);
    EXPECT_EQ(status.home_hint, c.hint);
    EXPECT_EQ(status.check, c.check);
    EXPECT_EQ(status.add_first, c.add_first);
    EXPECT_EQ(status.add_more, c.add_more);
    EXPECT_EQ(status.show_all, c.show_all);
    EXPECT_EQ(status.report, c.report);
    EXPECT_EQ(status.report_home, c.report_home);
    EXPECT_EQ(status.check_home, c.check_home);
    EXPECT_EQ(status.pack, c.add_more);
  }
  LinkSession session;
  // The extension is compared without regard to case, so A.PDF counts. A name that is only ".pdf"
  // has no extension for std::filesystem, which leaves two PDFs among three files.
  session.files = {{"/d/A.PDF", std::nullopt}, {"/d/.pdf", std::nullopt}, {"/d/b.pdf", analysed("b.pdf", report_of({}))}};
  const auto facts = link_session_facts(session);
  EXPECT_EQ(facts.pdf_files, 2u);
  EXPECT_EQ(facts.pending, 2u);
  EXPECT_EQ(facts.analysed, 1u);
}

// The sandbox button and its line follow whether the sandbox is installed and open, whatever
// the session holds.
TEST(LinkTaskTest, SandboxButtonAndLineFollowTheSandbox) {
  struct Case {
    bool installed, running, session;
    bool enabled;
    std::string_view line_start;
  };
  // The rows come with and without a session to show that it makes no difference. A running
  // sandbox changes the line but leaves the button enabled.
  const Case cases[] = {
      {false, false, false, false, "Piaskownica Windows: nie jest włączona na tym komputerze."},
      {false, false, true, false, "Piaskownica Windows: nie jest włączona na tym komputerze."},
      {true, false, false, true, "Piaskownica Windows: włączona i gotowa."},
      {true, false, true, true, "Piaskownica Windows: włączona i gotowa."},
      {true, true, true, true, "Piaskownica Windows: uruchomiona - okno piaskownicy jest teraz otwarte."},
  };
  for (const Case& c : cases) {
    const LinkStatus status =
        link_status({.session_has_files = c.session, .sandbox_installed = c.installed, .sandbox_running = c.running});
    EXPECT_EQ(status.sandbox, c.enabled) << c.installed << c.running << c.session;
    EXPECT_TRUE(status.sandbox_line.starts_with(c.line_start)) << status.sandbox_line;
  }
}

TEST(LinkTaskTest, EndQuestionsFollowTheCallerAndTheSession) {
  struct Case {
    bool closing, skip_end, has_files;
    std::optional<std::string_view> end;
    bool asks_to_save;
    std::string_view save_starts;
  };
  // The first flag selects the wording for closing the program or for ending the session. The
  // second drops the end question only: the last row still asks about saving, because that
  // question depends on whether there are files.
  const Case cases[] = {
      {false, false, false, "Czy zakończyć sesję analizy linków?", false, ""},
      {true, false, false, "Czy zakończyć Kovra?", false, ""},
      {true, true, false, std::nullopt, false, ""},
      {false, false, true, "Czy zakończyć sesję analizy linków?", true,
       "Czy przed zakończeniem sesji wygenerować raport analizy?\nTak — zapisz raport. Nie"},
      {true, false, true, "Czy zakończyć Kovra?", true,
       "Czy przed zamknięciem Kovra wygenerować raport analizy?\nTak — zapisz raport HTML."},
      {true, true, true, std::nullopt, true, "Czy przed zamknięciem Kovra"},
  };
  for (const Case& c : cases) {
    const EndSessionQuestions questions = end_session_questions(c.closing, c.skip_end, c.has_files);
    EXPECT_EQ(questions.end, c.end);
    // This has to be an ASSERT, because the lines below read the optional when a question is
    // expected.
    ASSERT_EQ(questions.save_first.has_value(), c.asks_to_save);
    if (c.asks_to_save) {
      EXPECT_TRUE(questions.save_first->starts_with(c.save_starts)) << *questions.save_first;
    }
  }
  EXPECT_TRUE(end_session_questions(true, false, true).save_first->ends_with(
      "\nPo zamknięciu Kovra PDF można utworzyć przez drukowanie raportu w przeglądarce."));
}

// Plain files are those named here; "folder.pdf" and "link.pdf" stand for a folder and a link.
bool stand_in_plain_file(const std::filesystem::path& path) {
  // The decision rests on the name without its extension, so no files have to exist on disk.
  return path.stem() != "folder" && path.stem() != "link";
}

TEST(LinkTaskTest, DocumentToolsTakeTheFirstSourceWithQualifyingFiles) {
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    const char* what;
    DocumentToolSources sources;
    bool pdf_only;
    Paths expected;
  };
  // The selected rows below are indexes into this list: 0 is a.pdf, 1 is b.txt, 2 is C.PDF and 3
  // is the folder.
  const Paths home{"/h/a.pdf", "/h/b.txt", "/h/C.PDF", "/h/folder.pdf"};
  // The sources are the session's files, the home list, its selected rows and the file of the
  // protection screen; the first one with a qualifying file wins outright. An empty selection
  // means the whole home list. Rows {1, 0} keep that order, giving b.txt before a.pdf. Rows {1, 3}
  // hold a text file and a folder, so the search goes on to the protection file and does not fall
  // back to the unselected rows.
  const Case cases[] = {
      {"session PDFs in session order", {{"/s/z.pdf", "/s/n.txt", "/s/a.Pdf"}, home, {}, "/p/x.pdf"}, true,
       {"/s/z.pdf", "/s/a.Pdf"}},
      {"session files of any kind", {{"/s/z.pdf", "/s/n.txt"}, home, {}, std::nullopt}, false,
       {"/s/z.pdf", "/s/n.txt"}},
      {"a session without PDFs gives way", {{"/s/n.txt", "/s/.pdf", "/s/x.pdf.txt"}, home, {}, std::nullopt}, true,
       {"/h/a.pdf", "/h/C.PDF"}},
      {"folders and links in the session do not count",
       {{"/s/folder.pdf", "/s/link.pdf"}, home, {2}, std::nullopt},
       true,
       {"/h/C.PDF"}},
      {"selected rows only", {{}, home, {1, 0}, std::nullopt}, false, {"/h/b.txt", "/h/a.pdf"}},
      {"selected rows without a PDF skip the other rows", {{}, home, {1, 3}, "/p/x.pdf"}, true, {"/p/x.pdf"}},
      {"a row index past the list is passed over", {{}, home, {9, 2}, std::nullopt}, true, {"/h/C.PDF"}},
      {"the PDF protection screen's file last", {{}, {}, {}, "/p/x.pdf"}, true, {"/p/x.pdf"}},
      {"a protection file that is a folder", {{}, {}, {}, "/p/folder.pdf"}, true, {}},
      {"nothing anywhere", {{}, {}, {}, std::nullopt}, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_document_tool_files(c.sources, c.pdf_only, stand_in_plain_file), c.expected) << c.what;
  }
}

TEST(LinkTaskTest, ReportPageNamesNeedAnHtmlExtension) {
  // Only the last extension counts, in any letter case, and it must be exactly html or htm. A file
  // named just ".html" has no extension for std::filesystem and is refused.
  const std::pair<const char*, bool> cases[] = {
      {"/d/raport.html", true}, {"/d/raport.HTM", true}, {"/d/r.Html", true}, {"/d/raport.txt", false},
      {"/d/raport", false},     {"/d/.html", false},     {"/d/raport.html.txt", false}, {"/d/raport.xhtml", false},
  };
  for (const auto& [name, accepted] : cases) EXPECT_EQ(is_link_report_page_name(name), accepted) << name;
}

}  // namespace
}  // namespace kovra::gui
