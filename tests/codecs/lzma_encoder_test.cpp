// The raw LZMA and LZMA2 encoders: what they write comes back whole through the raw decoder the
// 7z reader uses, however the input is cut into writes, and the dictionary property names the
// size a decoder must provide. The parallel LZMA2 encoder writes one stream whose pieces start
// with a dictionary reset and depend on the input alone; a cancel or a failing output ends it
// with that failure and no thread left running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>

#include "core/base/bytes.hpp"
#include "core/base/pipeline.hpp"
#include "core/codecs/lzma_encoder.hpp"
#include "core/codecs/raw_decoder.hpp"
#include "tests/support/lzma2_chunks.hpp"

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

// ---- The parallel encoder ----

constexpr std::size_t kChunk = 1 << 16;
constexpr LzmaSettings kFast{.preset = 1, .dictionary = 1 << 16};

Bytes encode_parallel(const Bytes& input, std::uint32_t threads, std::size_t write_size) {
  VectorOut out;
  auto encoder = make_parallel_lzma2_writer({.lzma = kFast, .threads = threads, .chunk = kChunk}, out);
  EXPECT_TRUE(encoder.has_value());
  for (std::size_t at = 0; at < input.size(); at += write_size) {
    EXPECT_TRUE((*encoder)->write(std::span(input).subspan(at, std::min(write_size, input.size() - at))).has_value());
  }
  EXPECT_TRUE((*encoder)->finish().has_value());
  return out.bytes;
}

TEST(ParallelLzma2Test, PiecesJoinIntoOneStreamThatDoesNotDependOnThreadsOrWrites) {
  const RawFilter lzma2{RawFilterId::lzma2, {std::byte{lzma2_dictionary_property(kFast.dictionary)}}};
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 5 * kChunk + 333}) {
    SCOPED_TRACE(size);
    const Bytes input = sample(size);
    const Bytes reference = encode_parallel(input, 1, input.size() + 1);
    EXPECT_EQ(decode(lzma2, reference, size), input);
    // Every piece starts afresh: one dictionary reset per piece, the single end byte at the end.
    const testing::Lzma2Walk walk = testing::walk_lzma2(reference);
    EXPECT_TRUE(walk.ended_at_last_byte);
    EXPECT_EQ(walk.dictionary_resets, (size + kChunk - 1) / kChunk);
    for (const std::uint32_t threads : {1u, 2u, 8u}) {
      for (const std::size_t write_size : {std::size_t{7777}, kChunk + 13}) {
        EXPECT_EQ(encode_parallel(input, threads, write_size), reference) << threads << " threads, writes of " << write_size;
      }
    }
  }
}

TEST(ParallelLzma2Test, DefaultPieceIsTheDictionaryOrFourMebibytes) {
  const Bytes input = sample((4 << 20) + 1);
  VectorOut out;
  auto encoder = make_parallel_lzma2_writer({.lzma = {.preset = 0, .dictionary = 1 << 20}, .threads = 2}, out);
  ASSERT_TRUE(encoder.has_value());
  ASSERT_TRUE((*encoder)->write(input).has_value());
  ASSERT_TRUE((*encoder)->finish().has_value());
  EXPECT_EQ(testing::walk_lzma2(out.bytes).dictionary_resets, 2u);
  EXPECT_EQ(decode({RawFilterId::lzma2, {std::byte{lzma2_dictionary_property(1 << 20)}}}, out.bytes, input.size()), input);
}

// An output that runs a step on its n-th write: sets the cancel flag, or fails.
class SteppingOut final : public ByteWriter {
 public:
  SteppingOut(int at, CancelFlag* cancel) : at_(at), cancel_(cancel) {}
  IoResult<void> write(std::span<const std::byte>) override {
    if (++writes_ < at_) return {};
    if (cancel_ == nullptr) return std::unexpected(std::error_code(ENOSPC, std::generic_category()));
    cancel_->store(1);
    return {};
  }

 private:
  int at_;
  int writes_ = 0;
  CancelFlag* cancel_;
};

// Feeds many pieces until the encoder fails; returns the failure and how many pieces it took
// after the output's step.
std::pair<std::error_code, std::size_t> feed_until_failure(EncodingWriter& encoder) {
  const Bytes piece = sample(kChunk);
  for (std::size_t fed = 0; fed < 64; ++fed) {
    if (auto written = encoder.write(piece); !written) return {written.error(), fed};
  }
  auto finished = encoder.finish();
  return {finished ? std::error_code() : finished.error(), 64};
}

TEST(ParallelLzma2Test, CancelOrFailingOutputEndsTheStreamWithThatFailure) {
  for (const std::uint32_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    CancelFlag cancel{0};
    SteppingOut cancelling(2, &cancel);
    auto encoder = make_parallel_lzma2_writer({.lzma = kFast, .threads = threads, .chunk = kChunk, .cancel = &cancel},
                                              cancelling);
    ASSERT_TRUE(encoder.has_value());
    const auto [cancelled, after] = feed_until_failure(**encoder);
    EXPECT_TRUE(is_cancelled_io(cancelled)) << cancelled.message();
    // The flag is seen at the next write, not after the pieces already in flight are done.
    EXPECT_LE(after, threads + 3u);
    EXPECT_TRUE(is_cancelled_io((*encoder)->finish().error()));

    SteppingOut failing(2, nullptr);
    auto failed = make_parallel_lzma2_writer({.lzma = kFast, .threads = threads, .chunk = kChunk}, failing);
    ASSERT_TRUE(failed.has_value());
    const auto [error, fed] = feed_until_failure(**failed);
    EXPECT_EQ(error, std::errc::no_space_on_device);
    EXPECT_EQ((*failed)->finish().error(), std::errc::no_space_on_device);
  }
}

TEST(ParallelLzma2Test, CancelWhileWorkersCompressStopsThem) {
  // One large piece at a slow preset: the cancel comes while the worker is deep inside it.
  const Bytes input = sample(16 << 20);
  CancelFlag cancel{0};
  VectorOut out;
  auto encoder = make_parallel_lzma2_writer(
      {.lzma = {.preset = 9, .dictionary = 1 << 20}, .threads = 2, .chunk = 8 << 20, .cancel = &cancel}, out);
  ASSERT_TRUE(encoder.has_value());
  ASSERT_TRUE((*encoder)->write(input).has_value());
  std::atomic<bool> finishing{false};
  std::error_code outcome;
  {
    ScopedThread finisher([&] {
      finishing = true;
      auto finished = (*encoder)->finish();
      outcome = finished ? std::error_code() : finished.error();
    });
    while (!finishing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the pieces, as a rule
    cancel.store(1);
  }
  EXPECT_TRUE(is_cancelled_io(outcome)) << outcome.message();
  EXPECT_TRUE(out.bytes.size() < 4096) << "nothing but what came before the cancel";
}

}  // namespace
}  // namespace kovra
