#include "core/codecs/stream_decoder.hpp"

#include <gtest/gtest.h>

#include <zstd.h>

#include "core/base/bytes.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "tests/support/format_samples.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::concat;

// The decoded bytes, or the first read error.
IoResult<std::string> decode(StreamCodec codec, const Bytes& input, DecoderSettings settings = {}) {
  const auto bytes = std::as_bytes(std::span(input));
  auto reader = open_decoding_reader(codec, std::make_unique<SpanReader>(bytes), settings);
  EXPECT_TRUE(reader.has_value());
  std::string out;
  std::array<std::byte, 333> piece{};
  for (;;) {
    const auto got = (*reader)->read(piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.append(reinterpret_cast<const char*>(piece.data()), *got);
  }
}

Bytes compress(StreamCodec codec, const Bytes& data) {
  switch (codec) {
    case StreamCodec::gzip: return testing::gzip(data);
    case StreamCodec::bzip2: return testing::bzip2(data);
    case StreamCodec::xz: return testing::xz(data);
    case StreamCodec::zstd: return testing::zstd(data);
    case StreamCodec::deflate:
    case StreamCodec::zip_lzma:
    case StreamCodec::deflate64: break;  // single-unit ZIP codecs: tests/formats/zip_read_test.cpp
  }
  return {};
}

// A zstd frame header declaring a window (descriptor byte), then one raw block of "z".
Bytes zstd_frame_with_window(unsigned char descriptor) {
  return {0x28, 0xB5, 0x2F, 0xFD, 0x00, descriptor, 0x09, 0x00, 0x00, 'z'};
}

TEST(StreamDecoderTest, UnitsOneAfterAnotherReadAsOne) {
  const Bytes first = testing::text_bytes(std::string(70'000, 'a') + "first");
  const Bytes second = testing::text_bytes("second");
  for (const auto codec : {StreamCodec::gzip, StreamCodec::bzip2, StreamCodec::xz, StreamCodec::zstd}) {
    SCOPED_TRACE(stream_codec_name(codec));
    const auto joined = decode(codec, concat(compress(codec, first), compress(codec, second)));
    ASSERT_TRUE(joined.has_value()) << joined.error().message();
    EXPECT_EQ(*joined, std::string(70'000, 'a') + "firstsecond");
  }
  // xz stream padding (multiples of four zero bytes) between and after streams, and a zstd
  // skippable frame, belong to the stream.
  const Bytes padding(8, 0);
  EXPECT_EQ(decode(StreamCodec::xz, concat(concat(concat(testing::xz(second), padding), testing::xz(second)), padding)),
            "secondsecond");
  const Bytes skippable = {0x50, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'x', 'y', 'z'};
  EXPECT_EQ(decode(StreamCodec::zstd, concat(concat(skippable, testing::zstd(second)), skippable)), "second");
}

TEST(StreamDecoderTest, WhatFollowsTheLastUnitIsChecked) {
  const Bytes data = testing::text_bytes("payload");
  const Bytes zeros(1001, 0);  // not a multiple of four: no xz stream padding
  const Bytes garbage = testing::text_bytes("garbage!");
  struct Case {
    StreamCodec codec;
    bool zeros_pass;
  };
  for (const auto& c : {Case{StreamCodec::gzip, true}, Case{StreamCodec::bzip2, true}, Case{StreamCodec::xz, false},
                        Case{StreamCodec::zstd, false}}) {
    SCOPED_TRACE(stream_codec_name(c.codec));
    const Bytes unit = compress(c.codec, data);
    EXPECT_EQ(decode(c.codec, concat(unit, zeros)).has_value(), c.zeros_pass);
    EXPECT_FALSE(decode(c.codec, concat(unit, garbage)).has_value());
    EXPECT_FALSE(decode(c.codec, concat(concat(unit, zeros), garbage)).has_value());
    // A source that ends inside the unit, or is empty, is never a shorter success.
    const auto cut = decode(c.codec, Bytes(unit.begin(), unit.end() - 1));
    ASSERT_FALSE(cut.has_value());
    EXPECT_FALSE(decode(c.codec, {}).has_value());
  }
  const Bytes gzipped = testing::gzip(data);
  EXPECT_EQ(decode(StreamCodec::gzip, Bytes(gzipped.begin(), gzipped.end() - 1)).error(),
            stream_decode_error(StreamCodec::gzip, StreamDecodeFailure::truncated));
  auto flipped = gzipped;
  flipped[flipped.size() - 6] ^= 1;  // the CRC-32 of the data
  EXPECT_EQ(decode(StreamCodec::gzip, flipped).error(), stream_decode_error(StreamCodec::gzip, StreamDecodeFailure::checksum));
  EXPECT_EQ(stream_decode_error(StreamCodec::xz, StreamDecodeFailure::trailing).message(),
            "xz: nieznane dane za koncem strumienia");
}

// A frame's window is memory the decoder takes before any byte comes out: the readers of
// archives take what zstd takes by default (128 MiB) and refuse more with a message that says so.
TEST(StreamDecoderTest, ZstdWindowUpTo128MiBAndNoMore) {
  const DecoderSettings readers{.zstd_window_log_max = kZstdLargestWindowLog};
  const Bytes largest = zstd_frame_with_window(17 << 3);         // 2^27
  const Bytes more = zstd_frame_with_window((17 << 3) | 1);      // 2^27 + 2^24
  const Bytes two_gib = zstd_frame_with_window(21 << 3);         // 2^31, as zstd --long=31 writes
  EXPECT_EQ(decode(StreamCodec::zstd, largest, readers), "z");
  for (const Bytes& frame : {more, two_gib}) {
    const auto refused = decode(StreamCodec::zstd, frame, readers);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().category(), zstd_error_category());
    EXPECT_NE(refused.error().message().find("okna wiekszego niz 128 MiB"), std::string::npos) << refused.error().message();
  }
}

}  // namespace
}  // namespace kovra
