// Link analysis of small documents made here, each read as the worker reads it (every candidate
// text of the decoder through the scanner of its kind), compared with the exact report JSON.
#include <gtest/gtest.h>

#include "core/reports/document_text.hpp"
#include "core/reports/link_html.hpp"
#include "core/reports/link_scan.hpp"
#include "core/reports/link_shortcut.hpp"
#include "core/reports/links.hpp"

namespace kovra {
namespace {

// Runs small documents through decoding, scanning and report writing, and compares the resulting
// JSON as a string. The kind of a document selects the scanner in scanned_json, which gathers the
// findings from the decoded texts into one report. The expected JSON is built by links() from
// target and source pairs. Since whole strings are compared, the order of the links counts, and an
// extra link or note fails the document.
enum class Kind { Text, Html, Shortcut };

// The bytes need not be valid UTF-8. A plain literal converted to std::string ends at its first
// zero byte, so a document containing zeros has to be built as a std::string, as utf16le does.
struct Document {
  const char* name;
  Kind kind;
  std::string bytes;
  std::string expected;
};

// The report is created once, outside the loop, because one input may decode to several candidate
// texts. The expected lists therefore describe what remains after each candidate has been scanned,
// not the result of one chosen decoding.
std::string scanned_json(Kind kind, std::string_view bytes) {
  Report report;
  for (const std::string& text : decode_text_bytes(bytes)) {
    if (kind == Kind::Text) scan_text_for_links(report, text, kLinkSourceText, kAllLinkPrefixes);
    if (kind == Kind::Html) scan_html_for_links(report, text);
    if (kind == Kind::Shortcut) scan_url_shortcut(report, text);
  }
  std::string json;
  write_report_json(report, json);
  return json;
}

// Puts a zero byte after each input byte, so `g` becomes 67 00. This is right for ASCII alone: the
// bytes of a longer UTF-8 character would be widened one by one into wrong characters. The braces
// build a two-character string, which keeps the zero.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Copies targets and sources without escaping them, so callers must write them as they look inside
// JSON. A server path starting with two backslashes needs four in the JSON and hence eight in the
// C++ literal. An empty list gives empty `links` and `notes` arrays, the report of a document
// without addresses.
std::string links(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  std::string out = R"({"links":[)";
  bool first = true;
  for (const auto& [target, source] : items) {
    if (!first) out += ',';
    first = false;
    out += R"({"target":")" + std::string(target) + R"(","source":")" + std::string(source) + R"("})";
  }
  return out + R"(],"notes":[]})";
}

const Document kTextDocuments[] = {
    {"sentence end", Kind::Text, "Zobacz https://example.org/a. Dalej.", links({{"https://example.org/a", "Tekst"}})},
    {"bracket of the address kept", Kind::Text, "(patrz http://w.example/Foo_(bar)) koniec",
     links({{"http://w.example/Foo_(bar)", "Tekst"}})},
    {"bracket from before dropped", Kind::Text, "[http://w.example/a], (www.b.example)!?",
     links({{"http://w.example/a", "Tekst"}, {"www.b.example", "Tekst"}})},
    {"capitals", Kind::Text, "HTTPS://EXAMPLE.ORG/X", links({{"HTTPS://EXAMPLE.ORG/X", "Tekst"}})},
    {"mailto comma", Kind::Text, "pisz: mailto:a@b.pl, dzięki", links({{"mailto:a@b.pl", "Tekst"}})},
    {"bare prefix", Kind::Text, "http:// i ftp://\tkoniec", links({{"http://", "Tekst"}, {"ftp://", "Tekst"}})},
    {"ends at quotes and angles", Kind::Text, "<http://a.example/x>'www.b.example'\"ftp://c.example\"",
     links({{"http://a.example/x", "Tekst"}, {"www.b.example", "Tekst"}, {"ftp://c.example", "Tekst"}})},
    {"web address ends at no-break space", Kind::Text, "http://a.example/x\u00A0y file:///c:/a\u00A0b",
     links({{"http://a.example/x", "Tekst"}, {"file:///c:/a\u00A0b", "Tekst"}})},
    {"script with a web address inside", Kind::Text, "uruchom javascript:window.open(http://evil.example/x) teraz",
     links({{"javascript:window.open(http://evil.example/x)", "Tekst"}, {"http://evil.example/x", "Tekst"}})},
    {"special prefix glued to a word", Kind::Text, "xjavascript:a 1vbscript:b -file:/c .ms-x:y \\\\\\s\\t",
     links({})},
    {"script prefix needs a character", Kind::Text, "javascript: vbscript:", links({})},
    {"data headers", Kind::Text, "data:text/plain,hi data:;base64,QQ== data:foo,x data:a b,c",
     links({{"data:text/plain,hi", "Tekst"}, {"data:;base64,QQ==", "Tekst"}})},
    {"file and ms- schemes", Kind::Text, "file:///etc/passwd, file:x ms-settings:display ms-:x ms-a:",
     links({{"file:///etc/passwd", "Tekst"}, {"ms-settings:display", "Tekst"}})},
    {"server paths", Kind::Text, "\\\\srv-1.corp\\share\\a.doc; c:\\\\srv\\x \\\\srv\\\\x",
     links({{"\\\\\\\\srv-1.corp\\\\share\\\\a.doc", "Tekst"}})},
    {"windows-1250 text", Kind::Text, "Za\xBF\xF3\xB3\xE6 http://x.pl/a g\xEA\x9Cl\xB9",
     links({{"http://x.pl/a", "Tekst"}})},
    {"utf-16le with mark", Kind::Text, "\xFF\xFE" + utf16le("go www.a.pl now"), links({{"www.a.pl", "Tekst"}})},
    {"utf-16le without mark", Kind::Text, utf16le("go http://u16.example/ now"),
     links({{"http://u16.example/", "Tekst"}})},
    {"utf-8 with mark", Kind::Text, "\xEF\xBB\xBFżółw www.ż.pl.", links({{"www.ż.pl", "Tekst"}})},
};

const Document kMarkupDocuments[] = {
    {"entity in href", Kind::Html, "<a href=\"https://a.example/?x=1&amp;y=2\">a</a>",
     links({{"https://a.example/?x=1&y=2", "HTML"}})},
    {"script address in href", Kind::Html, "<a HREF='javascript:window.open(&quot;http://evil.example/&quot;)'>x</a>",
     links({{"javascript:window.open(\\\"http://evil.example/\\\")", "HTML"},
            {"http://evil.example/", "HTML"},
            {"javascript:window.open(", "Tekst"}})},
    {"base href and relative form action", Kind::Html,
     "<base href=\"https://base.example/\"><form action=/send.php method=post><button formaction=\"//x.example/p\">",
     links({{"https://base.example/", "HTML"}, {"//x.example/p", "HTML"}})},
    {"attribute keeps trailing dot, text does not", Kind::Html, "<a href=\"http://x.example/a.\">",
     links({{"http://x.example/a.", "HTML"}, {"http://x.example/a", "Tekst"}})},
    {"data image", Kind::Html, "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=x>",
     links({{"data:image/png;base64,iVBORw0KGgo=", "HTML"}})},
    {"names that are only part of a word", Kind::Html, "<div data-src=\"a\" metadata=\"b:c\" xhref=\"d:e\">", links({})},
    {"srcset list", Kind::Html, "<img srcset=\"a.jpg 1x, https://cdn.example/b.jpg 2x\">",
     links({{"https://cdn.example/b.jpg", "HTML"}})},
    {"references in the text", Kind::Html, "<p>&#104;ttp&#x3A;//a.example/x&nbsp;y &#X77;ww.b.example</p>",
     links({{"http://a.example/x", "Tekst"}, {"www.b.example", "Tekst"}})},
    {"unquoted value and spaces around =", Kind::Html, "<a href = http://q.example/a>b</a><img src\n=\n'x:y'>",
     links({{"http://q.example/a", "HTML"}, {"x:y", "HTML"}})},
    {"shortcut", Kind::Shortcut,
     "[InternetShortcut]\r\nURL=https://example.org/\r\nIconFile=C:\\Windows\\x.ico\r\nIconIndex=0\r\n",
     links({{"https://example.org/", "Skrót internetowy (URL=)"},
            {"C:\\\\Windows\\\\x.ico", "Skrót internetowy (IconFile=)"}})},
    {"shortcut keys in any case, values that are no address", Kind::Shortcut,
     "[x]\n  url =  notes.txt\nICONFILE= \\\\srv\\i.ico\nComment=see www.c.example",
     links({{"\\\\\\\\srv\\\\i.ico", "Skrót internetowy (IconFile=)"}, {"www.c.example", "Tekst"}})},
};

// EXPECT rather than ASSERT lets the remaining documents run after a mismatch, and the streamed
// name tells which one failed.
TEST(LinkDocumentsTest, TextDocumentsGiveTheirExactReports) {
  for (const Document& document : kTextDocuments) {
    EXPECT_EQ(scanned_json(document.kind, document.bytes), document.expected) << document.name;
  }
}

TEST(LinkDocumentsTest, MarkupAndShortcutsGiveTheirExactReports) {
  for (const Document& document : kMarkupDocuments) {
    EXPECT_EQ(scanned_json(document.kind, document.bytes), document.expected) << document.name;
  }
}

}  // namespace
}  // namespace kovra
