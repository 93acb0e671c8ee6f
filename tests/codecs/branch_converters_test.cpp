// The converters that liblzma does not run over LZMA: converters alone over stored data, BCJ2's
// four streams and the RISC-V converter. Whatever the size of the reads, the result is the same,
// and a stream cut short is an error, never a shorter result.
#include <gtest/gtest.h>

#include <lzma.h>

#include "core/base/bytes.hpp"
#include "core/codecs/bcj2.hpp"
#include "core/codecs/raw_decoder.hpp"
#include "core/codecs/riscv_filter.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

// Builds converted or damaged streams in memory, decodes them through the project's readers and
// compares the bytes or the error. The input is pseudo-random but repeatable, and a reader that
// limits each read moves the chunk boundaries. One loop drains every reader until it returns zero
// bytes or an error. The expected bytes come from liblzma's encoder, from the input itself, or
// from one whole-buffer RISC-V decode. The streams must outlive the readers, which only refer to
// them.
Bytes random_bytes(std::size_t size, std::uint64_t seed) {
  Bytes out;
  while (out.size() < size) {
    // Xorshift: a zero seed would stay zero and give only zero bytes, so the callers pass nonzero
    // seeds. The same seed gives the same bytes on each run.
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    out.push_back(static_cast<std::byte>(seed));
  }
  return out;
}

// Hands out at most `piece` bytes a call.
class TrickleReader final : public ByteReader {
 public:
  TrickleReader(const Bytes& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  IoResult<std::size_t> read(std::span<std::byte> out) override {
    // at_ never passes the end, so the subtraction cannot wrap. Once all bytes are handed out the
    // count is 0, which read_all takes as the end.
    const std::size_t count = std::min({out.size(), piece_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), count, out.begin());
    at_ += count;
    return count;
  }

 private:
  // A reference, not a copy: the vector must live as long as the reader.
  const Bytes& bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// piece must not be zero: an empty buffer would make the first read return 0 and look like the
// end. Bytes gathered before an error are dropped, so callers see either the whole result or the
// error.
IoResult<Bytes> read_all(ByteReader& reader, std::size_t piece) {
  Bytes out;
  Bytes buffer(piece);
  for (;;) {
    const auto got = reader.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// What liblzma's own encoder of the converter makes of `data`: the LZMA2 below it undone.
Bytes converted_by_liblzma(const Bytes& data, lzma_vli converter) {
  lzma_options_lzma lzma{};
  lzma_lzma_preset(&lzma, 1);
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  // The distance in bytes. The Delta property byte holds the distance minus one, so the matching
  // case below passes 3.
  delta.dist = 4;
  // The same LZMA2 options without the converter: decoding with this chain removes the compression
  // and leaves the converter's output, which has the same size as data.
  const lzma_filter plain[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_filter with[] = {{converter, converter == LZMA_FILTER_DELTA ? &delta : nullptr},
                              {LZMA_FILTER_LZMA2, &lzma},
                              {LZMA_VLI_UNKNOWN, nullptr}};
  // Random bytes hardly compress, so the buffer leaves room for output larger than the input.
  Bytes packed(data.size() * 2 + 4096);
  std::size_t packed_size = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(with, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                   reinterpret_cast<std::uint8_t*>(packed.data()), &packed_size, packed.size()),
            LZMA_OK);
  Bytes out(data.size());
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  EXPECT_EQ(lzma_raw_buffer_decode(plain, nullptr, reinterpret_cast<const std::uint8_t*>(packed.data()), &in_pos,
                                   packed_size, reinterpret_cast<std::uint8_t*>(out.data()), &out_pos, out.size()),
            LZMA_OK);
  return out;
}

TEST(RawConverterTest, ConvertersAloneUndoWhatTheirEncoderDid) {
  struct Case {
    RawFilterId id;
    lzma_vli liblzma;
    Bytes properties;
  };
  const Case cases[] = {{RawFilterId::x86, LZMA_FILTER_X86, {}},
                        {RawFilterId::arm64, LZMA_FILTER_ARM64, {}},
                        {RawFilterId::sparc, LZMA_FILTER_SPARC, {}},
                        {RawFilterId::delta, LZMA_FILTER_DELTA, {std::byte{3}}}};
  const Bytes data = random_bytes(300'000, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    const Bytes converted = converted_by_liblzma(data, c.liblzma);
    // If the converter had changed nothing, a reader that only copies its input would pass too.
    ASSERT_NE(converted, data);
    const RawFilter filter{c.id, c.properties};
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{70'000}}) {
      auto reader = open_raw_converter_reader(std::span(&filter, 1), std::make_unique<TrickleReader>(converted, piece),
                                              data.size());
      ASSERT_TRUE(reader.has_value());
      const auto decoded = read_all(**reader, 4096);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
      EXPECT_EQ(*decoded, data);
    }
    // One byte is missing while the size asked for stays the same, so the reader must fail rather
    // than end early.
    const Bytes cut(converted.begin(), converted.end() - 1);
    auto reader = open_raw_converter_reader(std::span(&filter, 1), std::make_unique<SpanReader>(cut), data.size());
    ASSERT_TRUE(reader.has_value());
    EXPECT_FALSE(read_all(**reader, 4096).has_value());
  }
  // LZMA2 is a compressor, not a converter, so opening must already fail, even for an output of
  // zero bytes.
  const RawFilter compressor{RawFilterId::lzma2, {std::byte{0}}};
  EXPECT_FALSE(open_raw_converter_reader(std::span(&compressor, 1), std::make_unique<SpanReader>(Bytes{}), 0));
}

// BCJ2 streams for `main` with no branch converted: a range coder stream of zeros says "not
// converted" to every candidate (more of them than the decoder can use).
std::array<Bytes, kBcj2Streams> unconverted_streams(const Bytes& main) { return {main, {}, {}, Bytes(main.size() + 5)}; }

// piece limits both the source reads and the output reads. The sources refer to streams, which
// stays alive because the reader is drained before returning.
IoResult<Bytes> decode_bcj2(const std::array<Bytes, kBcj2Streams>& streams, std::uint64_t size, std::size_t piece) {
  std::array<std::unique_ptr<ByteReader>, kBcj2Streams> sources;
  for (std::size_t i = 0; i < kBcj2Streams; ++i) sources[i] = std::make_unique<TrickleReader>(streams[i], piece);
  auto reader = open_bcj2_reader(std::move(sources), size);
  return read_all(*reader, piece);
}

TEST(Bcj2Test, StreamsThatEndEarlyOrGoOnAreErrors) {
  const Bytes main = random_bytes(10'000, 3);
  const auto whole = unconverted_streams(main);
  // Single bytes, a size that does not divide 10,000, and one larger than the whole stream.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{100'000}}) {
    const auto decoded = decode_bcj2(whole, main.size(), piece);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, main);
  }
  struct Case {
    const char* what;
    std::array<Bytes, kBcj2Streams> streams;
    std::uint64_t size;
    int error;
  };
  const Bytes short_main(main.begin(), main.end() - 1);
  // Each case breaks one thing. A size of 9,999 for 10,000 main bytes leaves one byte over, which
  // is corruption, while a stream that runs out is truncation.
  const Case cases[] = {
      {"main cut", unconverted_streams(short_main), main.size(), kRawTruncated},
      {"main goes on", whole, main.size() - 1, kRawCorrupt},
      {"range coder cut", {main, {}, {}, Bytes(4)}, main.size(), kRawTruncated},
      // All ones convert every candidate, so the call and jump streams run dry.
      {"targets missing", {main, {}, {}, Bytes(64, std::byte{0xFF})}, main.size(), kRawTruncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decode_bcj2(c.streams, c.size, 4096);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), std::error_code(c.error, raw_decode_category()));
  }
}

TEST(RiscvFilterTest, ReadsOfAnySizeDecodeAsOneBuffer) {
  const Bytes converted = random_bytes(100'000, 11);
  std::vector<std::uint8_t> whole(converted.size());
  // riscv_decode works in place, so it gets a copy and converted stays intact for the readers
  // below.
  std::transform(converted.begin(), converted.end(), whole.begin(), [](std::byte b) { return static_cast<std::uint8_t>(b); });
  const std::size_t final_bytes = riscv_decode(0x1000, whole);
  ASSERT_LE(final_bytes, whole.size());
  // The last few bytes may be too short for a full instruction pair, so up to 8 may stay
  // undecoded. They remain in expected, and the reader must still deliver them.
  ASSERT_GE(final_bytes, whole.size() - 8);
  Bytes expected(whole.size());
  std::transform(whole.begin(), whole.end(), expected.begin(), [](std::uint8_t b) { return static_cast<std::byte>(b); });
  ASSERT_NE(expected, converted);
  // Odd sizes make reads end in the middle of instructions, so the reader has to carry bytes over
  // from one read to the next. The start position must equal the one used for whole, since
  // converted addresses depend on it.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65'537}}) {
    SCOPED_TRACE(piece);
    auto reader = open_riscv_reader(std::make_unique<TrickleReader>(converted, piece), converted.size(), 0x1000);
    const auto decoded = read_all(*reader, piece);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, expected);
  }
  // The source holds one byte less than the size promised, which must end in the truncation error
  // and not in a short result.
  auto reader = open_riscv_reader(std::make_unique<SpanReader>(converted), converted.size() + 1, 0);
  const auto cut = read_all(*reader, 4096);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), std::error_code(kRawTruncated, raw_decode_category()));
}

}  // namespace
}  // namespace kovra
