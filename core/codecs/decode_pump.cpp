#include "core/codecs/decode_pump.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/base/cancel.hpp"

namespace kovra {
namespace {

using In = std::span<const std::byte>;
using Out = std::span<std::byte>;

class DecodePump final : public ByteReader {
 public:
  DecodePump(std::unique_ptr<ByteReader> source, std::unique_ptr<DecodeEngine> engine, DecodeFailure failure,
             std::optional<std::uint64_t> decoded_size)
      : source_(std::move(source)),
        engine_(std::move(engine)),
        failure_(std::move(failure)),
        input_(engine_->input_bytes()),
        left_(decoded_size) {}

  IoResult<std::size_t> read(Out out) override {
    if (left_) out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), *left_)));
    if (out.empty() || state_ == State::done) return 0;
    if (after_end_error_) return std::unexpected(std::exchange(after_end_error_, {}));
    for (;;) {
      if (auto filled = fill_if_empty(); !filled) return std::unexpected(filled.error());
      if (state_ == State::padding) return finish_padding();
      const DecodeStep step = engine_->step(pending(), out, source_ended_);
      begin_ += step.consumed;
      if (step.error) return std::unexpected(step.error);
      if (left_) *left_ -= step.produced;
      if (step.unit_end) {
        // The unit's last bytes are whole: they go out first, what came after it fails the next read.
        if (auto next = after_unit(); !next) {
          if (step.produced == 0) return std::unexpected(next.error());
          after_end_error_ = next.error();
        }
      } else if (step.consumed == 0 && step.produced == 0 && source_ended_ && pending().empty()) {
        return std::unexpected(failure_(StreamDecodeFailure::truncated));
      }
      if (step.produced > 0) return step.produced;
      if (state_ != State::decoding) return read(out);
    }
  }

 private:
  enum class State : std::uint8_t { decoding, padding, done };

  In pending() const { return In(input_).subspan(begin_, end_ - begin_); }

  IoResult<void> fill_if_empty() {
    if (begin_ < end_ || source_ended_) return {};
    const auto got = read_retrying(*source_, input_);
    if (!got) return std::unexpected(got.error());
    begin_ = 0;
    end_ = *got;
    source_ended_ = *got == 0;
    return {};
  }

  IoResult<void> after_unit() { return left_ ? after_unit_within_size() : after_unit_at_source_end(); }

  // Data of a known size ends there, whatever follows; a unit ending before must have a successor.
  IoResult<void> after_unit_within_size() {
    if (*left_ == 0) {
      state_ = State::done;
      return {};
    }
    if (!engine_->restart()) return std::unexpected(failure_(StreamDecodeFailure::truncated));
    return {};
  }

  // The end of the source ends the data; zero padding may follow where the format allows it;
  // anything else must be the next unit.
  IoResult<void> after_unit_at_source_end() {
    if (auto filled = fill_if_empty(); !filled) return filled;
    if (pending().empty()) {
      state_ = State::done;
      return {};
    }
    if (engine_->allows_zero_padding() && pending().front() == std::byte{0}) {
      state_ = State::padding;
      return {};
    }
    if (!engine_->may_open_unit(pending()) || !engine_->restart()) {
      return std::unexpected(failure_(StreamDecodeFailure::trailing));
    }
    return {};
  }

  IoResult<std::size_t> finish_padding() {
    for (;;) {
      if (!std::ranges::all_of(pending(), [](std::byte b) { return b == std::byte{0}; })) {
        return std::unexpected(failure_(StreamDecodeFailure::trailing));
      }
      begin_ = end_;
      if (auto filled = fill_if_empty(); !filled) return std::unexpected(filled.error());
      if (source_ended_) {
        state_ = State::done;
        return 0;
      }
    }
  }

  std::unique_ptr<ByteReader> source_;
  std::unique_ptr<DecodeEngine> engine_;
  DecodeFailure failure_;
  std::vector<std::byte> input_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool source_ended_ = false;
  std::optional<std::uint64_t> left_;  // of the decoded size, when one was given
  State state_ = State::decoding;
  std::error_code after_end_error_;  // met after a unit whose last bytes are not yet handed out
};

}  // namespace

std::unique_ptr<ByteReader> make_decode_pump(std::unique_ptr<ByteReader> source, std::unique_ptr<DecodeEngine> engine,
                                             DecodeFailure failure, std::optional<std::uint64_t> decoded_size) {
  return std::make_unique<DecodePump>(std::move(source), std::move(engine), std::move(failure), decoded_size);
}

}  // namespace kovra
