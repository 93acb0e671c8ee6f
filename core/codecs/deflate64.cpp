/*
 * Decodes one Deflate64 unit as a resumable state machine. decode() loops over the states:
 * read_header() picks a block's kind and builds its tables, then copy_stored() or decode_codes()
 * produces bytes, and the last block leads to done. Output goes through put(), which also fills
 * the circular window that matches copy from. When input runs dry inside a header or symbol, the
 * bit position goes back to a mark and the whole step is read again on the next call, so whatever
 * a step changes before its last read must be harmless to repeat.
 */
#include "core/codecs/deflate64.hpp"

#include <algorithm>
#include <array>

namespace kovra {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr std::size_t kLiteralCodes = 288;
constexpr std::size_t kDistanceCodes = 32;
// The fixed code also gives codes to symbols 286 and 287, which stand for nothing: a dynamic table
// may not reach them, and decode_codes() rejects them.
constexpr std::size_t kMaxLiteralCodesUsed = 286;
constexpr std::uint16_t kEndOfBlock = 256;
constexpr std::uint16_t kFirstLengthCode = 257;

// Lengths 257..285 and distances 0..31; Deflate64 changes code 285 and adds distances 30 and 31.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Symbol 265 has index 8: base 11 and one extra bit give length 11 or 12. Symbol 285 has index 28:
// base 3 and 16 bits give up to 3 + 65,535.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Builds the code from the length of each symbol's code (0 = unused); false when over-subscribed.
bool build(Deflate64Decoder::Huffman& code, std::span<const std::uint8_t> lengths) {
  code.counts.assign(kMaxCodeBits + 1, 0);
  code.symbols.assign(lengths.size(), 0);
  for (const std::uint8_t length : lengths) ++code.counts[length];
  int left = 1;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = (left << 1) - code.counts[static_cast<std::size_t>(bits)];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, kMaxCodeBits + 2> offsets{};
  for (std::size_t bits = 1; bits <= kMaxCodeBits; ++bits) offsets[bits + 1] = static_cast<std::uint16_t>(offsets[bits] + code.counts[bits]);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) code.symbols[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
  }
  return true;
}

// These lengths use up the code space exactly, so build() cannot fail here and its result is not
// checked.
void build_fixed(Deflate64Decoder::Huffman& literals, Deflate64Decoder::Huffman& distances) {
  std::array<std::uint8_t, kLiteralCodes> lengths{};
  std::fill(lengths.begin(), lengths.begin() + 144, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  std::fill(lengths.begin() + 280, lengths.end(), 8);
  build(literals, lengths);
  std::array<std::uint8_t, kDistanceCodes> distance_lengths{};
  distance_lengths.fill(5);
  build(distances, distance_lengths);
}

}  // namespace

Deflate64Decoder::Deflate64Decoder() : window_(kDeflate64WindowBytes) {}

// Input is taken from the caller only when the bits are needed, so nothing after the end of the
// unit is ever consumed; what an unfinished step took stays in input_ for its next try.
bool Deflate64Decoder::need(int count) {
  // A byte is loaded only when bits are short, so at most 7 bits stay over once a field is taken.
  // That keeps the 32-bit buffer from overflowing: 16 extra bits need at most 23, and the one
  // request for 32 comes after the leftover bits are dropped.
  while (bit_count_ < count) {
    if (at_ == input_.size()) {
      if (fed_ == feed_.size()) return false;
      input_.push_back(feed_[fed_++]);
    }
    bit_buffer_ |= static_cast<std::uint32_t>(std::to_integer<std::uint8_t>(input_[at_++])) << bit_count_;
    bit_count_ += 8;
  }
  return true;
}

std::uint32_t Deflate64Decoder::take(int count) {
  // Shifting a 32-bit value by 32 is undefined, so a full take is handled apart.
  const std::uint32_t value = count == 32 ? bit_buffer_ : bit_buffer_ & ((std::uint32_t{1} << count) - 1);
  bit_buffer_ = count == 32 ? 0 : bit_buffer_ >> count;
  bit_count_ -= count;
  return value;
}

// -1: more input needed; -2: no symbol has this code.
int Deflate64Decoder::decode_symbol(const Huffman& code) {
  int value = 0;
  int first = 0;
  int index = 0;
  for (std::size_t bits = 1; bits <= kMaxCodeBits; ++bits) {
    if (!need(1)) return -1;
    value |= static_cast<int>(take(1));
    const int count = code.counts[bits];
    if (value - count < first) return code.symbols[static_cast<std::size_t>(index + (value - first))];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -2;
}

void Deflate64Decoder::fail_with(Deflate64Error error) {
  error_ = error;
  state_ = State::failed;
}

bool Deflate64Decoder::read_header() {
  const Mark start = mark();
  // Needs no rewind: this can fail only before a byte is loaded, with the bits untouched.
  if (!need(3)) return false;
  last_block_ = take(1) != 0;
  const std::uint32_t type = take(2);
  if (type == 0) {
    // A stored block's lengths start on a byte boundary. Dropping the rest of the byte also
    // empties the buffer, which makes room for all 32 bits.
    take(bit_count_ % 8);
    if (!need(32)) {
      rewind(start);
      return false;
    }
    const std::uint32_t lengths = take(32);
    if ((lengths & 0xFFFF) != (~lengths >> 16)) {
      fail_with(Deflate64Error::bad_stored_length);
      return false;
    }
    stored_left_ = lengths & 0xFFFF;
    state_ = State::stored;
    return true;
  }
  if (type == 1) {
    build_fixed(literals_, distances_);
    state_ = State::codes;
    return true;
  }
  if (type == 3) {
    fail_with(Deflate64Error::bad_block_type);
    return false;
  }
  if (!read_dynamic_tables()) {
    // Only a shortage of input is retried; after a failure the position no longer matters. The
    // tables are built once everything is read, so a retry finds nothing half done.
    if (state_ != State::failed) rewind(start);
    return false;
  }
  state_ = State::codes;
  return true;
}

bool Deflate64Decoder::read_dynamic_tables() {
  if (!need(14)) return false;
  const std::size_t literal_count = take(5) + 257;
  const std::size_t distance_count = take(5) + 1;
  const std::size_t length_count = take(4) + 4;
  if (literal_count > kMaxLiteralCodesUsed) {
    fail_with(Deflate64Error::bad_code_lengths);
    return false;
  }
  std::array<std::uint8_t, 19> code_lengths{};
  for (std::size_t i = 0; i < length_count; ++i) {
    if (!need(3)) return false;
    code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
  }
  Huffman lengths_code;
  if (!build(lengths_code, code_lengths)) {
    fail_with(Deflate64Error::bad_code_lengths);
    return false;
  }
  std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
  // Literal and distance lengths form one sequence, and a repeat may run across the border between
  // them. That is why the limit checked below is the sum of both counts.
  for (std::size_t i = 0; i < literal_count + distance_count;) {
    const int symbol = decode_symbol(lengths_code);
    if (symbol == -1) return false;
    if (symbol < 0) {
      fail_with(Deflate64Error::bad_code_lengths);
      return false;
    }
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    std::uint32_t times = 0;
    if (symbol == 16) {
      if (i == 0) {
        fail_with(Deflate64Error::bad_code_lengths);
        return false;
      }
      if (!need(2)) return false;
      repeated = lengths[i - 1];
      times = 3 + take(2);
    } else {
      const int extra = symbol == 17 ? 3 : 7;
      if (!need(extra)) return false;
      times = (symbol == 17 ? 3 : 11) + take(extra);
    }
    if (i + times > literal_count + distance_count) {
      fail_with(Deflate64Error::bad_code_lengths);
      return false;
    }
    while (times-- > 0) lengths[i++] = repeated;
  }
  const auto all = std::span(lengths).first(literal_count + distance_count);
  // A block without an end-of-block code could never end. The index is in range because
  // literal_count is at least 257.
  if (all[kEndOfBlock] == 0 || !build(literals_, all.first(literal_count)) || !build(distances_, all.subspan(literal_count))) {
    fail_with(Deflate64Error::bad_code_lengths);
    return false;
  }
  return true;
}

void Deflate64Decoder::put(std::byte value, std::span<std::byte> output, std::size_t& produced) {
  output[produced++] = value;
  window_[total_out_ % kDeflate64WindowBytes] = value;
  ++total_out_;
}

void Deflate64Decoder::copy_stored(std::span<std::byte> output, std::size_t& produced) {
  take(bit_count_ % 8);
  while (stored_left_ > 0 && produced < output.size()) {
    if (!need(8)) return;
    put(std::byte(take(8)), output, produced);
    --stored_left_;
  }
  if (stored_left_ == 0) state_ = last_block_ ? State::done : State::header;
}

bool Deflate64Decoder::decode_codes(std::span<std::byte> output, std::size_t& produced) {
  while (produced < output.size()) {
    if (match_left_ > 0) {
      // Copying byte by byte through put() lets a match overlap its own output: distance 1 repeats
      // the last byte. At distance 65,536 the slot read is the very one put() overwrites, which
      // works because the value is passed before the write. What is left of a match when the
      // output is full goes on in the next call.
      put(window_[(total_out_ - match_distance_) % kDeflate64WindowBytes], output, produced);
      --match_left_;
      continue;
    }
    // Covers length, distance and their extra bits together; match_left_ is set only once all are
    // read.
    const Mark start = mark();
    const int symbol = decode_symbol(literals_);
    if (symbol == -1) {
      rewind(start);
      return false;
    }
    if (symbol < 0 || symbol > 285) {
      fail_with(Deflate64Error::bad_symbol);
      return false;
    }
    if (symbol < 256) {
      put(std::byte(static_cast<std::uint8_t>(symbol)), output, produced);
      continue;
    }
    if (symbol == kEndOfBlock) {
      state_ = last_block_ ? State::done : State::header;
      return true;
    }
    const std::size_t length_index = static_cast<std::size_t>(symbol - kFirstLengthCode);
    if (!need(kLengthExtra[length_index])) {
      rewind(start);
      return false;
    }
    const std::uint32_t length = kLengthBase[length_index] + take(kLengthExtra[length_index]);
    const int distance_symbol = decode_symbol(distances_);
    if (distance_symbol == -1) {
      rewind(start);
      return false;
    }
    if (distance_symbol < 0) {
      fail_with(Deflate64Error::bad_symbol);
      return false;
    }
    const auto distance_index = static_cast<std::size_t>(distance_symbol);
    if (!need(kDistanceExtra[distance_index])) {
      rewind(start);
      return false;
    }
    const std::uint32_t distance = kDistanceBase[distance_index] + take(kDistanceExtra[distance_index]);
    // Without this check the subtraction above would wrap and copy window bytes that were never
    // written.
    if (distance > total_out_) {
      fail_with(Deflate64Error::bad_distance);
      return false;
    }
    match_left_ = length;
    match_distance_ = distance;
  }
  return true;
}

Deflate64Step Deflate64Decoder::decode(std::span<const std::byte> input, std::span<std::byte> output) {
  Deflate64Step step;
  if (state_ == State::failed || state_ == State::done) {
    step.finished = state_ == State::done;
    step.error = error_;
    return step;
  }
  // Used bytes can go now because no mark outlives a call; those from at_ on are an unfinished
  // step to be read again.
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at_));
  at_ = 0;
  feed_ = input;
  fed_ = 0;
  for (;;) {
    const std::size_t before = step.produced;
    const std::size_t at_before = at_;
    const State state_before = state_;
    if (state_ == State::header) {
      if (!read_header()) break;
    } else if (state_ == State::stored) {
      copy_stored(output, step.produced);
    } else if (state_ == State::codes) {
      if (!decode_codes(output, step.produced)) break;
    }
    if (state_ == State::done || state_ == State::failed) break;
    // A full output leaves the state as it is without an error, so a round that changes nothing
    // must end the loop.
    if (step.produced == before && at_ == at_before && state_ == state_before) break;
  }
  // Counts bytes still waiting in input_ too: the decoder keeps its own copy, so the caller must
  // not feed them again.
  step.consumed = fed_;
  step.error = error_;
  step.finished = state_ == State::done;
  return step;
}

}  // namespace kovra
