/*
 * Checks a checksum list in three stages: choosing the hash algorithm from the list's file name,
 * parsing its text into entries and malformed line numbers, and comparing those entries with files
 * on disk. The first two stages are called directly with literal text and touch no files. The last
 * runs through a fixture that builds a small tree and writes each list into its files folder,
 * since names in a list are resolved from the folder that holds it. A name, once parsed, ends up
 * as ok, mismatched or missing, while an unusable line is kept only by its number, counted from 1.
 */
#include "core/services/checksum_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/known_digests.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::kAbcSha256;
using testing::kAbcSha512;
using testing::kAbcBlake3;

using testing::TempTree;
using Names = std::vector<std::string>;

// Has the 64 hex digits a SHA-256 line needs, so such a line is well formed and fails on
// comparison, not on parsing.
constexpr std::string_view kOtherSha256 = "0000000000000000000000000000000000000000000000000000000000000000";

// Builds one line in the GNU form, with two spaces between digest and name. Nothing is checked
// here, so tests can pass an empty name or a shortened digest to get a faulty line.
std::string line(std::string_view digest, std::string_view name) { return std::string(digest) + "  " + std::string(name) + "\n"; }

TEST(ChecksumListTest, AlgorithmFromTheListsName) {
  using A = HashAlgorithm;
  // Case is ignored, and a short mark such as b3 counts only in certain places: x.b3 and
  // B3SUMS.txt give BLAKE3, but b3-list.txt gives nothing. The web3 rows guard against finding
  // "b3" inside a word: web3.sha256 is SHA-256 and web3.txt has no algorithm.
  const std::pair<std::string_view, std::optional<A>> names[] = {
      {"SHA256SUMS", A::Sha256},     {"sha512sums", A::Sha512},       {"SHA3-256SUMS", A::Sha3_256},
      {"B3SUMS", A::Blake3},          {"BLAKE3SUMS", A::Blake3},       {"B3SUMS.txt", A::Blake3},
      {"x.b3", A::Blake3},            {"x.BLAKE3", A::Blake3},         {"x.sha3", A::Sha3_256},
      {"x.sha512", A::Sha512},        {"web3.sha256", A::Sha256},      {"dump-sha512.txt", A::Sha512},
      {"sha3.txt", A::Sha3_256},      {"blake3-list", A::Blake3},      {"my.sha256.txt", A::Sha256},
      {"web3.txt", std::nullopt},     {"b3-list.txt", std::nullopt},   {"MD5SUMS", std::nullopt},
      {"sums.txt", std::nullopt},     {"list.txt", std::nullopt},
  };
  for (const auto& [name, algorithm] : names) EXPECT_EQ(algorithm_from_list_name(name), algorithm) << name;
}

TEST(ChecksumListTest, GnuAndBsdLinesCommentsAndMalformedDigests) {
  // Eight physical lines: a comment, a blank, a GNU line with a star and trailing blanks, a BSD
  // line, two bare digests with names, another BSD line, and a last digest without a name or a
  // line feed.
  const std::string text =
      "# made by hand\r\n"
      "\n"
      "  " + std::string(kAbcSha256) + " *binary.bin  \r\n" +
      "SHA512 (a (b) ) = c.txt) = " + std::string(kAbcSha512) + "\n" +
      "ABCDEF  upper.txt\n"
      "abcdeg  bad.txt\n"
      "BLAKE3 (x) = 00\n"
      "abc";
  const ChecksumList list = parse_checksum_list(text, std::nullopt);
  // The first BSD line that names an algorithm decides it; later ones do not change it.
  EXPECT_EQ(list.algorithm, HashAlgorithm::Sha512);
  ASSERT_EQ(list.entries.size(), 5U);
  EXPECT_EQ(list.entries[0].name, "binary.bin");
  EXPECT_EQ(list.entries[0].digest, kAbcSha256);
  // The name itself contains ") = ", so a split at the first one would cut it to "a (b) ". The
  // last one on the line has to end the name.
  EXPECT_EQ(list.entries[1].name, "a (b) ) = c.txt");
  EXPECT_EQ(list.entries[1].digest, kAbcSha512);
  // Digests are folded to lower case. Six digits fit no algorithm, yet parsing accepts them; the
  // length is judged later, when the list is checked.
  EXPECT_EQ(list.entries[2].digest, "abcdef");
  EXPECT_EQ(list.entries[3].name, "x");
  // A digest with nothing after it is still an entry with an empty name, which the check later
  // counts as missing, not as malformed.
  EXPECT_EQ(list.entries[4].name, "");
  EXPECT_EQ(list.entries[4].digest, "abc");
  EXPECT_EQ(list.malformed, std::vector<std::uint64_t>{6});  // "abcdeg": g is no hex digit; blank lines count
  EXPECT_EQ(list.entries[3].line, 7U);
  // A name's algorithm stays even when a BSD line names another.
  EXPECT_EQ(parse_checksum_list(text, HashAlgorithm::Blake3).algorithm, HashAlgorithm::Blake3);
}

class CheckListTest : public ::testing::Test {
 protected:
  // The file outside.txt lies one level above the lists and holds the same "abc" as the good
  // files. Its digest would match if the path were followed, so reporting it missing shows that
  // the name was refused.
  CheckListTest() {
    tree_.file("files/abc.txt", "abc");
    tree_.file("files/sub/abc copy.txt", "abc");
    tree_.file("files/changed.txt", "abd");
    tree_.folder("files/folder");
    tree_.file("outside.txt", "abc");
  }

  // Writes the list beside the files it names, then checks it. An unexpected error is recorded as
  // a failure with its message, and an empty outcome is returned so the calling test can go on
  // without dereferencing an error.
  CheckOutcome check(std::string_view name, const std::string& text) {
    const auto list = tree_.file("files/" + std::string(name), text);
    auto outcome = check_checksum_list(list, 0);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    return outcome ? *outcome : CheckOutcome{};
  }

  TempTree tree_{"check-list"};
};

TEST_F(CheckListTest, OkMismatchedMissingAndMalformed) {
  const std::string text = line(kAbcSha256, "abc.txt") + line(kAbcSha256, "sub\\abc copy.txt") +
                           line(kAbcSha256, "changed.txt") + line(kAbcSha256, "gone.txt") +
                           line(kAbcSha256, "../outside.txt") + line(kAbcSha256, "folder") +
                           line(kAbcSha256, "") + line(kAbcSha256.substr(2), "short.txt");
  const CheckOutcome outcome = check("SHA256SUMS", text);
  EXPECT_EQ(outcome.algorithm, HashAlgorithm::Sha256);
  // The backslash serves as a folder separator when the file is looked up, but the name is
  // reported as the list spelled it.
  EXPECT_EQ(outcome.ok, (Names{"abc.txt", "sub\\abc copy.txt"}));
  EXPECT_EQ(outcome.mismatched, Names{"changed.txt"});
  EXPECT_EQ(outcome.missing, (Names{"gone.txt", "../outside.txt", "folder", ""}));
  EXPECT_EQ(outcome.malformed, std::vector<std::uint64_t>{8});
  EXPECT_FALSE(outcome.passed());
  EXPECT_TRUE(check("SHA256SUMS", line(kAbcSha256, "abc.txt")).passed());
  EXPECT_FALSE(check("SHA256SUMS", line(kOtherSha256, "abc.txt")).passed());
}

// One good line among lines that cannot be read proves nothing about the files those lines
// named: the check fails and says which lines, in order, whatever made each unusable.
TEST_F(CheckListTest, MalformedLinesFailTheCheckAndAreNumbered) {
  // The lines count as 1 bad digits, 2 good, 3 blank, 4 with 63 digits, 5 a comment, 6 with a
  // SHA-512 digest, 7 a BSD line with two digits. Blank and comment lines advance the number
  // without being malformed, hence 1, 4, 6, 7.
  const std::string text = "zzzz  a.txt\n" + line(kAbcSha256, "abc.txt") + "\n" + line(kAbcSha256.substr(1), "b.txt") +
                           "# komentarz\n" + line(kAbcSha512, "c.txt") + "SHA256 (d.txt) = 12\n";
  const CheckOutcome outcome = check("SHA256SUMS", text);
  EXPECT_EQ(outcome.ok, Names{"abc.txt"});
  EXPECT_TRUE(outcome.mismatched.empty() && outcome.missing.empty());
  EXPECT_EQ(outcome.malformed, (std::vector<std::uint64_t>{1, 4, 6, 7}));
  EXPECT_FALSE(outcome.passed());
}

TEST_F(CheckListTest, TheAlgorithmComesFromTheNameThenTheLinesThenTheDigestLength) {
  // The name wins over the digests' length: SHA-512 digests in a SHA256SUMS file are malformed.
  const CheckOutcome by_name = check("SHA256SUMS", line(kAbcSha512, "abc.txt"));
  EXPECT_EQ(by_name.algorithm, HashAlgorithm::Sha256);
  EXPECT_EQ(by_name.malformed, std::vector<std::uint64_t>{1});
  EXPECT_FALSE(by_name.passed());
  EXPECT_TRUE(check("B3SUMS", line(kAbcBlake3, "abc.txt")).passed());
  EXPECT_TRUE(check("web3.b3", line(kAbcBlake3, "abc.txt")).passed());
  // Neither the file name nor a BSD tag helps here, so the 128 hex digits decide. Length singles
  // out SHA-512 among the four algorithms, because the other three all have 64 digits.
  const CheckOutcome by_length = check("sums.txt", line(kAbcSha512, "abc.txt"));
  EXPECT_EQ(by_length.algorithm, HashAlgorithm::Sha512);
  EXPECT_TRUE(by_length.passed());
  const CheckOutcome by_tag = check("list.txt", "SHA512 (abc.txt) = " + std::string(kAbcSha512) + "\n");
  EXPECT_EQ(by_tag.algorithm, HashAlgorithm::Sha512);
  EXPECT_TRUE(by_tag.passed());
}

TEST_F(CheckListTest, AListWithoutAUsableLineNeverPasses) {
  // Nothing failed in the empty and the comment-only list, so a pass rule that looked only for
  // failures would accept them. At least one file has to be verified.
  for (const std::string text : {"", "# only\n# comments\n", "zzzz  abc.txt\n"}) {
    const CheckOutcome outcome = check("SHA256SUMS", text);
    EXPECT_TRUE(outcome.ok.empty() && outcome.mismatched.empty() && outcome.missing.empty()) << text;
    EXPECT_FALSE(outcome.passed()) << text;
  }
}

TEST_F(CheckListTest, UnreadableListsAreRefused) {
  const auto missing = check_checksum_list(tree_.at("files/none.sha256"), 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::InvalidInput);
  EXPECT_TRUE(missing.error().message().starts_with("Nie można odczytać ")) << missing.error().message();
  // The bytes FF and FE cannot occur in UTF-8, so the whole list is refused with an error instead
  // of being reported as malformed lines.
  const auto binary = check_checksum_list(tree_.file("files/x.sha256", "\xff\xfe"), 0);
  ASSERT_FALSE(binary);
  EXPECT_TRUE(binary.error().message().ends_with(": to nie jest tekst UTF-8")) << binary.error().message();
}

}  // namespace
}  // namespace kovra
