// The x86 branch converter with four streams that 7z archives use for programs: the main stream
// of code with the targets of CALL (E8) and JMP/Jcc (E9, 0F 8x) taken out, the CALL targets and
// the JMP targets as absolute big-endian addresses, and a range-coded stream of one bit per
// candidate opcode saying whether its target was taken out.
//
//   auto reader = open_bcj2_reader({std::move(main), std::move(call), std::move(jump), std::move(bits)}, size);
//   reader->read(buffer);  // the program's bytes; 0 after exactly `size` of them
//
// Failures are raw_decode_category errors: a stream that ends before the output is complete is
// kRawTruncated, a main stream with bytes left over kRawCorrupt. Each stream is read through a
// 64 KiB buffer; nothing else is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/base/io.hpp"

namespace kovra {

inline constexpr std::size_t kBcj2Streams = 4;
// The order of the converter's inputs as a 7z folder binds them.
inline constexpr std::size_t kBcj2Main = 0;
inline constexpr std::size_t kBcj2Call = 1;
inline constexpr std::size_t kBcj2Jump = 2;
inline constexpr std::size_t kBcj2RangeCoder = 3;

std::unique_ptr<ByteReader> open_bcj2_reader(std::array<std::unique_ptr<ByteReader>, kBcj2Streams> sources,
                                             std::uint64_t decoded_size);

}  // namespace kovra
