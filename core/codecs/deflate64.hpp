// A decoder of Deflate64 (ZIP method 9, "enhanced deflate"): deflate with a 64 KiB window, length
// code 285 carrying 16 extra bits (lengths 3 to 65,538) and distance codes 30 and 31 (distances
// up to 65,536). No packaged library decodes it, so it lives here, with a plain streaming
// interface that any reader (ZIP, 7z) can drive: feed input, get output, errors as values.
//
//   Deflate64Decoder decoder;
//   auto step = decoder.decode(input, output);  // consumed, produced, finished, error
//   // feed step.consumed fewer bytes next time; call again with more input or output room
//
// The decoder takes input only as it needs the bits, so a unit that ends leaves finished set and
// the bytes after it unconsumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kovra {

inline constexpr std::size_t kDeflate64WindowBytes = 65536;

enum class Deflate64Error : std::uint8_t {
  none = 0,
  bad_block_type,     // block type 3
  bad_stored_length,  // LEN and NLEN of a stored block disagree
  bad_code_lengths,   // a Huffman table that cannot be built
  bad_symbol,         // a code that names no symbol
  bad_distance,       // a distance before the start of the data
};

struct Deflate64Step {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool finished = false;
  Deflate64Error error = Deflate64Error::none;
};

class Deflate64Decoder {
 public:
  Deflate64Decoder();

  // Decodes as much as the input and the output room allow. After an error or the end of the
  // unit nothing more is consumed or produced.
  Deflate64Step decode(std::span<const std::byte> input, std::span<std::byte> output);

  // A canonical Huffman code: the count of codes of each length and the symbols in code order.
  struct Huffman {
    std::vector<std::uint16_t> counts;
    std::vector<std::uint16_t> symbols;
  };

 private:
  enum class State : std::uint8_t { header, stored, codes, done, failed };

  // Whole steps either complete or leave the bit position as it was.
  struct Mark {
    std::size_t at;
    std::uint32_t bits;
    int count;
  };
  Mark mark() const { return {at_, bit_buffer_, bit_count_}; }
  void rewind(const Mark& m) { at_ = m.at; bit_buffer_ = m.bits; bit_count_ = m.count; }
  bool need(int count);
  std::uint32_t take(int count);
  int decode_symbol(const Huffman& code);

  bool read_header();
  bool read_dynamic_tables();
  void copy_stored(std::span<std::byte> output, std::size_t& produced);
  bool decode_codes(std::span<std::byte> output, std::size_t& produced);
  void put(std::byte value, std::span<std::byte> output, std::size_t& produced);
  void fail_with(Deflate64Error error);

  std::span<const std::byte> feed_;  // the current call's input
  std::size_t fed_ = 0;
  std::vector<std::byte> input_;  // taken from the caller; from at_ on not yet used
  std::size_t at_ = 0;
  std::uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
  std::vector<std::byte> window_;
  std::uint64_t total_out_ = 0;
  State state_ = State::header;
  Deflate64Error error_ = Deflate64Error::none;
  bool last_block_ = false;
  std::uint32_t stored_left_ = 0;
  std::uint32_t match_left_ = 0;
  std::uint32_t match_distance_ = 0;
  Huffman literals_;
  Huffman distances_;
};

}  // namespace kovra
