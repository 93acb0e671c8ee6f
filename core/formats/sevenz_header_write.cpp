/*
 * Turns the in-memory description of an archive into the bytes of a 7z header database and of the
 * 32-byte signature header. Static helpers append one record each to a shared byte vector, nested
 * the way the records nest: streams, then files, with ids and end marks around them. The layout
 * class gathers folders and entries as they are added, keeps the running archive position, and
 * hands both lists to the encoder when the header is asked for. Stream sizes and CRCs are matched
 * to entries by order alone, so folders must be added in the order their packed bytes lie in the
 * archive.
 */
#include "core/formats/sevenz_header_write.hpp"

#include <algorithm>
#include <cassert>
#include <optional>

#include "core/base/bytes.hpp"
#include "core/base/utf16.hpp"
#include "core/codecs/crc32.hpp"

namespace kovra {
namespace {

using namespace sevenz_id;

constexpr std::uint8_t kAllDefined = 1;

// Keeps just the low eight bits of the value; sevenz_put_number relies on this when it passes a
// shifted value without masking it.
void put_byte(std::vector<std::byte>& out, std::uint64_t value) { out.push_back(static_cast<std::byte>(value)); }

void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
  std::array<std::byte, 4> bytes{};
  store_le(std::span(bytes), value);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_u64(std::vector<std::byte>& out, std::uint64_t value) {
  std::array<std::byte, 8> bytes{};
  store_le(std::span(bytes), value);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Bits from the most significant bit of each byte on.
void put_bits(std::vector<std::byte>& out, const std::vector<bool>& bits) {
  std::uint8_t current = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) current |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    // Flushes after each eighth bit and again after the last one, so a partial byte is padded with
    // zero bits at its low end. Nine set bits give FF 80, and an empty list writes nothing.
    if (i % 8 == 7 || i + 1 == bits.size()) put_byte(out, std::exchange(current, 0));
  }
}

// True for an empty list as well, so put_defined then writes the single "all defined" byte.
bool all_set(const std::vector<bool>& bits) { return std::ranges::all_of(bits, [](bool bit) { return bit; }); }

// The "defined" vector of a list of optional values: one byte for all, else the bits.
void put_defined(std::vector<std::byte>& out, const std::vector<bool>& defined) {
  if (all_set(defined)) return put_byte(out, kAllDefined);
  put_byte(out, 0);
  put_bits(out, defined);
}

// Values follow the defined vector without gaps: a missing CRC takes a zero bit there and no bytes
// here.
void put_digests(std::vector<std::byte>& out, const std::vector<std::optional<std::uint32_t>>& crcs) {
  std::vector<bool> defined;
  for (const auto& crc : crcs) defined.push_back(crc.has_value());
  put_defined(out, defined);
  for (const auto& crc : crcs) {
    if (crc) put_u32(out, *crc);
  }
}

// Stores the first pack offset and then sizes alone. A reader finds each later stream by adding up
// the sizes before it, so the pack streams must lie back to back, and there must be at least one.
void put_pack_info(std::vector<std::byte>& out, const SevenZStreams& streams) {
  put_byte(out, kPackInfo);
  assert(streams.pack_offsets.front() >= kSevenZSignatureHeaderBytes);
  // Offsets in memory count from the archive's start, but the stored one counts from the end of
  // the signature header: 32 is written as 0.
  sevenz_put_number(out, streams.pack_offsets.front() - kSevenZSignatureHeaderBytes);
  sevenz_put_number(out, streams.pack_sizes.size());
  put_byte(out, kSize);
  for (const auto size : streams.pack_sizes) sevenz_put_number(out, size);
  put_byte(out, kEnd);
}

// The flags byte comes first because it tells the reader which parts follow. The id's length sits
// in its low four bits, so an id may have at most 15 bytes. A one-byte id with one property byte
// and one stream each way gives flags 0x21, the id, the size 1 and the property.
void put_coder(std::vector<std::byte>& out, const SevenZCoder& coder) {
  const bool complex = coder.in_streams != 1 || coder.out_streams != 1;
  std::uint8_t flags = static_cast<std::uint8_t>(coder.method.size()) & kCoderIdSizeMask;
  if (complex) flags |= kCoderIsComplex;
  if (!coder.properties.empty()) flags |= kCoderHasProperties;
  put_byte(out, flags);
  for (const auto id : coder.method) put_byte(out, id);
  if (complex) {
    sevenz_put_number(out, coder.in_streams);
    sevenz_put_number(out, coder.out_streams);
  }
  if (coder.properties.empty()) return;
  sevenz_put_number(out, coder.properties.size());
  out.insert(out.end(), coder.properties.begin(), coder.properties.end());
}

// The number of bind pairs is not written: the format fixes it at one less than the folder's total
// of output streams, so bind_pairs must have exactly that many.
void put_folder(std::vector<std::byte>& out, const SevenZFolder& folder) {
  sevenz_put_number(out, folder.coders.size());
  for (const auto& coder : folder.coders) put_coder(out, coder);
  for (const auto& pair : folder.bind_pairs) {
    sevenz_put_number(out, pair.in_index);
    sevenz_put_number(out, pair.out_index);
  }
  // With a single pack stream its index is left out, since a reader can find it as the one input
  // stream that no bind pair feeds.
  if (folder.packed_in_streams.size() > 1) {
    for (const auto stream : folder.packed_in_streams) sevenz_put_number(out, stream);
  }
}

void put_unpack_info(std::vector<std::byte>& out, const SevenZStreams& streams) {
  put_byte(out, kUnpackInfo);
  put_byte(out, kFolder);
  sevenz_put_number(out, streams.folders.size());
  put_byte(out, 0);  // the folders follow here, not in another stream
  for (const auto& folder : streams.folders) put_folder(out, folder);
  put_byte(out, kCodersUnpackSize);
  // All folders' sizes come after all the folder records, with no counts between them. The reader
  // knows how many to take from each folder's output streams, so unpack_sizes must hold one for
  // each.
  for (const auto& folder : streams.folders) {
    for (const auto size : folder.unpack_sizes) sevenz_put_number(out, size);
  }
  const bool any_crc = std::ranges::any_of(streams.folders, [](const SevenZFolder& f) { return f.crc.has_value(); });
  if (any_crc) {
    put_byte(out, kCrc);
    std::vector<std::optional<std::uint32_t>> crcs;
    for (const auto& folder : streams.folders) crcs.push_back(folder.crc);
    put_digests(out, crcs);
  }
  put_byte(out, kEnd);
}

// The last size of each folder is left out because the reader gets it by subtracting the others
// from the folder's unpacked size. For a folder of 180 bytes holding 100, 50 and 30, only 100 and
// 50 are written. The sizes must therefore add up to the folder's size.
void put_substream_sizes(std::vector<std::byte>& out, const SevenZStreams& streams) {
  put_byte(out, kSize);
  std::size_t at = 0;
  for (const auto& folder : streams.folders) {
    // The index runs on across folders and also steps over the size that is not written, which
    // keeps it lined up with the flat list.
    for (std::uint64_t i = 0; i < folder.substreams; ++i, ++at) {
      if (i + 1 < folder.substreams) sevenz_put_number(out, streams.substream_sizes[at]);
    }
  }
}

void put_substreams_info(std::vector<std::byte>& out, const SevenZStreams& streams) {
  put_byte(out, kSubStreamsInfo);
  // One substream per folder is the format's default, and its size is then the folder's own, so
  // both counts and sizes can be dropped.
  const bool counts = std::ranges::any_of(streams.folders, [](const SevenZFolder& f) { return f.substreams != 1; });
  if (counts) {
    put_byte(out, kNumUnpackStream);
    for (const auto& folder : streams.folders) sevenz_put_number(out, folder.substreams);
    put_substream_sizes(out, streams);
  }
  put_byte(out, kCrc);
  put_digests(out, streams.substream_crcs);
  put_byte(out, kEnd);
}

void put_streams(std::vector<std::byte>& out, const SevenZStreams& streams, bool substreams) {
  put_pack_info(out, streams);
  put_unpack_info(out, streams);
  // Without this record each folder counts as one stream, which is what an encoded header needs.
  if (substreams) put_substreams_info(out, streams);
  put_byte(out, kEnd);
}

// A file property: its id, then its size and body.
void put_property(std::vector<std::byte>& out, Property id, const std::vector<std::byte>& body) {
  // The size ahead of the body lets a reader step over a property it does not know.
  put_byte(out, id);
  sevenz_put_number(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// The two bit lists differ in length: the first has a bit per entry, the second a bit per entry
// without data. A file with data, a directory and an empty file give 0 1 1 (0x60) and then 0 1
// (0x40). The first must be written before the second, since the reader counts its set bits to
// learn the second's length.
void put_empty_streams(std::vector<std::byte>& out, std::span<const SevenZEntry> entries) {
  std::vector<bool> empty_stream;
  std::vector<bool> empty_file;
  for (const auto& entry : entries) {
    empty_stream.push_back(!entry.has_data);
    if (!entry.has_data) empty_file.push_back(!entry.is_directory);
  }
  if (empty_file.empty()) return;
  std::vector<std::byte> body;
  put_bits(body, empty_stream);
  put_property(out, kEmptyStream, body);
  if (std::ranges::none_of(empty_file, [](bool bit) { return bit; })) return;
  body.clear();
  put_bits(body, empty_file);
  put_property(out, kEmptyFile, body);
}

void put_names(std::vector<std::byte>& out, std::span<const SevenZEntry> entries) {
  std::vector<std::byte> body{std::byte{0}};  // the names follow here
  for (const auto& entry : entries) {
    append_utf16le(entry.name, body);
    // A two-byte zero ends each name. No count or length is stored, so names must be in entry
    // order, one per entry, even when empty.
    body.insert(body.end(), 2, std::byte{0});
  }
  put_property(out, kName, body);
}

// Times or attributes: written when any entry has one.
template <class Field, class Put>
void put_optional_field(std::vector<std::byte>& out, Property id, std::span<const SevenZEntry> entries, Field field,
                        Put put_value) {
  // The field is a pointer to a member, so the same code serves the 64-bit times and the 32-bit
  // attributes; the put function must match the field's width.
  std::vector<bool> defined;
  for (const auto& entry : entries) defined.push_back((entry.*field).has_value());
  if (std::ranges::none_of(defined, [](bool bit) { return bit; })) return;
  std::vector<std::byte> body;
  put_defined(body, defined);
  put_byte(body, 0);  // the values follow here
  for (const auto& entry : entries) {
    if ((entry.*field).has_value()) put_value(body, *(entry.*field));
  }
  put_property(out, id, body);
}

void put_files_info(std::vector<std::byte>& out, std::span<const SevenZEntry> entries) {
  put_byte(out, kFilesInfo);
  sevenz_put_number(out, entries.size());
  put_empty_streams(out, entries);
  put_names(out, entries);
  put_optional_field(out, kCreationTime, entries, &SevenZEntry::created, put_u64);
  put_optional_field(out, kModificationTime, entries, &SevenZEntry::modified, put_u64);
  put_optional_field(out, kWinAttributes, entries, &SevenZEntry::attributes, put_u32);
  put_byte(out, kEnd);
}

}  // namespace

void sevenz_put_number(std::vector<std::byte>& out, std::uint64_t value) {
  // The count of leading one bits in the first byte is the count of bytes that follow it; the
  // first byte's other bits hold the value's highest bits.
  std::uint8_t first = 0;
  // The mask marks the next length bit to set. For 300, one byte is too small (limit 128), so 0x80
  // is set; two bytes hold up to 16383, so the high part 1 joins it, giving 81 2C. From 2^56 on,
  // the loop runs out with a first byte of FF and all eight value bytes follow.
  std::uint8_t mask = 0x80;
  int extra = 0;
  for (; extra < 8; ++extra) {
    if (value < (std::uint64_t{1} << (7 * (extra + 1)))) {
      first |= static_cast<std::uint8_t>(value >> (8 * extra));
      break;
    }
    first |= mask;
    mask >>= 1;
  }
  put_byte(out, first);
  for (int i = 0; i < extra; ++i) put_byte(out, value >> (8 * i));
}

std::vector<std::byte> sevenz_encode_header(const SevenZStreams& streams, std::span<const SevenZEntry> entries) {
  std::vector<std::byte> out;
  put_byte(out, kHeader);
  // put_pack_info reads the first pack offset, so the streams part must be skipped when there are
  // no folders. With no entries either, the header is just 01 00.
  if (!streams.folders.empty()) {
    put_byte(out, kMainStreamsInfo);
    put_streams(out, streams, true);
  }
  if (!entries.empty()) put_files_info(out, entries);
  put_byte(out, kEnd);
  return out;
}

std::vector<std::byte> sevenz_encode_packed_header(const SevenZStreams& streams) {
  std::vector<std::byte> out;
  put_byte(out, kEncodedHeader);
  put_streams(out, streams, false);
  return out;
}

std::array<std::byte, kSevenZSignatureHeaderBytes> sevenz_encode_start_header(const SevenZStartHeader& start) {
  std::array<std::byte, kSevenZSignatureHeaderBytes> out{};
  std::ranges::transform(kSevenZSignature, out.begin(), [](std::uint8_t b) { return static_cast<std::byte>(b); });
  out[6] = static_cast<std::byte>(kMajorVersion);
  out[7] = static_cast<std::byte>(kMinorVersion);
  const auto fields = std::span(out).subspan(kStartHeaderFieldsOffset, kStartHeaderFieldsBytes);
  assert(start.next_header_offset >= kSevenZSignatureHeaderBytes);
  store_le(fields.subspan(0, 8), start.next_header_offset - kSevenZSignatureHeaderBytes);
  store_le(fields.subspan(8, 8), start.next_header_size);
  store_le(fields.subspan(16, 4), start.next_header_crc);
  // Has to come last: the CRC covers the three fields just stored, which the span views in place
  // inside the output.
  store_le(std::span(out).subspan(kStartHeaderCrcOffset, 4), crc32_update(0, fields));
  return out;
}

void SevenZLayout::add_entry(SevenZEntry entry) {
  // Forced off because no size or CRC is recorded here; an entry claiming data would shift the
  // match between entries and substreams for all that follow.
  entry.has_data = false;
  entries_.push_back(std::move(entry));
}

// Takes one pack stream per folder and recounts the substreams itself, ignoring the count passed
// in. Entries without data may be mixed in, but at least one must have data. If the end stands at
// 32 and 1000 packed bytes are added, the folder starts at 32 and the next one at 1032.
void SevenZLayout::add_folder(SevenZFolder folder, std::uint64_t packed_size, std::vector<SevenZEntry> entries) {
  folder.substreams = 0;
  for (auto& entry : entries) {
    if (entry.has_data) {
      streams_.substream_sizes.push_back(entry.size);
      streams_.substream_crcs.push_back(entry.crc);
      ++folder.substreams;
    }
    entries_.push_back(std::move(entry));
  }
  assert(folder.substreams > 0);
  streams_.pack_offsets.push_back(end_);
  streams_.pack_sizes.push_back(packed_size);
  streams_.folders.push_back(std::move(folder));
  end_ += packed_size;
}

std::vector<std::byte> SevenZLayout::header() const { return sevenz_encode_header(streams_, entries_); }

}  // namespace kovra
