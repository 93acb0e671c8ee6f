/*
 * Reads TAR members from a forward-only byte stream and builds listing and extraction on top of
 * that. TarStreamReader::next() skips what the previous member left unread, gathers extension
 * headers until it meets a real member, and opens that member's content behind data(), where a
 * sparse map turns stored bytes and holes into one continuous read. The content reader and the
 * header parser share one stream, so the count of stored bytes still unread must stay exact or the
 * next header is read from the wrong place. Callers loop on next() until it returns no member,
 * then call drain() to reach the real end of the stream, and read the leniency notes last.
 */
#include "core/formats/tar_read.hpp"

#include <algorithm>
#include <iterator>
#include <array>
#include <charconv>
#include <limits>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/code_page.hpp"
#include "core/base/text.hpp"
#include "core/codecs/stream_decoder.hpp"
#include "core/formats/stream_read.hpp"
#include "core/formats/tar_header.hpp"
#include "core/kvip/manifest.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

using Block = std::array<std::byte, kTarBlockBytes>;

// Size of the scratch buffer for bytes that are read and thrown away. It also sets how often the
// discard check runs: at most 64 KiB go by between two checks.
constexpr std::size_t kSkipPieceBytes = 64 * 1024;
// The longest decimal number of a sparse map line (2^64 has 20 digits).
constexpr std::size_t kLongestDecimal = 20;
// Members a listing holds at most: a stream of millions of tiny headers compresses to almost
// nothing, and each listed member costs memory.
constexpr std::uint64_t kMaxListedMembers = 5'000'000;

// Lets Data::read report a cut member through the std::error_code that ByteReader results carry.
// The message ignores the number, so each code of this category reads the same.
class TarErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tar"; }
  std::string message(int) const override { return "archiwum urywa sie w srodku pliku"; }
};

CoreError damage(std::string_view what) { return CoreError::corrupted("TAR: " + std::string(what)); }
// A failure of the underlying stream becomes TAR damage but keeps the stream's own message.
CoreError stream_damage(std::error_code error) { return damage(error.message()); }

// Bytes from the end of the data to the next block boundary. For 700 bytes: 700 % 512 = 188 and
// 512 - 188 = 324. The outer modulo matters for whole blocks: 1024 gives 512 - 0 = 512, which must
// become 0.
std::uint64_t padding_of(std::uint64_t size) { return (kTarBlockBytes - size % kTarBlockBytes) % kTarBlockBytes; }

// Takes plain digits over the whole text. An empty text, a sign, a stray character or a value past
// 64 bits gives none, so callers need no range check of their own.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A pax time: decimal seconds, optionally negative, optionally with a fraction; the whole seconds
// below it (a negative time with a fraction rounds down). Seconds beyond the signed 64-bit range
// are held at its end, as other readers clamp them.
std::optional<std::int64_t> parse_pax_time(std::string_view text) {
  // The sign is taken off first, because parse_decimal accepts none; it comes back at the end,
  // together with the rounding.
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // With no dot, substr(0, npos) is the whole text. "5." passes with an empty fraction, while ".5"
  // is refused below for its empty whole part.
  const std::string_view digits = text.substr(0, dot);
  if (!std::all_of(fraction.begin(), fraction.end(), is_ascii_digit)) return std::nullopt;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return std::nullopt;
  const auto whole = parse_decimal(digits);
  // The digits were checked above, so parse_decimal can fail here only by overflow. That is why a
  // missing value is clamped and not refused.
  if (!whole || *whole > static_cast<std::uint64_t>(INT64_MAX)) {
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  const auto seconds = static_cast<std::int64_t>(*whole);
  if (!negative) return seconds;
  const bool has_fraction = std::any_of(fraction.begin(), fraction.end(), [](char c) { return c != '0'; });
  // "-1.5" gives -1 - 1 = -2, while "-1.0" stays -1. The extra step cannot overflow: seconds is at
  // most INT64_MAX, and -INT64_MAX - 1 is still a valid value.
  return -seconds - (has_fraction ? 1 : 0);
}

// The time of the number that opens a pax time record followed by stray characters
// ("1748089464.951928467x"); none when no digit opens it.
std::optional<std::int64_t> leading_pax_time(std::string_view text) {
  std::size_t end = text.starts_with('-') ? 1 : 0;
  const auto digits_from = [&text](std::size_t at) {
    while (at < text.size() && is_ascii_digit(text[at])) ++at;
    return at;
  };
  const std::size_t whole_end = digits_from(end);
  // No digit after the optional minus, as in "x" or "-x", so there is no number to keep.
  if (whole_end == end) return std::nullopt;
  // The dot is taken even when no digit follows: "12.x" is cut to "12.", which parse_pax_time
  // reads as 12.
  end = whole_end < text.size() && text[whole_end] == '.' ? digits_from(whole_end + 1) : whole_end;
  return parse_pax_time(text.substr(0, end));
}

// Without a NUL, find returns npos, the largest size, and min then keeps the whole text.
std::string up_to_nul(std::string text) {
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

// Facts gathered from the extension records before the member they describe.
struct Extensions {
  // A later long-name or long-link header before the same member replaces the earlier one.
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  // Records of the local pax headers met since the last member, in stream order. The order counts:
  // a later record overrides an earlier one, and sparse 0.0 maps are read as a sequence.
  std::vector<PaxRecord> pax;

  // next() asks this when the archive ends: extensions still waiting for their member mean that
  // the member is gone.
  bool empty() const { return !long_name && !long_link && pax.empty(); }
};

// What a header says about a sparse file before its map is read.
struct SparseFacts {
  std::vector<SparseSegment> map;
  std::uint64_t real_size = 0;
  bool map_in_data = false;  // pax sparse 1.0: the map opens the stored data
};

// Caps the map while it grows, so a header cannot make it take unlimited memory. Order and overlap
// are left to check_sparse_map, once the map is complete.
Status add_segment(std::vector<SparseSegment>& map, std::uint64_t offset, std::uint64_t length) {
  if (map.size() >= kMaxSparseSegments) return fail(damage("mapa pliku rzadkiego ma za duzo czesci"));
  map.push_back({offset, length});
  return {};
}

// Takes a flat list in which even places hold offsets and odd places hold lengths; an odd count
// leaves an offset without its length and is damage.
Status add_segment_numbers(std::span<const std::uint64_t> numbers, std::vector<SparseSegment>& map) {
  if (numbers.size() % 2 != 0) return fail(damage("uszkodzona mapa pliku rzadkiego"));
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    if (auto added = add_segment(map, numbers[i], numbers[i + 1]); !added) return added;
  }
  return {};
}

// The pax sparse 0.0 pairs (offset and numbytes keys taking turns) or the 0.1 map ("o,n,o,n").
Status pax_sparse_map(const std::vector<PaxRecord>& records, std::vector<SparseSegment>& map) {
  std::vector<std::uint64_t> numbers;
  for (const auto& record : records) {
    const bool offset = record.key == "GNU.sparse.offset";
    if (offset || record.key == "GNU.sparse.numbytes") {
      const auto number = parse_decimal(record.value);
      // An offset may come only when the count so far is even, a length only when it is odd. Two
      // offsets in a row fail here instead of shifting the later pairs.
      if (!number || offset != (numbers.size() % 2 == 0)) return fail(damage("uszkodzona mapa pliku rzadkiego"));
      numbers.push_back(*number);
    } else if (record.key == "GNU.sparse.map") {
      // "0,10,512,20" yields the numbers 0, 10, 512, 20 and so the pieces (0, 10) and (512, 20).
      // An empty number between two commas is damage.
      for (std::string_view rest = record.value; !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const auto number = parse_decimal(rest.substr(0, comma));
        if (!number) return fail(damage("uszkodzona mapa pliku rzadkiego"));
        numbers.push_back(*number);
        // Steps over the number and its comma. The last number may have no comma, and min keeps
        // the step inside the text.
        rest.remove_prefix(std::min(comma + 1, rest.size()));
      }
    }
    // Two numbers make one piece, hence the doubled limit. Checking after each record stops a long
    // run of them early.
    if (numbers.size() > 2 * kMaxSparseSegments) return fail(damage("mapa pliku rzadkiego ma za duzo czesci"));
  }
  return add_segment_numbers(numbers, map);
}

// Searches from the back, so the latest of repeated keys wins. The pointer leads into the vector
// and holds only while that vector is unchanged.
const PaxRecord* last_record(const std::vector<PaxRecord>& records, std::string_view key) {
  const auto found = std::find_if(records.rbegin(), records.rend(), [&](const PaxRecord& r) { return r.key == key; });
  return found == records.rend() ? nullptr : &*found;
}

// Tells three cases apart: an error for a value that is no number, an empty optional for a missing
// key, and the number itself.
Result<std::optional<std::uint64_t>> pax_number(const std::vector<PaxRecord>& records, std::string_view key) {
  const PaxRecord* record = last_record(records, key);
  if (!record) return std::optional<std::uint64_t>();
  const auto value = parse_decimal(record->value);
  if (!value) return fail(damage("nieprawidlowa liczba w rozszerzonym naglowku (" + std::string(key) + ")"));
  return value;
}

// The pax sparse formats 0.0, 0.1 and 1.0; none for a member that is not sparse.
Result<std::optional<SparseFacts>> pax_sparse(const std::vector<PaxRecord>& records) {
  const auto major = pax_number(records, "GNU.sparse.major");
  const auto minor = pax_number(records, "GNU.sparse.minor");
  const auto real_size = pax_number(records, "GNU.sparse.realsize");
  const auto old_size = pax_number(records, "GNU.sparse.size");
  if (!major || !minor || !real_size || !old_size) {
    // Finds which of the four lookups failed, so that the error names the key at fault.
    for (const auto* failed : {&major, &minor, &real_size, &old_size}) {
      if (!*failed) return fail(failed->error());
    }
  }
  SparseFacts facts;
  // Both comparisons are against optionals, so a missing major or minor does not count as 1 or 0
  // and the older formats are tried below.
  if (*major == 1u && *minor == 0u) {
    if (!*real_size) return fail(damage("plik rzadki bez rozmiaru"));
    facts.real_size = **real_size;
    facts.map_in_data = true;
    return std::optional(std::move(facts));
  }
  // The real size is what marks a member as sparse in 0.0 and 0.1. Without it the member is read
  // as a plain file, even if map records are present.
  if (!*old_size && !*real_size) return std::optional<SparseFacts>();
  facts.real_size = *old_size ? **old_size : **real_size;
  if (auto mapped = pax_sparse_map(records, facts.map); !mapped) return fail(mapped.error());
  return std::optional(std::move(facts));
}

// The pieces must lie in order, without overlap, inside the real size, and add up to the stored
// data exactly: anything else is a map that lies about the data.
Status check_sparse_map(const SparseFacts& facts, std::uint64_t stored) {
  std::uint64_t end = 0;
  std::uint64_t total = 0;
  for (const auto& segment : facts.map) {
    // The length is compared first so that real_size - length cannot wrap below zero. With a real
    // size of 100, a piece (90, 20) fails because 90 > 80. A piece may start exactly where the
    // last one ended.
    if (segment.offset < end || segment.length > facts.real_size || segment.offset > facts.real_size - segment.length) {
      return fail(damage("mapa pliku rzadkiego nie zgadza sie z danymi"));
    }
    // Neither sum can overflow: the piece was just shown to end within the real size, and pieces
    // that do not overlap cannot add up to more than it.
    end = segment.offset + segment.length;
    total += segment.length;
  }
  if (total != stored) return fail(damage("mapa pliku rzadkiego nie zgadza sie z danymi"));
  return {};
}

// The type flag alone; a path that ends in a slash can still make such a member a folder, which
// is_directory and is_file decide.
bool is_file_type(char type) {
  return type == kTarTypeFile || type == kTarTypeOldFile || type == kTarTypeContiguous;
}

// Links, devices, folders and FIFOs store no data, whatever their size field says: GNU tar and
// others put the linked file's size in a hard link's header. Only pax lets a hard link carry the
// file's data, and a pax archive is known by its extended headers.
bool stores_no_data(char type, bool pax_archive) {
  if (type == kTarTypeHardLink) return !pax_archive;
  return type == kTarTypeSymlink || type == kTarTypeCharDevice || type == kTarTypeBlockDevice ||
         type == kTarTypeDirectory || type == kTarTypeFifo;
}

}  // namespace

// A single shared object, since std::error_code compares categories by address; a second instance
// would make equal codes differ.
const std::error_category& tar_error_category() {
  static const TarErrorCategory category;
  return category;
}

// A file-type member whose path ends in a slash is a folder, the way v7 archives mark one. is_file
// excludes the same case, so a member is never both. The answer depends on the final path, after
// extensions are applied.
bool TarMember::is_directory() const {
  return type == kTarTypeDirectory || (is_file_type(type) && path.ends_with('/'));
}
bool TarMember::is_file() const { return is_file_type(type) && !path.ends_with('/'); }
bool TarMember::is_link_or_device() const {
  return type == kTarTypeHardLink || type == kTarTypeSymlink || type == kTarTypeCharDevice ||
         type == kTarTypeBlockDevice || type == kTarTypeFifo;
}

// The content of the current member: the stored bytes in order, with zeros where a sparse map
// leaves holes.
class TarStreamReader::Data final : public ByteReader {
 public:
  // Starts as a plain member whose content is exactly its stored bytes. It keeps a reference to
  // the reader and draws on its stream.
  Data(TarStreamReader& owner, std::uint64_t stored, std::uint64_t padding)
      : owner_(owner), stored_left_(stored), padding_(padding), size_(stored) {}

  // Call this before the first read and with a map that passed check_sparse_map, because read()
  // relies on pieces in order. It changes the size the caller sees but not the number of stored
  // bytes left.
  void make_sparse(std::vector<SparseSegment> map, std::uint64_t real_size) {
    map_ = std::move(map);
    size_ = real_size;
    sparse_ = true;
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t stored_left() const { return stored_left_; }
  std::uint64_t padding() const { return padding_; }
  // For stored bytes taken from the stream around this class, as read_data_map does. Without it
  // skip_rest would skip too far and lose the next header.
  void consumed(std::uint64_t count) { stored_left_ -= count; }
  void padding_skipped() { padding_ = 0; }

  // One call serves bytes from one hole or one piece, so short reads are normal; 0 means the end
  // or an empty buffer. With a real size of 1000 and one piece (100, 50), a large buffer gets 100
  // zeros, then up to 50 stored bytes, then 850 zeros.
  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    if (position_ >= size_ || buffer.empty()) return 0;
    const std::uint64_t left = size_ - position_;
    if (!sparse_) return read_stored(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left))));
    while (segment_ < map_.size() && position_ >= map_[segment_].offset + map_[segment_].length) ++segment_;
    if (segment_ == map_.size() || position_ < map_[segment_].offset) {
      // Behind the last piece the hole runs to the real size; otherwise it ends where the next
      // piece starts.
      const std::uint64_t hole_end = segment_ == map_.size() ? size_ : map_[segment_].offset;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), hole_end - position_));
      std::fill_n(buffer.begin(), count, std::byte{0});
      position_ += count;
      return count;
    }
    const std::uint64_t piece_left = map_[segment_].offset + map_[segment_].length - position_;
    return read_stored(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), piece_left))));
  }

 private:
  // Both counters move here: stored_left_ for the archive's side and position_ for the caller's.
  // The hole branch of read() moves position_ alone.
  IoResult<std::size_t> read_stored(std::span<std::byte> buffer) {
    if (stored_left_ == 0) return std::unexpected(std::error_code(kTarMemberCut, tar_error_category()));
    const auto got = owner_.stream_.read(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stored_left_))));
    if (!got) return got;
    // A stream that ends inside the member must be an error. Passing on the 0 would look like the
    // normal end of the file and leave a short file unnoticed.
    if (*got == 0) return std::unexpected(std::error_code(kTarMemberCut, tar_error_category()));
    stored_left_ -= *got;
    position_ += *got;
    return got;
  }

  TarStreamReader& owner_;
  std::uint64_t stored_left_;
  std::uint64_t padding_;
  std::uint64_t size_;
  // Place in the content as the caller sees it, holes included, unlike stored_left_, which counts
  // bytes in the archive.
  std::uint64_t position_ = 0;
  std::vector<SparseSegment> map_;
  // Moves forward only, so a map of many pieces is walked once over the whole member and not
  // searched on each read.
  std::size_t segment_ = 0;
  bool sparse_ = false;
};

TarStreamReader::TarStreamReader(ByteReader& stream, TarDiscardCheck discard_check)
    : stream_(stream), discard_check_(std::move(discard_check)) {}

// Defined here and not in the class, because destroying data_ needs the full Data type.
TarStreamReader::~TarStreamReader() = default;

// Holds for the current member only: next() and drain() drop its reader. With no member open, the
// caller gets no_data_ instead. The cast gives both branches one type.
ByteReader& TarStreamReader::data() { return data_ ? static_cast<ByteReader&>(*data_) : no_data_; }

// True for a whole block, false for a stream that ended exactly before it.
Result<bool> TarStreamReader::read_block(std::span<std::byte> block) {
  std::size_t filled = 0;
  // A read may return less than was asked for, so the block is filled piece by piece. Only an end
  // before the first byte is a clean end; one after it is a cut archive.
  while (filled < block.size()) {
    const auto got = read_retrying(stream_, block.subspan(filled));
    if (!got) return fail(stream_damage(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  if (filled == 0) return false;
  if (filled < block.size()) return fail(damage("naglowek urwany w polowie bloku - archiwum jest uciete"));
  return true;
}

// For places where data must follow. read_block reports a clean end as false, which is an error
// here unless nothing was asked for.
Status TarStreamReader::read_exact_stream(std::span<std::byte> out) {
  const auto whole = read_block(out);
  if (!whole) return fail(whole.error());
  if (!*whole && !out.empty()) return fail(damage("archiwum urywa sie w srodku pozycji"));
  return {};
}

// The check receives the running total, not the size of this piece. Saturation keeps a huge total
// from wrapping round to a small one that would pass a limit.
Status TarStreamReader::discard(std::uint64_t count) {
  discarded_ = saturating_add(discarded_, count);
  if (discard_check_) return discard_check_(discarded_);
  return {};
}

// The stream cannot seek, so skipping means reading. The check runs after each piece, so a header
// that claims a huge size is stopped on the way and not after the last byte.
Status TarStreamReader::skip_stored(std::uint64_t count) {
  const auto piece = skip_buffer();
  while (count > 0) {
    const auto want = piece.first(static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size())));
    if (auto read = read_exact_stream(want); !read) return read;
    count -= want.size();
    if (auto checked = discard(want.size()); !checked) return checked;
  }
  return {};
}

Status TarStreamReader::skip_rest() {
  if (!data_) return {};
  const std::uint64_t rest = data_->stored_left() + data_->padding();
  // Dropped before the skip, so that data() no longer offers a reader whose bytes are being passed
  // over.
  data_.reset();
  return skip_stored(rest);
}

Result<std::string> TarStreamReader::read_meta(std::uint64_t size) {
  // Checked before the string is allocated, since the size comes straight from the header.
  if (size > kMaxTarMetaBytes) return fail(damage("rozszerzony naglowek jest za dlugi"));
  // Extension text counts as header bytes, together with the 512 bytes that next() adds per block,
  // so the metadata check in extract_tar_archive sees both.
  header_bytes_ = saturating_add(header_bytes_, size);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (auto read = read_exact_stream(std::as_writable_bytes(std::span(text))); !read) return fail(read.error());
  if (auto skipped = skip_stored(padding_of(size)); !skipped) return fail(skipped.error());
  return text;
}

namespace {

struct HeaderFacts {
  char type;
  std::uint64_t stored;
};

Result<std::int64_t> header_mtime(TarBlock block) {
  const auto mtime = parse_tar_time(tar_field(block, kTarMtime));
  if (!mtime) return fail(damage("nieprawidlowy czas w naglowku"));
  return *mtime;
}

// Only the ustar layout uses the prefix: "src/lib" and "a.c" become "src/lib/a.c". An empty prefix
// adds no slash.
std::string header_name(TarBlock block) {
  std::string name = tar_text(tar_field(block, kTarName));
  if (tar_layout(block) != TarLayout::ustar) return name;
  const std::string prefix = tar_text(tar_field(block, kTarPrefix));
  return prefix.empty() ? name : prefix + "/" + name;
}

// A pax mtime that is no number throughout keeps the number it opens with, else the header's time,
// and is noted: bsdtar reads it so, and the time is no reason to refuse the data.
void apply_pax_time(TarMember& member, std::string_view value, TarLeniency& leniency) {
  if (const auto time = parse_pax_time(value)) {
    member.mtime = *time;
    return;
  }
  // member.mtime already holds the header's time, or 0 if that was unreadable, so leaving it alone
  // is the fallback.
  if (const auto leading = leading_pax_time(value)) member.mtime = *leading;
  leniency.pax_times.add(tar_member_name(member));
}

// The member's names, time and stored size from the header and its extensions; pax records win.
Result<TarMember> member_from(TarBlock block, const Extensions& extensions, std::uint64_t& stored,
                              TarLeniency& leniency) {
  TarMember member;
  member.type = static_cast<char>(block[kTarTypeFlag.offset]);
  // Lowest rank first: the header's own name, the GNU long name in its place, then the pax records
  // in the loop below. On entry stored holds the header's size, and a pax size replaces it.
  member.path = extensions.long_name ? *extensions.long_name : header_name(block);
  member.link_target = extensions.long_link ? *extensions.long_link : tar_text(tar_field(block, kTarLinkName));
  // As for the size, a pax time stands in for a header field that the time overflowed.
  const auto mtime = header_mtime(block);
  if (!mtime && !last_record(extensions.pax, "mtime")) return fail(mtime.error());
  member.mtime = mtime.value_or(0);
  // Later records overwrite earlier ones. "path" and "GNU.sparse.name" set the same field, so
  // whichever comes last gives the name.
  for (const auto& record : extensions.pax) {
    if (record.key == "path") member.path = record.value;
    if (record.key == "linkpath") member.link_target = record.value;
    if (record.key == "GNU.sparse.name") member.path = record.value;
    if (record.key == "size") {
      const auto size = parse_decimal(record.value);
      if (!size) return fail(damage("nieprawidlowy rozmiar w rozszerzonym naglowku"));
      stored = *size;
    }
  }
  // After the loop, so that the note names the member by its final path.
  if (const PaxRecord* pax_mtime = last_record(extensions.pax, "mtime")) {
    apply_pax_time(member, pax_mtime->value, leniency);
  }
  return member;
}

Status add_gnu_pairs(std::span<const std::byte> area, std::size_t pairs, std::vector<SparseSegment>& map) {
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto pair = area.subspan(i * kGnuSparsePairBytes, kGnuSparsePairBytes);
    // A pair that opens with a NUL ends the list early; unused places behind it are not read as
    // pieces.
    if (pair[0] == std::byte{0}) return {};
    const auto offset = parse_tar_unsigned(pair.first(12));
    const auto length = parse_tar_unsigned(pair.subspan(12, 12));
    if (!offset || !length) return fail(damage("uszkodzona mapa pliku rzadkiego"));
    if (auto added = add_segment(map, *offset, *length); !added) return added;
  }
  return {};
}

}  // namespace

Result<std::optional<TarMember>> TarStreamReader::next() {
  // Once the end was seen, further calls keep returning no member and leave the stream untouched
  // for drain().
  if (ended_) return std::optional<TarMember>();
  // Must come before any header is read: the stream may still stand inside the previous member's
  // data or its padding.
  if (auto skipped = skip_rest(); !skipped) return fail(skipped.error());
  Extensions extensions;
  for (;;) {
    Block block{};
    const auto whole = read_block(block);
    if (!whole) return fail(whole.error());
    if (!*whole) {
      // Some writers end right after the last member; a cut inside a member fails elsewhere.
      if (!extensions.empty()) return fail(damage("brak znacznika konca archiwum - archiwum jest uciete"));
      leniency_.end_marker_missing = true;
      ended_ = true;
      return std::optional<TarMember>();
    }
    const TarBlock header(block);
    // One zero block is enough to end the archive. Whatever follows, such as a second zero block,
    // is left to drain().
    if (is_zero_block(header)) {
      if (!extensions.empty()) return fail(damage("rozszerzony naglowek bez pozycji"));
      ended_ = true;
      return std::optional<TarMember>();
    }
    header_bytes_ = saturating_add(header_bytes_, block.size());
    // Checked before the fields are used, so a damaged size cannot send the reader to a wrong
    // place.
    if (!tar_checksum_matches(header)) return fail(damage("uszkodzony naglowek (suma kontrolna sie nie zgadza)"));
    const auto header_size = parse_tar_unsigned(tar_field(header, kTarSize));
    const char type = static_cast<char>(header[kTarTypeFlag.offset]);
    const bool extension = type == kTarTypeGnuLongName || type == kTarTypeGnuLongLink || type == kTarTypePaxLocal ||
                           type == kTarTypePaxGlobal;
    // A pax size stands in for a header field that the size overflowed.
    if (!header_size && (extension || !last_record(extensions.pax, "size"))) {
      return fail(damage("nieprawidlowy rozmiar w naglowku"));
    }
    auto stored = header_size.value_or(0);
    if (extension) {
      auto text = read_meta(stored);
      if (!text) return fail(text.error());
      if (type == kTarTypeGnuLongName) extensions.long_name = up_to_nul(std::move(*text));
      if (type == kTarTypeGnuLongLink) extensions.long_link = up_to_nul(std::move(*text));
      if (type == kTarTypePaxLocal || type == kTarTypePaxGlobal) {
        // Stays set for the rest of the archive, and a global header sets it too. From then on a
        // hard link's size counts as real data in stores_no_data.
        pax_archive_ = true;
        auto records = parse_pax_records(*text);
        if (!records) return fail(damage("uszkodzony rozszerzony naglowek pax"));
        // Global records name no member; none of their keys changes what is extracted.
        if (type == kTarTypePaxLocal) {
          // Appended and not replaced, so several local headers before one member add up.
          extensions.pax.insert(extensions.pax.end(), records->begin(), records->end());
        }
      }
      continue;
    }
    auto member = member_from(header, extensions, stored, leniency_);
    if (!member) return fail(member.error());
    // After member_from, so that a pax size is overruled as well. Otherwise the next skip would
    // swallow the headers that follow such a member.
    if (stores_no_data(member->type, pax_archive_)) stored = 0;
    if (tar_name_is_legacy(*member)) leniency_.legacy_names.add(tar_member_name(*member));
    // Comes last because it may change the member: a sparse one gets its real size, and the GNU
    // sparse type becomes a plain file.
    if (auto opened = open_member(header, *member, extensions.pax, stored); !opened) return fail(opened.error());
    return std::optional(std::move(*member));
  }
}

Status TarStreamReader::open_member(TarBlock block, TarMember& member, const std::vector<PaxRecord>& pax,
                                    std::uint64_t stored) {
  std::optional<SparseFacts> sparse;
  if (member.type == kTarTypeGnuSparse) {
    SparseFacts facts;
    const auto real_size = parse_tar_unsigned(tar_field(block, kGnuRealSize));
    if (!real_size) return fail(damage("nieprawidlowy rozmiar pliku rzadkiego"));
    facts.real_size = *real_size;
    // The four pairs fill bytes 386 to 481 (4 * 24 = 96), right up to the flag at 482.
    if (auto pairs = add_gnu_pairs(block.subspan(kGnuSparseFirst), kGnuSparseHeaderPairs, facts.map); !pairs) {
      return pairs;
    }
    // Extension blocks stand between the header and the data and are not part of the stored size.
    // In each, 21 * 24 = 504 bytes of pairs come before the flag at 504.
    for (bool more = block[kGnuSparseIsExtended] != std::byte{0}; more;) {
      Block extension{};
      if (auto read = read_exact_stream(extension); !read) return read;
      if (auto pairs = add_gnu_pairs(extension, kGnuSparseExtensionPairs, facts.map); !pairs) return pairs;
      more = extension[kGnuSparseExtensionIsExtended] != std::byte{0};
    }
    // From here on the member is an ordinary file to is_file(), the listing and the extraction;
    // member.sparse keeps the difference.
    member.type = kTarTypeFile;
    sparse = std::move(facts);
  } else if (is_file_type(member.type)) {
    auto facts = pax_sparse(pax);
    if (!facts) return fail(facts.error());
    sparse = std::move(*facts);
  }
  // Made before a map is read from the data, because read_data_map counts its blocks off this
  // object. The map takes whole blocks, so the padding worked out here stays right.
  data_ = std::make_unique<Data>(*this, stored, padding_of(stored));
  member.size = stored;
  if (!sparse) return {};
  if (sparse->map_in_data) {
    if (auto mapped = read_data_map(sparse->map); !mapped) return mapped;
  }
  // Uses what is left after the map. With 1536 stored bytes and a map of one block, the pieces
  // must add up to 1024.
  if (auto checked = check_sparse_map(*sparse, data_->stored_left()); !checked) return checked;
  member.size = sparse->real_size;
  member.sparse = true;
  data_->make_sparse(std::move(sparse->map), sparse->real_size);
  return {};
}

// The pax sparse 1.0 map: decimal lines (the count, then offset and length of each piece) at the
// start of the stored data, in whole blocks.
Status TarStreamReader::read_data_map(std::vector<SparseSegment>& map) {
  std::string text;
  std::size_t at = 0;
  // Returns the next line as a number and reads another block only when the text holds no full
  // line. "1\n0\n1024\n" gives a count of 1 and the piece (0, 1024); the rest of that block is
  // filler and is not parsed.
  const auto next_number = [&]() -> Result<std::uint64_t> {
    for (;;) {
      const std::size_t line_end = text.find('\n', at);
      if (line_end != std::string::npos) {
        const auto number = parse_decimal(std::string_view(text).substr(at, line_end - at));
        if (!number) return fail(damage("uszkodzona mapa pliku rzadkiego"));
        at = line_end + 1;
        return *number;
      }
      // An unfinished line of more than 20 characters cannot become a valid number, so reading on
      // would be pointless. The second test keeps the map from running past the member's own data.
      if (text.size() - at > kLongestDecimal || data_->stored_left() < kTarBlockBytes) {
        return fail(damage("uszkodzona mapa pliku rzadkiego"));
      }
      Block block{};
      if (auto read = read_exact_stream(block); !read) return fail(read.error());
      // Keeps the count of unread bytes in step with the stream, which was read here without
      // Data::read.
      data_->consumed(kTarBlockBytes);
      text.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
  };
  const auto count = next_number();
  if (!count) return fail(count.error());
  // Checked once before the loop, so the pieces below can be added without add_segment's limit.
  if (*count > kMaxSparseSegments) return fail(damage("mapa pliku rzadkiego ma za duzo czesci"));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto offset = next_number();
    if (!offset) return fail(offset.error());
    const auto length = next_number();
    if (!length) return fail(length.error());
    map.push_back({*offset, *length});
  }
  return {};
}

// Allocated at the first use and then shared by skip_stored and drain, which overwrite its content
// freely.
std::span<std::byte> TarStreamReader::skip_buffer() {
  if (skip_buffer_.empty()) skip_buffer_.resize(kSkipPieceBytes);
  return skip_buffer_;
}

// Call after next() has returned no member. Reading to the real end lets checks that cover the
// whole stream finish, and it can still add a note, so leniency() is complete only afterwards.
Status TarStreamReader::drain() {
  if (auto skipped = skip_rest(); !skipped) return skipped;
  const auto piece = skip_buffer();
  for (;;) {
    const auto got = read_retrying(stream_, piece);
    // Behind the end of the archive, bytes after the last compressed unit hold no member.
    if (!got && is_trailing_data_error(got.error())) {
      leniency_.trailing_data_ignored = true;
      return {};
    }
    if (!got) return fail(stream_damage(got.error()));
    if (*got == 0) return {};
    // Bytes behind the end marker count as discarded too, so the same limit holds for them.
    if (auto checked = discard(*got); !checked) return checked;
  }
}

// ---- The reader-table entries ----

void TarNotedNames::add(std::string name) {
  // Counts past the number of names kept, so a long run of odd names costs no more memory and
  // named_list can still say how many there were.
  ++count;
  if (first.size() < kNamed) first.push_back(std::move(name));
}

namespace {

// If three names are kept out of five noted, the text reads "a, b, c i 2 innych".
std::string named_list(const TarNotedNames& names) {
  std::string text;
  for (const auto& name : names.first) text += (text.empty() ? "" : ", ") + name;
  if (names.count > names.first.size()) text += " i " + std::to_string(names.count - names.first.size()) + " innych";
  return text;
}

}  // namespace

std::vector<std::string> TarLeniency::notes() const {
  std::vector<std::string> notes;
  if (end_marker_missing) notes.emplace_back("TAR: brak znacznika konca archiwum; archiwum konczy sie po calej pozycji");
  if (trailing_data_ignored) notes.emplace_back("TAR: pominieto nieznane dane za koncem skompresowanego strumienia");
  if (pax_times.count > 0) {
    notes.push_back("TAR: nieprawidlowy czas w rozszerzonym naglowku, uzyto liczby z jego poczatku albo czasu z naglowka: " +
                    named_list(pax_times));
  }
  if (legacy_names.count > 0) {
    notes.push_back("TAR: nazwy spoza UTF-8 odczytano w stronie kodowej Windows-1252: " + named_list(legacy_names));
  }
  return notes;
}

// Looks at the path only; a link target in another encoding does not set it off.
bool tar_name_is_legacy(const TarMember& member) { return !is_valid_utf8(member.path); }

// The name to show or write, in UTF-8. member.path itself keeps the raw bytes from the archive.
std::string tar_member_name(const TarMember& member) {
  return tar_name_is_legacy(member) ? utf8_from_cp1252(member.path) : member.path;
}

namespace {

// Listing and extraction both go by this, so they count the same members against the limit. Other
// types are passed over, and next() skips their data.
bool is_listed(const TarMember& member) {
  return member.is_directory() || member.is_file() || member.is_link_or_device();
}

}  // namespace

std::optional<Entry> tar_listing_entry(const TarMember& member) {
  if (!is_listed(member)) return std::nullopt;
  Entry entry;
  entry.path = normalize_entry_separators(tar_member_name(member));
  entry.modified = file_time_from_unix(member.mtime);
  if (member.is_directory()) {
    entry.kind = EntryKind::Dir;
    entry.attributes = kListedFolderAttributes;
  } else if (member.is_file()) {
    entry.size = member.size;
    entry.attributes = kListedFileAttributes;
  } else {
    // Added after the separators were normalized, so the suffix itself is left as it is.
    entry.path += kSkippedLinkSuffix;
    entry.attributes = kListedLinkAttributes;
  }
  return entry;
}

namespace {

// Counts one more listed member; Limit past kMaxListedMembers.
Status count_listed_member(std::uint64_t& listed) {
  // Tested before counting: member number 5,000,000 passes and the next one fails before it is
  // handed on.
  if (listed >= kMaxListedMembers) {
    return fail(CoreError::limit("archiwum ma ponad " + std::to_string(kMaxListedMembers) + " pozycji"));
  }
  ++listed;
  return {};
}

}  // namespace

Status visit_tar_archive(const ArchiveListing& listing, const EntryVisitor& each, std::vector<std::string>& notes) {
  auto stream = open_decompressing_reader(listing.path, listing.format);
  if (!stream) return fail(stream.error());
  TarStreamReader tar(**stream);
  std::uint64_t listed = 0;
  for (;;) {
    auto member = tar.next();
    if (!member) return fail(member.error());
    if (!*member) break;
    const auto entry = tar_listing_entry(**member);
    if (!entry) continue;
    if (auto counted = count_listed_member(listed); !counted) return counted;
    if (auto taken = each(*entry); !taken) return taken;
  }
  // Also run for a plain listing, so damage behind the last member makes it fail. The notes are
  // taken after it, because drain() may add one.
  if (auto drained = tar.drain(); !drained) return drained;
  std::ranges::move(tar.leniency().notes(), std::back_inserter(notes));
  return {};
}

Status list_tar_archive(ArchiveListing& listing, const std::optional<SecretBuffer>&) {
  std::vector<std::string> notes;
  // Entries go into the listing as they are found; if a later header fails, those already added
  // stay there next to the error.
  const auto add = [&listing](const Entry& entry) -> Status {
    listing.entries.push_back(entry);
    return {};
  };
  if (auto visited = visit_tar_archive(listing, add, notes); !visited) return visited;
  std::ranges::move(notes, std::back_inserter(listing.warnings));
  return {};
}

// Reads nothing from the archive. The flag tells extract_tar_archive that no listing pass has
// collected the notes yet.
Status open_tar_archive(ArchiveListing& listing, const std::optional<SecretBuffer>&) {
  listing.entries_found_while_extracting = true;
  return {};
}

namespace {

Status extract_member(ExtractSink& sink, TarStreamReader& tar, const TarMember& member) {
  const std::string name = tar_member_name(member);
  const std::uint64_t time = file_time_from_unix(member.mtime);
  if (member.is_file()) {
    // The content is pulled straight from the stream, so it must be written before the following
    // next(), which drops this reader.
    auto written = sink_write_file(sink, name, member.size, time, kExtractedFileAttributes, tar.data());
    if (!written) return fail(written.error());
    return {};
  }
  if (member.is_directory()) return sink_create_dir(sink, name, time);
  if (!member.is_link_or_device()) return {};
  // Links and devices are not created, only reported, but they still count as entries of the sink.
  if (auto counted = sink_count_entry(sink); !counted) return counted;
  sink.report.links_skipped.push_back(normalize_entry_separators(name));
  return {};
}

}  // namespace

Result<ExtractReport> extract_tar_archive(const ArchiveListing& listing,
                                          const std::optional<std::filesystem::path>& destination,
                                          const ExtractOptions& options, const ProgressCallback& progress,
                                          const CancelFlag& cancel) {
  // Handed to the stream when it is opened and looked at only after drain(), when the whole stream
  // has been read.
  UnitChecks checks;
  auto stream = open_decompressing_reader(listing.path, listing.format, &checks);
  if (!stream) return fail(stream.error());
  auto sink = sink_new(listing.path, destination, options.conflict, options.limits,
                       total_file_size(listing.entries), progress, cancel);
  if (!sink) return fail(sink.error());
  sink->hash_files = false;
  sink->record_digests = options.record_digests;
  CancellableReader cancellable(**stream, cancel);
  // What is read and thrown away counts against the limits as if it were unpacked, so a bomb
  // hidden in members nobody extracts, or behind the end of the archive, is stopped too.
  TarStreamReader tar(cancellable, [&sink](std::uint64_t discarded) {
    // The discarded count is already a running total, so it is added to the unpacked total afresh
    // on each call and not accumulated. The sink is captured by reference and must outlive the
    // reader's last read.
    return sink_check_limit(*sink, saturating_add(sink->unpacked_total, discarded));
  });
  // A listing made before counted the members already; counting them again changes nothing.
  std::uint64_t listed = 0;
  for (;;) {
    auto member = tar.next();
    // A cancel can surface as a failed read, which the TAR reader would word as damage; the flag
    // is passed along so that the two can be told apart.
    if (!member) return fail(cancel_or(member.error(), cancel));
    if (!*member) break;
    // Headers alone can be a bomb: millions of empty members cost a file each and no data.
    if (auto within = sink_check_metadata(*sink, tar.header_bytes()); !within) return fail(within.error());
    if (is_listed(**member)) {
      if (auto counted = count_listed_member(listed); !counted) return fail(counted.error());
    }
    if (auto done = extract_member(*sink, tar, **member); !done) return fail(done.error());
  }
  // Before sink_finish, so that damage or a limit reached behind the last member still fails the
  // extraction. It is also the last read: the discard callback uses the sink, which is moved from
  // on the next line.
  if (auto drained = tar.drain(); !drained) return fail(cancel_or(drained.error(), cancel));
  ExtractReport report = sink_finish(std::move(*sink));
  // A listing read before carries the same notes in its warnings, which the caller adds.
  if (listing.entries_found_while_extracting) {
    std::ranges::move(tar.leniency().notes(), std::back_inserter(report.warnings));
  }
  // Checksums over all data, checked as it was read, confirm every file.
  if (decoded_data_was_checked(listing.format, checks)) report.verified = report.files;
  return report;
}

}  // namespace kovra
