// The 7z reader's own rules: the password's 7z form, the mapping of reader failures onto
// CoreError, and how entries are handed to the sink and read into memory.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/bytes.hpp"
#include "core/formats/sevenz_read.hpp"
#include "core/formats/detect.hpp"
#include "core/jobs/listing.hpp"
#include "tests/support/sevenz_builder.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

std::vector<std::byte> password_bytes(std::string_view text) {
  auto converted = sevenz_password_from_secret(secret_from_slice(bytes_of(text)));
  EXPECT_TRUE(converted.has_value());
  if (!converted || !*converted) return {};
  secret_expose(**converted);
  const auto bytes = secret_bytes(**converted);
  std::vector<std::byte> copy(bytes.begin(), bytes.end());
  secret_conceal(**converted);
  return copy;
}

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(SevenZPasswordTest, IsUtf16LittleEndianCodeUnitByCodeUnit) {
  struct Case {
    std::string text;
    std::vector<std::byte> expected;
  };
  const std::vector<Case> cases = {
      {"ab", bytes({'a', 0, 'b', 0})},
      {"ł", bytes({0x42, 0x01})},
      {"€", bytes({0xAC, 0x20})},
      {"😀", bytes({0x3D, 0xD8, 0x00, 0xDE})},
      {"a😀b", bytes({'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(password_bytes(c.text), c.expected);
  }
}

TEST(SevenZPasswordTest, NoneIsEmptyAndNonUtf8IsRefused) {
  const auto none = sevenz_password_from_secret(std::nullopt);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(sevenz_password_given(*none));
  const auto empty = sevenz_password_from_secret(SecretBuffer{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(sevenz_password_given(*empty));
  const std::array<std::byte, 2> broken{std::byte{0xC3}, std::byte{0x28}};
  const auto refused = sevenz_password_from_secret(secret_from_slice(broken));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().detail(), "Hasło musi być tekstem UTF-8.");
}

TEST(SevenZErrorTest, EveryFailureKindMapsOntoItsCoreError) {
  struct Case {
    SevenZFailureKind failure;
    std::string_view text;
    ErrorKind kind;
    std::string_view detail;
  };
  using K = SevenZFailureKind;
  const std::vector<Case> cases = {
      {K::bad_signature, "", ErrorKind::Unsupported, "to nie jest archiwum 7z"},
      {K::crc_mismatch, "", ErrorKind::Corrupted, "7z: suma CRC się nie zgadza"},
      {K::unsupported_method, "PPMD", ErrorKind::Unsupported, "7z: metoda kompresji PPMD"},
      {K::memory_limit, "", ErrorKind::Limit, "7z: archiwum wymaga zbyt dużo pamięci do rozpakowania"},
      {K::password_required, "", ErrorKind::PasswordRequired, ""},
      {K::wrong_password, "", ErrorKind::WrongPassword, ""},
      {K::unsupported_feature, "archive lists 7 files; at most 2000000 are supported", ErrorKind::Limit,
       "7z: archiwum zawiera więcej niż 2 000 000 plików - tyle Kovra nie obsługuje"},
      {K::unsupported_feature, kSevenZMultiStreamText, ErrorKind::Unsupported,
       "7z: Multi input/output stream coders are not supported"},
      {K::corrupted, "x", ErrorKind::Corrupted, "7z: Corrupted(\"x\")"},
      {K::io, "y", ErrorKind::Corrupted, "7z: Io(\"y\")"},
      {K::truncated, "z", ErrorKind::Corrupted, "7z: Truncated(\"z\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    const CoreError error = sevenz_error_to_core({c.failure, std::string(c.text)});
    EXPECT_EQ(error.kind(), c.kind);
    if (!c.detail.empty()) {
      EXPECT_EQ(error.detail(), c.detail);
    }
  }
}

TEST(SevenZEntryTest, MemoryStepKeepsBytesAndNamesAFailedEntry) {
  const CancelFlag cancel{0};
  SevenZMemoryContext context{&cancel, {}, {}};
  SevenZEntry entry;
  entry.name = "a.txt";
  const std::string text = "alpha";
  SpanReader data(bytes_of(text));
  EXPECT_EQ(sevenz_read_entry_to_memory(context, entry, data), SevenZWalk::go_on);
  ASSERT_EQ(context.entries.size(), 1u);
  EXPECT_EQ(context.entries[0].bytes.size(), 5u);

  class Failing final : public ByteReader {
   public:
    IoResult<std::size_t> read(std::span<std::byte>) override {
      return std::unexpected(std::error_code(kSevenZCrcMismatch, sevenz_error_category()));
    }
  } failing;
  EXPECT_EQ(sevenz_read_entry_to_memory(context, entry, failing), SevenZWalk::stop);
  ASSERT_TRUE(context.error.has_value());
  EXPECT_EQ(context.error->detail(), "a.txt: suma kontrolna sie nie zgadza");

  const CancelFlag cancelled{1};
  SevenZMemoryContext stopped{&cancelled, {}, {}};
  SpanReader again(bytes_of(text));
  EXPECT_EQ(sevenz_read_entry_to_memory(stopped, entry, again), SevenZWalk::stop);
  EXPECT_EQ(stopped.error->kind(), ErrorKind::Cancelled);
}

TEST(SevenZEntryTest, NamedStepDrainsOthersAndReadsTheFirstOfTheName) {
  SevenZNamedContext context{"b", 3, {}, {}, false};
  SevenZEntry other;
  other.name = "a";
  SevenZEntry wanted;
  wanted.name = "b";
  const std::string text = "123456";
  SpanReader first(bytes_of(text));
  EXPECT_EQ(*sevenz_read_named_entry(context, other, first), SevenZWalk::go_on);
  EXPECT_TRUE(first.rest().empty());
  SpanReader second(bytes_of(text));
  EXPECT_EQ(*sevenz_read_named_entry(context, wanted, second), SevenZWalk::stop);
  EXPECT_EQ(context.output.size(), 4u);  // the limit and one byte more, to tell it was cut
  EXPECT_TRUE(context.found);
}

SevenZFolder one_coder_folder(std::vector<std::uint8_t> method, std::uint8_t first, std::uint32_t size) {
  SevenZCoder coder;
  coder.method = std::move(method);
  coder.properties = {std::byte{first}};
  for (int shift = 0; shift < 32; shift += 8) coder.properties.push_back(static_cast<std::byte>(size >> shift));
  SevenZFolder folder;
  folder.coders.push_back(std::move(coder));
  return folder;
}

SevenZFolder ppmd_folder(std::uint32_t model_bytes) { return one_coder_folder({0x03, 0x04, 0x01}, 6, model_bytes); }

TEST(SevenZWorkersTest, DecoderMemoryIsTheDictionaryOrTheModel) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  SevenZFolder lzma2;
  lzma2.coders.push_back({{0x21}, 1, 1, {std::byte{24}}});  // 2 << 23: 16 MiB
  SevenZFolder lzma2_largest;
  lzma2_largest.coders.push_back({{0x21}, 1, 1, {std::byte{40}}});
  SevenZFolder chained = ppmd_folder(64 * kMiB);
  chained.coders.push_back({{0x03, 0x03, 0x01, 0x03}, 1, 1, {}});  // BCJ holds no model
  EXPECT_EQ(sevenz_folder_decoder_memory(ppmd_folder(16 * kMiB)), 16 * kMiB);
  EXPECT_EQ(sevenz_folder_decoder_memory(one_coder_folder({0x03, 0x01, 0x01}, 0x5D, 48 * kMiB)), 48 * kMiB);
  EXPECT_EQ(sevenz_folder_decoder_memory(lzma2), 16 * kMiB);
  EXPECT_EQ(sevenz_folder_decoder_memory(lzma2_largest), 4096 * kMiB);
  EXPECT_EQ(sevenz_folder_decoder_memory(chained), 64 * kMiB);
}

TEST(SevenZWorkersTest, TheLargestDecoderOfTheArchiveSetsHowManyFoldersDecodeAtOnce) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kGiB = 1024 * kMiB;
  struct Case {
    std::vector<std::uint64_t> models;  // PPMd model of each folder
    std::optional<std::uint64_t> installed;
    std::uint64_t threads;
    std::uint64_t workers;
  };
  const std::vector<Case> cases = {
      // budget 8 GiB
      {{16 * kMiB}, 64 * kGiB, 8, 8},
      {{16 * kMiB, 16 * kMiB, 16 * kMiB}, 64 * kGiB, 64, 42},   // 192 MiB each
      {{1 * kGiB}, 64 * kGiB, 8, 7},                            // 1 GiB + 64 MiB each
      {{2 * kGiB}, 64 * kGiB, 8, 3},  // one 2 GiB model sets it for all
      {{16 * kMiB, 2 * kGiB, 16 * kMiB}, 64 * kGiB, 8, 3},
      // budget 2 GiB
      {{16 * kMiB}, 16 * kGiB, 8, 8},
      {{1 * kGiB}, 16 * kGiB, 8, 1},
      {{2 * kGiB}, 16 * kGiB, 8, 1},
      // the least budget, 256 MiB, still lets one folder decode
      {{16 * kMiB}, 1 * kGiB, 8, 1},
      {{2 * kGiB}, 1 * kGiB, 8, 1},
      {{16 * kMiB}, std::nullopt, 8, 1},
      {{}, 64 * kGiB, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.models) + " installed " + ::testing::PrintToString(c.installed));
    std::vector<SevenZFolder> folders;
    for (const auto model : c.models) folders.push_back(ppmd_folder(static_cast<std::uint32_t>(model)));
    EXPECT_EQ(sevenz_extract_worker_count(folders, c.threads, c.installed), c.workers);
  }
}

TEST(SevenZStubTest, AnArchiveBehindAnExecutableStubOpens) {
  testing::TempTree tree{"sevenz-stub"};
  std::string stub = "MZ";
  for (int i = 0; i < 70'000; ++i) stub += static_cast<char>(i * 31 % 251);
  stub += "7z\xBC\xAF\x27\x1C";  // a signature without a valid start header after it
  const std::string archive = testing::SevenZBuilder().dir("d").file("d/a.txt", "alpha").bytes();
  std::ofstream(tree.root() / "setup.exe", std::ios::binary) << stub << archive;
  const auto format = detect_archive_format(tree.root() / "setup.exe");
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(*format, ArchiveFormat::SevenZ);
  const auto listed = list_archive_entries(tree.root() / "setup.exe", {});
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  const CancelFlag cancel{0};
  const auto report = extract_any_archive(*listed, tree.root() / "out", {}, {}, cancel);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(testing::contents(tree.root() / "out/d/a.txt"), "alpha");
}

}  // namespace
}  // namespace kovra
