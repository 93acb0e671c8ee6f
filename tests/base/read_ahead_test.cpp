/*
 * Puts ReadAheadReader over two in-memory sources and checks that its caller sees what a direct
 * read would give: all the bytes, then the end or the error. One source is finite and counts its
 * reads, which shows whether it is touched again after its end. The other never ends, so the
 * reader has to be destroyed while there is still data to fetch. The reader owns its source; the
 * read counter stays with the test.
 */
#include "core/base/read_ahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

namespace kovra {
namespace {

// Hands out a text in reads of growing size, then ends or fails; counts its reads.
class CountingSource final : public ByteReader {
 public:
  // The counter must outlive the source. It is atomic because reads may come from a thread other
  // than the test's.
  CountingSource(std::string text, std::error_code error, std::atomic<int>& reads)
      : text_(std::move(text)), error_(error), reads_(reads) {}
  IoResult<std::size_t> read(std::span<std::byte> out) override {
    ++reads_;
    if (at_ == text_.size()) {
      if (error_) return std::unexpected(error_);
      return 0;
    }
    // The limit grows by one byte a read: a 13-byte buffer gets 1, 2, 3 and so on up to 13 bytes,
    // then 13 at a time until less text is left. Short reads before the end are thus part of the
    // test.
    const std::size_t n = std::min({out.size(), text_.size() - at_, ++step_});
    std::memcpy(out.data(), text_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::error_code error_;
  std::atomic<int>& reads_;
  std::size_t at_ = 0;
  std::size_t step_ = 0;
};

// Never ends: every read fills the buffer.
class EndlessSource final : public ByteReader {
 public:
  IoResult<std::size_t> read(std::span<std::byte> out) override { return out.size(); }
};

// Stops at a count of 0 or at an error, and returns the bytes gathered so far in both cases. The
// error is written only on failure, so the caller must pass a cleared one; piece must be at least
// 1.
std::string read_all(ByteReader& reader, std::size_t piece, std::error_code& error) {
  std::string out;
  std::vector<std::byte> buffer(piece);
  for (;;) {
    const auto got = reader.read(buffer);
    if (!got) {
      error = got.error();
      return out;
    }
    if (*got == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

TEST(ReadAheadTest, BytesThenTheEndOrTheErrorArriveInOrder) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ",";
  // A default error_code tests as false, so the first round ends normally and the second fails
  // after the same bytes.
  for (const auto failure : {std::error_code(), std::make_error_code(std::errc::io_error)}) {
    for (const std::size_t caller_piece : {1u, 7u, 4096u}) {
      SCOPED_TRACE(caller_piece);
      std::atomic<int> reads = 0;
      ReadAheadReader ahead(std::make_unique<CountingSource>(text, failure, reads), 13, 3);
      std::error_code error;
      EXPECT_EQ(read_all(ahead, caller_piece, error), text);
      EXPECT_EQ(error, failure);
      // The end and the error stay; the source is not read again.
      const int reads_at_end = reads;
      std::array<std::byte, 4> more{};
      const auto again = ahead.read(more);
      EXPECT_EQ(again.has_value(), !failure);
      if (!again) {
        EXPECT_EQ(again.error(), failure);
      }
      EXPECT_EQ(reads, reads_at_end);
    }
  }
}

TEST(ReadAheadTest, DroppingItMidStreamStopsTheThread) {
  for (const std::size_t taken : {0u, 1u, 100u}) {
    ReadAheadReader ahead(std::make_unique<EndlessSource>(), 64, 2);
    // With taken at 0 the loop makes no read, and the reader is destroyed before anything was
    // asked of it.
    std::vector<std::byte> buffer(taken == 0 ? 1 : taken);
    for (std::size_t i = 0; i < taken; ++i) ASSERT_TRUE(ahead.read(buffer).has_value());
  }
}

}  // namespace
}  // namespace kovra
