#include "core/codecs/riscv_filter.hpp"

#include <algorithm>
#include <vector>

#include "core/codecs/raw_decoder.hpp"

namespace kovra {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// An AUIPC and the instruction after it.
constexpr std::size_t kPairBytes = 8;
constexpr std::uint32_t kJalWithLinkRegister = 0xEF;  // opcode 0x6F with the low bit of rd set
constexpr std::uint32_t kAuipcOpcode = 0x17;
constexpr std::uint32_t kOpcodeMask = 0x7F;
constexpr std::uint32_t kUpperImmediate = 0xFFFFF000;
// x2 as the destination register: the encoder's mark of a converted pair.
constexpr std::uint32_t kMarkRegister = 2;

std::uint32_t load32le(std::span<const std::uint8_t> at) {
  return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24);
}
std::uint32_t load32be(std::span<const std::uint8_t> at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}
void store32le(std::span<std::uint8_t> at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// JAL: the encoder stored imm[20:1] + pc as bits 17..20 in the high nibble of byte 1, then
// bytes 2 and 3 big-endian; the decoder scatters imm - pc back into the J-type fields.
void decode_jal(std::uint32_t pc, std::span<std::uint8_t> at) {
  const std::uint32_t b1 = at[1];
  std::uint32_t address = ((b1 & 0xF0) << 13) | (std::uint32_t{at[2]} << 9) | (std::uint32_t{at[3]} << 1);
  address -= pc;
  at[1] = static_cast<std::uint8_t>((b1 & 0x0F) | ((address >> 8) & 0xF0));
  at[2] = static_cast<std::uint8_t>(((address >> 16) & 0x0F) | ((address >> 7) & 0x10) | ((address << 4) & 0xE0));
  at[3] = static_cast<std::uint8_t>(((address >> 4) & 0x7F) | ((address >> 13) & 0x80));
}

// Whether the word after an AUIPC whose rd is neither x0 nor x2 reads that register (its rs1
// equals the AUIPC's rd) and has the low opcode bits of a 32-bit instruction.
bool is_pair(std::uint32_t auipc, std::uint32_t next) { return (((auipc << 8) ^ (next - 3)) & 0xF8003) == 0; }

// Whether an AUIPC with rd x2 carries a converted pair: bits 12 and 13 hold the low opcode bits
// of the second instruction, and that instruction's rs1 (bits 27..31) is neither x0 nor x2.
bool is_converted_pair(std::uint32_t auipc) {
  const std::uint32_t second_rs1 = auipc >> 27;
  const std::uint32_t fixed = 0x3000 | (kMarkRegister << 7) | kAuipcOpcode;
  return static_cast<std::uint32_t>((auipc - fixed) << 18) < (second_rs1 & 0x1D);
}

// Returns the bytes the instruction at `at` takes once handled (2 when it is none of ours).
std::size_t decode_auipc(std::uint32_t pc, std::span<std::uint8_t> at) {
  std::uint32_t auipc = load32le(at);
  std::uint32_t second = 0;
  if ((auipc & 0xE80) != 0) {
    // rd is neither x0 nor x2: an AUIPC the encoder swapped because it looked like a pair mark.
    second = load32le(at.subspan(4));
    if (!is_pair(auipc, second)) return 6;
    const std::uint32_t address = (auipc & kUpperImmediate) + (second >> 20);
    auipc = kAuipcOpcode | (kMarkRegister << 7) | (second << 12);
    second = address;
  } else {
    if (!is_converted_pair(auipc)) return 4;
    const std::uint32_t second_rs1 = auipc >> 27;
    const std::uint32_t address = load32be(at.subspan(4)) - pc;
    second = (auipc >> 12) | (address << 20);
    auipc = kAuipcOpcode | (second_rs1 << 7) | ((address + 0x800) & kUpperImmediate);
  }
  store32le(at, auipc);
  store32le(at.subspan(4), second);
  return kPairBytes;
}

class RiscvReader final : public ByteReader {
 public:
  RiscvReader(std::unique_ptr<ByteReader> source, std::uint64_t decoded_size, std::uint32_t start_offset)
      : source_(std::move(source)), buffer_(kBufferBytes), left_(decoded_size), position_(start_offset) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0 || out.empty()) return 0;
    while (ready_ == 0) {
      if (auto filled = fill(); !filled) return std::unexpected(filled.error());
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>({out.size(), ready_, left_}));
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(at_);
    std::transform(from, from + static_cast<std::ptrdiff_t>(count), out.begin(),
                   [](std::uint8_t b) { return static_cast<std::byte>(b); });
    at_ += count;
    ready_ -= count;
    held_ -= count;
    left_ -= count;
    return count;
  }

 private:
  // More of the source after the bytes held back; at its end, everything held is final.
  IoResult<void> fill() {
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), held_, buffer_.begin());
    at_ = 0;
    const auto got = source_->read(std::as_writable_bytes(std::span(buffer_).subspan(held_)));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      if (held_ == 0) return std::unexpected(std::error_code(kRawTruncated, raw_decode_category()));
      ready_ = held_;
      return {};
    }
    held_ += *got;
    ready_ = riscv_decode(position_, std::span(buffer_).first(held_));
    position_ += static_cast<std::uint32_t>(ready_);
    return {};
  }

  std::unique_ptr<ByteReader> source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;     // where the bytes held start
  std::size_t held_ = 0;   // bytes in the buffer from at_
  std::size_t ready_ = 0;  // of them, converted and ready to go out
  std::uint64_t left_;
  std::uint32_t position_;
};

}  // namespace

std::size_t riscv_decode(std::uint32_t position, std::span<std::uint8_t> buffer) {
  if (buffer.size() < kPairBytes) return 0;
  const std::size_t last = buffer.size() - kPairBytes;
  std::size_t i = 0;
  while (i <= last) {
    const std::uint32_t first = buffer[i];
    const std::uint32_t pc = position + static_cast<std::uint32_t>(i);
    if (first == kJalWithLinkRegister && (buffer[i + 1] & 0x0D) == 0) {
      decode_jal(pc, buffer.subspan(i));
      i += 4;
    } else if ((first & kOpcodeMask) == kAuipcOpcode) {
      i += decode_auipc(pc, buffer.subspan(i));
    } else {
      i += 2;
    }
  }
  return i;
}

std::unique_ptr<ByteReader> open_riscv_reader(std::unique_ptr<ByteReader> source, std::uint64_t decoded_size,
                                              std::uint32_t start_offset) {
  return std::make_unique<RiscvReader>(std::move(source), decoded_size, start_offset);
}

}  // namespace kovra
