// The custody report's HTML page and the text pieces it shares with the PDF: the whole page of a
// small report pinned, the verdict for each outcome, the general rows, and hostile names from
// an archive shown escaped.
#include "core/reports/custody_html.hpp"

#include <gtest/gtest.h>

#include "core/base/i18n.hpp"
#include "tests/support/custody_fixtures.hpp"

namespace kovra {
namespace {

// The size is 5 and the modification time 0, which the page shows as "-". The sum is 64
// characters, the length of a SHA-256 in hex, and uses a different letter from the archive's own
// sum, so swapping the two would show.
CustodyFileRow row(std::string path, HashState state, std::string note = "") {
  return {std::move(path), 5, 0, std::string(64, 'c'), state, std::move(note)};
}

CustodyReport sample(CustodyReportKind kind) { return testing::sample_custody_report(kind); }

TEST(CustodyHtmlTest, SmallCreationPageIsExactlyAsLaidOut) {
  CustodyReport report = sample(CustodyReportKind::creation);
  report.files = {row("a/b.txt", HashState::recorded)};
  report.skipped = {"c<d>"};
  const std::string html = render_custody_html(report);
  // The page is compared byte for byte, styles and line breaks included, so any change to the
  // layout has to be repeated here. Missing values have their own texts: "-" for the identity and
  // "brak" for the signature. The skipped name c<d> appears escaped.
  const std::string expected =
      "<!doctype html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n<title>Raport łańcucha dowodowego - utworzenie "
      "archiwum</title>\n<style>body{font:14px/1.45 Segoe UI,Arial,sans-serif;color:#1b2633;margin:32px;max-width:"
      "1100px}h1{font-size:22px;margin:0 0 4px}h2{font-size:16px;margin:28px 0 8px;border-bottom:1px solid #d5dde6;"
      "padding-bottom:4px}.ok{color:#0f7b3f}.bad{color:#b42318;font-weight:600}table{border-collapse:collapse;width:"
      "100%}td,th{border:1px solid #d5dde6;padding:4px 8px;text-align:left;vertical-align:top}th{background:#f3f5f8}"
      ".kv td:first-child{width:220px;color:#4a5866}.mono{font-family:Consolas,monospace;font-size:12px;word-break:"
      "break-all}.note{color:#8a5a00}.small{color:#4a5866;font-size:12px}@media print{body{margin:12mm}}</style>"
      "</head><body>\n"
      "<h1>Raport łańcucha dowodowego - utworzenie archiwum</h1>\n"
      "<p class=\"ok\">Utworzono archiwum. Liczba plików: 1, sumy SHA-256 zapisane w archiwum.</p>\n"
      "<h2>Dane ogólne</h2>\n<table class=\"kv\">"
      "<tr><td>Data i czas</td><td>2025-01-31 14:05:09 UTC+01:00</td></tr>"
      "<tr><td>Komputer</td><td>STACJA-7</td></tr>"
      "<tr><td>Użytkownik systemu</td><td>anna</td></tr>"
      "<tr><td>Tożsamość</td><td>-</td></tr>"
      "<tr><td>Sygnatura sprawy</td><td>II K 12/25</td></tr>"
      "<tr><td>Archiwum</td><td>dowody.kvip</td></tr>"
      "<tr><td>Rozmiar archiwum</td><td>4096 B</td></tr>"
      "<tr><td>Ochrona</td><td>Hasło - AES-256-GCM</td></tr>"
      "<tr><td>Podpis nadawcy</td><td>brak</td></tr>"
      "<tr><td>Program</td><td>Kovra 0.7.43</td></tr></table>\n"
      "<h2>Suma SHA-256 całego archiwum</h2>\n<p class=\"mono\">" + std::string(64, 'e') + "</p>\n"
      "<h2>Pliki (1)</h2>\n<table><tr><th>#</th><th>Ścieżka</th><th>Rozmiar</th><th>Zmodyfikowano</th>"
      "<th>SHA-256</th><th>Suma</th></tr>\n"
      "<tr><td>1</td><td>a/b.txt</td><td>5 B</td><td>-</td><td class=\"mono\">" + std::string(64, 'c') +
      "</td><td>zapisana</td></tr>\n"
      "</table>\n"
      "<h2>Pominięte przy pakowaniu (1)</h2>\n<ul><li>c&lt;d&gt;</li></ul>\n"
      "<p class=\"small\">Sumy SHA-256 pozwalają każdemu sprawdzić, czy archiwum i pliki są identyczne z opisanymi w "
      "tym raporcie - także niezależnym narzędziem.</p>\n</body></html>\n";
  EXPECT_EQ(html, expected);
}

TEST(CustodyHtmlTest, VerdictFollowsWhatWasCompared) {
  using S = HashState;
  struct Case {
    CustodyReportKind kind;
    std::vector<HashState> states;
    std::string verdict;
    VerdictTone tone;
  };
  const auto check = CustodyReportKind::check;
  const auto creation = CustodyReportKind::creation;
  // The worst state decides: one mismatching file gives the bad tone even beside unverified ones,
  // and an unverified file without a mismatch gives the partial tone. Counts are given against the
  // total, so four matching files and one mismatching read as "1 z 5". A check of an empty archive
  // has its own sentence and counts as ok.
  const Case cases[] = {
      {check, {}, "Archiwum nie zawiera plików.", VerdictTone::ok},
      {creation, {S::recorded, S::recorded}, "Utworzono archiwum. Liczba plików: 2, sumy SHA-256 zapisane w archiwum.",
       VerdictTone::ok},
      {creation, {S::recorded, S::unverified},
       "Utworzono archiwum. Liczba plików: 2, w tym z sumą SHA-256 zapisaną w archiwum: 1.", VerdictTone::partial},
      {check, {S::matching, S::matching, S::matching},
       "Integralność potwierdzona. Liczba plików ze zgodną sumą SHA-256: 3.", VerdictTone::ok},
      {check, {S::matching, S::mismatching, S::matching, S::matching, S::matching},
       "NIEZGODNE SUMY KONTROLNE. Liczba plików różnych od zapisanych w archiwum: 1 z 5.", VerdictTone::bad},
      {check, {S::matching, S::unverified, S::unverified},
       "Nie sprawdzono wszystkich plików. Liczba plików ze zgodną sumą SHA-256: 1 z 3; niesprawdzone: 2.",
       VerdictTone::partial},
      {check, {S::unverified, S::mismatching},
       "NIEZGODNE SUMY KONTROLNE. Liczba plików różnych od zapisanych w archiwum: 1 z 2.", VerdictTone::bad},
  };
  for (const Case& c : cases) {
    CustodyReport report = sample(c.kind);
    // All rows share the path "p", so the counts must come from the rows and not from distinct
    // names. The sample starts with no files, which the first case depends on.
    for (const HashState state : c.states) report.files.push_back(row("p", state));
    EXPECT_EQ(custody_report_summary(report), c.verdict);
    EXPECT_EQ(custody_verdict_tone(report), c.tone) << c.verdict;
  }
}

TEST(CustodyHtmlTest, RowsCarryTheirClassAndState) {
  CustodyReport report = sample(CustodyReportKind::check);
  // One row for each outcome, and a matching file that carries a note, so the class and the text
  // of the last column can be checked separately.
  report.files = {row("ok", HashState::matching), row("zly", HashState::mismatching),
                  row("inny", HashState::unverified, "zawartości nie sprawdzono"),
                  row("ukryty", HashState::matching, "nazwa zawiera ukryte znaki")};
  const std::string html = render_custody_html(report);
  EXPECT_NE(html.find("<p class=\"bad\">NIEZGODNE SUMY"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>1</td><td>ok</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr class=\"bad\"><td>2</td><td>zly</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>NIEZGODNA</td>"), std::string::npos);
  // An unverified file gets the note class, not bad: nothing was found to be wrong with it, but
  // nothing was confirmed either.
  EXPECT_NE(html.find("<tr class=\"note\"><td>3</td><td>inny</td>"), std::string::npos);
  // A note follows the state after a semicolon and does not replace it. The next line shows the
  // same for a matching file.
  EXPECT_NE(html.find("<td>niesprawdzona; zawartości nie sprawdzono</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>zgodna; nazwa zawiera ukryte znaki</td>"), std::string::npos);
  // Nothing was skipped in this report, so the whole section is left out instead of appearing with
  // a count of 0.
  EXPECT_EQ(html.find("Pominięte"), std::string::npos);
}

TEST(CustodyHtmlTest, GeneralRowsDependOnTheReport) {
  CustodyReport report = sample(CustodyReportKind::check);
  report.identity = "Anna (ab12)";
  report.signer = "Jan (cd34)";
  report.target_folder = "/dane/cel";
  const auto rows = custody_general_rows(report);
  // Ten fixed rows plus the target folder. The assertion stops the test here if the count is
  // wrong, because the lines below index up to 10.
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Tożsamość", "Anna (ab12)"}));
  EXPECT_EQ(rows[8], (std::pair<std::string, std::string>{"Podpis nadawcy", "poprawny: Jan (cd34)"}));
  EXPECT_EQ(rows[9], (std::pair<std::string, std::string>{"Folder docelowy", "/dane/cel"}));
  EXPECT_EQ(rows[10].first, "Program");
  report.kind = CustodyReportKind::creation;
  // The same signer is shown without the word for a correct signature, since creating an archive
  // does not check one.
  EXPECT_EQ(custody_general_rows(report)[8].second, "Jan (cd34)");
  report.target_folder.reset();
  // Without a folder its row disappears, and the count falls back to the ten rows seen in the
  // pinned page.
  EXPECT_EQ(custody_general_rows(report).size(), 10u);
}

TEST(CustodyHtmlTest, HostileNamesAreEscaped) {
  // Quotes at the very end of a long name show that it is neither cut short nor left partly
  // unescaped.
  const std::string long_name = std::string(5000, 'x') + "\"'";
  // Hidden characters are first written out as <U+...>, and then the whole text is escaped for
  // HTML, so their brackets appear as &lt; and &gt;. The U+202E row matters most: that character
  // reverses the display order, so "gpj.exe" would look like "exe.jpg". A name that already
  // contains "&lt;" gets its ampersand escaped, which keeps it distinct from a real "<".
  const std::pair<std::string, std::string> cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"R&D \"plan\" 'b'", "R&amp;D &quot;plan&quot; &#39;b&#39;"},
      {"faktura\xE2\x80\xAEgpj.exe", "faktura&lt;U+202E&gt;gpj.exe"},
      {"a\x01\x1F\tb\x7F", "a&lt;U+0001&gt;&lt;U+001F&gt;&lt;U+0009&gt;b&lt;U+007F&gt;"},
      {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zero&lt;U+200B&gt;width&lt;U+FEFF&gt;"},
      {"tag\xF3\xA0\x80\x81", "tag&lt;U+E0001&gt;"},
      {"&lt;", "&amp;lt;"},
      {long_name, std::string(5000, 'x') + "&quot;&#39;"},
  };
  for (const auto& [name, shown] : cases) {
    CustodyReport report = sample(CustodyReportKind::check);
    report.files = {row(name, HashState::matching)};
    // The same text goes in as a file path and as the case reference, so both places where outside
    // text enters the page are covered.
    report.case_reference = name;
    const std::string html = render_custody_html(report);
    EXPECT_NE(html.find("<td>" + shown + "</td><td>5 B</td>"), std::string::npos) << shown;
    EXPECT_NE(html.find("<td>Sygnatura sprawy</td><td>" + shown + "</td>"), std::string::npos) << shown;
    // The page has no script or image of its own, so any hit could only come from the name.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("\xE2\x80\xAE"), std::string::npos);
  }
  // The helper on its own leaves plain angle brackets, and escaping for HTML is a separate step.
  // Even a tab is written out.
  EXPECT_EQ(escape_hidden_chars("a\tb\xE2\x80\xAE"), "a<U+0009>b<U+202E>");
}

TEST(CustodyHtmlTest, LanguageAttributeFollowsTheActiveLanguage) {
  set_language(Language::English);
  const std::string html = render_custody_html(sample(CustodyReportKind::check));
  // The language is shared by the whole process, and the other tests here expect Polish text, so
  // it is set back right after rendering and before anything is checked.
  set_language(Language::Polish);
  EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"en\">"));
  EXPECT_NE(html.find("<th>#</th>"), std::string::npos);
  EXPECT_NE(html.find("<th>SHA-256</th>"), std::string::npos);
}

}  // namespace
}  // namespace kovra
