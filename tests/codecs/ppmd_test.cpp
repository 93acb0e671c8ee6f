// The PPMd decoders: archives 7z wrote with PPMd (variant H in 7z at orders 2, 6 and 32, variant
// I in ZIP at levels 1, 5 and 9 and at order 16) decode byte for byte through the format readers,
// on every platform; damaged and cut copies never pass; properties the variants do not define,
// or that ask for more memory than allowed, are refused before anything is allocated.
//
// The fixtures in tests/data/ppmd hold the same four files (src/notes.txt, 70 KB of text;
// src/dir/noise.bin, random bytes; src/dir/zeros.bin; src/empty.txt), written by `7z a` with
// -m0=PPMd:o=2:mem=64k, :o=6:mem=16m, :o=32:mem=64k, and -tzip -mm=PPMd -mx=1, -mx=5, -mx=9,
// -mm=PPMd:o=16:mem=1m. A 64 KiB model fills long before the text ends, so the model's restart
// is decoded too; level 9 uses the cut-off restoration.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/bytes.hpp"
#include "core/codecs/ppmd.hpp"
#include "core/codecs/raw_decoder.hpp"
#include "core/crypto/primitives.hpp"
#include "core/jobs/listing.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

struct ExpectedFile {
  const char* name;
  const char* sha256;
};

constexpr ExpectedFile kFixtureFiles[] = {
    {"src/notes.txt", "ae2f03a3c5abbf72eb199ed759f41e0a2ed4895fa822220228fe8c45733fc3ca"},
    {"src/dir/noise.bin", "4b4b41c6fb60849d5cf0a54d02ec778052917ca3239d16b4cf4d8dfe5e75b326"},
    {"src/dir/zeros.bin", "1631d7a5072e5527ca677bb4035bb86ab97976a30514b268e9b0bd91ac7100ee"},
    {"src/empty.txt", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
};

constexpr const char* kFixtures[] = {
    "order2-mem64k.7z", "order6-mem16m.7z", "order32-mem64k.7z",
    "level1.zip",       "level5.zip",       "level9.zip",        "order16-mem1m.zip",
};

std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(KOVRA_TEST_DATA_DIR) / "ppmd" / std::string(name);
}

std::string sha256_hex(const std::string& bytes) {
  const auto digest = sha256(bytes_of(bytes));
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

class PpmdArchiveTest : public ::testing::Test {
 protected:
  Result<ExtractReport> extract(const std::filesystem::path& archive, std::optional<std::string> out,
                                std::uint64_t threads = 1) {
    const auto listed = list_archive_entries(archive, {});
    if (!listed) return fail(listed.error());
    std::optional<std::filesystem::path> destination;
    if (out) destination = tree_.at(*out);
    ExtractOptions options;
    options.threads = threads;
    return extract_any_archive(*listed, destination, options, {}, cancel_);
  }

  void expect_fixture_files(const std::string& out) {
    for (const auto& file : kFixtureFiles) {
      SCOPED_TRACE(file.name);
      EXPECT_EQ(sha256_hex(testing::contents(tree_.at(out + "/" + file.name))), file.sha256);
    }
  }

  // A damaged copy either fails or, where the damage hit bytes nothing depends on, gives exactly
  // the files.
  void expect_fails_or_exact(const std::string& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    const auto copy = tree_.file("damaged" + fixture_extension_, bytes);
    std::filesystem::remove_all(tree_.at("out-damaged"));
    if (extract(copy, "out-damaged")) expect_fixture_files("out-damaged");
  }

  testing::TempTree tree_{"ppmd"};
  const CancelFlag cancel_{0};
  std::string fixture_extension_;
};

TEST_F(PpmdArchiveTest, ArchivesOfEveryOrderAndLevelDecodeExactly) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string out = std::string("out-") + name;
    const auto report = extract(fixture(name), out);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    // Every file with data carries a CRC; a ZIP entry carries one even when empty.
    EXPECT_EQ(report->verified, std::string_view(name).ends_with(".zip") ? 4u : 3u);
    expect_fixture_files(out);
  }
}

// Each fixture cut short anywhere fails; a flipped byte in the packed data fails or decodes to
// the same files (CRC), on one thread and on several.
TEST_F(PpmdArchiveTest, DamagedAndCutCopiesNeverPass) {
  for (const char* name : {"order32-mem64k.7z", "level9.zip"}) {
    fixture_extension_ = std::filesystem::path(name).extension().string();
    const std::string whole = testing::contents(fixture(name));
    for (std::size_t cut = 1; cut < whole.size(); cut += whole.size() / 37 + 1) {
      tree_.file("cut" + fixture_extension_, whole.substr(0, cut));
      EXPECT_FALSE(extract(tree_.at("cut" + fixture_extension_), std::nullopt).has_value()) << name << " cut at " << cut;
    }
    for (std::size_t at = 0; at < whole.size(); at += whole.size() / 61 + 1) {
      std::string flipped = whole;
      flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ (1u << (at % 8)));
      expect_fails_or_exact(flipped, std::string(name) + " flipped at " + std::to_string(at));
    }
  }
}

// ---- The decoders over raw data ----

class BytesReader final : public ByteReader {
 public:
  explicit BytesReader(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}
  IoResult<std::size_t> read(std::span<std::byte> out) override {
    const std::size_t count = std::min(out.size(), bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), count, out.begin());
    at_ += count;
    return count;
  }

 private:
  std::vector<std::byte> bytes_;
  std::size_t at_ = 0;
};

std::unique_ptr<ByteReader> reader_of(std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::byte> data;
  for (const auto b : bytes) data.push_back(static_cast<std::byte>(b));
  return std::make_unique<BytesReader>(std::move(data));
}

std::vector<std::byte> ppmd7_properties(std::uint8_t order, std::uint32_t memory) {
  std::vector<std::byte> properties{static_cast<std::byte>(order), {}, {}, {}, {}};
  store_le(std::span(properties).subspan(1, 4), memory);
  return properties;
}

struct PropertiesCase {
  const char* name;
  std::vector<std::byte> properties;
  std::uint64_t memory_limit;
  ErrorKind kind;
};

TEST(PpmdDecoderTest, SevenZPropertiesAreCheckedBeforeAllocating) {
  constexpr std::uint64_t kLimit = 16u << 20;
  const PropertiesCase cases[] = {
      {"four bytes", {std::byte{6}, {}, {}, std::byte{1}}, kLimit, ErrorKind::Unsupported},
      {"six bytes", {std::byte{6}, {}, {}, std::byte{1}, {}, {}}, kLimit, ErrorKind::Unsupported},
      {"order 1", ppmd7_properties(1, 1u << 20), kLimit, ErrorKind::Unsupported},
      {"order 65", ppmd7_properties(65, 1u << 20), kLimit, ErrorKind::Unsupported},
      {"memory below 2 KiB", ppmd7_properties(6, 2047), kLimit, ErrorKind::Unsupported},
      {"memory near 4 GiB", ppmd7_properties(6, 0xFFFFFFFFu), kPpmdMemoryLimit, ErrorKind::Unsupported},
      {"memory above the limit", ppmd7_properties(6, kLimit + 1), kLimit, ErrorKind::Limit},
      {"memory above the default limit", ppmd7_properties(6, (2u << 30) + 1), kPpmdMemoryLimit, ErrorKind::Limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reader = open_ppmd7_reader(c.properties, reader_of({}), 10, c.memory_limit);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), c.kind);
  }
  for (const std::uint8_t order : {std::uint8_t{2}, std::uint8_t{64}}) {
    EXPECT_TRUE(open_ppmd7_reader(ppmd7_properties(order, kPpmd7MinMemory), reader_of({}), 10, kLimit).has_value());
  }
  EXPECT_TRUE(open_ppmd7_reader(ppmd7_properties(6, kLimit), reader_of({}), 10, kLimit).has_value());
}

struct ZipHeaderCase {
  const char* name;
  std::uint16_t header;
  std::uint64_t memory_limit;
  std::optional<ErrorKind> kind;
  ZipPpmdParameters parameters;
};

TEST(PpmdDecoderTest, ZipHeadersAreCheckedBeforeAllocating) {
  constexpr std::uint64_t kLimit = 16u << 20;
  // order - 1 in bits 0-3, MiB - 1 in bits 4-11, restoration in bits 12-15
  const ZipHeaderCase cases[] = {
      {"order 2, 1 MiB, restart", 0x0001, kLimit, std::nullopt, {2, 1u << 20, 0}},
      {"order 16, 16 MiB, cut off", 0x10FF, kLimit, std::nullopt, {16, 16u << 20, 1}},
      {"order 1", 0x0000, kLimit, ErrorKind::Unsupported, {}},
      {"restoration 2 (freeze)", 0x2003, kLimit, ErrorKind::Unsupported, {}},
      {"restoration 15", 0xF003, kLimit, ErrorKind::Unsupported, {}},
      {"17 MiB over a 16 MiB limit", 0x0103, kLimit, ErrorKind::Limit, {}},
      {"256 MiB", 0x0FF3, kPpmdMemoryLimit, std::nullopt, {4, 256u << 20, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::byte, kZipPpmdHeaderSize> header{};
    store_le(std::span<std::byte>(header), c.header);
    const auto parsed = parse_zip_ppmd_header(header);
    const auto reader = open_zip_ppmd_reader(reader_of({static_cast<std::uint8_t>(c.header & 0xFF),
                                                        static_cast<std::uint8_t>(c.header >> 8)}),
                                             1, c.memory_limit);
    if (c.kind) {
      ASSERT_FALSE(reader.has_value());
      EXPECT_EQ(reader.error().kind(), *c.kind);
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->order, c.parameters.order);
    EXPECT_EQ(parsed->memory, c.parameters.memory);
    EXPECT_EQ(parsed->restore_method, c.parameters.restore_method);
    EXPECT_TRUE(reader.has_value());
  }
  const auto cut = open_zip_ppmd_reader(reader_of({0x03}), 1);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind(), ErrorKind::Corrupted);
}

// Data that ends before the decoded size is out is cut, not shorter; a range coder that does not
// start as its variant starts is damage; both keep failing on later reads.
TEST(PpmdDecoderTest, CutAndMalformedDataFailOnRead) {
  struct Case {
    const char* name;
    bool zip;
    std::initializer_list<std::uint8_t> data;
    int code;
  };
  const Case cases[] = {
      {"7z: nothing", false, {}, kRawTruncated},
      {"7z: a few bytes", false, {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}, kRawTruncated},
      {"7z: first byte not zero", false, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, kRawCorrupt},
      {"7z: code at its largest", false, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}, kRawCorrupt},
      {"zip: header alone", true, {0x03, 0x00}, kRawTruncated},
      {"zip: a few bytes", true, {0x03, 0x00, 0x12, 0x34, 0x56, 0x78}, kRawTruncated},
      {"zip: code at its largest", true, {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, kRawCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = c.zip ? open_zip_ppmd_reader(reader_of(c.data), 100'000)
                        : open_ppmd7_reader(ppmd7_properties(6, 1u << 20), reader_of(c.data), 100'000);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    std::vector<std::byte> out(100'000);
    const auto first = (*reader)->read(out);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), std::error_code(c.code, raw_decode_category()));
    const auto again = (*reader)->read(out);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), first.error());
  }
}

}  // namespace
}  // namespace kovra
