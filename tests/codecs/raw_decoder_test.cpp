// The raw decoders: what each codec's encoder makes comes back whole, exactly the given size
// comes out, and data cut short or damaged is an error, never a shorter result.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <functional>

#include "core/base/bytes.hpp"
#include "core/codecs/raw_decoder.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

// Gives the same 200,000 bytes on every run, so a failure can be repeated. The shift binds tighter
// than the XOR: for i = 5, 39595 >> 5 is 1237, XOR 5 is 1232, and the cast keeps the low byte,
// 0xD0. The largest product, 199,999 * 7919, still fits in 32 bits.
Bytes sample() {
  Bytes out;
  for (std::uint32_t i = 0; i < 200'000; ++i) out.push_back(static_cast<std::byte>((i * 7919u) >> 5 ^ (i % 13)));
  return out;
}

// Encodes without any container, so the output says nothing about the filters used. The
// compressor's settings come back separately in properties, and the decoder must be given them
// with the data.
Bytes lzma_raw(const Bytes& in, lzma_vli converter, lzma_vli compressor, Bytes& properties) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  std::vector<lzma_filter> filters;
  if (converter != LZMA_VLI_UNKNOWN) filters.push_back({converter, nullptr});
  filters.push_back({compressor, &options});
  // liblzma takes this entry as the end of the filter array. It also keeps the compressor at
  // size() - 2 in both shapes: index 0 of two entries, or index 1 of three with a converter in
  // front.
  filters.push_back({LZMA_VLI_UNKNOWN, nullptr});
  std::uint32_t props_size = 0;
  lzma_properties_size(&props_size, &filters[filters.size() - 2]);
  properties.resize(props_size);
  lzma_properties_encode(&filters[filters.size() - 2], reinterpret_cast<std::uint8_t*>(properties.data()));
  // The one-call encoder fails when the output does not fit, so there is room for data that grows:
  // 200,000 bytes in give a buffer of 304,096.
  Bytes out(in.size() + in.size() / 2 + 4096);
  std::size_t out_pos = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters.data(), nullptr, reinterpret_cast<const std::uint8_t*>(in.data()),
                                   in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &out_pos, out.size()),
            LZMA_OK);
  out.resize(out_pos);
  return out;
}

Bytes deflate_raw(const Bytes& in) {
  z_stream stream{};
  // Negative window bits ask zlib for bare deflate data with a 32 KiB window, with no zlib header
  // or checksum around it.
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(compressBound(static_cast<uLong>(in.size())) + 64);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // The whole input goes in with one call, so Z_STREAM_END is the only good answer; Z_OK would
  // mean that the output buffer ran out first.
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Bytes bzip2_of(const Bytes& in) {
  Bytes out(in.size() + in.size() / 50 + 1024);
  // Capacity on the way in, packed length on the way out; the resize below depends on the second
  // meaning.
  auto size = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                     const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                     static_cast<unsigned>(in.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// Reads until a read gives 0 bytes, the mark of the end. An error drops what was gathered before
// it, so a caller sees either the whole output or the error, never a part passed off as the
// result.
IoResult<Bytes> read_all(ByteReader& reader) {
  Bytes out;
  std::array<std::byte, 4096> piece{};
  for (;;) {
    const auto got = reader.read(piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

using Opener = std::function<Result<std::unique_ptr<ByteReader>>(std::unique_ptr<ByteReader>, std::uint64_t)>;

// One codec's packed sample and the way to open it. The opener takes only a source and a size; a
// filter chain, where there is one, is already bound inside it.
struct Case {
  std::string name;
  Bytes packed;
  Opener open;
};

class OwnedSpanReader final : public ByteReader {
 public:
  explicit OwnedSpanReader(Bytes bytes) : bytes_(std::move(bytes)), reader_(bytes_) {}
  IoResult<std::size_t> read(std::span<std::byte> out) override { return reader_.read(out); }

 private:
  // Must stay above reader_: members are initialised in declaration order, and reader_ is built
  // over this member, not over the constructor's argument, which has been moved from by then.
  Bytes bytes_;
  SpanReader reader_;
};

// Packs the same plain bytes once for each codec, so the tests can run one set of checks over four
// LZMA chains, deflate and bzip2.
std::vector<Case> cases(const Bytes& plain) {
  std::vector<Case> out;
  for (const auto& [name, converter, compressor, id, converter_id] :
       {std::tuple{"lzma", LZMA_VLI_UNKNOWN, LZMA_FILTER_LZMA1, RawFilterId::lzma1, RawFilterId::x86},
        std::tuple{"lzma2", LZMA_VLI_UNKNOWN, LZMA_FILTER_LZMA2, RawFilterId::lzma2, RawFilterId::x86},
        std::tuple{"x86+lzma2", LZMA_FILTER_X86, LZMA_FILTER_LZMA2, RawFilterId::lzma2, RawFilterId::x86},
        std::tuple{"arm64+lzma", LZMA_FILTER_ARM64, LZMA_FILTER_LZMA1, RawFilterId::lzma1, RawFilterId::arm64}}) {
    Bytes properties;
    Bytes packed = lzma_raw(plain, converter, compressor, properties);
    std::vector<RawFilter> chain;
    // Rows without a converter skip this, so the x86 id that stands in their last column is never
    // used.
    if (converter != LZMA_VLI_UNKNOWN) chain.push_back({converter_id, {}});
    // Needs the properties that lzma_raw has just filled; a converter, when present, comes before
    // the compressor, in the order used for encoding.
    chain.push_back({id, properties});
    // The chain is captured by value because the opener is kept in the returned vector, long after
    // this iteration's chain is gone.
    out.push_back({name, std::move(packed), [chain](std::unique_ptr<ByteReader> source, std::uint64_t size) {
                     return open_raw_lzma_reader(chain, std::move(source), size);
                   }});
  }
  out.push_back({"deflate", deflate_raw(plain), open_raw_deflate_reader});
  out.push_back({"bzip2", bzip2_of(plain), open_raw_bzip2_reader});
  return out;
}

TEST(RawDecoderTest, EveryCodecDecodesExactlyTheGivenSize) {
  const Bytes plain = sample();
  for (const auto& c : cases(plain)) {
    SCOPED_TRACE(c.name);
    auto whole = c.open(std::make_unique<OwnedSpanReader>(c.packed), plain.size());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(read_all(**whole), plain);
    // What follows the data in the source is not looked at.
    Bytes followed = c.packed;
    // The decoder has to stop by the size it was given, since the source goes on for another 100
    // bytes.
    followed.insert(followed.end(), 100, std::byte{0xA5});
    auto before_junk = c.open(std::make_unique<OwnedSpanReader>(followed), plain.size());
    ASSERT_TRUE(before_junk.has_value());
    EXPECT_EQ(read_all(**before_junk), plain);
    // LZMA is told its size and ends exactly there; the others may be cut short.
    if (c.name.find("lzma2") == std::string::npos && c.name.find("lzma") != std::string::npos) continue;
    // Reached by "lzma2", "x86+lzma2", "deflate" and "bzip2". The names "lzma" and "arm64+lzma"
    // hold "lzma" but not "lzma2", so they have already moved on.
    auto first = c.open(std::make_unique<OwnedSpanReader>(c.packed), 1000);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(read_all(**first), Bytes(plain.begin(), plain.begin() + 1000));
  }
}

TEST(RawDecoderTest, CutOrDamagedDataIsAnError) {
  const Bytes plain = sample();
  for (const auto& c : cases(plain)) {
    SCOPED_TRACE(c.name);
    // Opening still succeeds with the last 20 bytes gone; the loss shows only while reading. The
    // category check makes sure the error is the decoder's own.
    auto cut = c.open(std::make_unique<OwnedSpanReader>(Bytes(c.packed.begin(), c.packed.end() - 20)), plain.size());
    ASSERT_TRUE(cut.has_value());
    const auto cut_read = read_all(**cut);
    ASSERT_FALSE(cut_read.has_value());
    EXPECT_EQ(cut_read.error().category(), raw_decode_category());
    // Asking for more than the data holds: the decoder's end comes first.
    auto longer = c.open(std::make_unique<OwnedSpanReader>(c.packed), plain.size() + 1);
    ASSERT_TRUE(longer.has_value());
    EXPECT_FALSE(read_all(**longer).has_value());
  }
  // In deflate the low three bits of the first byte are the block header. 0xFF sets all three,
  // which names the reserved block type, so the data is corrupt at once and not merely short.
  const auto garbage = open_raw_deflate_reader(std::make_unique<OwnedSpanReader>(Bytes(64, std::byte{0xFF})), 100);
  ASSERT_TRUE(garbage.has_value());
  const auto read = read_all(**garbage);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().value(), kRawCorrupt);
}

// The sources are empty and nothing is read, so the refusal comes from the chain alone, at
// opening.
TEST(RawDecoderTest, ChainsLiblzmaCannotBuildAreRefused) {
  // An x86 filter only converts addresses and cannot stand last in a chain; liblzma needs a
  // compressor there.
  const std::vector<RawFilter> converter_only{{RawFilterId::x86, {}}};
  EXPECT_EQ(open_raw_lzma_reader(converter_only, std::make_unique<OwnedSpanReader>(Bytes{}), 1).error().kind(),
            ErrorKind::Unsupported);
  // LZMA2 has one property byte, which codes the dictionary size and goes no higher than 40.
  const std::vector<RawFilter> bad_properties{{RawFilterId::lzma2, {std::byte{99}}}};
  EXPECT_EQ(open_raw_lzma_reader(bad_properties, std::make_unique<OwnedSpanReader>(Bytes{}), 1).error().kind(),
            ErrorKind::Unsupported);
}

}  // namespace
}  // namespace kovra
