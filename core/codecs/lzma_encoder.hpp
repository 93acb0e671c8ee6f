// Encoders of raw LZMA and LZMA2 data, without a container around them: what a 7z folder and a
// 7z header hold. The settings are those of an xz preset (match finder, mode, nice length,
// depth, lc 3, lp 0, pb 2) with a dictionary of the caller's choice.
//
// An encoder is a writer in front of another writer: input goes in through write(), compressed
// bytes come out into the downstream writer as the encoder produces them, and finish() writes
// the rest and the end of the data. Without finish() the output is incomplete.
//
//   auto encoder = make_lzma2_writer({.preset = 6, .dictionary = 1 << 20}, file);
//   (*encoder)->write(data);  (*encoder)->finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/shared_progress.hpp"

namespace kovra {

struct LzmaSettings {
  std::uint32_t preset = 6;      // 0..9, the xz preset whose search settings are used
  std::uint32_t dictionary = 0;  // bytes; 0 keeps the preset's own
};

// The one-byte LZMA2 property that names a dictionary size: the smallest size of the form
// 2^n or 3 x 2^n (from 4 KiB) that holds `dictionary`; 40 for 4 GiB - 1 and above.
std::uint8_t lzma2_dictionary_property(std::uint32_t dictionary);

class EncodingWriter : public ByteWriter {
 public:
  // Compresses what is still held and writes the end of the data. Write nothing after it.
  virtual IoResult<void> finish() = 0;
};

// A single-threaded raw LZMA2 encoder over `out`, which it borrows. What it has encoded is
// counted into `progress` after each write, when one is given.
Result<std::unique_ptr<EncodingWriter>> make_lzma2_writer(const LzmaSettings& settings, ByteWriter& out,
                                                          SharedProgress* progress = nullptr);

// A raw LZMA2 encoder on several threads for one large input: the input is cut into pieces of
// `chunk` bytes that are compressed at the same time, each starting with a dictionary reset,
// and joined in order into one LZMA2 stream that any LZMA2 decoder reads with the dictionary
// `lzma.dictionary`. `cancel`, when given, is polled by every thread; once set, write() and
// finish() fail with the CancelledIo marker. `progress`, when given, counts each step of a piece
// as its thread encodes it, so it moves while the pieces are being compressed, not when they
// are written out.
struct ParallelLzma2Settings {
  LzmaSettings lzma;
  std::uint32_t threads = 1;
  std::uint64_t chunk = 0;  // 0: max(dictionary, 4 MiB)
  const CancelFlag* cancel = nullptr;
  SharedProgress* progress = nullptr;
};
Result<std::unique_ptr<EncodingWriter>> make_parallel_lzma2_writer(const ParallelLzma2Settings& settings,
                                                                   ByteWriter& out);

// Raw LZMA data and the five property bytes (lc/lp/pb and the dictionary size) a decoder
// needs, for data small enough to be held at once (a 7z header).
struct LzmaPacked {
  std::vector<std::byte> properties;
  std::vector<std::byte> data;
};
Result<LzmaPacked> lzma_compress(std::span<const std::byte> input, const LzmaSettings& settings);

}  // namespace kovra
