// The saved link report page: the endpoint accepted only as a loopback address and written into
// both the policy and the form, the records embedded so that no text can close the script, and
// every line ended with CR LF. What the page's script shows is checked in headless Chromium
// (tests/interop/report_tools_test.cpp).
#include "core/reports/link_report_page.hpp"

#include <gtest/gtest.h>

#include "core/base/product.hpp"

namespace kovra {
namespace {

// Renders the page to a string and searches it for what must and must not be there. Tests either
// vary the endpoint with no records, or embed one hostile record and compare the page with the
// JSON that link_records_script_json makes on its own. An unacceptable endpoint gives an
// InvalidInput error instead of a page.
constexpr std::string_view kEndpoint = "http://127.0.0.1:50123/0123456789abcdef0123456789abcdef0123456789abcdef";

LinkRecord record_with(Report report) {
  return {std::uint64_t{3}, "a.txt", "2026-01-02 03:04", "2026-01-02 03:05:06 UTC+01:00", std::move(report)};
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(LinkReportPageTest, EndpointMustBeTheLoopbackPrefixWithoutBreakingCharacters) {
  struct Case {
    std::string endpoint;
    bool accepted;
  };
  // The accepted prefix includes the colon before the port, so the bare address is refused, as are
  // `localhost` and a neighbouring loopback address. Quotes, angle brackets and line breaks are
  // refused after a good prefix too, because the endpoint is placed inside a quoted attribute.
  const Case cases[] = {
      {std::string(kEndpoint), true},
      {"http://127.0.0.1:1/", true},
      {"http://127.0.0.1", false},
      {"http://127.0.0.2:5/abc", false},
      {"http://localhost:5/abc", false},
      {"https://127.0.0.1:5/abc", false},
      {"http://127.0.0.1:5/a\"onload=x", false},
      {"http://127.0.0.1:5/a'b", false},
      {"http://127.0.0.1:5/a<b", false},
      {"http://127.0.0.1:5/a>b", false},
      {"http://127.0.0.1:5/a\nb", false},
      {"http://127.0.0.1:5/a\rb", false},
  };
  for (const Case& c : cases) {
    const auto page = render_link_report_html({}, c.endpoint);
    if (c.accepted) {
      ASSERT_TRUE(page) << c.endpoint;
      // The semicolon and the closing quote in the searched texts make these exact matches: an
      // endpoint with something added at its end would not be counted.
      EXPECT_EQ(count_of(*page, "form-action " + c.endpoint + ";"), 1u) << c.endpoint;
      EXPECT_EQ(count_of(*page, "action=\"" + c.endpoint + "\""), 1u) << c.endpoint;
    } else {
      ASSERT_FALSE(page) << c.endpoint;
      EXPECT_EQ(page.error().kind(), ErrorKind::InvalidInput);
      EXPECT_EQ(page.error().message(), "Niepoprawny lokalny adres raportu.");
    }
  }
}

TEST(LinkReportPageTest, RecordsCannotEndTheScript) {
  Report report;
  report.links.push_back({"https://x.example/</script><script>alert(1)</script>&a", "HTML"});
  // The literal is split before `dalej` because `d` and `a` are hexadecimal digits and would be
  // read as part of the escape.
  report.notes.push_back("linia\xE2\x80\xA8" "dalej\xE2\x80\xA9koniec");
  const std::string json = link_records_script_json({record_with(report)});
  EXPECT_NE(json.find(R"(https://x.example/\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e\u0026a)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"(linia\u2028dalej\u2029koniec)"), std::string::npos) << json;
  EXPECT_EQ(json.find_first_of("<>&"), std::string::npos);

  const auto page = render_link_report_html({record_with(report)}, kEndpoint);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("const RECORDS=" + json + ";"), std::string::npos);
  // The single closing tag is the page's own; a second would mean that the record had ended the
  // script early.
  EXPECT_EQ(count_of(*page, "</script>"), 1u);
}

TEST(LinkReportPageTest, PlaceholdersAreFilledAndLinesEndInCrLf) {
  const auto page = render_link_report_html({}, kEndpoint);
  ASSERT_TRUE(page);
  for (const std::string_view placeholder : {"__ENDPOINT__", "__KOVRA_VERSION__", "__CREATED__", "/*RECORDS*/"}) {
    EXPECT_EQ(page->find(placeholder), std::string::npos) << placeholder;
  }
  EXPECT_NE(page->find("const RECORDS=[];"), std::string::npos);
  EXPECT_EQ(count_of(*page, "Kovra " + std::string(kProgramVersion) + " · Raport"), 2u);
  EXPECT_NE(page->find("<html lang=\"pl\">"), std::string::npos);
  // Each CR LF pair contains one LF, so equal counts mean that no LF stands alone. The lower bound
  // on the next line keeps the check from passing on a page with no line breaks, where both counts
  // are zero.
  EXPECT_EQ(count_of(*page, "\n"), count_of(*page, "\r\n"));
  EXPECT_GT(count_of(*page, "\r\n"), 100u);
}

}  // namespace
}  // namespace kovra
