/*
 * Drives the cancellable streams, the mapping of stream errors and fill_block with scripted
 * streams that record the size of each request. A test sets the cancel flag either before the call
 * or from a callback inside the stream, which stands for a user who cancels midway. The recorded
 * sizes then show how far the work got, and whether the stream was touched at all.
 */
#include "core/base/cancel.hpp"
#include "core/base/fill_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace kovra {
namespace {

// Answers each read from a script (an error, or a byte count capped by the request) and
// records the requested sizes. An exhausted script reads as end of stream.
class ScriptedReader final : public ByteReader {
 public:
  std::deque<IoResult<std::size_t>> script;
  std::vector<std::size_t> requests;
  // Runs after the request is recorded and before the answer is chosen, so a test can raise the
  // flag in the middle of a read.
  std::function<void()> on_read;

  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    requests.push_back(buffer.size());
    if (on_read) on_read();
    if (script.empty()) return 0;
    auto next = script.front();
    // The entry is removed even when it is an error, so an error is reported once and a retry
    // meets the next entry.
    script.pop_front();
    if (!next) return next;
    // Only the count is given back; the buffer is left as it was, so tests on this reader can
    // check sizes but not contents.
    return std::min(*next, buffer.size());
  }
};

// Keeps each piece before on_write decides the outcome, so a piece whose write fails is counted
// too.
class RecordingWriter final : public ByteWriter {
 public:
  std::vector<std::size_t> pieces;
  std::vector<std::byte> data;
  std::function<IoResult<void>()> on_write = [] { return IoResult<void>(); };

  IoResult<void> write(std::span<const std::byte> buffer) override {
    pieces.push_back(buffer.size());
    data.insert(data.end(), buffer.begin(), buffer.end());
    return on_write();
  }
};

const std::error_code kIoError = std::make_error_code(std::errc::io_error);
const std::error_code kInterrupted = std::make_error_code(std::errc::interrupted);
// The largest piece the cancellable streams pass on at once, and so the longest stretch of work
// between two looks at the flag.
constexpr std::size_t kChunk = 4'194'304;

TEST(CancellableReaderTest, SetFlagFailsWithoutTouchingTheStream) {
  ScriptedReader inner;
  CancelFlag cancel{1};
  CancellableReader reader(inner, cancel);
  std::vector<std::byte> buffer(16);
  const auto read = reader.read(buffer);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(is_cancelled_io(read.error()));
  EXPECT_EQ(read.error().message(), "przerwano");
  EXPECT_TRUE(inner.requests.empty());
}

TEST(CancellableReaderTest, RequestsAreCappedAtFourMebibytes) {
  // Each pair is the buffer size and the request expected at the stream. An empty buffer still
  // reaches the stream, as a request for 0 bytes; kChunk + 1 is cut to kChunk, and the caller gets
  // that shorter count.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {100, 100}, {kChunk, kChunk}, {kChunk + 1, kChunk}, {10 * 1024 * 1024, kChunk}};
  for (const auto& [size, requested] : cases) {
    ScriptedReader inner;
    inner.script.push_back(size);
    CancelFlag cancel{0};
    CancellableReader reader(inner, cancel);
    std::vector<std::byte> buffer(size);
    EXPECT_EQ(reader.read(buffer), requested);
    EXPECT_EQ(inner.requests, std::vector<std::size_t>{requested});
  }
}

TEST(CancellableWriterTest, WritesEverythingInPieces) {
  // Two full chunks and a remainder, so the last piece must be the short one of 5 bytes.
  std::vector<std::byte> data(2 * kChunk + 5);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>(i * 7);
  RecordingWriter inner;
  CancelFlag cancel{0};
  CancellableWriter writer(inner, cancel);
  ASSERT_TRUE(writer.write(data).has_value());
  EXPECT_EQ(inner.pieces, (std::vector<std::size_t>{kChunk, kChunk, 5}));
  EXPECT_EQ(inner.data, data);
}

TEST(CancellableWriterTest, CancelIsSeenBetweenPieces) {
  RecordingWriter inner;
  CancelFlag cancel{0};
  inner.on_write = [&cancel] {
    // The flag rises while the first chunk is being written. That write still succeeds, but the
    // one byte left over must never be sent.
    cancel = 1;
    return IoResult<void>();
  };
  CancellableWriter writer(inner, cancel);
  const std::vector<std::byte> data(kChunk + 1);
  const auto written = writer.write(data);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(is_cancelled_io(written.error()));
  EXPECT_EQ(inner.pieces, std::vector<std::size_t>{kChunk});
  // Once set, nothing more reaches the stream.
  EXPECT_FALSE(writer.write(data).has_value());
  EXPECT_EQ(inner.pieces.size(), 1u);
}

TEST(CancellableWriterTest, StreamErrorStopsTheWrite) {
  RecordingWriter inner;
  inner.on_write = [] { return IoResult<void>(std::unexpected(kIoError)); };
  CancelFlag cancel{0};
  CancellableWriter writer(inner, cancel);
  // One byte more than a chunk, so a writer that carried on after the error would show a second
  // piece.
  const std::vector<std::byte> data(kChunk + 1);
  EXPECT_EQ(writer.write(data), IoResult<void>(std::unexpected(kIoError)));
  EXPECT_EQ(inner.pieces.size(), 1u);
}

TEST(ReceiverRuleTest, FlagDecidesBetweenCancelledAndIo) {
  const CancelFlag clear{0};
  const CancelFlag set{1};
  // The same stream error gives two results, depending only on the flag.
  EXPECT_EQ(io_error_to_core(kIoError, clear), CoreError::io(kIoError));
  EXPECT_EQ(io_error_to_core(kIoError, set), CoreError::cancelled());
  EXPECT_EQ(io_error_to_core(cancelled_io_error(), set), CoreError::cancelled());
  // The marker alone is not the cancel: the flag is.
  EXPECT_EQ(io_error_to_core(cancelled_io_error(), clear).kind(), ErrorKind::Io);
}

TEST(ReceiverRuleTest, InterruptedReadsAreRetried) {
  ScriptedReader inner;
  // Two interruptions and then 7 bytes: three requests in all, and the caller sees only the 7.
  inner.script = {std::unexpected(kInterrupted), std::unexpected(kInterrupted), 7};
  std::vector<std::byte> buffer(16);
  const CancelFlag cancel{0};
  EXPECT_EQ(read_or_cancel(inner, buffer, cancel), 7u);
  EXPECT_EQ(inner.requests.size(), 3u);
}

TEST(ReceiverRuleTest, ReadErrorsMappedByTheFlag) {
  std::vector<std::byte> buffer(16);
  {
    ScriptedReader inner;
    // The interruption is retried and leaves no trace; the real error behind it is what gets
    // reported.
    inner.script = {std::unexpected(kInterrupted), std::unexpected(kIoError)};
    const CancelFlag cancel{0};
    EXPECT_EQ(read_or_cancel(inner, buffer, cancel), Result<std::size_t>(fail(CoreError::io(kIoError))));
  }
  {
    // The stream fails on its own after the user cancelled: still a cancel.
    ScriptedReader inner;
    CancelFlag cancel{0};
    inner.script = {std::unexpected(kIoError)};
    inner.on_read = [&cancel] { cancel = 1; };
    EXPECT_EQ(read_or_cancel(inner, buffer, cancel), Result<std::size_t>(fail(CoreError::cancelled())));
  }
  {
    ScriptedReader inner;
    const CancelFlag cancel{1};
    // Here the wrapper refuses the read itself, and its marker error must come out as a cancel
    // because the flag is set.
    CancellableReader reader(inner, cancel);
    EXPECT_EQ(read_or_cancel(reader, buffer, cancel), Result<std::size_t>(fail(CoreError::cancelled())));
    EXPECT_TRUE(inner.requests.empty());
  }
}

// fill_block sizes its reads by what the source is expected to hold: a small file gets a small
// buffer (it may wait in a queue with it), one that grew is still read to its end, and a large
// one fills the block without looking for its end.
TEST(FillBlockTest, ReadsFollowTheExpectedSizeAndTheSourcesEnd) {
  constexpr std::size_t kBlock = 8 * 1024 * 1024;
  struct Case {
    const char* name;
    std::uint64_t expected;
    std::deque<IoResult<std::size_t>> script;
    std::vector<std::size_t> requests;
    std::size_t length;
    // An upper bound on the capacity, not an exact value, since a vector may reserve more than it
    // holds.
    std::size_t most_capacity;
  };
  // A short answer does not prove the end, so the small file is asked once more after its 10 bytes
  // and only a read of 0 stops it. The grown file fills the first request, gives 5 bytes to the
  // second and ends at the third. The large file is full after two chunks of 4 MiB, which make up
  // the 8 MiB block, so no third request follows.
  const std::vector<Case> cases = {
      {"small file as listed", 10, {10}, {kReadSlackBytes, kReadSlackBytes}, 10, 10 + kReadSlackBytes},
      {"small file that grew", 10, {kReadSlackBytes, 5}, {kReadSlackBytes, kReadSlackBytes, kReadSlackBytes},
       kReadSlackBytes + 5, 4 * kReadSlackBytes},
      {"empty file", 0, {}, {kReadSlackBytes}, 0, kReadSlackBytes},
      {"large file", 3 * kBlock, {kChunk, kChunk}, {kChunk, kChunk}, kBlock, kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReader reader;
    reader.script = c.script;
    std::vector<std::byte> block;
    ASSERT_TRUE(fill_block(reader, block, kBlock, c.expected, CancelFlag{0}).has_value());
    EXPECT_EQ(reader.requests, c.requests);
    EXPECT_EQ(block.size(), c.length);
    EXPECT_LE(block.capacity(), c.most_capacity);
  }
}

TEST(FillBlockTest, CancelAndReadErrorsKeepWhatWasRead) {
  ScriptedReader reader;
  std::vector<std::byte> block;
  const auto cancelled = fill_block(reader, block, 1024, 10, CancelFlag{1});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::Cancelled);
  EXPECT_TRUE(reader.requests.empty());

  // The 100 bytes that arrived before the error must still be in the block afterwards, and nothing
  // beyond them.
  reader.script = {100, std::unexpected(kIoError)};
  const auto failed = fill_block(reader, block, 1024, 10, CancelFlag{0});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
  EXPECT_EQ(block.size(), 100u);
}

}  // namespace
}  // namespace kovra
