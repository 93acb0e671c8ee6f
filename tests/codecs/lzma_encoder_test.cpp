// The raw LZMA and LZMA2 encoders: what they write comes back whole through the raw decoder the
// 7z reader uses, however the input is cut into writes, and the dictionary property names the
// size a decoder must provide.
#include <gtest/gtest.h>

#include "core/base/bytes.hpp"
#include "core/codecs/lzma_encoder.hpp"
#include "core/codecs/raw_decoder.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

Bytes sample(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::byte>(((i * 7919u) >> 7) ^ (i % 251));
  return out;
}

class VectorOut final : public ByteWriter {
 public:
  IoResult<void> write(std::span<const std::byte> data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
  }
  Bytes bytes;
};

Bytes decode(RawFilter filter, const Bytes& packed, std::uint64_t size) {
  const std::vector<RawFilter> chain{std::move(filter)};
  auto reader = open_raw_lzma_reader(chain, std::make_unique<SpanReader>(packed), size);
  EXPECT_TRUE(reader.has_value());
  Bytes out(size + 1);
  std::size_t at = 0;
  for (;;) {
    auto got = (*reader)->read(std::span(out).subspan(at));
    EXPECT_TRUE(got.has_value());
    if (!got || *got == 0) break;
    at += *got;
  }
  out.resize(at);
  return out;
}

TEST(LzmaEncoderTest, Lzma2ComesBackWholeWhateverTheWrites) {
  const Bytes input = sample(3'000'000);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4093}, input.size()}) {
    VectorOut out;
    auto encoder = make_lzma2_writer({.preset = 1, .dictionary = 1 << 16}, out);
    ASSERT_TRUE(encoder.has_value());
    const std::size_t limit = piece == 1 ? 5000 : input.size();  // byte-wise writes only for a prefix
    for (std::size_t at = 0; at < limit; at += piece) {
      ASSERT_TRUE((*encoder)->write(std::span(input).subspan(at, std::min(piece, limit - at))).has_value());
    }
    ASSERT_TRUE((*encoder)->finish().has_value());
    const Bytes expected(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(limit));
    EXPECT_EQ(decode({RawFilterId::lzma2, {std::byte{lzma2_dictionary_property(1 << 16)}}}, out.bytes, limit), expected);
  }
}

TEST(LzmaEncoderTest, LzmaKeepsItsPropertiesAndComesBackWhole) {
  for (const Bytes& input : {Bytes{}, sample(70'000)}) {
    auto packed = lzma_compress(input, {.preset = 9, .dictionary = 1 << 20});
    ASSERT_TRUE(packed.has_value());
    ASSERT_EQ(packed->properties.size(), 5u);
    EXPECT_EQ(packed->properties[0], std::byte{93});  // lc 3, lp 0, pb 2
    EXPECT_EQ(decode({RawFilterId::lzma1, packed->properties}, packed->data, input.size()), input);
  }
}

TEST(LzmaEncoderTest, DictionaryPropertyIsTheSmallestThatHolds) {
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {0, 0}, {4096, 0}, {6144, 1}, {1 << 16, 8}, {(1 << 16) + 1, 9}, {1 << 20, 16},
      {8 << 20, 22}, {64 << 20, 28}, {1536u << 20, 37}, {0xFFFF'FFFFu, 40},
  };
  for (const auto& [dictionary, property] : cases) {
    EXPECT_EQ(lzma2_dictionary_property(dictionary), property) << dictionary;
  }
}

}  // namespace
}  // namespace kovra
