// LZMA2 streams cut at their dictionary resets: the chunk headers give the segments, or nothing
// when they do not add up, and the segments decoded on several threads read out as the stream
// decoded in one piece, damage included.
#include <gtest/gtest.h>

#include <lzma.h>

#include <optional>

#include "core/base/bytes.hpp"
#include "core/codecs/lzma2_parallel.hpp"
#include "core/codecs/lzma2_segments.hpp"
#include "core/codecs/raw_decoder.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (const int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

PackedReadAt read_from(const Bytes& stream) {
  return [&stream](std::uint64_t offset, std::span<std::byte> out) -> IoResult<void> {
    if (offset + out.size() > stream.size()) return std::unexpected(std::make_error_code(std::errc::io_error));
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
  };
}

std::optional<std::vector<Lzma2Segment>> segments_of(const Bytes& stream, std::uint64_t unpacked) {
  auto found = find_lzma2_segments(read_from(stream), stream.size(), unpacked);
  EXPECT_TRUE(found.has_value());
  return found ? *found : std::nullopt;
}

struct HeaderCase {
  const char* name;
  Bytes stream;
  std::uint64_t unpacked;
  std::vector<std::uint64_t> segment_offsets;  // empty: no segments
};

TEST(Lzma2SegmentsTest, HeadersGiveTheSegmentsOrNothing) {
  // Stored chunks carry their bytes; the scan reads only headers, so LZMA chunks need no valid
  // payload here: 0xE0 resets (6-byte header), 0xC0 new properties (6), 0x80 nothing (5).
  const HeaderCase cases[] = {
      {"two resets", bytes({1, 0, 1, 'a', 'b', 2, 0, 0, 'c', 1, 0, 0, 'd', 0}), 4, {0, 9}},
      {"lzma chunks", bytes({0xE0, 0, 9, 0, 1, 0x5D, 'x', 'y', 0xC0, 0, 0, 0, 0, 0x5D, 'z', 0x80, 0, 0, 0, 0, 'w',
                             0xE1, 0, 0, 0, 0, 0x5D, 'v', 0}),
       10 + 1 + 1 + 0x10001, {0, 21}},
      {"no reset first", bytes({2, 0, 0, 'a', 0}), 1, {}},
      {"bad control byte", bytes({1, 0, 0, 'a', 3, 0}), 1, {}},
      {"chunk past the end", bytes({1, 0, 0, 'a', 1, 0, 5, 'b', 0}), 7, {}},
      {"header past the end", bytes({1, 0, 0, 'a', 0xE0, 0}), 1, {}},
      {"no end byte", bytes({1, 0, 0, 'a'}), 1, {}},
      {"other total", bytes({1, 0, 0, 'a', 0}), 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = segments_of(c.stream, c.unpacked);
    if (c.segment_offsets.empty()) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    std::vector<std::uint64_t> offsets;
    std::uint64_t packed = 0;
    std::uint64_t unpacked = 0;
    for (const auto& segment : *found) {
      offsets.push_back(segment.packed_offset);
      packed += segment.packed_size;
      unpacked += segment.unpacked_size;
    }
    EXPECT_EQ(offsets, c.segment_offsets);
    EXPECT_EQ(packed, c.stream.size() - 1);  // all but the end byte
    EXPECT_EQ(unpacked, c.unpacked);
  }
}

// ---- Decoding ----

Bytes sample(std::size_t size, std::uint32_t seed) {
  Bytes out;
  for (std::uint32_t i = 0; out.size() < size; ++i) out.push_back(static_cast<std::byte>(((i * seed) >> 7) ^ (i % 29)));
  return out;
}

constexpr std::uint32_t kDictionary = 1 << 20;

Bytes properties() {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 1);
  options.dict_size = kDictionary;
  lzma_filter filter{LZMA_FILTER_LZMA2, &options};
  Bytes out(1);
  EXPECT_EQ(lzma_properties_encode(&filter, reinterpret_cast<std::uint8_t*>(out.data())), LZMA_OK);
  return out;
}

// One raw LZMA2 stream per part, joined without their end bytes: each part starts with a
// dictionary reset, as a parallel encoder's blocks do.
Bytes joined_stream(const std::vector<Bytes>& parts) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 1);
  options.dict_size = kDictionary;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes stream;
  for (const auto& part : parts) {
    Bytes out(part.size() + part.size() / 2 + 4096);
    std::size_t size = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(part.data()), part.size(),
                                     reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
              LZMA_OK);
    stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size) - 1);
  }
  stream.push_back(std::byte{0});
  return stream;
}

// Everything the reader gives before its end or its error, and that error.
struct ReadOut {
  Bytes bytes;
  std::error_code error;
};

ReadOut read_out(ByteReader& reader) {
  ReadOut out;
  std::array<std::byte, 3000> piece{};  // not a divisor of any piece size
  for (;;) {
    const auto got = reader.read(piece);
    if (!got) {
      out.error = got.error();
      return out;
    }
    if (*got == 0) return out;
    out.bytes.insert(out.bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

ReadOut in_one_piece(const Bytes& stream, std::uint64_t unpacked) {
  const std::vector<RawFilter> chain{{RawFilterId::lzma2, properties()}};
  auto reader = open_raw_lzma_reader(chain, std::make_unique<SpanReader>(stream), unpacked);
  EXPECT_TRUE(reader.has_value());
  return read_out(**reader);
}

ReadOut in_parallel(const Bytes& stream, std::uint64_t unpacked, std::size_t workers) {
  auto segments = segments_of(stream, unpacked);
  EXPECT_TRUE(segments.has_value());
  if (!segments) return {};
  auto reader = open_parallel_lzma2_reader(read_from(stream), properties(), std::move(*segments), workers);
  EXPECT_TRUE(reader.has_value());
  return read_out(**reader);
}

TEST(Lzma2ParallelTest, SegmentsReadOutAsTheWholeStream) {
  const std::vector<Bytes> parts{sample(3'000'000, 7919), sample(10, 31), sample(2'500'000, 104729), sample(700'000, 3)};
  Bytes whole;
  for (const auto& part : parts) whole.insert(whole.end(), part.begin(), part.end());
  const Bytes stream = joined_stream(parts);
  ASSERT_EQ(segments_of(stream, whole.size())->size(), parts.size());
  for (const std::size_t workers : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    const auto out = in_parallel(stream, whole.size(), workers);
    EXPECT_FALSE(out.error);
    EXPECT_TRUE(out.bytes == whole);
  }
}

TEST(Lzma2ParallelTest, DamageInAMiddleSegmentIsReportedWhereTheWholeStreamReportsIt) {
  const std::vector<Bytes> parts{sample(1'000'000, 7919), sample(1'000'000, 104729), sample(1'000'000, 31)};
  Bytes stream = joined_stream(parts);
  auto segments = segments_of(stream, 3'000'000);
  ASSERT_TRUE(segments.has_value());
  const Lzma2Segment middle = (*segments)[1];
  // Past the chunk header, inside the LZMA data of the middle segment.
  stream[static_cast<std::size_t>(middle.packed_offset + middle.packed_size / 3)] ^= std::byte{0x55};
  const auto expected = in_one_piece(stream, 3'000'000);
  ASSERT_TRUE(expected.error);
  for (const std::size_t workers : {2u, 3u}) {
    SCOPED_TRACE(workers);
    const auto out = in_parallel(stream, 3'000'000, workers);
    EXPECT_EQ(out.error, expected.error);
    EXPECT_EQ(out.error.category(), raw_decode_category());
    // Earlier segments come out whole; of the damaged one, at most what the one-piece decoder gave.
    ASSERT_GE(out.bytes.size(), (*segments)[0].unpacked_size);
    ASSERT_LE(out.bytes.size(), expected.bytes.size());
    EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), expected.bytes.begin()));
  }
}

TEST(Lzma2ParallelTest, DroppingTheReaderEarlyStopsItsWorkers) {
  const std::vector<Bytes> parts{sample(2'000'000, 7919), sample(2'000'000, 31), sample(2'000'000, 3)};
  const Bytes stream = joined_stream(parts);
  auto segments = segments_of(stream, 6'000'000);
  ASSERT_TRUE(segments.has_value());
  auto reader = open_parallel_lzma2_reader(read_from(stream), properties(), std::move(*segments), 2);
  ASSERT_TRUE(reader.has_value());
  std::array<std::byte, 100> piece{};
  ASSERT_TRUE((*reader)->read(piece).has_value());
  reader->reset();  // must join, not hang or touch freed state (sanitizers watch this)
}

TEST(Lzma2ParallelTest, TheWindowIsWhatAQuarterOfTheMemoryPaysFor) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint32_t kSegmentDictionary = 32 * kMiB;
  struct Case {
    std::size_t wanted;
    std::optional<std::uint64_t> installed;
    std::size_t window;
  };
  // A segment costs the held bytes (128 MiB) and the dictionary (32 MiB): 160 MiB.
  const Case cases[] = {
      {8, 16384 * kMiB, 8},    // 4 GiB pays for 25 segments: the count wanted bounds it
      {8, 2048 * kMiB, 3},     // 512 MiB pays for 3
      {8, std::nullopt, 3},    // unknown memory counts as a 512 MiB budget
      {8, 256 * kMiB, 2},      // too little for two still decodes two at once
      {64, 8192 * kMiB, 12},   // many wanted do not mean many gigabytes held
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lzma2_segment_window(c.wanted, kSegmentDictionary, c.installed), c.window) << c.wanted;
  }
}

}  // namespace
}  // namespace kovra
