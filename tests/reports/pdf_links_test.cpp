// Links and actions found in the objects of small PDF files made here: URI and Launch actions,
// remote and embedded go-to actions, forms, scripts, Filespec dictionaries, references, UTF-16
// strings, objects inside compressed object streams, the nesting limit and the count of
// objects that could not be read.
#include "core/reports/pdf_links.hpp"

#include <gtest/gtest.h>

#include "core/pdf/pdf_text_string.hpp"
#include "tests/support/pdf_samples.hpp"

namespace kovra {
namespace {

// Builds tiny PDF files in memory, walks their objects and compares the resulting report as exact
// JSON. Two builders share the catalog and page tree below: one writes a classic cross-reference
// table, the other packs objects into a compressed stream. Both number the given bodies from 3, so
// references inside a body depend on its place in the list. walked_json() carries the bytes
// through opening, inspection and output, while the later tests call the counting and text helpers
// directly.
constexpr std::string_view kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
// The tree has no pages. That is enough here, because the walk goes through the file's objects and
// does not start from pages.
constexpr std::string_view kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

using testing::deflated;

// The catalog and page tree as objects 1 and 2, then `bodies` from 3 on, with a classic table.
std::string classic_pdf(const std::vector<std::string>& bodies, std::string_view trailer_extra = "") {
  // Position decides the number: the second body is object 4, which is what "4 0 R" in the cases
  // below refers to.
  std::vector<std::string> all{std::string(kCatalog), std::string(kPages)};
  all.insert(all.end(), bodies.begin(), bodies.end());
  return testing::classic_file(all, std::string(trailer_extra), "1.7");
}

// Objects 1 and 2 plain, `packed` as objects 3.. inside a deflated object stream, and a deflated
// cross-reference stream. `damage` spoils the object stream's data.
std::string object_stream_pdf(const std::vector<std::string>& packed, bool damage = false) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::string> rows;
  // Packs one entry into 7 bytes, highest byte first: 1 for the type, 4 for the second field and 2
  // for the third, matching /W [1 4 2]. For example, row(1, 0x1234, 0) gives 01 00 00 12 34 00 00.
  const auto row = [](unsigned type, std::size_t field2, unsigned field3) {
    std::string bytes{static_cast<char>(type)};
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((field2 >> shift) & 0xFF);
    return bytes + static_cast<char>(field3 >> 8) + static_cast<char>(field3 & 0xFF);
  };
  // Entry 0 is the free one. An entry's index is its object number, so rows must be pushed
  // strictly in number order.
  rows.push_back(row(0, 0, 65535));
  for (const std::string_view body : {kCatalog, kPages}) {
    // The offset has to be taken before the object's text is appended. Once the row is in,
    // rows.size() - 1 is this object's number.
    rows.push_back(row(1, out.size(), 0));
    out += std::to_string(rows.size() - 1) + " 0 obj\n" + std::string(body) + "\nendobj\n";
  }
  // The first number after the packed objects: two of them take 3 and 4, so the stream holding
  // them is 5 and the cross-reference stream is 6.
  const std::size_t container = packed.size() + 3;
  std::string header, objects;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    // The header lists pairs of object number and offset, counted from the end of the header,
    // which is why /First is its length. For "<< /A 1 >>" followed by another object it reads "3 0
    // 4 11 ", as the first body takes 10 characters and a line break.
    header += std::to_string(i + 3) + " " + std::to_string(objects.size()) + " ";
    objects += packed[i] + "\n";
    // A type 2 entry has no file offset; it gives the number of the containing stream and the
    // index inside it.
    rows.push_back(row(2, container, static_cast<unsigned>(i)));
  }
  std::string data = deflated(header + objects);
  // Replaced before /Length is written, so the file around the stream stays consistent and only
  // inflating it fails.
  if (damage) data = "not deflated at all";
  rows.push_back(row(1, out.size(), 0));
  out += std::to_string(container) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
         std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
  // The cross-reference stream lists itself too. Its row must be added before the table is joined
  // and before /Size is taken, and nothing may be appended to the file between here and xref_at.
  rows.push_back(row(1, out.size(), 0));
  std::string table;
  for (const std::string& r : rows) table += r;
  const std::string xref = deflated(table);
  const std::size_t xref_at = out.size();
  out += std::to_string(container + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(rows.size()) +
         " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(xref.size()) + " >>\nstream\n" +
         xref + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

std::string walked_json(std::string_view bytes) {
  auto file = PdfFile::open(bytes);
  EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().message());
  // A file that does not open has already been recorded as a failure; the empty string returned
  // avoids using a missing value.
  if (!file) return {};
  Report report;
  // Every listed object is inspected as a root at depth 0, whether or not another object refers to
  // it. One report collects the results, so a target or note found in several objects can be kept
  // to a single entry.
  for (const auto& [reference, object] : file->objects()) inspect_pdf_object(report, *file, object, 0);
  std::string json;
  write_report_json(report, json);
  return json;
}

// Both notes carry their JSON quotes, so they can be joined directly into the expected notes
// array.
const std::string kActive = R"("PDF zawiera akcje aktywne lub odwołania do plików; nie zostały uruchomione.")";
const std::string kDataOrEmbedded =
    R"("PDF zawiera akcje wysyłające dane albo osadzone pliki lub multimedia; nie zostały uruchomione.")";

struct Case {
  const char* name;
  std::vector<std::string> bodies;
  std::string expected;
};

// Some rows pin finer rules. Launch parameters are trimmed and joined to the program, giving
// "cmd.exe /c calc". The Filespec's equal /UF and /F give one link, while DOC.PDF differs in case
// and gives another. The server path shrinks in steps: eight backslashes in C++ are four in the
// PDF and two in the target, which JSON doubles again. Action names are case-sensitive, so /launch
// yields nothing. In the last row the title's scan finds the address first, and /URI adds no
// second link.
const Case kCases[] = {
    {"uri action", {"<< /Type /Annot /Subtype /Link /A << /S /URI /URI (https://evil.example/a) >> >>"},
     R"({"links":[{"target":"https://evil.example/a","source":"PDF /URI"}],"notes":[]})"},
    {"uri that no scanner prefix knows", {"<< /S /URI /URI (gopher://old.example/) >>"},
     R"({"links":[{"target":"gopher://old.example/","source":"PDF /URI"}],"notes":[]})"},
    {"uri by reference in utf-16", {"<< /A << /S /URI /URI 4 0 R >> >>", "<FEFF0068007400740070003A002F002F0075002E00650078>"},
     R"({"links":[{"target":"http://u.ex","source":"PDF /URI"}],"notes":[]})"},
    {"launch with parameters", {"<< /S /Launch /Win << /F (cmd.exe) /P ( /c calc ) >> /Unix (/bin/sh) >>"},
     R"({"links":[{"target":"cmd.exe /c calc","source":"PDF /Launch"},{"target":"/bin/sh","source":"PDF /Launch"}],)"
     R"("notes":[)" + kActive + "]}"},
    {"remote go-to through a Filespec dictionary", {"<< /S /GoToR /F << /Type /Filespec /UF (doc.pdf) /F (doc.pdf) /DOS (DOC.PDF) >> /D [0 /Fit] >>"},
     R"({"links":[{"target":"doc.pdf","source":"PDF /GoToR"},{"target":"DOC.PDF","source":"PDF /GoToR"}],"notes":[)" +
         kActive + "]}"},
    {"remote go-to on a server", {"<< /S /GoToR /F (\\\\\\\\srv\\\\share\\\\x.pdf) >>"},
     R"({"links":[{"target":"\\\\srv\\share\\x.pdf","source":"PDF /GoToR"}],"notes":[)" + kActive + "]}"},
    {"script: note, and its text scanned", {"<< /S /JavaScript /JS (app.launchURL\\(\"http://js.example/\"\\)) >>"},
     R"({"links":[{"target":"http://js.example/","source":"PDF — obiekt"}],"notes":[)" + kActive + "]}"},
    {"form submission", {"<< /S /SubmitForm /F << /FS /URL /F (https://collect.example/post) >> /Flags 4 >>"},
     R"({"links":[{"target":"https://collect.example/post","source":"PDF /SubmitForm"}],"notes":[)" + kDataOrEmbedded + "]}"},
    {"embedded go-to and embedded file", {"<< /S /GoToE /F (outer.pdf) /T << /R /C /N (a.exe) >> >>",
                                           "<< /Type /Filespec /F (invoice.pdf.exe) /EF << /F 5 0 R >> >>", "<< /Type /EmbeddedFile >>"},
     R"({"links":[{"target":"outer.pdf","source":"PDF /GoToE"}],"notes":[)" + kDataOrEmbedded + "]}"},
    {"import, media and a lower-case action name",
     {"<< /S /ImportData /F (data.fdf) >>", "<< /S /Rendition /R 9 0 R >>", "<< /S /launch /F (not.exe) >>"},
     R"({"links":[{"target":"data.fdf","source":"PDF /ImportData"}],"notes":[)" + kDataOrEmbedded + "]}"},
    {"strings anywhere, first find wins", {"<< /Title (see www.title.example) /URI (www.title.example) >>"},
     R"({"links":[{"target":"www.title.example","source":"PDF — obiekt"}],"notes":[]})"},
};

TEST(PdfLinksTest, ObjectsGiveTheirExactReports) {
  for (const Case& c : kCases) EXPECT_EQ(walked_json(classic_pdf(c.bodies)), c.expected) << c.name;
}

TEST(PdfLinksTest, ObjectsInsideCompressedObjectStreamsAreWalked) {
  // The two bodies become objects 3 and 4 and have no "obj" keyword of their own in the file, so
  // they are found only by inflating object 5.
  const std::string bytes = object_stream_pdf({"<< /A << /S /URI /URI (https://packed.example/) >> >>",
                                               "<< /S /Launch /F (run.bat) >>"});
  EXPECT_EQ(walked_json(bytes), R"({"links":[{"target":"https://packed.example/","source":"PDF /URI"},)"
                                R"({"target":"run.bat","source":"PDF /Launch"}],"notes":[)" + kActive + "]}");
  auto file = PdfFile::open(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(count_unread_pdf_objects(*file), 0u);
}

TEST(PdfLinksTest, NestingStopsAtDepthFortyNineWithOneNote) {
  // Wraps the inner text in the given number of arrays, so its depth below the object equals that
  // number.
  const auto nested = [](int levels, std::string_view inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  // The object itself is depth 0, so 48 arrays put the string at depth 48, the last one still
  // read.
  EXPECT_EQ(walked_json(classic_pdf({nested(48, "(http://deep.example/)")})),
            R"({"links":[{"target":"http://deep.example/","source":"PDF — obiekt"}],"notes":[]})");
  // Each of the three objects passes the limit: 49 arrays, 60 arrays, and a dictionary around 48
  // arrays, which counts as a level too. The note must still appear once, and the string at depth
  // 49 is not reported.
  EXPECT_EQ(walked_json(classic_pdf({nested(49, "(http://deep.example/)"), nested(60, "1"), "<< /A " + nested(48, "2") + " >>"})),
            R"({"links":[],"notes":["Osiągnięto limit zagnieżdżenia PDF; analiza jest niepełna."]})");
}

TEST(PdfLinksTest, CountsListedObjectsThatWereNotRead) {
  // The object stream's data is damaged: its two objects are listed but cannot be read.
  auto damaged = PdfFile::open(object_stream_pdf({"<< /A 1 >>", "<< /B 2 >>"}, true));
  ASSERT_TRUE(damaged);
  // Counts objects 3 and 4 but not the stream that should have held them.
  EXPECT_EQ(count_unread_pdf_objects(*damaged), 2u);

  // Object 5 is listed but nowhere in the file; as the encryption dictionary it is left out of
  // the count.
  std::string missing = classic_pdf({"<< /X 1 >>", "<< /Y 2 >>", "<< /Z 3 >>"});
  // The replacement is as long as the original, so the offsets in the table remain right for the
  // other objects and only object 5 is lost.
  missing.replace(missing.find("5 0 obj"), 7, "5 0 xyz");
  auto plain = PdfFile::open(missing);
  ASSERT_TRUE(plain);
  EXPECT_EQ(count_unread_pdf_objects(*plain), 1u);
  std::string encrypted = missing;
  // This text is longer than what it replaces, but the trailer stands after the objects and the
  // table, so no recorded offset moves.
  encrypted.replace(encrypted.find("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 5 0 R");
  auto locked = PdfFile::open(encrypted);
  ASSERT_TRUE(locked);
  EXPECT_EQ(count_unread_pdf_objects(*locked), 0u);
}

TEST(PdfLinksTest, FilespecDictionariesAndTextStrings) {
  // One dictionary mixes the forms a name can take: a direct string, a reference to object 4, a
  // number that must be passed over, and UTF-16 in hex.
  auto file = PdfFile::open(classic_pdf({"<< /UF (a) /F 4 0 R /Mac 7 /Unix <FEFF00620063> >>", "(b)"}));
  ASSERT_TRUE(file);
  const PdfObject reference = PdfReference{3, 0};
  EXPECT_EQ(pdf_file_spec_names(*file, reference), (std::vector<std::string>{"a", "b", "bc"}));
  // A bare string is itself the file name, while a number names no file and gives an empty list.
  EXPECT_EQ(pdf_file_spec_names(*file, PdfObject{PdfLiteralString{"x.pdf"}}), std::vector<std::string>{"x.pdf"});
  EXPECT_TRUE(pdf_file_spec_names(*file, PdfObject{7}).empty());
  EXPECT_EQ(pdf_text_of_object(*file, PdfReference{4, 0}), "b");
  // A PDF name is not a text string, even when its characters are the same, so there is no value
  // rather than "b".
  EXPECT_EQ(pdf_text_of_object(*file, PdfObject{PdfName{"b"}}), std::nullopt);
}

TEST(PdfLinksTest, TextStringsDecodeByTheirMarkOrTheDocumentEncoding) {
  using namespace std::string_literals;
  // The s suffix keeps strings with zero bytes whole; as plain literals they would end at the
  // first zero. A leading mark selects UTF-16 in either byte order or UTF-8, and is removed. Half
  // a surrogate pair becomes U+FFFD, but broken UTF-8 after its mark gives no value at all.
  // Without a mark, bytes follow the PDF document encoding, where 0x95 is Ł, 0xA0 is € and the
  // undefined 0xAD becomes U+FFFD.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"plain", "plain"},
      {"\xFE\xFF\x00\x41\xD8\x3D\xDE\x00"s, "A😀"},
      {"\xFE\xFF\xD8\x00"s, "\xEF\xBF\xBD"},
      {"\xFF\xFE\x41\x00"s, "A"},
      {"\xEF\xBB\xBFżółw", "żółw"},
      {"\xEF\xBB\xBF\xC0", std::nullopt},
      {"\x80\x95\x9B\xA0\xA9\xAD\x18", "•Łł€©\xEF\xBF\xBD˘"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(decode_pdf_text_string(bytes), expected) << bytes;
}

}  // namespace
}  // namespace kovra
