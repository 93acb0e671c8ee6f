// The report's limits at their boundaries: long data: addresses become a summary, very long
// addresses are shortened with one note, and the 257th link or one that would pass the weight
// limit is dropped with one note; and the report's JSON.
#include "core/reports/links.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

std::string json_of(const Report& report) {
  std::string out;
  write_report_json(report, out);
  return out;
}

TEST(LinkReportTest, JsonHasLinksThenNotesWithEscapedStrings) {
  Report report;
  EXPECT_EQ(json_of(report), R"({"links":[],"notes":[]})");
  report_add_link(report, "https://a.example/\"q\"\\\x01", "Tekst");
  report_add_link(report, "http://żółw.example/", "HTML");
  report_add_note(report, "uwaga");
  // The same note a second time is dropped, so the JSON below lists it once.
  report_add_note(report, "uwaga");
  EXPECT_EQ(json_of(report), R"({"links":[{"target":"https://a.example/\"q\"\\\u0001","source":"Tekst"},)"
                             R"({"target":"http://żółw.example/","source":"HTML"}],"notes":["uwaga"]})");
}

TEST(LinkReportTest, FirstSourceWinsAndEmptyTargetsAreIgnored) {
  Report report;
  report_add_link(report, "", "Tekst");
  report_add_link(report, "www.a.pl", "HTML");
  report_add_link(report, "www.a.pl", "Tekst");
  report_add_link(report, "WWW.A.PL", "Tekst");
  ASSERT_EQ(report.links.size(), 2u);
  EXPECT_EQ(report.links[0], (Link{"www.a.pl", "HTML"}));
  EXPECT_EQ(report.links[1].target, "WWW.A.PL");
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(LinkReportTest, DataAddressesOverThreeHundredBytesBecomeASummary) {
  struct Case {
    std::string target;
    std::string expected;
  };
  // The prefix "data:image/png;base64," has 22 bytes, so the whole address has exactly the 10,000
  // that the summary reports.
  const std::string body(10'000 - 22, 'A');
  // This header has 205 bytes. With the comma and 100 letters the address reaches 306 bytes, and
  // the summary keeps the first 120 of the header.
  const std::string long_header = "data:" + std::string(200, 'x');
  // The summary gives the size of the whole address in bytes, but the header is cut at 120
  // characters. Without a comma the whole address counts as header: "data:" and 115 more
  // characters are kept. In the last case those 115 take four bytes each, while the size is 5 +
  // 200 × 4 = 805. "DATA:text/plain," has 16 bytes, so 284 letters make 300 and one more passes
  // the limit.
  const Case cases[] = {
      {"data:image/png;base64," + body, "data:image/png;base64,… [dane osadzone, 10000 B]"},
      {"DATA:text/plain," + std::string(284, 'b'), "DATA:text/plain," + std::string(284, 'b')},  // exactly 300 bytes
      {"DATA:text/plain," + std::string(285, 'b'), "DATA:text/plain,… [dane osadzone, 301 B]"},
      {long_header + "," + std::string(100, 'c'), long_header.substr(0, 120) + ",… [dane osadzone, 306 B]"},
      {"data:" + std::string(400, 'n'), "data:" + std::string(115, 'n') + ",… [dane osadzone, 405 B]"},
      // A header of four-byte characters makes a summary that is itself over 300 bytes: it is
      // kept as it is, not summarised again (which never ended).
      {"data:" + repeated("😀", 200), "data:" + repeated("😀", 115) + ",… [dane osadzone, 805 B]"},
  };
  for (const Case& c : cases) {
    Report report;
    report_add_link(report, c.target, "HTML");
    ASSERT_EQ(report.links.size(), 1u);
    EXPECT_EQ(report.links[0].target, c.expected);
    EXPECT_TRUE(report.notes.empty());
  }
}

TEST(LinkReportTest, AddressesOverSixtyFourKilobytesAreShortenedWithOneNote) {
  Report report;
  const std::string exact = "http://a/" + std::string(65'536 - 9, 'a');
  report_add_link(report, exact, "Tekst");
  EXPECT_EQ(report.links.back().target, exact);
  EXPECT_TRUE(report.notes.empty());

  const std::string over = "http://b/" + std::string(70'000 - 9, 'b');
  report_add_link(report, over, "Tekst");
  EXPECT_EQ(report.links.back().target, over.substr(0, 4096) + "… [skrócono]");
  // A cut inside a two-byte letter falls back to the letter's start.
  std::string polish = "c";
  // After the one-byte "c" each letter starts at an odd offset. Byte 4096 is therefore the second
  // half of the letter that starts at 4095, and 4095 bytes are kept.
  for (int i = 0; i < 35'000; ++i) polish += "ż";
  report_add_link(report, polish, "Tekst");
  EXPECT_EQ(report.links.back().target, polish.substr(0, 4095) + "… [skrócono]");
  // Two addresses were shortened, but the note appears once.
  EXPECT_EQ(report.notes, std::vector<std::string>{std::string(kNoteLongAddress)});
}

TEST(LinkReportTest, TheTwoHundredFiftySeventhLinkIsDroppedWithOneNote) {
  Report report;
  for (int i = 0; i < 256; ++i) report_add_link(report, "http://h" + std::to_string(i), "Tekst");
  EXPECT_EQ(report.links.size(), 256u);
  EXPECT_TRUE(report.notes.empty());
  report_add_link(report, "http://one-more", "Tekst");
  report_add_link(report, "http://and-another", "Tekst");
  // The check for a known address comes before the limit, so a repeated link is no loss even in a
  // full report.
  report_add_link(report, "http://h3", "HTML");  // already listed: no change, no note
  EXPECT_EQ(report.links.size(), 256u);
  EXPECT_EQ(report.notes, std::vector<std::string>{std::string(kNoteReportLimit)});
}

TEST(LinkReportTest, WeightLimitAdmitsExactlyOneMebibyte) {
  Report report;
  // Each address has the greatest length that is not shortened, and its own letter keeps it from
  // being a duplicate. Fifteen of them weigh 983,040, and the next 65,535 bring the total to
  // 1,048,575, one below the limit. The sources add nothing.
  for (int i = 0; i < 15; ++i) report_add_link(report, std::string(65'536, static_cast<char>('a' + i)), "Tekst");
  report_add_link(report, std::string(65'535, 'z'), "Tekst");
  EXPECT_EQ(report.weight, 1'048'575u);
  report_add_link(report, "bc", "Tekst");  // would make 1,048,577
  EXPECT_EQ(report.notes, std::vector<std::string>{std::string(kNoteReportLimit)});
  // A refused link does not close the report: the shorter one still fits after "bc" was dropped,
  // and it becomes the 17th.
  report_add_link(report, "b", "Tekst");  // exactly 1,048,576
  EXPECT_EQ(report.links.size(), 17u);
  EXPECT_EQ(report.links.back().target, "b");
  EXPECT_EQ(report.weight, kReportMaxWeight);
}

TEST(LinkReportTest, CharactersOutsidePrintableAsciiWeighTen) {
  EXPECT_EQ(text_weight(""), 0u);
  // The blank and the tilde are the two ends of printable ASCII and weigh one each.
  EXPECT_EQ(text_weight(" ~a"), 3u);
  EXPECT_EQ(text_weight("\t\x7F"), 20u);
  // The weight counts characters, not bytes: these take two, three and four bytes and still weigh
  // ten each.
  EXPECT_EQ(text_weight("ż€😀"), 30u);
  // Bytes that are not valid UTF-8 weigh ten each, so broken text cannot come out lighter than its
  // length.
  EXPECT_EQ(text_weight("\xFF\xFE"), 20u);
}

}  // namespace
}  // namespace kovra
