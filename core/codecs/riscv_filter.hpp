// The RISC-V branch converter: JAL with rd x1 or x5 has its target stored as an absolute address,
// and AUIPC paired with the instruction that uses its register (or an AUIPC that only looks like
// such a pair, swapped into a form the decoder tells apart) has its address stored absolute and
// big-endian after a rearranged AUIPC. The decoder turns both back into pc-relative form; 16-bit
// alignment, instructions of 32 bits, pairs of 64.
//
//   auto reader = open_riscv_reader(std::move(converted), size, 0);
//   reader->read(buffer);  // the original bytes
//
// The last bytes of the stream that cannot hold a whole pair pass unconverted, as the encoder
// left them. The converter keeps the size: exactly `decoded_size` bytes come out, a source that
// ends before is kRawTruncated (raw_decoder.hpp), one that goes on is cut at the size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/base/io.hpp"

namespace kovra {

// Converts the instructions that start in buffer[0 .. size - 8] in place, the buffer starting at
// `position` of the stream; returns how many bytes are final (the rest waits for more data).
std::size_t riscv_decode(std::uint32_t position, std::span<std::uint8_t> buffer);

std::unique_ptr<ByteReader> open_riscv_reader(std::unique_ptr<ByteReader> source, std::uint64_t decoded_size,
                                              std::uint32_t start_offset);

}  // namespace kovra
