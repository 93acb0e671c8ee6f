/*
 * Pins the manifest's JSON in both directions, then the checks that hold a parsed manifest against
 * its archive. One sample manifest and one golden text describe the same content, so writer and
 * parser are measured by the same bytes. The round trip and the error table run through the
 * whole-text parser and the streaming one, which must agree down to the error's place. Text that
 * does not parse counts as corrupted, while a manifest that parses but contradicts the archive
 * counts as tampered.
 */
#include "core/kvip/manifest.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

// e3b0c442...b855 and 2cf24dba...9824 in the text.
const Sha256Digest kHashA = sha256({});
// A string_view leaves out the terminating zero, so exactly five bytes are hashed.
const Sha256Digest kHashB = sha256(std::as_bytes(std::span(std::string_view("hello"))));

// Hands out one byte a read, so that every token of the text crosses the ends of the reads.
class ByteAtATime final : public ByteReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader.
  explicit ByteAtATime(std::string_view text) : rest_(text) {}
  // Returns 0 at the end of the text, and also for an empty buffer, where out[0] would not exist.
  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (rest_.empty() || out.empty()) return 0;
    out[0] = static_cast<std::byte>(rest_.front());
    rest_.remove_prefix(1);
    return 1;
  }

 private:
  std::string_view rest_;
};

// The text read from a stream: the same manifest, or the same error at the same place, as
// read whole.
Result<Manifest> parse_streamed(std::string_view json) {
  ByteAtATime in(json);
  return parse_manifest_json(in, json.size());
}

// The numbers agree with each other for blocks of 1 MiB. The first file's 2'097'152 bytes fill
// frames 0 and 1, the five-byte file takes frame 2, and the empty file takes none but still names
// 3, the next free frame. That makes 3 data frames and 2'097'152 + 5 = 2'097'157 bytes. The second
// offset is 148 + 2'097'152. The digests are stand-alone samples and do not belong to files of
// these sizes.
Manifest sample_manifest() {
  Manifest manifest;
  manifest.created_unix = 1'700'000'000;
  manifest.tool = "Kovra 0.7.43";
  manifest.data_frames = 3;
  manifest.total_size = 2'097'157;
  // The values are positional, with the digest, attributes and size in that order, while the JSON
  // writes size, attributes and, further on, the digest. The paths bring in a quote, a backslash,
  // a tab and letters outside ASCII.
  manifest.entries = {
      {"docs", EntryKind::Dir, std::nullopt, 16, 0, 133'000'000'000'000'000, 133'000'000'000'000'001, 0, 0, 0},
      {"docs/\"a\"\\b\tc.txt", EntryKind::File, kHashB, 32, 2'097'152, 1, 2, 0, 2, 148},
      {"docs/zażółć.txt", EntryKind::File, kHashA, 0, 5, 3, 4, 2, 1, 2'097'300},
      {"docs/empty", EntryKind::File, kHashA, 0, 0, 0, 0, 3, 0, 0},
  };
  return manifest;
}

// Holds what the writer must produce byte for byte: no white space, a fixed key order, no "sha256"
// for a folder and no "signature" for an unsigned manifest. Letters outside ASCII stand as plain
// UTF-8. Parser tests read the same text, so a change here touches both directions.
const std::string kGolden =
    R"({"format":"kovra","version":1,"created_unix":1700000000,"tool":"Kovra 0.7.43",)"
    R"("data_frames":3,"total_size":2097157,"entries":[)"
    R"({"path":"docs","kind":"dir","size":0,"attributes":16,"created":133000000000000000,)"
    R"("modified":133000000000000001,"first_frame":0,"frames":0,"offset":0},)"
    R"({"path":"docs/\"a\"\\b\tc.txt","kind":"file","size":2097152,"attributes":32,"created":1,)"
    R"("modified":2,"sha256":"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",)"
    R"("first_frame":0,"frames":2,"offset":148},)"
    R"({"path":"docs/zażółć.txt","kind":"file","size":5,"attributes":0,"created":3,"modified":4,)"
    R"("sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
    R"("first_frame":2,"frames":1,"offset":2097300},)"
    R"({"path":"docs/empty","kind":"file","size":0,"attributes":0,"created":0,"modified":0,)"
    R"("sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
    R"("first_frame":3,"frames":0,"offset":0}]})";

TEST(ManifestWriteTest, GoldenBytes) {
  EXPECT_EQ(serialize_manifest_json(sample_manifest()).value(), kGolden);
}

TEST(ManifestWriteTest, SignatureComesLastAndControlCharactersAreEscaped) {
  Manifest manifest;
  manifest.tool = "t";
  manifest.entries.push_back({std::string("a\x01\x1f\x7f/\r\n", 7), EntryKind::Dir, std::nullopt, 0, 0, 0, 0, 0, 0, 0});
  manifest.signature = ManifestSignature{"ab01", "cd02"};
  EXPECT_EQ(serialize_manifest_json(manifest).value(),
            "{\"format\":\"kovra\",\"version\":1,\"created_unix\":0,\"tool\":\"t\",\"data_frames\":0,"
            "\"total_size\":0,\"entries\":[{\"path\":\"a\\u0001\\u001f\x7f/\\r\\n\",\"kind\":\"dir\","
            "\"size\":0,\"attributes\":0,\"created\":0,\"modified\":0,\"first_frame\":0,\"frames\":0,"
            "\"offset\":0}],\"signature\":{\"signer\":\"ab01\",\"signature\":\"cd02\"}}");
}

// The limit is inclusive: a text of exactly the limit's length is written and one byte less is
// refused. The default of 536'870'912 is 512 MiB, so the refusals are tried with small limits
// passed in.
TEST(ManifestWriteTest, TextLongerThanTheLimitIsRefused) {
  EXPECT_EQ(kManifestJsonLimit, 536'870'912u);
  const auto manifest = sample_manifest();
  EXPECT_EQ(serialize_manifest_json(manifest, kGolden.size()).value(), kGolden);
  // Refused whether the limit is passed inside the entries or only by the closing bytes.
  for (const std::size_t limit : {kGolden.size() - 1, kGolden.size() / 2}) {
    const auto json = serialize_manifest_json(manifest, limit);
    ASSERT_FALSE(json.has_value());
    EXPECT_EQ(json.error(), CoreError::invalid_input("Za duzo plikow w jednym archiwum."));
  }
}

TEST(ManifestReadTest, RoundTrip) {
  auto manifest = sample_manifest();
  EXPECT_EQ(parse_manifest_json(kGolden).value(), manifest);
  EXPECT_EQ(parse_streamed(kGolden).value(), manifest);
  // Parsing keeps signer and signature as text and does not verify them, so made-up digits survive
  // the round trip. The negative time shows that created_unix is signed.
  manifest.signature = ManifestSignature{"00ff", std::string(128, 'a')};
  manifest.created_unix = -5;
  EXPECT_EQ(parse_manifest_json(serialize_manifest_json(manifest).value()).value(), manifest);
}

// Keys may come in any order, and unknown ones are skipped together with whatever is nested in
// them. A null signature reads as none. The numbers sit at the ends of their types: 65535 for the
// version, 2^32 - 1 for attributes, 2^64 - 1 for the size and -2^63 for the time.
TEST(ManifestReadTest, OtherOrderExtraKeysWhiteSpaceAndEscapes) {
  const std::string json = R"( {
    "entries" : [ {"frames":1, "comment": {"x": [1, -2.5e3, true, false, null, {"y": "z"}]},
                   "kind":"file", "offset":7, "first_frame":0, "modified":2, "created":1,
                   "attributes":4294967295, "size":18446744073709551615,
                   "sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "path":"\u0061\/\u00e9\ud83d\ude00\b\f\n\r\t\"\\"} ],
    "total_size": 0, "data_frames": 1, "tool": "", "created_unix": -9223372036854775808,
    "version": 65535, "format": "kovra", "signature": null, "future": []
  } )";
  const auto manifest = parse_manifest_json(json);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  EXPECT_EQ(parse_streamed(json).value(), *manifest);
  EXPECT_EQ(manifest->version, 65535);
  EXPECT_EQ(manifest->created_unix, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(manifest->signature.has_value());
  ASSERT_EQ(manifest->entries.size(), 1u);
  const Entry& entry = manifest->entries[0];
  EXPECT_EQ(entry.path, "a/é😀\b\f\n\r\t\"\\");
  EXPECT_EQ(entry.size, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(entry.attributes, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(entry.offset, 7u);
}

// An array gives the members by position instead of by key. In an entry the size comes third, the
// digest seventh and the frame count ninth, so the sample is a one-byte file with one frame and no
// digest. The signature may be missing or null, but the seven values before it are required.
TEST(ManifestReadTest, ArrayForms) {
  // A manifest of 7 values (signature left out) and one of 8 with the signature as an array.
  const std::string entry = R"(["p","file",1,0,0,0,null,0,1,0])";
  const auto seven = parse_manifest_json(R"(["kovra",1,-5,"t",1,1,[)" + entry + "]]");
  ASSERT_TRUE(seven.has_value()) << seven.error().message();
  EXPECT_EQ(seven->created_unix, -5);
  EXPECT_FALSE(seven->entries[0].sha256.has_value());
  EXPECT_FALSE(seven->signature.has_value());
  const auto eight = parse_manifest_json(R"(["kovra",1,0,"t",0,0,[],["s","g"]])");
  ASSERT_TRUE(eight.has_value()) << eight.error().message();
  EXPECT_EQ(eight->signature, (ManifestSignature{"s", "g"}));
  EXPECT_TRUE(parse_manifest_json(R"(["kovra",1,0,"t",0,0,[],null])").has_value());
}

// Only the digest and the signature are left out here; leaving out other members gives "missing
// field", as the error table shows.
TEST(ManifestReadTest, OptionalKeysMayBeMissing) {
  const auto manifest = parse_manifest_json(
      R"({"format":"kovra","version":1,"created_unix":0,"tool":"t","data_frames":0,"total_size":0,)"
      R"("entries":[{"path":"d","kind":"dir","size":0,"attributes":0,"created":0,"modified":0,)"
      R"("first_frame":0,"frames":0,"offset":0}]})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  EXPECT_FALSE(manifest->entries[0].sha256.has_value());
  EXPECT_FALSE(manifest->signature.has_value());
}

// The text of a manifest with one entry, where `entry` replaces the entry's members and `top`
// replaces the manifest's members after "format".
std::string with_entry(const std::string& entry) {
  return R"({"format":"kovra","version":1,"created_unix":0,"tool":"t","data_frames":1,"total_size":0,)"
         R"("entries":[{)" + entry + "}]}";
}
// Leaves path, kind and sha256 to the caller. The numbers describe an empty file at frame 0.
const std::string kEntryTail = R"("size":0,"attributes":0,"created":0,"modified":0,"first_frame":0,"frames":0,"offset":0)";

// The expected texts fix the wording as well as the place. A quoted value is cut after 32
// characters and gets three dots, as the 39-digit integer and the upper-case digest show.
TEST(ManifestReadTest, ErrorsNameTheProblemAndItsPlace) {
  struct Case {
    std::string json;
    // Without the "spis plikow: " prefix, which the loop below puts in front.
    std::string error;
  };
  // These 88 bytes have neither entries nor a closing brace, so each case can go on from here.
  // Adding just the brace gives "missing field `entries`" at column 89.
  const std::string base = R"({"format":"kovra","version":1,"created_unix":0,"tool":"t","data_frames":0,"total_size":0)";
  // A column is the number of bytes read on the current line, so empty text fails at column 0 and
  // counting starts again after a line feed. A duplicate key is reported once its colon is read:
  // in the first such case 18 bytes, 8 for the second "format" and the colon make 27. A missing
  // field is reported at the closing brace. In the nesting case 11 bytes come before the brackets,
  // so column 140 is the 129th of them.
  const Case cases[] = {
      // Syntax.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"format\"", "EOF while parsing an object at line 1 column 9"},
      {"{\"format\" 1", "expected `:` at line 1 column 11"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"format":"kovra",})", "trailing comma at line 1 column 19"},
      {R"({"format":"kovra" "version":1})", "expected `,` or `}` at line 1 column 19"},
      {R"({"format":"kovra)", "EOF while parsing a string at line 1 column 16"},
      {R"({"format":"ko\vra"})", "invalid escape at line 1 column 15"},
      {R"({"format":"\u00zz"})", "invalid escape at line 1 column 16"},
      {R"({"format":"\ud800x"})", "lone leading surrogate in hex escape at line 1 column 17"},
      {R"({"format":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 23"},
      {R"({"format":"\udc00"})", "invalid unicode code point at line 1 column 17"},
      {"{\"format\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {"{\"format\":\"a\xff\"}", "invalid unicode code point at line 1 column 13"},
      {"{\"format\":\"\xc3\"}", "invalid unicode code point at line 1 column 12"},
      {R"({"version":01})", "invalid number at line 1 column 13"},
      {R"({"version":-})", "invalid number at line 1 column 13"},
      {R"({"version":1.})", "invalid number at line 1 column 14"},
      {R"({"version":1e})", "invalid number at line 1 column 14"},
      {R"({"version":tru})", "expected value at line 1 column 15"},
      {R"({"version":nul)", "EOF while parsing a value at line 1 column 14"},
      {R"({"version":+1})", "expected value at line 1 column 12"},
      {"{\"comment\":" + std::string(129, '[') + std::string(129, ']') + "}",
       "recursion limit exceeded at line 1 column 140"},
      {base + R"(,"entries":[]} x)", "trailing characters at line 1 column 104"},
      {base + R"(,"entries":[],})", "trailing comma at line 1 column 103"},
      {base + R"(,"entries":[1,])", "invalid type: integer `1`, expected struct Entry at line 1 column 101"},
      {base + R"(,"entries":[{"path":"a"},])", "missing field `kind` at line 1 column 112"},
      {base + R"(,"entries":[[]}])", "invalid length 0, expected struct Entry with 10 elements at line 1 column 102"},
      // Records and keys.
      {"5", "invalid type: integer `5`, expected struct Manifest at line 1 column 1"},
      {"\"kovra\"", "invalid type: string, expected struct Manifest at line 1 column 7"},
      {R"({"format":"kovra","format":"kovra"})", "duplicate field `format` at line 1 column 27"},
      {R"({"comment":1,"comment":2})", "duplicate field `comment` at line 1 column 23"},
      {"{\n  \"format\": \"kovra\",\n  \"tool\": 1\n}",
       "invalid type: integer `1`, expected a string at line 3 column 11"},
      {"{}", "missing field `format` at line 1 column 2"},
      {R"({"format":"kovra"})", "missing field `version` at line 1 column 18"},
      {base + "}", "missing field `entries` at line 1 column 89"},
      {R"({"format":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"version":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 16"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 13"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u16 at line 1 column 14"},
      {R"({"version":"1"})", "invalid type: string, expected u16 at line 1 column 14"},
      {R"({"version":true})", "invalid type: boolean `true`, expected u16 at line 1 column 15"},
      {R"({"version":[1]})", "invalid type: sequence, expected u16 at line 1 column 11"},
      {R"({"data_frames":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 35"},
      {R"({"data_frames":-0})", "invalid value: integer `-0`, expected u64 at line 1 column 17"},
      {R"({"data_frames":123456789012345678901234567890123456789})",
       "invalid value: integer `12345678901234567890123456789012...`, expected u64 at line 1 column 54"},
      {R"({"created_unix":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
      {R"({"created_unix":-9223372036854775809})",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 36"},
      {base + R"(,"entries":{}})", "invalid type: map, expected a sequence at line 1 column 99"},
      {base + R"(,"entries":["a"]})", "invalid type: string, expected struct Entry at line 1 column 103"},
      {base + R"(,"entries":[],"signature":5})", "invalid type: integer `5`, expected struct ManifestSignature at line 1 column 115"},
      {base + R"(,"entries":[],"signature":{"signer":"a"}})", "missing field `signature` at line 1 column 128"},
      {base + R"(,"entries":[],"signature":["a"]})", "invalid length 1, expected struct ManifestSignature with 2 elements at line 1 column 119"},
      {R"(["kovra",1,0,"t",0,0])", "invalid length 6, expected struct Manifest with 8 elements at line 1 column 21"},
      {R"(["kovra",1,0,"t",0,0,[],null,1])", "too many elements, expected struct Manifest with 8 elements at line 1 column 29"},
      {R"(["kovra",1,0,"t",0,0,[["p","file",0,0,0,0,null,0,0]]])",
       "invalid length 9, expected struct Entry with 10 elements at line 1 column 51"},
      {R"(["kovra",1,0,"t",0,0,[["p","file",0,0,0,0,null,0,0,0,0]]])",
       "too many elements, expected struct Entry with 10 elements at line 1 column 53"},
      // Entry fields.
      {with_entry(R"("path":"a","kind":"folder",)" + kEntryTail),
       "unknown variant `folder`, expected `file` or `dir` at line 1 column 127"},
      {with_entry(R"("path":"a","kind":1,)" + kEntryTail),
       "invalid type: integer `1`, expected `file` or `dir` at line 1 column 120"},
      {with_entry(R"("path":"a","kind":"file","sha256":1,)" + kEntryTail),
       "invalid type: integer `1`, expected a string at line 1 column 136"},
      // The digest is kept as its bytes: only the one text that writes them back the same reads.
      {with_entry(R"("path":"a","kind":"file","sha256":"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",)" + kEntryTail),
       "invalid value: string `E3B0C44298FC1C149AFBF4C8996FB924...`, expected 64 lower-case hex digits at line 1 column 201"},
      {with_entry(R"("path":"a","kind":"file","sha256":"e3b0",)" + kEntryTail),
       "invalid value: string `e3b0`, expected 64 lower-case hex digits at line 1 column 141"},
      {with_entry(R"("path":"a","kind":"dir","attributes":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 148"},
      {with_entry(R"("path":"a","kind":"dir","path":"b")"), "duplicate field `path` at line 1 column 132"},
  };
  for (const auto& c : cases) {
    const auto manifest = parse_manifest_json(c.json);
    ASSERT_FALSE(manifest.has_value()) << c.json;
    EXPECT_EQ(manifest.error().kind(), ErrorKind::Corrupted);
    EXPECT_EQ(manifest.error().detail(), "spis plikow: " + c.error) << c.json;
    // Compares the whole error, so the streamed parser has to count lines and columns across reads
    // just as the other does.
    const auto streamed = parse_streamed(c.json);
    ASSERT_FALSE(streamed.has_value()) << c.json;
    EXPECT_EQ(streamed.error(), manifest.error()) << c.json;
  }
}

// message() puts the kind's own sentence in front of the detail, so code that compares detail()
// sees just the part after it.
TEST(ManifestReadTest, ErrorsAreCorruptedWithThePrefix) {
  EXPECT_EQ(manifest_json_error("x").message(), "Archiwum jest uszkodzone: spis plikow: x");
  EXPECT_EQ(manifest_mismatch_error(), CoreError::tampered("spis plikow nie pasuje do archiwum"));
}

// Takes the numbers that the frame check works with and fills in the rest. The digest is the same
// for all sizes, which is enough because the check wants one to be present and has no content to
// compare it with.
Entry file_entry(std::string path, std::uint64_t size, std::uint64_t first_frame, std::uint64_t frames) {
  return {std::move(path), EntryKind::File, kHashA, 0, size, 0, 0, first_frame, frames, 0};
}
// The size, first frame and frame count would fail as a file's numbers, so a check that looked at
// folders would be noticed.
Entry dir_entry(std::string path) {
  // Folders' numbers are not looked at.
  return {std::move(path), EntryKind::Dir, std::nullopt, 0, 99, 0, 0, 77, 55, 0};
}

// Walks the entries with a running count of frames. A file must start at the frame where the files
// before it ended, must have a digest, and must fit into its frames: 3000 bytes fit into 3 frames
// of 1000, 3001 do not. More frames than needed are accepted. The final count must equal the
// archive's number of data frames.
TEST(ManifestCheckTest, FrameCounts) {
  constexpr std::uint32_t kBlock = 1000;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Entry no_hash = file_entry("nohash", 1, 0, 1);
  no_hash.sha256.reset();
  struct Case {
    std::vector<Entry> entries;
    std::uint64_t data_frames;
    std::string error;  // empty: passes
  };
  // In the "wrap" case the count would go from 1 past 2^64 - 1 back to 0 and match the stated 0,
  // so the overflow itself has to be refused. The "huge" case overflows in the product of frames
  // and block size, not in the count, and passes.
  const Case cases[] = {
      {{dir_entry("a"), dir_entry("a/b")}, 0, ""},
      {{file_entry("empty", 0, 0, 0), dir_entry("d")}, 0, ""},
      {{file_entry("a", 3000, 0, 3), file_entry("b", 1, 3, 1)}, 4, ""},
      {{file_entry("a", 3001, 0, 3)}, 3, "niespojny wpis w spisie: a"},
      {{file_entry("a", 5, 0, 1), file_entry("b", 5, 0, 1)}, 2, "niespojny wpis w spisie: b"},
      {{file_entry("a", 5, 0, 0)}, 0, "niespojny wpis w spisie: a"},
      {{no_hash}, 1, "niespojny wpis w spisie: nohash"},
      // A frame count of 2^64 - 1 makes the product saturate instead of wrapping.
      {{file_entry("huge", kMax, 0, kMax)}, kMax, ""},
      {{file_entry("a", 1, 0, 1), file_entry("wrap", 0, 1, kMax)}, 0, "niespojny wpis w spisie: wrap"},
      {{file_entry("a", 1, 0, 1)}, 2, "liczba ramek nie zgadza sie ze spisem"},
      {{}, 1, "liczba ramek nie zgadza sie ze spisem"},
  };
  for (const auto& c : cases) {
    const auto status = check_frame_count(c.entries, kBlock, c.data_frames);
    if (c.error.empty()) {
      EXPECT_TRUE(status.has_value()) << status.error().message();
    } else {
      ASSERT_FALSE(status.has_value()) << c.error;
      EXPECT_EQ(status.error(), CoreError::tampered(c.error));
    }
  }
}

// Three data frames take the indexes 0 to 2, so the manifest's own frame must have index 3. A
// block size of 1 makes the first file too big for its two frames, which gives a later check
// something to find. With the format word changed as well, the mismatch error has to win.
TEST(ManifestCheckTest, FormatWordAndFrameIndexComeFirst) {
  auto manifest = sample_manifest();
  EXPECT_TRUE(check_manifest(manifest, 3, 1'048'576).has_value());
  EXPECT_EQ(check_manifest(manifest, 4, 1'048'576).error(), manifest_mismatch_error());
  // Checked before the entries, which here would fail too.
  EXPECT_EQ(check_manifest(manifest, 3, 1).error(), CoreError::tampered("niespojny wpis w spisie: docs/\"a\"\\b\tc.txt"));
  manifest.format = "KOVRA";
  EXPECT_EQ(check_manifest(manifest, 3, 1).error(), manifest_mismatch_error());
}

// A null digest is valid JSON for an entry, so the parser lets it through and the check refuses
// it. The text also states one data frame while the entry has none, but the entry's error comes
// before that of the total.
TEST(ManifestCheckTest, NullHashReadsThenFailsTheCheck) {
  const auto manifest = parse_manifest_json(with_entry(R"("path":"f","kind":"file","sha256":null,)" + kEntryTail));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  EXPECT_EQ(check_manifest(*manifest, 1, 1000).error(), CoreError::tampered("niespojny wpis w spisie: f"));
}

}  // namespace
}  // namespace kovra
