/*
 * A background thread waits for room, reads one piece and queues it, while read() copies out of
 * the current piece and takes the next once that is used up. The queue and the stop flag are
 * shared under one mutex, and one condition variable wakes both sides. The current piece belongs
 * to the caller's thread alone, so it is copied without the lock.
 */
#include "core/base/read_ahead.hpp"

#include <algorithm>
#include <cstring>

namespace kovra {

// reader_ is the last member declared, so the thread starts only after the members it uses are
// built.
ReadAheadReader::ReadAheadReader(std::unique_ptr<ByteReader> source, std::size_t piece_bytes, std::size_t pieces)
    : source_(std::move(source)), piece_bytes_(std::max<std::size_t>(piece_bytes, 1)),
      pieces_(std::max<std::size_t>(pieces, 1)), reader_([this] { read_source(); }) {}

ReadAheadReader::~ReadAheadReader() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void ReadAheadReader::read_source() {
  while (wait_for_room()) {
    Piece piece;
    piece.bytes = std::make_unique_for_overwrite<std::byte[]>(piece_bytes_);
    const auto got = source_->read(std::span(piece.bytes.get(), piece_bytes_));
    // The end and an error are queued like data, so a caller waiting on an empty queue wakes and
    // learns of them.
    const bool last = !got || *got == 0;
    if (got) piece.size = *got;
    else piece.error = got.error();
    hand_over(std::move(piece));
    if (last) return;
  }
}

// False when the reader is being dropped.
bool ReadAheadReader::wait_for_room() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || ready_.size() < pieces_; });
  return !stopping_;
}

void ReadAheadReader::hand_over(Piece piece) {
  {
    const std::scoped_lock lock(mutex_);
    ready_.push_back(std::move(piece));
  }
  changed_.notify_all();
}

// Makes the next piece current; false at the end or an error, which stay for every later read.
bool ReadAheadReader::take_next_piece() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    current_ = std::move(ready_.front());
    ready_.pop_front();
  }
  changed_.notify_all();
  current_at_ = 0;
  finished_ = current_.error || current_.size == 0;
  return !finished_;
}

IoResult<std::size_t> ReadAheadReader::read(std::span<std::byte> out) {
  if (out.empty()) return 0;
  // Both are 0 before the first piece, so the first read waits for one here.
  if (!finished_ && current_at_ == current_.size) take_next_piece();
  if (current_.error) return std::unexpected(current_.error);
  if (finished_) return 0;
  const std::size_t n = std::min(out.size(), current_.size - current_at_);
  std::memcpy(out.data(), current_.bytes.get() + current_at_, n);
  current_at_ += n;
  return n;
}

}  // namespace kovra
