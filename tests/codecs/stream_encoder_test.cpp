/*
 * Checks the encoders that turn a whole input into one gzip member, bzip2 stream or xz stream. The
 * table from codecs() gives the three encoders and their matching test decoders one shape, so the
 * round-trip and cancel tests run the same steps over them. The other tests look at what a round
 * trip cannot show: header and trailer bytes, the block size digit, the xz layout and the errors
 * for refused settings. Encoders take a cancel flag, where 0 lets them run and 1 stops them.
 */
#include "core/codecs/stream_encoder.hpp"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "tests/support/compressed_units.hpp"

namespace kovra {
namespace {

using testing::Bytes;

// The generator is seeded with the size, so equal sizes give equal bytes on every run.
// Compressible data repeats a 12-character phrase; i % 12 never reaches the literal's closing
// zero.
Bytes sample(std::size_t size, bool compressible) {
  Bytes data(size);
  std::mt19937 random(static_cast<unsigned>(size));
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = compressible ? static_cast<std::byte>("akta sprawy "[i % 12]) : static_cast<std::byte>(random());
  }
  return data;
}

// A unit that decodes alone and fills the whole input.
Bytes decoded_whole(const std::optional<testing::DecodedUnit>& unit, std::size_t unit_size) {
  EXPECT_TRUE(unit.has_value());
  // EXPECT only records the failure and goes on, so the empty optional has to be kept from the
  // dereference below.
  if (!unit) return {};
  // Bytes left over would mean a second unit or stray data after the first, which comparing the
  // plain text alone would not show.
  EXPECT_EQ(unit->consumed, unit_size) << "one unit fills the output";
  return unit->plain;
}

// Level, block size and preset are fixed inside compress, so tests over the table pass only data
// and a flag.
struct Codec {
  const char* name;
  std::function<Result<BlockBytes>(std::span<const std::byte>, const CancelFlag&)> compress;
  std::function<std::optional<testing::DecodedUnit>(std::span<const std::byte>)> decode;
};

// The bzip2 block size 1 means 100,000 bytes, so the 1,000,000-byte sample needs several blocks
// inside its single stream.
std::vector<Codec> codecs() {
  return {
      {"gzip", [](auto in, auto& cancel) { return gzip_compress_member(in, 6, cancel); }, testing::decode_gzip_member},
      {"bzip2", [](auto in, auto& cancel) { return bzip2_compress_stream(in, 1, cancel); }, testing::decode_bzip2_stream},
      {"xz", [](auto in, auto& cancel) { return xz_compress_stream(in, 1, cancel); }, testing::decode_xz_stream},
  };
}


// An input of 0 bytes must still give a complete unit, not an empty output. 1,000,000 bytes make
// three full steps and a last one of 213,568.
TEST(StreamEncoderTest, EachUnitDecodesAloneToItsInput) {
  // Sizes around the 256 KiB step, compressible and not.
  constexpr std::size_t kSizes[] = {0, 1, kEncoderCancelStep - 1, kEncoderCancelStep, kEncoderCancelStep + 1, 1'000'000};
  const CancelFlag cancel{0};
  for (const Codec& codec : codecs()) {
    for (const std::size_t size : kSizes) {
      for (const bool compressible : {true, false}) {
        SCOPED_TRACE(std::string(codec.name) + " " + std::to_string(size) + (compressible ? " text" : " random"));
        const Bytes data = sample(size, compressible);
        auto unit = codec.compress(data, cancel);
        ASSERT_TRUE(unit.has_value()) << unit.error().message();
        EXPECT_EQ(decoded_whole(codec.decode(*unit), unit->size()), data);
      }
    }
  }
}

TEST(StreamEncoderTest, GzipMemberHeaderAndTrailer) {
  const CancelFlag cancel{0};
  const Bytes data = sample(300'000, true);
  // The header's extra-flags byte follows the level: 4 marks the fastest, 2 the strongest, and 0
  // anything between.
  const std::pair<int, std::uint8_t> levels[] = {{1, 0x04}, {6, 0x00}, {9, 0x02}};
  for (const auto& [level, extra_flags] : levels) {
    SCOPED_TRACE(level);
    const auto member = gzip_compress_member(data, level, cancel);
    ASSERT_TRUE(member.has_value());
    const Bytes head(member->begin(), member->begin() + kGzipHeaderBytes);
    // The four zero bytes after the flags are the time, left unset, so the header depends on the
    // level alone. The closing 0xFF stands for an unknown system.
    const Bytes expected_head = {std::byte{0x1F}, std::byte{0x8B}, std::byte{0x08}, std::byte{0},
                                 std::byte{0},    std::byte{0},    std::byte{0},    std::byte{0},
                                 std::byte{extra_flags}, std::byte{0xFF}};
    EXPECT_EQ(head, expected_head);
    const std::span<const std::byte> trailer(member->data() + member->size() - kGzipTrailerBytes, kGzipTrailerBytes);
    EXPECT_EQ(load_le<std::uint32_t>(trailer),
              crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    // The format stores the length modulo 2^32. 300,000 is far below that, so it can be compared
    // directly; its stored bytes are E0 93 04 00.
    EXPECT_EQ(load_le<std::uint32_t>(trailer.subspan(4)), data.size());
  }
}

// The fourth byte is the block size as an ASCII digit, so size 6 starts the stream with "BZh6".
TEST(StreamEncoderTest, Bzip2StreamCarriesItsBlockSize) {
  const CancelFlag cancel{0};
  for (const int block_size : {1, 6, 9}) {
    const auto stream = bzip2_compress_stream(sample(1000, true), block_size, cancel);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->data()), 4), "BZh" + std::to_string(block_size));
  }
}

// The stream's check, its one block and that block's LZMA2 dictionary.
struct XzLayout {
  lzma_check check = LZMA_CHECK_NONE;
  std::uint64_t blocks = 0;
  std::uint32_t dictionary = 0;
};

// Reads the stream from its end: the footer tells how long the index is, the index counts the
// blocks, and only then is the first block's header read from the front.
XzLayout xz_layout(const BlockBytes& stream) {
  XzLayout layout;
  lzma_stream_flags flags{};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  EXPECT_EQ(lzma_stream_footer_decode(&flags, bytes + stream.size() - LZMA_STREAM_HEADER_SIZE), LZMA_OK);
  layout.check = flags.check;
  lzma_index* index = nullptr;
  // No memory limit; liblzma takes it by pointer, so it needs a variable.
  std::uint64_t memlimit = UINT64_MAX;
  std::size_t pos = 0;
  // The index ends right where the footer starts. With a 12-byte footer, a 1000-byte stream whose
  // index takes 8 bytes has it at 980.
  const std::size_t index_at = stream.size() - LZMA_STREAM_HEADER_SIZE - flags.backward_size;
  EXPECT_EQ(lzma_index_buffer_decode(&index, &memlimit, nullptr, bytes + index_at, &pos, flags.backward_size), LZMA_OK);
  layout.blocks = lzma_index_block_count(index);
  lzma_index_end(index, nullptr);

  // One slot more than the longest chain, for the entry that ends the list.
  std::array<lzma_filter, LZMA_FILTERS_MAX + 1> filters{};
  lzma_block block{};
  block.version = 1;
  block.check = flags.check;
  block.filters = filters.data();
  // The block header decoder needs its size set beforehand. The header's first byte gives it, in
  // units of four less one: a 2 means 12 bytes.
  block.header_size = lzma_block_header_size_decode(bytes[LZMA_STREAM_HEADER_SIZE]);
  EXPECT_EQ(lzma_block_header_decode(&block, nullptr, bytes + LZMA_STREAM_HEADER_SIZE), LZMA_OK);
  EXPECT_EQ(filters[0].id, LZMA_FILTER_LZMA2);
  EXPECT_EQ(filters[1].id, LZMA_VLI_UNKNOWN) << "a single filter";
  layout.dictionary = static_cast<const lzma_options_lzma*>(filters[0].options)->dict_size;
  // With no allocator passed, liblzma took the options with malloc, and the caller owns them.
  // Unused slots hold null, which free accepts. The dictionary size must be read before this.
  for (lzma_filter& filter : filters) free(filter.options);
  return layout;
}

TEST(StreamEncoderTest, XzStreamIsOneCrc64BlockWithADictionaryThatFitsTheInput) {
  const CancelFlag cancel{0};
  struct Case {
    std::size_t size;
    std::uint32_t preset;
    std::uint32_t dictionary;  // as the block header records it (a power of two or 1.5 times one)
  };
  const Case cases[] = {
      {2 * 1024 * 1024, 1, 1024 * 1024},  // the preset's own dictionary: the input is larger
      {100'000, 9, 131'072},              // cut to the input, rounded up by the format
      {10, 6, 4096},                      // never below the format's floor
  };
  // The recorded dictionary is the next size of the form 2^n or 1.5 * 2^n. For 100,000 bytes,
  // 98,304 is too small, so 131,072 follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const auto stream = xz_compress_stream(sample(c.size, true), c.preset, cancel);
    ASSERT_TRUE(stream.has_value());
    const XzLayout layout = xz_layout(*stream);
    EXPECT_EQ(layout.check, LZMA_CHECK_CRC64);
    EXPECT_EQ(layout.blocks, 1u);
    EXPECT_EQ(layout.dictionary, c.dictionary);
  }
}

// Ten bytes fit in a single 256 KiB step, so there is no second step at which the flag could be
// noticed.
TEST(StreamEncoderTest, ASetCancelFlagStopsBeforeTheFirstStep) {
  const CancelFlag cancel{1};
  for (const Codec& codec : codecs()) {
    const auto unit = codec.compress(sample(10, true), cancel);
    ASSERT_FALSE(unit.has_value()) << codec.name;
    EXPECT_EQ(unit.error(), CoreError::cancelled()) << codec.name;
  }
}

TEST(StreamEncoderTest, RefusedSettingsAreIoErrorsNamingTheCodec) {
  const CancelFlag cancel{0};
  // The settings lie just outside the accepted ranges: gzip levels and xz presets end at 9, and
  // bzip2 block sizes begin at 1. The encoders run while this array is built; the loop only
  // inspects the results.
  const std::pair<Result<BlockBytes>, std::string> refused[] = {
      {gzip_compress_member(sample(10, true), 10, cancel), "gzip: koder odrzucil ustawienia"},
      {bzip2_compress_stream(sample(10, true), 0, cancel), "bzip2: koder odrzucil ustawienia"},
      {xz_compress_stream(sample(10, true), 10, cancel), "xz: koder odrzucil ustawienia"},
  };
  for (const auto& [result, text] : refused) {
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
    // Error categories are told apart by address, so this compares the objects themselves.
    EXPECT_EQ(&result.error().io_code().category(), &stream_encode_category());
    EXPECT_EQ(result.error().io_code().message(), text);
  }
}

}  // namespace
}  // namespace kovra
