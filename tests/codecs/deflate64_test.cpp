// The Deflate64 decoder: ordinary deflate streams (which are Deflate64 streams whenever they never
// use length code 285) fed a byte at a time into small output pieces, the Deflate64 long length,
// and the damage it must refuse. tests/interop/zip_interop_test.cpp decodes what 7-Zip writes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "core/codecs/deflate64.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

std::string deflated(std::string_view data, int level, int strategy) { return testing::raw_deflate(data, level, strategy); }

// Words from a small vocabulary in random order: many matches, none near 258 bytes long.
std::string word_salad(std::size_t size) {
  static constexpr std::string_view kWords[] = {"akta ", "dowod ", "sprawa ", "plik ", "zapis ", "sad ", "notatka ", "x"};
  std::mt19937 random(7);
  std::string out;
  while (out.size() < size) out += kWords[random() % 8];
  return out;
}

struct Decoded {
  std::string text;
  Deflate64Step last;
  std::size_t consumed = 0;
};

Decoded decode(std::string_view stream, std::size_t input_piece, std::size_t output_piece) {
  Deflate64Decoder decoder;
  Decoded result;
  std::string out(output_piece, '\0');
  for (int idle = 0; idle < 3;) {
    const auto input = std::as_bytes(std::span(stream).subspan(result.consumed, std::min(input_piece, stream.size() - result.consumed)));
    result.last = decoder.decode(input, std::as_writable_bytes(std::span(out)));
    result.consumed += result.last.consumed;
    result.text.append(out.data(), result.last.produced);
    if (result.last.finished || result.last.error != Deflate64Error::none) break;
    idle = result.last.consumed == 0 && result.last.produced == 0 ? idle + 1 : 0;
  }
  return result;
}

TEST(Deflate64Test, DeflateStreamsDecodeInAnyPieces) {
  const std::string text = word_salad(200'000);
  struct Case {
    int level;
    int strategy;
  };
  for (const auto& c : {Case{0, Z_DEFAULT_STRATEGY}, Case{1, Z_DEFAULT_STRATEGY}, Case{9, Z_DEFAULT_STRATEGY}, Case{6, Z_FIXED},
                        Case{6, Z_HUFFMAN_ONLY}}) {
    SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.strategy));
    const std::string stream = deflated(text, c.level, c.strategy) + "tail";
    for (const auto& [input, output] : {std::pair{1, 7}, std::pair{4096, 65536}, std::pair{100'000, 1}}) {
      const auto decoded = decode(stream, static_cast<std::size_t>(input), static_cast<std::size_t>(output));
      EXPECT_TRUE(decoded.last.finished);
      EXPECT_EQ(decoded.text, text);
      EXPECT_EQ(decoded.consumed, stream.size() - 4);  // the bytes after the unit stay unconsumed
    }
  }
}

// Writes bits least significant first, and Huffman codes most significant first.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1);
  }
  void code(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  std::string done() const { return bytes_; }

 private:
  void bit(std::uint32_t value) {
    if (used_ % 8 == 0) bytes_.push_back('\0');
    bytes_.back() = static_cast<char>(bytes_.back() | static_cast<char>(value << (used_ % 8)));
    ++used_;
  }
  std::string bytes_;
  int used_ = 0;
};

// One fixed-code block: a literal, then a match of `length` at `distance_code` with its extra bits.
std::string fixed_block(std::uint32_t length, std::uint32_t distance_code, std::uint32_t distance_extra, int extra_bits) {
  BitWriter writer;
  writer.bits(1, 1);                // last block
  writer.bits(1, 2);                // fixed codes
  writer.code(0x30 + 'a', 8);       // literal 'a'
  writer.code(0xC0 + (285 - 280), 8);  // length code 285: 3 + 16 extra bits
  writer.bits(length - 3, 16);
  writer.code(distance_code, 5);
  writer.bits(distance_extra, extra_bits);
  writer.code(0, 7);                // end of block
  return writer.done();
}

TEST(Deflate64Test, LongLengthsAndTheErrorsThatMatter) {
  const auto long_match = decode(fixed_block(1000, 0, 0, 0), 1, 100);
  EXPECT_TRUE(long_match.last.finished);
  EXPECT_EQ(long_match.text, std::string(1001, 'a'));
  struct Case {
    std::string what;
    std::string stream;
    Deflate64Error error;
  };
  const std::vector<Case> cases = {
      {"distance before the start", fixed_block(10, 31, 0, 14), Deflate64Error::bad_distance},
      {"block type 3", std::string(1, '\x07'), Deflate64Error::bad_block_type},
      {"stored length check", std::string("\x01\x05\x00\x00\x00", 5), Deflate64Error::bad_stored_length},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(c.stream, 3, 64).last.error, c.error);
  }
  // A cut stream neither finishes nor fails: it waits for more input.
  const std::string cut = deflated(word_salad(10'000), 6, Z_DEFAULT_STRATEGY).substr(0, 100);
  const auto waiting = decode(cut, 1000, 1000);
  EXPECT_FALSE(waiting.last.finished);
  EXPECT_EQ(waiting.last.error, Deflate64Error::none);
}

}  // namespace
}  // namespace kovra
