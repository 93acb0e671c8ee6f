/*
 * Checks the Blake3 hasher by comparing it with published vectors and by comparing its ways of
 * working with each other. The same message goes in whole, in pieces, through a TaskTeam or
 * through a fill callback, on each path the machine offers, and the digests must agree. The
 * selected path is state outside the tests, so blake3_use comes before the hashing it is meant to
 * affect, and the fixture puts the first choice back afterwards. Inputs come from pattern(), and
 * results are compared as hex text so that a failure can be read.
 */
#include "core/crypto/blake3.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;

// The published vectors' input: the bytes 0, 1, ..., 250 over and over.
Bytes pattern(std::size_t length) {
  Bytes input(length);
  // The period 251 is prime and so shares no factor with block or chunk sizes. Byte 1024 is 1024 %
  // 251 = 20, not 0, so neighbouring chunks differ and a swapped or repeated chunk changes the
  // digest.
  for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::byte>(i % 251);
  return input;
}

std::string hex(std::span<const std::byte> bytes) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string output_hex(const Blake3& hasher, std::size_t length) {
  // The size of the buffer is what asks for the output length: finish() fills the whole span, so
  // 100 gives 100 bytes and 200 hex digits. The hasher is const here, which lets tests go on
  // feeding it afterwards.
  Bytes out(length);
  hasher.finish(out);
  return hex(out);
}

// Restores the path chosen at start-up after a test that forces others.
class Blake3Test : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(blake3_use(saved_)); }

  // Lists the paths this machine can run, so loops over it skip the others instead of failing. The
  // candidates are named by hand; a new path is tested only once it is added here and in
  // OnlyAvailablePathsCanBeChosen.
  static std::vector<Blake3Path> paths() {
    std::vector<Blake3Path> out;
    for (const Blake3Path path : {Blake3Path::portable, Blake3Path::sse41, Blake3Path::avx2, Blake3Path::avx512}) {
      if (blake3_path_available(path)) out.push_back(path);
    }
    return out;
  }

  // The hash of `input` fed in pieces of the given sizes (cycled), through a team when given.
  static std::string hashed_in_pieces(Blake3 hasher, std::span<const std::byte> input,
                                      std::span<const std::size_t> pieces, TaskTeam* team = nullptr) {
    // The last piece is cut to what remains, so a size of 1 << 30 means the whole input at once.
    // With sizes {63, 65} the pieces end at 63, 128, 191, 256 and so on. The sizes must not all be
    // zero, or the loop would never advance. An empty input makes no update call at all.
    for (std::size_t at = 0, i = 0; at < input.size(); ++i) {
      const auto piece = input.subspan(at, std::min(pieces[i % pieces.size()], input.size() - at));
      team != nullptr ? hasher.update(piece, *team) : hasher.update(piece);
      at += piece.size();
    }
    return output_hex(hasher, kBlake3DigestSize);
  }

  // Read when the fixture is built, before the test body can force another path.
  Blake3Path saved_ = blake3_path();
};

TEST_F(Blake3Test, PublishedVectorsOnEveryPathAndInEveryMode) {
  KOVRA_LOAD_VECTORS(file, "blake3/test_vectors.json");
  const std::string key_text = (*file)["key"];
  const std::string context = (*file)["context_string"];
  // The size must be checked before the memcpy below, which reads exactly kBlake3KeySize bytes
  // from the text. The key is the text's own characters, not hex to be decoded.
  ASSERT_EQ(key_text.size(), kBlake3KeySize);
  std::array<std::byte, kBlake3KeySize> key;
  std::memcpy(key.data(), key_text.data(), key.size());
  for (const Blake3Path path : paths()) {
    ASSERT_TRUE(blake3_use(path));
    for (const auto& test : (*file)["cases"]) {
      const std::size_t length = test["input_len"];
      const std::string expected_hash = test["hash"];
      const Bytes input = pattern(length);
      const std::string where = "path " + std::to_string(static_cast<int>(path)) + ", length " + std::to_string(length);
      Blake3 plain;
      // Two hex digits stand for one byte, so half the length of the expected text asks for the
      // full extended output, not just the digest. The keyed and derived checks use the same
      // length.
      EXPECT_EQ(output_hex(plain.update(input), expected_hash.size() / 2), expected_hash) << where;
      Blake3 keyed = Blake3::keyed(key);
      EXPECT_EQ(output_hex(keyed.update(input), expected_hash.size() / 2), test["keyed_hash"]) << where;
      Blake3 derived = Blake3::derive_key(context);
      EXPECT_EQ(output_hex(derived.update(input), expected_hash.size() / 2), test["derive_key"]) << where;
      // The digest is the first 32 bytes of the extended output.
      EXPECT_EQ(hex(blake3(input)), expected_hash.substr(0, 64)) << where;
    }
  }
}

TEST_F(Blake3Test, PathsAndPiecesAgreeAroundBlockChunkAndSubtreeBoundaries) {
  std::vector<std::size_t> lengths;
  // Each boundary is tried one byte below, exactly on it and one byte above, for example 1023,
  // 1024 and 1025. These are the lengths at which a last block or chunk is nearly full, full, or
  // followed by a single byte.
  for (const std::size_t boundary : {64UL, 1024UL, 2048UL, 16384UL, 65536UL, 65536UL * 3, 65536UL * 16 + 1024}) {
    for (const std::size_t near : {boundary - 1, boundary, boundary + 1}) lengths.push_back(near);
  }
  // The last length is also the largest, 65536 * 16 + 1024 + 1 = 1049601, so one input serves as
  // the source of every shorter message. Keep the largest boundary last when adding others.
  const Bytes input = pattern(lengths.back());
  // The splits make update() stop at awkward places. {1023, 1, 1025} ends pieces at 1023, 1024 and
  // 2049: just short of a chunk end, on it, and one byte past the next one.
  const std::vector<std::vector<std::size_t>> splits = {{1 << 30}, {1}, {63, 65}, {1023, 1, 1025}, {4097, 70000}};
  for (const std::size_t length : lengths) {
    const auto message = std::span(input).first(length);
    // The reference comes from the portable path in one call, so each faster path is compared with
    // a separate implementation rather than with its own result.
    ASSERT_TRUE(blake3_use(Blake3Path::portable));
    const std::string reference = hex(blake3(message));
    for (const Blake3Path path : paths()) {
      ASSERT_TRUE(blake3_use(path));
      for (const auto& split : splits) {
        EXPECT_EQ(hashed_in_pieces(Blake3(), message, split), reference)
            << "path " << static_cast<int>(path) << ", length " << length << ", first piece " << split.front();
      }
    }
  }
}

TEST_F(Blake3Test, TeamsOfAnySizeGiveTheSameDigest) {
  // 3 MiB and 12345 bytes make 3158073, so the message does not end on a chunk boundary and the
  // last piece of the even splits is a short one.
  const Bytes input = pattern(3 * 1024 * 1024 + 12345);
  std::array<std::byte, kBlake3KeySize> key{};
  key[0] = std::byte{7};
  const std::vector<std::vector<std::size_t>> splits = {{1 << 30}, {1 << 20}, {300000, 1}, {5000, 1 << 21}};
  for (const Blake3Path path : paths()) {
    ASSERT_TRUE(blake3_use(path));
    const std::string plain = hex(blake3(input));
    // The keyed reference is made without a team and in a single piece. The team runs below use 1
    // MiB pieces instead, so both the threading and the splitting differ from it.
    const std::string keyed = hashed_in_pieces(Blake3::keyed(key), input, splits[0]);
    // One thread covers a team with nobody to share with, three a count that is not a power of
    // two, as the tree's subtrees are.
    for (const std::size_t threads : {1UL, 2UL, 3UL, 8UL}) {
      TaskTeam team(threads);
      for (const auto& split : splits) {
        EXPECT_EQ(hashed_in_pieces(Blake3(), input, split, &team), plain) << threads << " threads";
      }
      EXPECT_EQ(hashed_in_pieces(Blake3::keyed(key), input, splits[1], &team), keyed) << threads << " threads";
    }
  }
}

// Input made piece by piece on the team's threads, as a file read at offsets is: a stretch may
// start anywhere in the tree, end with a whole subtree, or stop early at a short piece.
TEST_F(Blake3Test, FilledStretchesGiveTheSameDigest) {
  const Bytes input = pattern(5 * 1024 * 1024 + 4321);
  const struct {
    std::size_t before;   // bytes fed by update() first
    std::size_t stretch;  // the buffer of update_filled
    std::size_t piece;
    std::size_t available;  // the input ends here: pieces behind it come back short or empty
  } cases[] = {
      {0, kBlake3GroupBytes, kBlake3GroupBytes, kBlake3GroupBytes},
      {0, 2 * kBlake3GroupBytes, kBlake3GroupBytes, 2 * kBlake3GroupBytes},
      {0, 1 << 20, 1 << 20, 1 << 20},
      {0, 4 << 20, 1 << 20, 4 << 20},
      {0, 4 << 20, 1 << 20, (2 << 20) + 100},
      {0, 4 << 20, kBlake3GroupBytes, (1 << 20) + kBlake3GroupBytes},
      {1, 2 << 20, 1 << 20, 5 << 20},
      {1024, 2 << 20, 1 << 20, 5 << 20},
      {kBlake3GroupBytes, 4 << 20, 1 << 20, input.size()},
      {3 * kBlake3GroupBytes, 1 << 20, 1 << 20, 100},
  };
  for (const Blake3Path path : paths()) {
    ASSERT_TRUE(blake3_use(path));
    for (const std::size_t threads : {1UL, 3UL}) {
      TaskTeam team(threads);
      for (const auto& c : cases) {
        Blake3 hasher;
        hasher.update(std::span(input).first(c.before));
        Bytes buffer(c.stretch);
        // The offset counts from the start of the stretch, not of the message, so the bytes
        // already fed by update() are added to find the place in the input. The callback may run
        // on several threads; it only reads shared data and writes to its own piece. Its return
        // value says how many bytes it filled, and zero means the input had already ended.
        const std::size_t taken = hasher.update_filled(buffer, c.piece, team, [&](std::uint64_t offset, std::span<std::byte> piece) {
          const std::size_t at = c.before + static_cast<std::size_t>(offset);
          const std::size_t count = at < c.available ? std::min(piece.size(), c.available - at) : 0;
          std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), count, piece.begin());
          return count;
        });
        // With before 0, a stretch of 4 MiB and 2 MiB + 100 bytes available, two pieces come back
        // full, the third has 100 bytes and the fourth none, so 2097252 bytes are taken. The inner
        // min keeps the unsigned difference at 0 when before already lies past the end.
        const std::size_t expected = std::min(c.stretch, c.available - std::min(c.available, c.before));
        ASSERT_EQ(taken, expected) << c.before << " " << c.stretch;
        EXPECT_EQ(hex(hasher.finish()), hex(blake3(std::span(input).first(c.before + taken))))
            << "path " << static_cast<int>(path) << ", " << threads << " threads, before " << c.before << ", stretch "
            << c.stretch << ", available " << c.available;
        // The hasher goes on from where the stretch ended.
        hasher.update(std::span(input).subspan(c.before + taken, 100));
        EXPECT_EQ(hex(hasher.finish()), hex(blake3(std::span(input).first(c.before + taken + 100))));
      }
    }
  }
}

TEST_F(Blake3Test, FinishLeavesTheHasherAsItWasAndResetStartsOver) {
  // The hasher is finished after 2000 of the 5000 bytes and then fed the rest. Its output must
  // equal that of a hasher which saw all 5000 at once, so finish() may not close or change the
  // state.
  const Bytes input = pattern(5000);
  Blake3 hasher = Blake3::derive_key("kovra test context");
  hasher.update(std::span(input).first(2000));
  Bytes early(100);
  hasher.finish(early);
  hasher.update(std::span(input).subspan(2000));
  Blake3 whole = Blake3::derive_key("kovra test context");
  EXPECT_EQ(output_hex(hasher, 100), output_hex(whole.update(input), 100));
  // reset() drops the input but keeps the derivation context: the same 2000 bytes must give the
  // early output again, and that was made in derived mode.
  hasher.reset();
  EXPECT_EQ(output_hex(hasher.update(std::span(input).first(2000)), 100), hex(early));
  // Longer outputs extend shorter ones.
  EXPECT_EQ(output_hex(hasher, 200).substr(0, 200), hex(early));
}

TEST_F(Blake3Test, OnlyAvailablePathsCanBeChosen) {
  for (const Blake3Path path : {Blake3Path::portable, Blake3Path::sse41, Blake3Path::avx2, Blake3Path::avx512}) {
    // The answer of blake3_use must match availability both ways: an available path is accepted
    // and becomes the current one, an unavailable one is refused.
    EXPECT_EQ(blake3_use(path), blake3_path_available(path));
    if (blake3_path_available(path)) {
      EXPECT_EQ(blake3_path(), path);
    }
  }
  EXPECT_TRUE(blake3_path_available(Blake3Path::portable));
}

}  // namespace
}  // namespace kovra
