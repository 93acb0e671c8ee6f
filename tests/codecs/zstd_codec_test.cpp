#include "core/codecs/zstd_codec.hpp"

#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <random>

namespace kovra {
namespace {

std::vector<std::byte> sample(std::size_t size, bool compressible) {
  std::vector<std::byte> data(size);
  std::mt19937 random(static_cast<unsigned>(size));
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = compressible ? static_cast<std::byte>("kovra archive "[i % 14]) : static_cast<std::byte>(random());
  }
  return data;
}

class ZstdCodecTest : public ::testing::Test {
 protected:
  std::vector<std::byte> compress(std::span<const std::byte> data) {
    auto frame = zstd_compress_cancellable(compressor_, data, cancel_);
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(std::vector<std::byte>{});
  }

  ZstdCompressor compressor_ = ZstdCompressor::create(6).value();
  ZstdDecompressor decompressor_ = ZstdDecompressor::create().value();
  CancelFlag cancel_{0};
};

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
      EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), size);
      EXPECT_LE(frame.size(), ZSTD_compressBound(size));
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
  const auto plain = zstd_decompress_bounded(decompressor_, frame, data.size() - 1);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(zstd_code(plain.error()), ZSTD_error_dstSize_tooSmall);
}

TEST_F(ZstdCodecTest, FrameWithoutDeclaredLengthIsBoundedToo) {
  // A frame written in steps without a pledged size carries no content size.
  const auto data = sample(100'000, true);
  ZSTD_CCtx* context = ZSTD_createCCtx();
  std::vector<std::byte> frame(ZSTD_compressBound(data.size()));
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue)));
  ZSTD_inBuffer none{nullptr, 0, 0};
  ASSERT_EQ(ZSTD_compressStream2(context, &out, &none, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);

  const auto too_small = zstd_decompress_bounded(decompressor_, frame, data.size() - 1);
  ASSERT_FALSE(too_small.has_value());
  EXPECT_EQ(zstd_code(too_small.error()), ZSTD_error_dstSize_tooSmall);
  const auto plain = zstd_decompress_bounded(decompressor_, frame, data.size() + 5);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, data);
}

TEST_F(ZstdCodecTest, DamagedTruncatedOrExtendedInputIsRefused) {
  const auto data = sample(50'000, false);
  const auto frame = compress(data);
  const auto refused = [&](std::vector<std::byte> input) {
    return !zstd_decompress_bounded(decompressor_, input, data.size()).has_value();
  };
  EXPECT_TRUE(refused({}));
  EXPECT_TRUE(refused(std::vector<std::byte>(frame.begin(), frame.end() - 1)));
  auto extended = frame;
  extended.push_back(std::byte{0});
  EXPECT_TRUE(refused(extended));
  auto twice = frame;
  twice.insert(twice.end(), frame.begin(), frame.end());
  EXPECT_TRUE(refused(twice));
  auto damaged = frame;
  damaged[0] ^= std::byte{1};
  EXPECT_TRUE(refused(damaged));
}

TEST(ZstdErrorTest, NoRoomText) {
  EXPECT_EQ(CoreError::io({kZstdNoRoom, zstd_error_category()}).message(),
            "Błąd odczytu/zapisu: zstd: brak miejsca na wynik kompresji");
}

}  // namespace
}  // namespace kovra
