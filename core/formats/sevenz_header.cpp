/*
 * Turns the bytes of a 7z archive's headers into a table of pack streams, folders and entries,
 * without decoding packed data. sevenz_parse_start_header checks the fixed block at the front and
 * gives the place of the next header; sevenz_parse_header then parses that header into a finished
 * database, or into the streams of a header that is itself packed. The readers share one Cursor
 * that only moves forward, so they must run in the order in which the format stores its records.
 * Sizes and counts are checked as they are read, and the first failure is passed up as an
 * unexpected result. Entries are matched to folders last, once streams and file records are both
 * known.
 */
#include "core/formats/sevenz_header.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "core/base/bytes.hpp"
#include "core/base/text.hpp"

namespace kovra {
namespace {

using namespace sevenz_id;

// With both limits at 64 a folder has at most 64 * 64 = 4096 inputs and as many outputs, so the
// stream sums stay small and the searches over bind pairs stay bounded.
constexpr std::uint64_t kMaxCoders = 64;
constexpr std::uint64_t kMaxCoderStreams = 64;

auto damage(std::string text) { return sevenz_fail(SevenZFailureKind::corrupted, std::move(text)); }

// zlib takes the length as uInt, so the span must fit that type; the one caller passes the short
// field block of the start header.
std::uint32_t crc32_of(std::span<const std::byte> bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Reads the header's numbers and records, each read checked against what is left.
class Cursor {
 public:
  explicit Cursor(std::span<const std::byte> bytes) : bytes_(bytes) {}

  // at_ never passes the end, because byte() and take() compare with left() before they advance,
  // so this subtraction cannot wrap.
  std::size_t left() const { return bytes_.size() - at_; }

  SevenZResult<std::uint8_t> byte() {
    if (left() < 1) return damage("naglowek urywa sie");
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }

  // Compares the 64-bit count with what is left before narrowing it, and never forms at_ + count,
  // so a huge count fails instead of overflowing. The span is a view of the header's bytes and
  // lasts only as long as they do; a failed take leaves the position unchanged.
  SevenZResult<std::span<const std::byte>> take(std::uint64_t count) {
    if (count > left()) return damage("naglowek urywa sie");
    const auto piece = bytes_.subspan(at_, static_cast<std::size_t>(count));
    at_ += piece.size();
    return piece;
  }

  // The variable-length number: the leading one bits of the first byte say how many bytes follow.
  SevenZResult<std::uint64_t> number() {
    // Bytes 0x81 0x23 give 0x123: one leading one bit means one extra byte, 0x23, and the low bits
    // of the first byte, 0x81 & 0x3F = 1, go above it.
    const auto first = byte();
    if (!first) return std::unexpected(first.error());
    std::uint64_t value = 0;
    int extra = 0;
    // A first byte of 0xFF counts to eight and stops; the whole value then lies in the next eight
    // bytes.
    for (std::uint8_t mask = 0x80; extra < 8 && (*first & mask) != 0; mask >>= 1) ++extra;
    const auto rest = take(static_cast<std::uint64_t>(extra));
    if (!rest) return std::unexpected(rest.error());
    // The extra bytes are little-endian, so the last one is shifted in first.
    for (int i = extra - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>((*rest)[static_cast<std::size_t>(i)]);
    // Skipped for eight extra bytes, where the first byte has no value bits left and a shift by 64
    // would be undefined.
    if (extra < 8) value |= static_cast<std::uint64_t>(*first & (0xFFu >> (extra + 1))) << (8 * extra);
    return value;
  }

  // A count of records, each at least `min_bytes` long, that must fit in what is left.
  SevenZResult<std::uint64_t> count(std::uint64_t min_bytes, std::string_view what) {
    // Dividing what is left, rather than multiplying the count, keeps the test free of overflow.
    // Callers size vectors and loops by the result, so a short header cannot ask for a huge number
    // of records.
    const auto value = number();
    if (!value) return value;
    if (min_bytes > 0 && *value > left() / min_bytes) return damage(std::string(what) + ": liczba poza naglowkiem");
    return value;
  }

  SevenZResult<std::uint32_t> u32() {
    const auto piece = take(4);
    if (!piece) return std::unexpected(piece.error());
    return load_le<std::uint32_t>(*piece);
  }

  SevenZResult<std::uint64_t> u64() {
    const auto piece = take(8);
    if (!piece) return std::unexpected(piece.error());
    return load_le<std::uint64_t>(*piece);
  }

  // The identifier is consumed even when it does not match, so a failed expect is final and cannot
  // be used to peek.
  SevenZResult<void> expect(std::uint64_t property, std::string_view where) {
    const auto id = number();
    if (!id) return std::unexpected(id.error());
    if (*id != property) return damage(std::string(where) + ": nieoczekiwany znacznik");
    return {};
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

// Declares var in the caller's scope as the whole result, read with *var afterwards. It expands to
// two statements, so it needs a braced block and cannot be the body of a bare if or for.
#define SZ_TRY(var, expr)                                  \
  auto var = (expr);                                       \
  if (!var) return std::unexpected(std::move(var.error()))

// Keeps its result inside the if, so it is a single statement that can be a loop body and can be
// repeated in one scope. A successful value is dropped.
#define SZ_CHECK(expr)                                               \
  if (auto sz_checked_ = (expr); !sz_checked_) return std::unexpected(std::move(sz_checked_.error()))

// Bits run from the highest of each byte: of 10 bits, stored in 2 bytes, number 9 is mask 0x40 of
// byte 1. The bytes are taken before the vector is made, which ties its length to the header's
// real size.
SevenZResult<std::vector<bool>> read_bits(Cursor& cursor, std::uint64_t count) {
  SZ_TRY(bytes, cursor.take((count + 7) / 8));
  std::vector<bool> bits(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < bits.size(); ++i) {
    bits[i] = (static_cast<std::uint8_t>((*bytes)[i / 8]) & (0x80u >> (i % 8))) != 0;
  }
  return bits;
}

// The "all defined" byte, then a bit vector when not all are.
SevenZResult<std::vector<bool>> read_defined(Cursor& cursor, std::uint64_t count) {
  SZ_TRY(all, cursor.byte());
  // This path reads no further bytes for count flags, so the count must already have been bounded
  // by the caller.
  if (*all != 0) return std::vector<bool>(static_cast<std::size_t>(count), true);
  return read_bits(cursor, count);
}

// The result has one slot per stream, but CRCs are stored only for the defined ones; reading one
// for an undefined slot would shift everything after it.
SevenZResult<std::vector<std::optional<std::uint32_t>>> read_digests(Cursor& cursor, std::uint64_t count) {
  SZ_TRY(defined, read_defined(cursor, count));
  std::vector<std::optional<std::uint32_t>> digests(defined->size());
  for (std::size_t i = 0; i < digests.size(); ++i) {
    if (!(*defined)[i]) continue;
    SZ_TRY(crc, cursor.u32());
    digests[i] = *crc;
  }
  return digests;
}

SevenZResult<void> read_pack_info(Cursor& cursor, std::uint64_t archive_length, SevenZStreams& streams) {
  SZ_TRY(pack_position, cursor.number());
  SZ_TRY(count, cursor.count(1, "strumienie spakowane"));
  std::uint64_t offset = kSevenZSignatureHeaderBytes;
  // Written as a subtraction so that a large pack position cannot overflow the sum. From here on
  // offset stays at or below archive_length, which the size check below relies on.
  if (*pack_position > archive_length - offset) return sevenz_fail(SevenZFailureKind::truncated, "dane spakowane poza archiwum");
  offset += *pack_position;
  for (;;) {
    SZ_TRY(id, cursor.number());
    if (*id == kEnd) break;
    if (*id == kSize) {
      for (std::uint64_t i = 0; i < *count; ++i) {
        SZ_TRY(size, cursor.number());
        if (*size > archive_length - offset) return sevenz_fail(SevenZFailureKind::truncated, "strumien spakowany wychodzi poza archiwum");
        // Pack streams lie back to back, so each offset is the sum of the sizes before it: sizes
        // 10 and 20 start at offset and offset + 10.
        streams.pack_offsets.push_back(offset);
        streams.pack_sizes.push_back(*size);
        offset += *size;
      }
    } else if (*id == kCrc) {
      // The pack stream CRCs are read only to move past them; the values are not kept.
      SZ_CHECK(read_digests(cursor, *count));
    } else {
      return damage("informacja o strumieniach: nieznany znacznik");
    }
  }
  // Catches a size record that is absent or repeated. A count of zero passes without one.
  if (streams.pack_sizes.size() != *count) return damage("brak rozmiarow strumieni spakowanych");
  return {};
}

SevenZResult<void> read_coder(Cursor& cursor, SevenZCoder& coder) {
  SZ_TRY(flags, cursor.byte());
  if ((*flags & kCoderAlternatives) != 0) {
    return sevenz_fail(SevenZFailureKind::unsupported_feature, "alternative coder methods are not supported");
  }
  // The low bits of the flags give the length of the method id, which may be zero.
  SZ_TRY(id, cursor.take(*flags & kCoderIdSizeMask));
  for (const auto b : *id) coder.method.push_back(static_cast<std::uint8_t>(b));
  // Some writers store Copy with an id of no bytes; 7-Zip reads it as Copy too.
  if (coder.method.empty()) coder.method = kSevenZCopyMethod;
  if ((*flags & kCoderIsComplex) != 0) {
    SZ_TRY(ins, cursor.number());
    SZ_TRY(outs, cursor.number());
    // A coder without the complex flag keeps the default stream counts of SevenZCoder. Zero is
    // refused because the bind pair arithmetic expects every coder to have an input and an output.
    if (*ins == 0 || *outs == 0 || *ins > kMaxCoderStreams || *outs > kMaxCoderStreams) {
      return damage("koder: nieprawidlowa liczba strumieni");
    }
    coder.in_streams = *ins;
    coder.out_streams = *outs;
  }
  if ((*flags & kCoderHasProperties) != 0) {
    SZ_TRY(size, cursor.number());
    SZ_TRY(props, cursor.take(*size));
    // Copied, since props is only a view of the header's bytes.
    coder.properties.assign(props->begin(), props->end());
  }
  return {};
}

// Every output but one feeds another coder, so outs - 1 pairs are stored, and inputs left unbound
// read pack streams. A BCJ2 coder with 4 inputs, fed by three coders of one input and output each,
// has 7 inputs and 4 outputs: 3 pairs and 4 packed inputs.
SevenZResult<void> read_bind_pairs(Cursor& cursor, SevenZFolder& folder) {
  const std::uint64_t ins = folder.in_stream_count();
  const std::uint64_t outs = folder.out_stream_count();
  for (std::uint64_t i = 0; i + 1 < outs; ++i) {
    SZ_TRY(in_index, cursor.number());
    SZ_TRY(out_index, cursor.number());
    if (*in_index >= ins || *out_index >= outs) return damage("blok: powiazanie strumieni poza zakresem");
    folder.bind_pairs.push_back({*in_index, *out_index});
  }
  // At least one input must remain for packed data; this also keeps the next subtraction from
  // wrapping.
  if (ins < folder.bind_pairs.size() + 1) return damage("blok: brak strumienia wejsciowego");
  const std::uint64_t packed = ins - folder.bind_pairs.size();
  // A single packed input is not stored, as it can only be the one that no pair names, so it is
  // searched for and no number is read.
  if (packed == 1) {
    for (std::uint64_t in = 0; in < ins; ++in) {
      const bool bound = std::any_of(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                     [&](const SevenZBindPair& pair) { return pair.in_index == in; });
      if (!bound) folder.packed_in_streams.push_back(in);
    }
    // Two pairs naming the same input leave more than one unbound: 3 inputs with both pairs on
    // input 0 leave 1 and 2.
    if (folder.packed_in_streams.size() != 1) return damage("blok: niespojne powiazania strumieni");
    return {};
  }
  for (std::uint64_t i = 0; i < packed; ++i) {
    SZ_TRY(in_index, cursor.number());
    if (*in_index >= ins) return damage("blok: strumien spakowany poza zakresem");
    folder.packed_in_streams.push_back(*in_index);
  }
  return {};
}

// The bind pairs come after all coders because their number and index ranges depend on the stream
// totals of the whole folder.
SevenZResult<SevenZFolder> read_folder(Cursor& cursor) {
  SevenZFolder folder;
  SZ_TRY(coders, cursor.number());
  if (*coders == 0 || *coders > kMaxCoders) return damage("blok: nieprawidlowa liczba koderow");
  folder.coders.resize(static_cast<std::size_t>(*coders));
  for (auto& coder : folder.coders) SZ_CHECK(read_coder(cursor, coder));
  SZ_CHECK(read_bind_pairs(cursor, folder));
  if (!folder.main_out_stream()) return damage("blok: brak strumienia wyjsciowego");
  return folder;
}

SevenZResult<void> read_unpack_info(Cursor& cursor, SevenZStreams& streams) {
  SZ_CHECK(cursor.expect(kFolder, "informacja o blokach"));
  // A folder takes at least four bytes: a coder count, the coder's flags, its id and an end.
  SZ_TRY(count, cursor.count(3, "bloki"));
  // A nonzero byte means the folder records are kept in another stream, which is not read here.
  SZ_TRY(external, cursor.byte());
  if (*external != 0) return sevenz_fail(SevenZFailureKind::unsupported_feature, "external folder data");
  for (std::uint64_t i = 0; i < *count; ++i) {
    SZ_TRY(folder, read_folder(cursor));
    streams.folders.push_back(std::move(*folder));
  }
  SZ_CHECK(cursor.expect(kCodersUnpackSize, "informacja o blokach"));
  // Sizes follow only after the last folder, one per output stream, hence the second pass. Their
  // order matches the output indexes, so unpack_size() can look one up by main_out_stream().
  for (auto& folder : streams.folders) {
    for (std::uint64_t i = 0; i < folder.out_stream_count(); ++i) {
      SZ_TRY(size, cursor.number());
      folder.unpack_sizes.push_back(*size);
    }
  }
  for (;;) {
    SZ_TRY(id, cursor.number());
    if (*id == kEnd) return {};
    if (*id != kCrc) return damage("informacja o blokach: nieznany znacznik");
    SZ_TRY(digests, read_digests(cursor, streams.folders.size()));
    // A folder without a defined digest gets an empty crc, not zero, since zero is a possible CRC.
    for (std::size_t i = 0; i < digests->size(); ++i) streams.folders[i].crc = (*digests)[i];
  }
}

// Assigns pack streams to folders in order; each folder takes as many as it has packed inputs.
SevenZResult<void> assign_pack_streams(SevenZStreams& streams) {
  // Folders with 4 and 1 packed inputs start at pack streams 0 and 4 and need 5 in total. Pack
  // sizes and folders must both have been read by now.
  std::uint64_t next = 0;
  for (auto& folder : streams.folders) {
    folder.first_pack_stream = next;
    next += folder.packed_in_streams.size();
    if (next > streams.pack_sizes.size()) return damage("block references streams beyond the stream map");
  }
  return {};
}

std::uint64_t total_substreams(const SevenZStreams& streams) {
  std::uint64_t total = 0;
  for (const auto& folder : streams.folders) total += folder.substreams;
  return total;
}

SevenZResult<void> read_substream_counts(Cursor& cursor, SevenZStreams& streams) {
  std::uint64_t total = 0;
  for (auto& folder : streams.folders) {
    SZ_TRY(count, cursor.number());
    // Saturating, so a huge count stops at the maximum and fails the limit instead of wrapping to
    // a small total. Later sums over the folders therefore cannot overflow.
    total = saturating_add(total, *count);
    if (total > kSevenZMaxEntries) return damage("za duzo strumieni w blokach");
    folder.substreams = *count;
  }
  return {};
}

// The last size in each folder is not stored but is the remainder: a folder of 100 bytes with
// three substreams lists 30 and 50, and the third gets 20.
SevenZResult<void> read_substream_sizes(Cursor& cursor, SevenZStreams& streams, bool sizes_listed) {
  for (const auto& folder : streams.folders) {
    if (folder.substreams == 0) continue;
    std::uint64_t used = 0;
    for (std::uint64_t i = 1; i < folder.substreams; ++i) {
      // Reached only by a folder of two or more substreams; with one, the folder's own size is
      // enough.
      if (!sizes_listed) return damage("brak rozmiarow strumieni w bloku");
      SZ_TRY(size, cursor.number());
      // Keeps used within the folder's size, so neither this subtraction nor the remainder after
      // the loop can wrap.
      if (*size > folder.unpack_size() - used) return damage("rozmiary plikow przekraczaja rozmiar bloku");
      used += *size;
      streams.substream_sizes.push_back(*size);
    }
    streams.substream_sizes.push_back(folder.unpack_size() - used);
  }
  return {};
}

// CRCs of the substreams: a folder of one substream with a CRC gives it; the others are listed.
SevenZResult<void> read_substream_crcs(Cursor& cursor, SevenZStreams& streams, bool listed) {
  // With folder A of one substream and a stored CRC, and folder B of three substreams, the record
  // lists 3 digests while 4 CRCs come out, A's first.
  std::uint64_t unknown = 0;
  for (const auto& folder : streams.folders) {
    if (!(folder.substreams == 1 && folder.crc)) unknown += folder.substreams;
  }
  // Without a listed record these stay empty, so substream_crcs still gets one slot per substream
  // and keeps the same indexes as substream_sizes.
  std::vector<std::optional<std::uint32_t>> digests(static_cast<std::size_t>(unknown));
  if (listed) {
    SZ_TRY(read, read_digests(cursor, unknown));
    digests = std::move(*read);
  }
  std::size_t next = 0;
  for (const auto& folder : streams.folders) {
    if (folder.substreams == 1 && folder.crc) {
      streams.substream_crcs.push_back(folder.crc);
      continue;
    }
    for (std::uint64_t i = 0; i < folder.substreams; ++i) streams.substream_crcs.push_back(digests[next++]);
  }
  return {};
}

// Counts, sizes and CRCs are each optional but come in this order. id holds the identifier already
// read but not yet handled, so each step that consumes a record must load the next one.
SevenZResult<void> read_substreams_info(Cursor& cursor, SevenZStreams& streams) {
  SZ_TRY(id, cursor.number());
  if (*id == kNumUnpackStream) {
    SZ_CHECK(read_substream_counts(cursor, streams));
    SZ_TRY(next, cursor.number());
    id = next;
  }
  const bool sizes_listed = *id == kSize;
  // A folder of n substreams lists n - 1 sizes of at least one byte, so the total cannot exceed
  // the bytes left plus the folder count: with 100 bytes and 5 folders, at most 105.
  if (total_substreams(streams) > cursor.left() + streams.folders.size()) {
    return damage("strumienie w blokach: liczba poza naglowkiem");
  }
  SZ_CHECK(read_substream_sizes(cursor, streams, sizes_listed));
  if (sizes_listed) {
    SZ_TRY(next, cursor.number());
    id = next;
  }
  const bool crcs_listed = *id == kCrc;
  SZ_CHECK(read_substream_crcs(cursor, streams, crcs_listed));
  if (crcs_listed) {
    SZ_TRY(next, cursor.number());
    id = next;
  }
  if (*id != kEnd) return damage("informacja o strumieniach: nieznany znacznik");
  return {};
}

// A streams record without substream info: one substream per folder, the folder's CRC its own.
void default_substreams(SevenZStreams& streams) {
  for (const auto& folder : streams.folders) {
    streams.substream_sizes.push_back(folder.unpack_size());
    streams.substream_crcs.push_back(folder.crc);
  }
}

// The substream record works on the folders of the unpack record, so it has to come after it in
// the stream.
SevenZResult<SevenZStreams> read_streams_info(Cursor& cursor, std::uint64_t archive_length) {
  SevenZStreams streams;
  bool substreams_read = false;
  for (;;) {
    SZ_TRY(id, cursor.number());
    if (*id == kEnd) break;
    if (*id == kPackInfo) {
      SZ_CHECK(read_pack_info(cursor, archive_length, streams));
    } else if (*id == kUnpackInfo) {
      SZ_CHECK(read_unpack_info(cursor, streams));
    } else if (*id == kSubStreamsInfo) {
      SZ_CHECK(read_substreams_info(cursor, streams));
      substreams_read = true;
    } else {
      return damage("informacja o strumieniach: nieznany znacznik");
    }
  }
  // A flag is used rather than an empty size list, because a substream record may rightly give
  // every folder zero substreams.
  if (!substreams_read) default_substreams(streams);
  SZ_CHECK(assign_pack_streams(streams));
  return streams;
}

// ---- File records ----

struct FileFacts {
  std::vector<bool> empty_stream;
  std::vector<bool> empty_file;
  std::vector<bool> anti;
};

SevenZResult<void> read_names(Cursor& cursor, std::uint64_t size, std::vector<SevenZEntry>& entries) {
  SZ_TRY(external, cursor.byte());
  if (*external != 0) return sevenz_fail(SevenZFailureKind::unsupported_feature, "external file names");
  if (size == 0) return damage("nazwy: pusty rekord");
  // size includes the external byte read above, so the names take one byte less.
  SZ_TRY(bytes, cursor.take(size - 1));
  std::u16string units;
  std::size_t entry = 0;
  for (std::size_t at = 0; at + 1 < bytes->size(); at += 2) {
    const auto unit = static_cast<char16_t>(load_le<std::uint16_t>(bytes->subspan(at, 2)));
    if (unit != 0) {
      units.push_back(unit);
      continue;
    }
    if (entry >= entries.size()) return damage("nazwy: wiecej nazw niz plikow");
    entries[entry++].name = utf16_to_utf8_lossy(units);
    units.clear();
  }
  // Refuses too few names, a last name without its terminator, and an odd trailing byte that the
  // loop skipped.
  if (entry != entries.size() || !units.empty() || bytes->size() % 2 != 0) return damage("nazwy: niezgodna liczba nazw");
  return {};
}

using TimeField = std::optional<std::uint64_t> SevenZEntry::*;

SevenZResult<void> read_times(Cursor& cursor, std::vector<SevenZEntry>& entries, TimeField field) {
  SZ_TRY(defined, read_defined(cursor, entries.size()));
  // The external byte stands between the defined bits and the values, so the bits must be read
  // first. An entry whose bit is clear keeps an empty time.
  SZ_TRY(external, cursor.byte());
  if (*external != 0) return sevenz_fail(SevenZFailureKind::unsupported_feature, "external file times");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!(*defined)[i]) continue;
    SZ_TRY(time, cursor.u64());
    entries[i].*field = *time;
  }
  return {};
}

SevenZResult<void> read_attributes(Cursor& cursor, std::vector<SevenZEntry>& entries) {
  SZ_TRY(defined, read_defined(cursor, entries.size()));
  SZ_TRY(external, cursor.byte());
  if (*external != 0) return sevenz_fail(SevenZFailureKind::unsupported_feature, "external attributes");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!(*defined)[i]) continue;
    SZ_TRY(value, cursor.u32());
    entries[i].attributes = *value;
  }
  return {};
}

std::uint64_t count_set(const std::vector<bool>& bits) {
  return static_cast<std::uint64_t>(std::count(bits.begin(), bits.end(), true));
}

// The cursor covers this property's body alone, so bytes a case leaves unread do not disturb the
// next property.
SevenZResult<void> read_file_property(Cursor& cursor, std::uint64_t id, std::uint64_t size,
                                      std::vector<SevenZEntry>& entries, FileFacts& facts) {
  switch (id) {
    case kEmptyStream: {
      SZ_TRY(bits, read_bits(cursor, entries.size()));
      facts.empty_stream = std::move(*bits);
      return {};
    }
    case kEmptyFile:
    case kAnti: {
      // The length is the number of entries without a stream: 3 such entries among 5 give 3 bits.
      // It therefore depends on kEmptyStream having been read; before that the count is zero.
      SZ_TRY(bits, read_bits(cursor, count_set(facts.empty_stream)));
      (id == kEmptyFile ? facts.empty_file : facts.anti) = std::move(*bits);
      return {};
    }
    case kName: return read_names(cursor, size, entries);
    case kCreationTime: return read_times(cursor, entries, &SevenZEntry::created);
    case kAccessTime: return read_times(cursor, entries, &SevenZEntry::accessed);
    case kModificationTime: return read_times(cursor, entries, &SevenZEntry::modified);
    case kWinAttributes: return read_attributes(cursor, entries);
    default: {
      // Unknown properties are stepped over by their stored size.
      SZ_CHECK(cursor.take(size));
      return {};
    }
  }
}

// Empty-stream bits 1,0,1 with empty-file bits 0,1 make entry 0 a directory, entry 1 a file with
// data and entry 2 an empty file. It runs after the last property because it combines several of
// them; the bounds tests cover those that were absent.
void apply_file_facts(const FileFacts& facts, std::vector<SevenZEntry>& entries) {
  std::size_t empty_index = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& entry = entries[i];
    const bool empty = i < facts.empty_stream.size() && facts.empty_stream[i];
    entry.has_data = !empty;
    if (empty) {
      const bool file = empty_index < facts.empty_file.size() && facts.empty_file[empty_index];
      entry.is_anti = empty_index < facts.anti.size() && facts.anti[empty_index];
      entry.is_directory = !file;
      ++empty_index;
    }
    // The attribute can turn an entry without data into a directory even if it was marked as an
    // empty file; an entry with data is left alone.
    if (entry.attributes && (*entry.attributes & kDirectoryAttribute) != 0 && !entry.has_data) {
      entry.is_directory = true;
    }
  }
}

SevenZResult<std::vector<SevenZEntry>> read_files_info(Cursor& cursor) {
  SZ_TRY(count, cursor.number());
  // Tested before the header-size bound, so an archive over the limit is reported as unsupported,
  // not damaged.
  if (*count > kSevenZMaxEntries) {
    return sevenz_fail(SevenZFailureKind::unsupported_feature, "archive lists " + std::to_string(*count) +
                                                                   " files; at most " +
                                                                   std::to_string(kSevenZMaxEntries) +
                                                                   " are supported");
  }
  // Every file costs at least its name's terminator (two bytes) in the header.
  if (*count > cursor.left() / 2) return damage("pliki: liczba poza naglowkiem");
  std::vector<SevenZEntry> entries(static_cast<std::size_t>(*count));
  FileFacts facts;
  for (;;) {
    SZ_TRY(id, cursor.number());
    if (*id == kEnd) break;
    SZ_TRY(size, cursor.number());
    if (*size > cursor.left()) return damage("pliki: rekord wychodzi poza naglowek");
    // Taking the whole body first moves the main cursor to the next property however much of the
    // body its reader uses.
    SZ_TRY(body, cursor.take(*size));
    Cursor property(*body);
    SZ_CHECK(read_file_property(property, *id, *size, entries, facts));
  }
  apply_file_facts(facts, entries);
  return entries;
}

// Gives every entry with data its substream: folders in order, skipping empty ones.
SevenZResult<void> bind_entries(SevenZStreams& streams, SevenZDatabase& database) {
  // With substream counts 2, 0, 1 and entries 0, 1 and 3 having data, these go to folders 0, 0 and
  // 2. folder and in_folder say where the next substream lies, and substream is its index in the
  // flat lists.
  std::size_t folder = 0;
  std::uint64_t in_folder = 0;
  std::size_t substream = 0;
  // A folder without entries also keeps 0 as its first entry, so folder_entry_count tells whether
  // that index means anything.
  database.folder_first_entry.assign(streams.folders.size(), 0);
  database.folder_entry_count.assign(streams.folders.size(), 0);
  for (std::size_t i = 0; i < database.entries.size(); ++i) {
    auto& entry = database.entries[i];
    if (!entry.has_data) continue;
    // A loop, not an if, since several folders in a row may have no substreams.
    while (folder < streams.folders.size() && in_folder == streams.folders[folder].substreams) {
      ++folder;
      in_folder = 0;
    }
    if (folder >= streams.folders.size() || substream >= streams.substream_sizes.size()) {
      return damage("block has no entry in the stream map");
    }
    // The index counts all entries, and ones without data may lie between a folder's entries, so
    // first plus count is not always the end of its range.
    if (in_folder == 0) database.folder_first_entry[folder] = i;
    ++database.folder_entry_count[folder];
    entry.folder = folder;
    entry.size = streams.substream_sizes[substream];
    entry.crc = streams.substream_crcs[substream];
    ++in_folder;
    ++substream;
  }
  // A leftover substream would be data that no entry names. A header with neither streams nor
  // files passes.
  if (substream != streams.substream_sizes.size()) return damage("wiecej strumieni niz plikow z danymi");
  return {};
}

SevenZResult<void> skip_archive_properties(Cursor& cursor) {
  for (;;) {
    SZ_TRY(id, cursor.number());
    if (*id == kEnd) return {};
    SZ_TRY(size, cursor.number());
    SZ_CHECK(cursor.take(*size));
  }
}

// The sections are optional but ordered, and id carries the identifier waiting to be handled from
// one test to the next.
SevenZResult<SevenZDatabase> read_header(Cursor& cursor, std::uint64_t archive_length) {
  SevenZDatabase database;
  SevenZStreams streams;
  SZ_TRY(id, cursor.number());
  if (*id == kArchiveProperties) {
    SZ_CHECK(skip_archive_properties(cursor));
    SZ_TRY(next, cursor.number());
    id = next;
  }
  if (*id == kAdditionalStreamsInfo) {
    return sevenz_fail(SevenZFailureKind::unsupported_feature, "additional streams are not supported");
  }
  if (*id == kMainStreamsInfo) {
    SZ_TRY(main, read_streams_info(cursor, archive_length));
    streams = std::move(*main);
    SZ_TRY(next, cursor.number());
    id = next;
  }
  if (*id == kFilesInfo) {
    SZ_TRY(entries, read_files_info(cursor));
    database.entries = std::move(*entries);
    SZ_TRY(next, cursor.number());
    id = next;
  }
  if (*id != kEnd) return damage("naglowek: nieznany znacznik");
  // Must come before the moves below, which empty the folder list that it reads.
  SZ_CHECK(bind_entries(streams, database));
  database.pack_offsets = std::move(streams.pack_offsets);
  database.pack_sizes = std::move(streams.pack_sizes);
  database.folders = std::move(streams.folders);
  return database;
}

}  // namespace

std::uint64_t SevenZFolder::in_stream_count() const {
  std::uint64_t total = 0;
  for (const auto& coder : coders) total += coder.in_streams;
  return total;
}

std::uint64_t SevenZFolder::out_stream_count() const {
  std::uint64_t total = 0;
  for (const auto& coder : coders) total += coder.out_streams;
  return total;
}

// Finds the first output that no pair consumes, which is the folder's final data: with outputs 0
// to 3 and pairs on 1, 2 and 3 it is 0.
std::optional<std::uint64_t> SevenZFolder::main_out_stream() const {
  for (std::uint64_t out = 0; out < out_stream_count(); ++out) {
    const bool bound = std::any_of(bind_pairs.begin(), bind_pairs.end(),
                                   [&](const SevenZBindPair& pair) { return pair.out_index == out; });
    if (!bound) return out;
  }
  return std::nullopt;
}

std::uint64_t SevenZFolder::unpack_size() const {
  const auto out = main_out_stream();
  // Zero also stands for sizes not read yet, so the result means something only after the unpack
  // size record.
  if (!out || *out >= unpack_sizes.size()) return 0;
  return unpack_sizes[static_cast<std::size_t>(*out)];
}

bool SevenZFolder::uses_method(std::span<const std::uint8_t> method) const {
  return std::any_of(coders.begin(), coders.end(), [&](const SevenZCoder& coder) {
    // Passing both ends makes std::equal compare lengths too, so the Delta id 0x03 does not match
    // the LZMA id 0x03 0x01 0x01.
    return std::equal(coder.method.begin(), coder.method.end(), method.begin(), method.end());
  });
}

SevenZResult<SevenZStartHeader> sevenz_parse_start_header(std::span<const std::byte> bytes,
                                                          std::uint64_t archive_length) {
  // The length is tested first, so the comparison and the fixed offsets below stay inside the
  // span.
  if (bytes.size() < kSevenZSignatureHeaderBytes ||
      !std::equal(kSevenZSignature.begin(), kSevenZSignature.end(), bytes.begin(),
                  [](std::uint8_t a, std::byte b) { return a == static_cast<std::uint8_t>(b); })) {
    return sevenz_fail(SevenZFailureKind::bad_signature);
  }
  if (static_cast<std::uint8_t>(bytes[6]) != kMajorVersion) {
    return damage("nieobslugiwana wersja " + std::to_string(static_cast<int>(bytes[6])));
  }
  const auto fields = bytes.subspan(kStartHeaderFieldsOffset, kStartHeaderFieldsBytes);
  // The CRC is checked before the fields are used, so a damaged offset is reported as a CRC
  // mismatch and not as a truncated archive.
  if (crc32_of(fields) != load_le<std::uint32_t>(bytes.subspan(kStartHeaderCrcOffset, 4))) {
    return sevenz_fail(SevenZFailureKind::crc_mismatch);
  }
  SevenZStartHeader start{load_le<std::uint64_t>(fields.subspan(0, 8)), load_le<std::uint64_t>(fields.subspan(8, 8)),
                          load_le<std::uint32_t>(fields.subspan(16, 4))};
  // Clamped to zero for an archive shorter than its signature header, where the subtraction would
  // wrap.
  const std::uint64_t room = archive_length < kSevenZSignatureHeaderBytes ? 0 : archive_length - kSevenZSignatureHeaderBytes;
  // Comparing with the remaining room avoids overflow in offset + size: with room 100 and offset
  // 90, a size of 20 exceeds 10 and is refused.
  if (start.next_header_offset > room || start.next_header_size > room - start.next_header_offset) {
    return sevenz_fail(SevenZFailureKind::truncated, "naglowek wskazuje poza archiwum");
  }
  if (start.next_header_size > kSevenZMaxHeaderBytes) {
    return sevenz_fail(SevenZFailureKind::memory_limit);
  }
  // The stored offset counts from the end of the signature header; from here on it counts from the
  // start of the archive.
  start.next_header_offset += kSevenZSignatureHeaderBytes;
  return start;
}

// On success exactly one of block.database and block.encoded is set by this function, and that
// tells the caller which kind of header it was.
SevenZResult<SevenZHeaderBlock> sevenz_parse_header(std::span<const std::byte> bytes, std::uint64_t archive_length) {
  Cursor cursor(bytes);
  SZ_TRY(id, cursor.number());
  SevenZHeaderBlock block;
  if (*id == kHeader) {
    SZ_TRY(database, read_header(cursor, archive_length));
    block.database = std::move(*database);
    return block;
  }
  if (*id != kEncodedHeader) return damage("naglowek: nieznany znacznik");
  SZ_TRY(streams, read_streams_info(cursor, archive_length));
  // Without a folder there would be nothing to decode the real header from.
  if (streams->folders.empty()) return damage("naglowek zakodowany bez bloku");
  block.encoded = std::move(*streams);
  return block;
}

std::string sevenz_method_name(std::span<const std::uint8_t> method) {
  struct Known {
    std::vector<std::uint8_t> id;
    const char* name;
  };
  // Built once, on the first call, and shared by later calls; C++ makes this initialization
  // thread-safe.
  static const std::vector<Known> kKnown{
      {kSevenZCopyMethod, "Copy"},
      {{0x03}, "Delta"},
      {{0x21}, "LZMA2"},
      {{0x03, 0x01, 0x01}, "LZMA"},
      {{0x03, 0x03, 0x01, 0x03}, "BCJ"},
      {{0x03, 0x03, 0x01, 0x1B}, "BCJ2"},
      {{0x03, 0x03, 0x02, 0x05}, "PPC"},
      {{0x03, 0x03, 0x04, 0x01}, "IA64"},
      {{0x03, 0x03, 0x05, 0x01}, "ARM"},
      {{0x03, 0x03, 0x07, 0x01}, "ARMT"},
      {{0x03, 0x03, 0x08, 0x05}, "SPARC"},
      {{0x0A}, "ARM64"},
      {{0x0B}, "RISCV"},
      {{0x03, 0x04, 0x01}, "PPMD"},
      {{0x04, 0x01, 0x08}, "Deflate"},
      {{0x04, 0x01, 0x09}, "Deflate64"},
      {{0x04, 0x02, 0x02}, "BZip2"},
      {{0x06, 0xF1, 0x07, 0x01}, "7zAES"},
      // Codecs of 7-Zip plug-ins, which this reader does not decode.
      {{0x04, 0xF7, 0x11, 0x01}, "zstd"},
      {{0x04, 0xF7, 0x11, 0x02}, "Brotli"},
      {{0x04, 0xF7, 0x11, 0x04}, "LZ4"},
      {{0x04, 0xF7, 0x11, 0x05}, "LZ5"},
      {{0x04, 0xF7, 0x11, 0x06}, "Lizard"},
  };
  for (const auto& known : kKnown) {
    if (std::equal(known.id.begin(), known.id.end(), method.begin(), method.end())) return known.name;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (const auto b : method) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  // An unknown id is shown as its bytes in hex, so 0x04 0xF7 gives "04F7". An id without bytes
  // gives "?", though read_coder stores such an id as Copy.
  return hex.empty() ? "?" : hex;
}

}  // namespace kovra
