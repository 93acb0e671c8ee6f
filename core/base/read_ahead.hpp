// A reader that reads its source on a thread of its own, a few pieces ahead of the caller, so
// that decompressing an archive overlaps with what the caller does with the data (parsing,
// hashing, writing files) the way `gzip -dc | tar -x` overlaps two processes.
//
// The source's bytes and its error arrive in order; after an error or the end nothing more is
// read. Dropping the reader stops the thread once the read it is in ends; at most
// `pieces` pieces of `piece_bytes` are held at any time.
//
//   ReadAheadReader ahead(std::move(decoder), 1024 * 1024, 4);
//   ahead.read(buffer);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/io.hpp"

namespace kovra {

class ReadAheadReader final : public ByteReader {
 public:
  ReadAheadReader(std::unique_ptr<ByteReader> source, std::size_t piece_bytes, std::size_t pieces);
  ~ReadAheadReader() override;
  ReadAheadReader(const ReadAheadReader&) = delete;
  ReadAheadReader& operator=(const ReadAheadReader&) = delete;

  IoResult<std::size_t> read(std::span<std::byte> out) override;

 private:
  // One read of the source: its bytes, or its error, or (empty) the end.
  struct Piece {
    std::unique_ptr<std::byte[]> bytes;  // left uninitialised: the source fills what it reports
    std::size_t size = 0;
    std::error_code error;
  };

  void read_source();
  bool wait_for_room();
  void hand_over(Piece piece);
  bool take_next_piece();

  std::unique_ptr<ByteReader> source_;
  const std::size_t piece_bytes_;
  const std::size_t pieces_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> ready_;  // guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
  Piece current_;            // the caller's piece being read out
  std::size_t current_at_ = 0;
  bool finished_ = false;    // the caller has taken the end or the error
  std::thread reader_;
};

}  // namespace kovra
