/*
 * Checks zstd compression with a cancel flag and decompression under an output limit. Frames come
 * from the fixture's compressor or, where no content size may be declared, straight from the zstd
 * library. The limit and damage tests run each frame through two decoders, one giving the whole
 * output at once and one reading it in pieces, and expect the same answer from both. One
 * compressor and one decompressor serve a whole test, so later calls also show that earlier ones,
 * failed ones included, left the contexts usable.
 */
#include "core/codecs/zstd_codec.hpp"

#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <random>
#include <utility>

namespace kovra {
namespace {

// Seeding with the size makes the random bytes repeatable. The phrase has 14 characters, so i % 14
// stays clear of the literal's closing zero.
std::vector<std::byte> sample(std::size_t size, bool compressible) {
  std::vector<std::byte> data(size);
  std::mt19937 random(static_cast<unsigned>(size));
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = compressible ? static_cast<std::byte>("kovra archive "[i % 14]) : static_cast<std::byte>(random());
  }
  return data;
}

// GoogleTest builds a new fixture for each test, so contexts and the cancel flag are shared within
// a test but never between tests.
class ZstdCodecTest : public ::testing::Test {
 protected:
  std::vector<std::byte> compress(std::span<const std::byte> data) {
    auto frame = zstd_compress_cancellable(compressor_, data, cancel_);
    EXPECT_TRUE(frame.has_value());
    // On failure the test goes on with an empty frame, already marked as failed, instead of
    // throwing on a missing value.
    return frame.value_or(std::vector<std::byte>{});
  }

  ZstdCompressor compressor_ = ZstdCompressor::create(6).value();
  ZstdDecompressor decompressor_ = ZstdDecompressor::create().value();
  CancelFlag cancel_{0};
};

// The frame read through ZstdFrameReader in small pieces, its failures as zstd_decompress_bounded's.
Result<std::vector<std::byte>> decompress_streamed(ZstdDecompressor& decompressor, std::span<const std::byte> input,
                                                   std::size_t max_len) {
  auto reader = ZstdFrameReader::open(decompressor, input, max_len);
  if (!reader) return fail(reader.error());
  std::vector<std::byte> out;
  // Small on purpose, so one frame takes many reads: 100,000 bytes need at least 129 of them
  // before the one that returns 0.
  std::array<std::byte, 777> piece{};
  for (;;) {
    const auto read = reader->read(piece);
    // Reads fail with a plain error code; wrapping it here lets zstd_code examine both decoders'
    // errors in the same way.
    if (!read) return fail(CoreError::io(read.error()));
    if (*read == 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*read));
  }
  // The reader's own count must match the bytes it handed out.
  EXPECT_EQ(reader->decoded(), out.size());
  return out;
}

using Decompress = Result<std::vector<std::byte>> (*)(ZstdDecompressor&, std::span<const std::byte>, std::size_t);
// Every check of a frame holds whether it is decoded whole or read as a stream.
const std::pair<const char*, Decompress> kDecoders[] = {{"whole", zstd_decompress_bounded},
                                                        {"streamed", decompress_streamed}};

// Kind and category are checked before the number is returned, because the same number in another
// category would mean a different error.
int zstd_code(const CoreError& error) {
  EXPECT_EQ(error.kind(), ErrorKind::Io);
  EXPECT_EQ(&error.io_code().category(), &zstd_error_category());
  return error.io_code().value();
}

TEST_F(ZstdCodecTest, RoundTripsAndRecordsTheLength) {
  // Sizes around the 256 KiB step, compressible and not.
  constexpr std::size_t kSizes[] = {0, 1, 262'143, 262'144, 262'145, 1'000'000};
  for (const std::size_t size : kSizes) {
    for (const bool compressible : {true, false}) {
      const auto data = sample(size, compressible);
      const auto frame = compress(data);
      // The length must be declared even for an empty input: 0 is a known size here, different
      // from the value for an unknown one.
      EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), size);
      EXPECT_LE(frame.size(), ZSTD_compressBound(size));
      // The limit equals the length, so the bound must let through an output that fills it to the
      // last byte.
      const auto plain = zstd_decompress_bounded(decompressor_, frame, size);
      ASSERT_TRUE(plain.has_value()) << size;
      EXPECT_EQ(*plain, data);
    }
  }
}

TEST_F(ZstdCodecTest, ContextIsReusable) {
  const auto a = sample(300'000, true);
  const auto b = sample(1000, false);
  const auto first = compress(a);
  // The result is not needed. The call only leaves the context after other data of another size,
  // so that the next line shows nothing of it carries over.
  compress(b);
  EXPECT_EQ(compress(a), first);
}

TEST_F(ZstdCodecTest, CancelFlagStopsNonEmptyInput) {
  cancel_ = 1;
  const auto data = sample(10, true);
  const auto frame = zstd_compress_cancellable(compressor_, data, cancel_);
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error().kind(), ErrorKind::Cancelled);
  // An empty input has no step, so nothing looks at the flag.
  EXPECT_TRUE(zstd_compress_cancellable(compressor_, {}, cancel_).has_value());
}

TEST_F(ZstdCodecTest, OutputBeyondTheLimitIsRefused) {
  const auto data = sample(100'000, true);
  const auto frame = compress(data);
  for (const auto& [name, decompress] : kDecoders) {
    // One byte too few, 99,999 for 100,000, must fail and not return a shortened result. The full
    // limit two lines on then succeeds with the same decompressor.
    const auto plain = decompress(decompressor_, frame, data.size() - 1);
    ASSERT_FALSE(plain.has_value()) << name;
    EXPECT_EQ(zstd_code(plain.error()), ZSTD_error_dstSize_tooSmall) << name;
    EXPECT_EQ(decompress(decompressor_, frame, data.size()).value(), data) << name;
  }
}

TEST_F(ZstdCodecTest, FrameWithoutDeclaredLengthIsBoundedToo) {
  // A frame written in steps without a pledged size carries no content size.
  const auto data = sample(100'000, true);
  ZSTD_CCtx* context = ZSTD_createCCtx();
  std::vector<std::byte> frame(ZSTD_compressBound(data.size()));
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  // The first call only continues the frame, so zstd writes the header before it can know the
  // total. Ending the frame in this call could let it record the size.
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue)));
  ZSTD_inBuffer none{nullptr, 0, 0};
  // A return of 0 means the frame is finished and fully flushed; anything higher would leave bytes
  // inside the context.
  ASSERT_EQ(ZSTD_compressStream2(context, &out, &none, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  // Confirms the ground for the checks below: with no declared length, the limit can only be
  // enforced while decoding.
  ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);

  for (const auto& [name, decompress] : kDecoders) {
    const auto too_small = decompress(decompressor_, frame, data.size() - 1);
    ASSERT_FALSE(too_small.has_value()) << name;
    EXPECT_EQ(zstd_code(too_small.error()), ZSTD_error_dstSize_tooSmall) << name;
    // A limit of 100,005 must still give 100,000 bytes: the result has the length of the data, not
    // of the limit.
    const auto plain = decompress(decompressor_, frame, data.size() + 5);
    ASSERT_TRUE(plain.has_value()) << name;
    EXPECT_EQ(*plain, data) << name;
    EXPECT_EQ(decompress(decompressor_, frame, data.size()).value(), data) << name;
  }
}

TEST_F(ZstdCodecTest, DamagedTruncatedOrExtendedInputIsRefused) {
  const auto data = sample(50'000, false);
  const auto frame = compress(data);
  auto extended = frame;
  extended.push_back(std::byte{0});
  auto twice = frame;
  twice.insert(twice.end(), frame.begin(), frame.end());
  auto damaged_magic = frame;
  // Turns the first magic byte from 0x28 into 0x29, so the input no longer starts as a zstd frame.
  damaged_magic[0] ^= std::byte{1};
  // A failure message gives the position in this list: 0 is empty input, 1 a frame one byte short,
  // 2 a frame with a stray zero after it, 3 two frames in a row, 4 the damaged magic.
  const std::vector<std::vector<std::byte>> inputs = {
      {}, std::vector<std::byte>(frame.begin(), frame.end() - 1), extended, twice, damaged_magic};
  for (const auto& [name, decompress] : kDecoders) {
    for (std::size_t at = 0; at < inputs.size(); ++at) {
      EXPECT_FALSE(decompress(decompressor_, inputs[at], data.size()).has_value()) << name << " input " << at;
    }
  }
}

TEST(ZstdErrorTest, NoRoomText) {
  // The expected text has two parts: the prefix that CoreError::io adds and the category's own
  // message for kZstdNoRoom.
  EXPECT_EQ(CoreError::io({kZstdNoRoom, zstd_error_category()}).message(),
            "Błąd odczytu/zapisu: zstd: brak miejsca na wynik kompresji");
}

}  // namespace
}  // namespace kovra
