// The PDF object reader: files of our own writer read back object for object, and a table of
// small crafted files for each way a file may be laid out (cross-reference streams with a
// predictor, object streams, incremental updates) or broken (a wrong startxref, hostile
// lengths, nesting and expansion).
#include "core/pdf/pdf_reader.hpp"

#include <gtest/gtest.h>

#include "core/pdf/pdf_filters.hpp"
#include "tests/support/pdf_hostile.hpp"
#include "tests/support/pdf_samples.hpp"

namespace kovra {
namespace {

using testing::deflated;

using testing::classic_file;

// The position in the list gives the object number, starting from 1, and the references inside
// rely on that order. The doubled backslashes leave PDF escapes in the file: octal codes for four
// bytes and two escaped parentheses, which the reader has to decode.
const std::vector<std::string> kThreeObjects = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Title (Za\\305\\274\\363\\263\\(\\)) /N -1.5 /B true /Z null >>",
};

// Accepts both a plain dictionary object and a stream, whose dictionary it returns. The result
// refers into the file, so the file must stay alive while it is used. An object of another type
// makes std::get throw, which fails the test.
const PdfDictionary& dictionary_of(const PdfFile& file, std::uint32_t number) {
  const PdfIndirect* object = file.find({number});
  EXPECT_NE(object, nullptr);
  if (const auto* stream = std::get_if<PdfStream>(object)) return stream->dictionary;
  return std::get<PdfDictionary>(std::get<PdfObject>(*object).value);
}

TEST(PdfReaderTest, ReadsAClassicFileAndItsValues) {
  auto file = PdfFile::open(classic_file(kThreeObjects));
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->version(), "1.4");
  EXPECT_FALSE(file->recovered());
  EXPECT_EQ(file->objects().size(), 3u);
  EXPECT_EQ(pdf_page_count(*file), 1u);
  const PdfDictionary& page = dictionary_of(*file, 3);
  // Octal 305 is 3*64 + 0*8 + 5 = 197, or C5, and 274 is BC in the same way. The escaped
  // parentheses come out without their backslashes.
  EXPECT_EQ(std::get<PdfLiteralString>(page.find("Title")->value).bytes, "Za\xC5\xBC\xF3\xB3()");
  // -1.5 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(std::get<float>(page.find("N")->value), -1.5f);
  EXPECT_EQ(std::get<PdfBoolean>(page.find("B")->value), PdfBoolean{true});
  // A key whose value is null stays in the dictionary as PdfNull, so find returns an entry and not
  // a null pointer.
  EXPECT_TRUE(std::holds_alternative<PdfNull>(page.find("Z")->value));
  EXPECT_EQ(std::get<PdfReference>(page.find("Parent")->value), (PdfReference{2, 0}));
}

TEST(PdfReaderTest, ReadsBackWhatOurWriterWrites) {
  PdfDocument document;
  // The number is reserved before the content exists, so the catalog can refer to the page tree,
  // which is filled in by set() afterwards. Being first, it becomes object 1, the number looked up
  // below.
  const PdfReference pages = document.reserve();
  const PdfReference catalog = document.add(PdfDictionary{{"Type", PdfName{"Catalog"}}, {"Pages", pages}});
  const PdfReference content = document.add(PdfStream{{}, std::string(5000, 'q')});
  // The name holds a space and a "#", which PDF names can carry only as # escapes. The hex string
  // starts with a zero byte, so its length is given explicitly; otherwise the C string would end
  // before its first byte.
  document.set(pages, PdfDictionary{{"Type", PdfName{"Pages"}}, {"Count", 0}, {"Kids", PdfArray{}},
                                    {"Name", PdfName{"A B#"}}, {"Hex", PdfHexString{std::string("\0\xFF", 2)}}});
  // Works on the streams held in the document, so it has to run before serialize_pdf turns them
  // into bytes.
  compress_pdf_streams(document);
  auto file = PdfFile::open(serialize_pdf(document, catalog, catalog));
  ASSERT_TRUE(file) << file.error().message();
  const auto& stream = std::get<PdfStream>(*file->find(content));
  // The stream object holds the data as stored, and stream_data undoes the filter, so the 5,000
  // letters must come back through it.
  EXPECT_EQ(*file->stream_data(stream), std::string(5000, 'q'));
  EXPECT_EQ(std::get<PdfName>(dictionary_of(*file, 1).find("Name")->value).text, "A B#");
  EXPECT_EQ(std::get<PdfHexString>(dictionary_of(*file, 1).find("Hex")->value).bytes, std::string("\0\xFF", 2));
}

// Object 4 is an object stream holding objects 2 and 3; the cross-reference stream (object 5)
// uses the PNG Up predictor over rows of 1 + 2 + 1 bytes.
std::string file_with_xref_and_object_streams() {
  std::string out = "%PDF-1.5\n";
  // Each offset is taken from out.size() just before its object is appended. Inserting text
  // between the two steps would make the cross-reference rows point to the wrong place. The header
  // is 9 bytes long, so the catalog starts at 9.
  const std::size_t catalog = out.size();
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::string inner_2 = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  const std::string inner_3 = "<< /Type /Page /Parent 2 0 R >>";
  // An object stream begins with pairs of object number and offset, the offsets counted from
  // First. Object 2 is at 0. Its text is 41 bytes and a space follows, so object 3 is at 42. The
  // header is then "2 0 3 42 ", 9 bytes, which is the value written as First.
  const std::string header = "2 0 3 " + std::to_string(inner_2.size() + 1) + " ";
  const std::string packed = deflated(header + inner_2 + " " + inner_3);
  const std::size_t objstm = out.size();
  out += "4 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
         std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream\nendobj\n";
  const std::size_t xref = out.size();
  // The row's index is the object number. Type 0 marks a free entry, type 1 gives a file offset
  // and a generation, and type 2 gives the number of the object stream and the index within it.
  // Objects 2 and 3 are therefore items 0 and 1 of object 4, and the last row points to the
  // cross-reference stream itself.
  const std::vector<std::array<unsigned, 3>> rows = {
      {0, 0, 255}, {1, static_cast<unsigned>(catalog), 0}, {2, 4, 0}, {2, 4, 1}, {1, static_cast<unsigned>(objstm), 0},
      {1, static_cast<unsigned>(xref), 0}};
  std::string raw;
  // The row above the first one counts as all zeros, so the first row is stored unchanged.
  std::array<unsigned char, 4> previous{};
  for (const auto& row : rows) {
    // The offset is split into two bytes, high byte first, to fit the middle width of W. This
    // limits the file to offsets below 65,536.
    const std::array<unsigned char, 4> bytes = {static_cast<unsigned char>(row[0]), static_cast<unsigned char>(row[1] >> 8),
                                                static_cast<unsigned char>(row[1] & 0xFF), static_cast<unsigned char>(row[2])};
    // Each row begins with a tag byte naming its predictor, and 2 means Up. The tag is not counted
    // in Columns, which stays 4.
    raw += '\x02';
    // Stores the difference from the byte above, modulo 256. Row 0 is 00 00 00 FF and row 1 is 01
    // 00 09 00, so row 1 is stored as 01 00 09 01: the last byte wraps from 00 - FF to 01.
    for (std::size_t i = 0; i < 4; ++i) raw += static_cast<char>(static_cast<unsigned char>(bytes[i] - previous[i]));
    previous = bytes;
  }
  const std::string stream = deflated(raw);
  out += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Filter /FlateDecode /DecodeParms << /Predictor 12 "
         "/Columns 4 >> /Length " +
         std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string incremental_update() {
  std::string base = classic_file(kThreeObjects);
  // "startxref\n" is 10 characters long, so the number begins right after it, and stoul stops at
  // the line break. This old table offset becomes Prev in the new trailer, and without it objects
  // 1 and 2 would be out of reach.
  const std::size_t previous = std::stoul(base.substr(base.rfind("startxref\n") + 10));
  const std::size_t object = base.size();
  // The new object 3 has Updated and no Title, so a test can tell which version the reader
  // returned.
  base += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Updated true >>\nendobj\n";
  const std::size_t table = base.size();
  const std::string digits = std::to_string(object);
  // "3 1" opens a section for one entry, object 3. An entry is exactly 20 bytes, so the offset is
  // padded with zeros to ten digits, and the space before the line break belongs to the entry.
  base += "xref\n3 1\n" + std::string(10 - digits.size(), '0') + digits + " 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " +
          std::to_string(previous) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return base;
}

std::string with_wrong_startxref() {
  std::string file = classic_file(kThreeObjects);
  // Keeps everything up to the number and writes a new tail, so the table itself remains intact
  // and only the pointer to it is wrong.
  const std::size_t at = file.rfind("startxref\n") + 10;
  return file.substr(0, at) + "77\n%%EOF\n";
}

std::string with_hostile_length() {
  // The Length is far beyond the file's size and does not fit in 32 bits, so it must be checked
  // before it is added to an offset or used to reserve memory.
  return classic_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                       "<< /Length 99999999999 >>\nstream\nhello\nendstream"});
}

std::string with_length_reference() {
  // The Length is a reference to object 4, which comes after the stream and holds 22, the exact
  // size of "hello endstream inside". The keyword within the data shows whether the length or a
  // search decided where it ends.
  return classic_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                       "<< /Length 4 0 R >>\nstream\nhello endstream inside\nendstream", "22"});
}

TEST(PdfReaderTest, ReadsEachLayoutAndRecoversBrokenOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    bool recovered;
    std::uint32_t number;
    std::string_view key;
  };
  // The key is chosen so that only the right reading finds it: Parent lies inside the object
  // stream, and Updated exists only in the newer object 3. The last file has no table, no
  // startxref and no line breaks between its objects, so its objects can be found only by
  // scanning.
  const std::vector<Case> cases = {
      {"xref and object streams", file_with_xref_and_object_streams(), false, 3, "Parent"},
      {"incremental update", incremental_update(), false, 3, "Updated"},
      {"wrong startxref", with_wrong_startxref(), true, 3, "Title"},
      {"no cross-reference data", "%PDF-1.3\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Count 7/Kids[]>>endobj",
       true, 2, "Count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = PdfFile::open(c.bytes);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->recovered(), c.recovered);
    EXPECT_NE(dictionary_of(*file, c.number).find(c.key), nullptr);
  }
}

TEST(PdfReaderTest, StreamLengthsAreCheckedBeforeUse) {
  auto hostile = PdfFile::open(with_hostile_length());
  ASSERT_TRUE(hostile) << hostile.error().message();
  // The line break before endstream is not part of the data once the stated length has been
  // rejected.
  EXPECT_EQ(std::get<PdfStream>(*hostile->find({3})).data, "hello");
  auto referenced = PdfFile::open(with_length_reference());
  ASSERT_TRUE(referenced) << referenced.error().message();
  EXPECT_EQ(std::get<PdfStream>(*referenced->find({3})).data, "hello endstream inside");
}

// A page whose text names the keyword, as the format's own description of streams does; other
// readers find the data's end when Length is wrong (with a warning), and so must we, without
// stopping at the word in the text.
TEST(PdfReaderTest, AWrongLengthEndsTheDataAtTheEndstreamThatClosesTheObject) {
  // The keyword occurs twice in the text, the second time with "endobj" close behind it, so
  // neither the first endstream nor one merely near an endobj marks the end.
  const std::string content = "BT 72 700 Td (bytes lie before the endstream keyword;) Tj (between endstream and endobj) Tj ET";
  // The files built here differ only in the stated Length, so a wrong result comes from how that
  // number is handled.
  const auto file_with_length = [&](std::size_t length) {
    return classic_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                         "<< /Length " + std::to_string(length) + " >>\nstream\n" + content + "\nendstream"});
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The short length is 58. It stops after the first keyword in the text and before the second, so
  // a search that starts there still meets a false endstream. The long one reaches past the real
  // keyword. In the last file the next object's header closes the stream instead of endobj, and
  // there is no table to help.
  const std::vector<Case> cases = {
      {"right", file_with_length(content.size())},
      {"zero", file_with_length(0)},
      {"short, ending inside the text", file_with_length(content.find("(between"))},
      {"long", file_with_length(content.size() + 40)},
      {"no endobj before the next object",
       "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
       "3 0 obj << /Type /Page /Parent 2 0 R /Contents 4 0 R >> endobj\n4 0 obj << /Length 9 >>\nstream\n" +
           content + "\nendstream\n5 0 obj << /Producer (x) >> endobj\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = PdfFile::open(c.bytes);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(std::get<PdfStream>(*file->find({4})).data, content);
  }
}

TEST(PdfReaderTest, RefusesDeepNestingAndFilesWithoutADocument) {
  // The kind matters: Limit shows that parsing stopped at a fixed depth, not that it reached the
  // end of the input and found brackets unclosed. Without a depth limit, a recursive parser could
  // run out of stack on input like this.
  EXPECT_EQ(parse_pdf_object(std::string(100000, '[')).error().kind(), ErrorKind::Limit);
  std::string dictionaries;
  for (int i = 0; i < 5000; ++i) dictionaries += "<< /A ";
  // Dictionaries count towards the depth just as arrays do, and 5,000 levels are already too many.
  // The next check shows that 50 closed levels are still accepted.
  EXPECT_EQ(parse_pdf_object(dictionaries).error().kind(), ErrorKind::Limit);
  EXPECT_TRUE(parse_pdf_object(std::string(50, '[') + std::string(50, ']')));
  for (const std::string_view bytes : {"", "%PDF-1.7\n", "not a pdf", "%PDF-1.7\n1 0 obj << /A [[[ endobj"}) {
    EXPECT_FALSE(PdfFile::open(bytes)) << bytes;
  }
}

TEST(PdfReaderTest, DecodesFiltersAndRefusesExpansionBeyondTheLimit) {
  const std::string text = "TOBEORNOTTOBEORTOBEORNOT";
  // Spaces are skipped, and a missing last digit counts as 0: 54 is "T", 4f is "O", and the lone 4
  // becomes 40, which is "@".
  EXPECT_EQ(*decode_pdf_filter("ASCIIHexDecode", nullptr, "54 4f4>", 100), "TO@");
  EXPECT_EQ(*decode_pdf_filter("ASCII85Decode", nullptr, "87cURD]i,\"Ebo80~>", 100), "Hello World!");
  // The LZW example of the format's own description: 80 0B 60 50 22 0C 0C 85 01 is -----A---B.
  EXPECT_EQ(*decode_pdf_filter("LZWDecode", nullptr, std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), 100),
            "-----A---B");
  // Deflate shrinks 16 MiB of zeros to a few kilobytes, and the second pass shrinks that again.
  // The input looks harmless, and only a limit on the decoded output, applied through the whole
  // filter chain, can stop it.
  const std::string zeros(16 << 20, '\0');
  const PdfDictionary twice{{"Filter", PdfArray{{PdfName{"FlateDecode"}, PdfName{"FlateDecode"}}}}};
  EXPECT_EQ(decode_pdf_stream(twice, deflated(deflated(zeros))).error().kind(), ErrorKind::Limit);
  const PdfDictionary once{{"Filter", PdfName{"FlateDecode"}}};
  EXPECT_EQ(*decode_pdf_stream(once, deflated(text)), text);
}

// Shapes that once took minutes or gigabytes: each is read in one pass over the file, or refused
// for the memory budget with an error that names it.
TEST(PdfReaderTest, HostileShapesAreReadInOnePassWithinTheBudget) {
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"a dictionary of 50,000 keys", testing::many_keys_file(50'000), true},
      {"streams without endstream and no startxref", testing::unterminated_file(1 << 20, false), true},
      {"strings never closed and no startxref", testing::unterminated_file(1 << 20, true), true},
      {"2,000 Lengths naming one array of 200,000 items", testing::shared_length_file(2'000, 200'000), true},
      {"an object stream of 20,000 integers", testing::integer_object_stream_file(20'000), true},
      {"an object stream of 4,000,000 integers", testing::integer_object_stream_file(4'000'000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = PdfFile::open(c.bytes);
    if (!c.opens) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().kind(), ErrorKind::Limit);
      // The expected figure comes from the same budget function and the size of this file, so the
      // test follows along if the budget rules change.
      EXPECT_NE(file.error().detail().find(std::to_string(pdf_memory_budget(c.bytes.size()) >> 20) + " MiB"), std::string::npos)
          << file.error().detail();
      // A refused file has no value to read, so the checks below must be skipped for it.
      continue;
    }
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(pdf_page_count(*file), 1u);
  }
  const auto keys = PdfFile::open(testing::many_keys_file(50'000));
  // The 50,000 generated keys and two other entries must all survive, and the key looked up next
  // shows that even a late one is found.
  EXPECT_EQ(dictionary_of(*keys, 1).entries.size(), 50'002u);
  EXPECT_EQ(std::get<std::int64_t>(dictionary_of(*keys, 1).find("K49999")->value), 9);
  // The budget grows with the file but is held between two bounds: an empty file gets the floor,
  // and a file of 1 GiB gets the ceiling.
  EXPECT_EQ(pdf_memory_budget(0), kPdfMemoryFloor);
  EXPECT_EQ(pdf_memory_budget(std::size_t{1} << 30), kPdfMemoryCeiling);
}

TEST(PdfReaderTest, RepeatedKeysKeepTheirFirstValue) {
  // Five pairs with three distinct keys. The later A and B are dropped and take no place in the
  // list, so C, the fourth pair, ends up at index 2.
  const auto parsed = parse_pdf_object("<< /A 1 /B 2 /A 3 /C 4 /B 5 >>");
  ASSERT_TRUE(parsed);
  const auto& dictionary = std::get<PdfDictionary>(parsed->value);
  ASSERT_EQ(dictionary.entries.size(), 3u);
  EXPECT_EQ(dictionary.entries[0].key, "A");
  EXPECT_EQ(std::get<std::int64_t>(dictionary.find("A")->value), 1);
  EXPECT_EQ(std::get<std::int64_t>(dictionary.find("B")->value), 2);
  EXPECT_EQ(dictionary.entries[2].key, "C");
}

// The pages are the leaves of the tree; when the sections given cannot reach them, a scan of the
// file does.
TEST(PdfReaderTest, PagesTheSectionsCannotReachAreFoundByAScan) {
  struct Case {
    const char* name;
    std::string bytes;
    bool recovered;
  };
  // Most rows contain damage that only shows once the pages are looked for, so recovered must
  // become true even where the table itself was readable. The huge Count is 2^62, which must be
  // neither trusted nor used as a size. In the last row substr(9) drops the sample's own header
  // line, because the new header stands in front, and the wrong startxref forces the scan.
  const std::vector<Case> cases = {
      {"sections naming each other as Prev", testing::with_prev_loop(), true},
      {"Root that leads nowhere", testing::sample_with("/Root 1 0 R", "/Root 9 0 R"), true},
      {"Root that is no dictionary", testing::sample_with("/Root 1 0 R", "/Root 12345"), true},
      {"Count far beyond the pages", testing::sample_with("/Count 1", "/Count 4611686018427387904"), true},
      {"appended page content", testing::with_appended_page_content(), false},
      {"an object numbered 0 before the others", "%PDF-1.4\n0 0 obj << /Type /Catalog >> endobj\n" + testing::sample_pdf({}).substr(9) + "\nstartxref 1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = PdfFile::open(c.bytes);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->recovered(), c.recovered);
    const PdfPageTree tree = pdf_page_tree(*file);
    EXPECT_TRUE(tree.complete);
    EXPECT_EQ(tree.pages.size(), 1u);
    // Number 0 belongs to the list of free objects, so an object written under it must not be
    // found, not even by the scan.
    EXPECT_EQ(file->find({0}), nullptr);
  }
  // The second kid names an object that does not exist. The page that was found is still returned,
  // and complete is false so that callers can tell the list may be short.
  const PdfPageTree dangling = pdf_page_tree(*PdfFile::open(testing::sample_with("/Kids [3 0 R]", "/Kids [3 0 R 9 0 R]")));
  EXPECT_FALSE(dangling.complete);
  EXPECT_EQ(dangling.pages.size(), 1u);
}

}  // namespace
}  // namespace kovra
