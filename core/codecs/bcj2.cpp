/*
 * Rebuilds x86 code by copying main-stream bytes to the output and, after a branch opcode,
 * decoding one bit that says whether a four-byte address comes from the call or jump stream
 * instead. Bcj2Reader::read alternates between copying up to a branch and draining the pending
 * address bytes, so output can be requested in pieces of any size. The previous byte, the output
 * position and the adaptive probabilities carry over between reads, and left_ holds the output to
 * the declared size. Source errors pass through unchanged.
 */
#include "core/codecs/bcj2.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/codecs/raw_decoder.hpp"

namespace kovra {
namespace {

constexpr std::size_t kInputBufferBytes = 64 * 1024;
// The range coder: 11-bit probabilities that move by 1/32 of the distance, renormalised a byte at
// a time once the range drops below 2^24; it starts from five bytes.
constexpr std::uint32_t kProbabilityBits = 11;
constexpr std::uint32_t kProbabilityOne = 1u << kProbabilityBits;
constexpr std::uint32_t kMoveBits = 5;
constexpr std::uint32_t kTopValue = 1u << 24;
constexpr int kRangeCoderStartBytes = 5;
// One probability per byte before an E8, one for E9, one for the two-byte conditional jumps.
constexpr std::size_t kJumpProbability = 256;
constexpr std::size_t kConditionalProbability = 257;
constexpr std::size_t kAddressBytes = 4;

std::error_code raw_failure(int code) { return {code, raw_decode_category()}; }

// CALL, JMP, or the second byte of a conditional near jump.
bool is_branch(std::uint8_t previous, std::uint8_t current) {
  return (current & 0xFE) == 0xE8 || (previous == 0x0F && (current & 0xF0) == 0x80);
}

// Peeking with available() and then calling consume() lets the main stream be scanned in runs
// while the other three are taken byte by byte.
class InputStream {
 public:
  explicit InputStream(std::unique_ptr<ByteReader> source) : source_(std::move(source)), buffer_(kInputBufferBytes) {}

  // The buffered bytes, refilled when none are left; empty at the end of the source.
  IoResult<std::span<const std::byte>> available() {
    // A refill happens only when everything buffered is consumed, so no unread byte is
    // overwritten; a span returned earlier must not be used after it.
    if (at_ == end_) {
      const auto got = source_->read(buffer_);
      if (!got) return std::unexpected(got.error());
      at_ = 0;
      end_ = *got;
    }
    return std::span<const std::byte>(buffer_).subspan(at_, end_ - at_);
  }
  // The count must not exceed the span from available(), or at_ would pass end_ and the refill
  // test would not match.
  void consume(std::size_t count) { at_ += count; }

  // One byte; the end of the source is a cut stream.
  IoResult<std::uint8_t> byte() {
    const auto bytes = available();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) return std::unexpected(raw_failure(kRawTruncated));
    consume(1);
    return static_cast<std::uint8_t>(bytes->front());
  }

  IoResult<std::uint32_t> big_endian_word() {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < kAddressBytes; ++i) {
      const auto next = byte();
      if (!next) return std::unexpected(next.error());
      word = (word << 8) | *next;
    }
    return word;
  }

 private:
  std::unique_ptr<ByteReader> source_;
  std::vector<std::byte> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

class Bcj2Reader final : public ByteReader {
 public:
  Bcj2Reader(std::array<std::unique_ptr<ByteReader>, kBcj2Streams> sources, std::uint64_t decoded_size)
      : main_(std::move(sources[kBcj2Main])),
        call_(std::move(sources[kBcj2Call])),
        jump_(std::move(sources[kBcj2Jump])),
        bits_(std::move(sources[kBcj2RangeCoder])),
        left_(decoded_size) {
    probabilities_.fill(kProbabilityOne / 2);
  }

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (!started_) {
      if (auto started = start(); !started) return std::unexpected(started.error());
    }
    std::size_t produced = 0;
    while (produced < out.size() && left_ > 0) {
      // Pending address bytes go out first because they come before the next main-stream byte in
      // the program.
      if (pending_count_ > 0) {
        produced += take_pending(out.subspan(produced));
        continue;
      }
      const auto step = copy_until_branch(out.subspan(produced));
      if (!step) return std::unexpected(step.error());
      produced += *step;
    }
    // Leftover main-stream bytes are looked for only in a read that produces nothing, so a caller
    // must read until it gets 0 to learn of them.
    if (produced == 0 && left_ == 0 && !finished_) {
      if (auto ended = check_main_ended(); !ended) return std::unexpected(ended.error());
    }
    return produced;
  }

 private:
  IoResult<void> start() {
    started_ = true;
    for (int i = 0; i < kRangeCoderStartBytes; ++i) {
      const auto next = bits_.byte();
      if (!next) return std::unexpected(next.error());
      // Five bytes pass through a 32-bit code, so the first is shifted out and the last four
      // remain.
      code_ = (code_ << 8) | *next;
    }
    return {};
  }

  // Main-stream bytes up to and including the next branch opcode, whose bit is then decoded.
  IoResult<std::size_t> copy_until_branch(std::span<std::byte> out) {
    const auto bytes = main_.available();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) return std::unexpected(raw_failure(kRawTruncated));
    // All three sizes are above zero when read() calls this, so at least one byte is copied and
    // out[count - 1] below exists.
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>({bytes->size(), out.size(), left_}));
    std::size_t count = 0;
    bool branch = false;
    while (count < limit && !branch) {
      const auto current = static_cast<std::uint8_t>((*bytes)[count]);
      out[count++] = static_cast<std::byte>(current);
      branch = is_branch(previous_, current);
      // On a branch, previous_ keeps the byte before the opcode, because decode_branch selects the
      // E8 probability with it.
      if (!branch) previous_ = current;
    }
    main_.consume(count);
    left_ -= count;
    position_ += count;
    // An opcode that is the very last output byte has no bit decoded, as no address can follow it.
    if (branch && left_ > 0) {
      if (auto decoded = decode_branch(static_cast<std::uint8_t>(out[count - 1])); !decoded) {
        return std::unexpected(decoded.error());
      }
    }
    return count;
  }

  IoResult<void> decode_branch(std::uint8_t opcode) {
    const std::size_t index = opcode == 0xE8   ? previous_
                              : opcode == 0xE9 ? kJumpProbability
                                               : kConditionalProbability;
    const auto converted = decode_bit(probabilities_[index]);
    if (!converted) return std::unexpected(converted.error());
    // A clear bit means the address is still in the main stream, where the next copy picks it up
    // as ordinary bytes.
    if (!*converted) {
      previous_ = opcode;
      return {};
    }
    const auto target = (opcode == 0xE8 ? call_ : jump_).big_endian_word();
    if (!target) return std::unexpected(target.error());
    // The stored target is absolute, while x86 counts from the end of the instruction. position_
    // is already past the opcode: with E8 at offset 0x10 it is 0x11, so target 0x100 gives 0x100 -
    // 0x15 = 0xEB, written as EB 00 00 00. Backward branches rely on the unsigned wrap.
    const std::uint32_t relative = *target - static_cast<std::uint32_t>(position_ + kAddressBytes);
    for (std::size_t i = 0; i < kAddressBytes; ++i) pending_[i] = static_cast<std::byte>(relative >> (8 * i));
    pending_at_ = 0;
    pending_count_ = kAddressBytes;
    // The address's last byte becomes the previous byte, just as if it had been copied from the
    // main stream.
    previous_ = static_cast<std::uint8_t>(relative >> 24);
    return {};
  }

  IoResult<bool> decode_bit(std::uint16_t& probability) {
    // Renormalising just before a bit, not after one, avoids asking for a byte that no later bit
    // needs.
    if (range_ < kTopValue) {
      const auto next = bits_.byte();
      if (!next) return std::unexpected(next.error());
      range_ <<= 8;
      code_ = (code_ << 8) | *next;
    }
    // The probability is that of a clear bit. From 1024, a clear bit raises it by 1024 >> 5 = 32
    // to 1056 and a set bit lowers it to 992. The shifts stop the moves at 31 and 2017, so neither
    // part of the range becomes empty.
    const std::uint32_t bound = (range_ >> kProbabilityBits) * probability;
    if (code_ < bound) {
      range_ = bound;
      probability = static_cast<std::uint16_t>(probability + ((kProbabilityOne - probability) >> kMoveBits));
      return false;
    }
    range_ -= bound;
    code_ -= bound;
    probability = static_cast<std::uint16_t>(probability - (probability >> kMoveBits));
    return true;
  }

  std::size_t take_pending(std::span<std::byte> out) {
    // The caller's buffer may split an address over several reads, and left_ may cut it short at
    // the declared size.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>({pending_count_, out.size(), left_}));
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_), count, out.begin());
    pending_at_ += count;
    pending_count_ -= count;
    left_ -= count;
    position_ += count;
    return count;
  }

  IoResult<void> check_main_ended() {
    finished_ = true;
    const auto rest = main_.available();
    if (!rest) return std::unexpected(rest.error());
    if (!rest->empty()) return std::unexpected(raw_failure(kRawCorrupt));
    return {};
  }

  InputStream main_;
  InputStream call_;
  InputStream jump_;
  InputStream bits_;
  // There are 258 entries, indexes 0 to 257; all start at 1024, which makes both bit values
  // equally likely.
  std::array<std::uint16_t, kConditionalProbability + 1> probabilities_{};
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t code_ = 0;
  std::uint8_t previous_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t left_;
  std::array<std::byte, kAddressBytes> pending_{};
  std::size_t pending_at_ = 0;
  std::size_t pending_count_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ByteReader> open_bcj2_reader(std::array<std::unique_ptr<ByteReader>, kBcj2Streams> sources,
                                             std::uint64_t decoded_size) {
  return std::make_unique<Bcj2Reader>(std::move(sources), decoded_size);
}

}  // namespace kovra
