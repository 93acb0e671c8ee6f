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
