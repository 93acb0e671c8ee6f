#include "core/formats/zip_records.hpp"

#include <algorithm>
#include <array>

#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/crc32.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

using Buffer = std::vector<std::byte>;

constexpr std::uint8_t kTimeHasModified = 0x01;
constexpr std::uint16_t kNtfsTimesTag = 0x0001;
constexpr std::size_t kNtfsTimesBytes = 24;
constexpr std::uint8_t kUnicodePathVersion = 1;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixSymlink = 0120000;

Result<Buffer> read_exact_at(VolumeReader& archive, std::uint64_t offset, std::size_t size) {
  Buffer out(size);
  std::size_t done = 0;
  while (done < size) {
    const auto got = archive.read_at(offset + done, std::span(out).subspan(done));
    if (!got) return fail(CoreError::corrupted("ZIP: " + got.error().message()));
    if (*got == 0) return fail(zip_damage("archiwum urywa sie przed koncem rekordu"));
    done += *got;
  }
  return out;
}

std::uint16_t le16(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) | std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

std::uint32_t le32(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

std::uint64_t le64(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) | static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

// Calls `use(id, data)` for each block of an extra field; a block that runs past the end stops
// the walk (other archivers pad the field with bytes that are no block).
template <class Use>
void for_each_extra(std::span<const std::byte> extra, Use use) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = le16(extra, at);
    const std::uint16_t size = le16(extra, at + 2);
    if (extra.size() - at - 4 < size) return;
    use(id, extra.subspan(at + 4, size));
    at += 4 + static_cast<std::size_t>(size);
  }
}

// ---- The end records ----

CoreError multi_part_refusal() { return CoreError::unsupported("ZIP: archiwa wieloczesciowe nie sa obslugiwane"); }

struct EndRecord {
  std::uint64_t position = 0;  // of the classic end record in the archive
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  bool zip64 = false;
  // The record numbers its disk (consistently with one whole directory on it): some writers do
  // for an archive in one piece; a true last part of a split archive then has no local header
  // where the directory says.
  bool numbers_disks = false;
};

std::optional<std::size_t> find_end_signature(std::span<const std::byte> tail) {
  if (tail.size() < kZipEndRecordBytes) return std::nullopt;
  for (std::size_t at = tail.size() - kZipEndRecordBytes + 1; at-- > 0;) {
    if (le32(tail, at) != kZipEndSignature) continue;
    if (at + kZipEndRecordBytes + le16(tail, at + 20) <= tail.size()) return at;
  }
  return std::nullopt;
}

Result<EndRecord> read_end_record(VolumeReader& archive, std::uint64_t length) {
  const std::uint64_t tail_size = std::min<std::uint64_t>(length, kZipEndRecordBytes + kZipLongestComment);
  auto tail = read_exact_at(archive, length - tail_size, static_cast<std::size_t>(tail_size));
  if (!tail) return fail(tail.error());
  const auto at = find_end_signature(*tail);
  if (!at) return fail(zip_damage("brak rekordu konca katalogu centralnego"));
  const std::span<const std::byte> record = std::span(*tail).subspan(*at, kZipEndRecordBytes);
  // This disk, the disk where the directory starts, and the entries on this disk and in all.
  const bool one_disk = le16(record, 4) == le16(record, 6) && le16(record, 8) == le16(record, 10);
  if (!one_disk) return fail(multi_part_refusal());
  EndRecord end{length - tail_size + *at, le16(record, 10), le32(record, 12), le32(record, 16), false};
  end.numbers_disks = le16(record, 4) != 0;
  end.zip64 = end.entries == kZip64Marker16 || end.directory_size == kZip64Marker32 ||
              end.directory_offset == kZip64Marker32;
  return end;
}

// The ZIP64 end record: right before its locator, or where the locator says when data in front
// of the archive did not move it.
Result<std::uint64_t> read_zip64_end(VolumeReader& archive, EndRecord& end) {
  if (end.position < kZip64LocatorBytes + kZip64EndRecordBytes) return fail(zip_damage("brak lokatora ZIP64"));
  auto locator = read_exact_at(archive, end.position - kZip64LocatorBytes, kZip64LocatorBytes);
  if (!locator) return fail(locator.error());
  if (le32(*locator, 0) != kZip64LocatorSignature) {
    if (end.entries == kZip64Marker16 && end.directory_size != kZip64Marker32 && end.directory_offset != kZip64Marker32) {
      end.zip64 = false;  // 65,535 entries exactly, written without ZIP64
      return end.position;
    }
    return fail(zip_damage("brak lokatora ZIP64"));
  }
  std::uint64_t position = end.position - kZip64LocatorBytes - kZip64EndRecordBytes;
  auto record = read_exact_at(archive, position, kZip64EndRecordBytes);
  if (!record) return fail(record.error());
  if (le32(*record, 0) != kZip64EndSignature) {
    position = le64(*locator, 8);
    if (position >= end.position) return fail(zip_damage("uszkodzony lokator ZIP64"));
    record = read_exact_at(archive, position, kZip64EndRecordBytes);
    if (!record) return fail(record.error());
    if (le32(*record, 0) != kZip64EndSignature) return fail(zip_damage("brak rekordu konca ZIP64"));
  }
  end.entries = le64(*record, 32);
  end.directory_size = le64(*record, 40);
  end.directory_offset = le64(*record, 48);
  return position;
}

// ---- Central headers ----

void apply_zip64(ZipEntry& entry, std::span<const std::byte> data, bool& ok) {
  std::size_t at = 0;
  const auto take = [&](std::uint64_t& field) {
    if (data.size() - at < 8) {
      ok = false;
      return;
    }
    field = le64(data, at);
    at += 8;
  };
  if (entry.uncompressed_size == kZip64Marker32) take(entry.uncompressed_size);
  if (entry.compressed_size == kZip64Marker32) take(entry.compressed_size);
  if (entry.local_offset == kZip64Marker32) take(entry.local_offset);
}

void apply_time(ZipEntry& entry, std::span<const std::byte> data) {
  if (data.size() < 5 || (std::to_integer<unsigned>(data[0]) & kTimeHasModified) == 0) return;
  entry.exact_time = file_time_from_unix(static_cast<std::int32_t>(le32(data, 1)));
}

// The older Unix field, written by tools (macOS's among them) that give no other exact time:
// it yields to the extended timestamp and the NTFS times wherever it stands among them.
void apply_old_unix_time(ZipEntry& entry, std::span<const std::byte> extra) {
  for_each_extra(extra, [&](std::uint16_t id, std::span<const std::byte> data) {
    if (id == kZipExtraUnixOld && data.size() >= 8) entry.exact_time = file_time_from_unix(static_cast<std::int32_t>(le32(data, 4)));
  });
}

void apply_ntfs(ZipEntry& entry, std::span<const std::byte> data) {
  for_each_extra(data.size() < 4 ? data.first(0) : data.subspan(4), [&](std::uint16_t tag, std::span<const std::byte> times) {
    if (tag == kNtfsTimesTag && times.size() >= kNtfsTimesBytes && le64(times, 0) != 0) entry.exact_time = le64(times, 0);
  });
}

void apply_unicode_path(ZipEntry& entry, std::span<const std::byte> data) {
  if (data.size() < 5 || std::to_integer<std::uint8_t>(data[0]) != kUnicodePathVersion) return;
  // A name renamed by a tool that kept the old extra no longer matches its checksum.
  if (le32(data, 1) != crc32_update(0, bytes_of(entry.raw_name))) return;
  const std::string_view name = bytes_text(data.subspan(5));
  if (!is_valid_utf8(name)) return;
  entry.name = std::string(name);
  entry.unicode_name = true;
}

void apply_aes(ZipEntry& entry, std::span<const std::byte> data) {
  if (data.size() < 7) return;
  entry.aes = ZipAesField{le16(data, 0), std::to_integer<std::uint8_t>(data[4]), le16(data, 5)};
}

bool host_names_are_oem(std::uint16_t made_by) {
  const std::uint8_t host = static_cast<std::uint8_t>(made_by >> 8);
  return host == kZipHostDos || host == kZipHostNtfs || host == kZipHostVfat;
}

// Flag bit 11 says UTF-8. Without it, names from DOS and Windows are CP437; other systems store
// their own bytes, which today are UTF-8 whenever they read as such.
std::string decode_name(const ZipEntry& entry) {
  if ((entry.flags & kZipFlagUtf8) != 0) return replace_invalid_utf8(entry.raw_name);
  if (!host_names_are_oem(entry.made_by) && is_valid_utf8(entry.raw_name)) return entry.raw_name;
  return utf8_from_cp437(entry.raw_name);
}

// The name the reader uses: the Unicode path extra's when its checksum matches the stored bytes,
// else the stored bytes decoded. Bytes that are no UTF-8 are a legacy code page's, whatever
// the flag says.
void apply_name(ZipEntry& entry, std::span<const std::byte> extra) {
  entry.name = decode_name(entry);
  entry.unicode_name = (entry.flags & kZipFlagUtf8) != 0 && is_valid_utf8(entry.raw_name);
  for_each_extra(extra, [&](std::uint16_t id, std::span<const std::byte> data) {
    if (id == kZipExtraUnicodePath) apply_unicode_path(entry, data);
  });
}

// In the double-byte code pages (Shift_JIS, GBK, Big5) a first byte from 0x81 takes the next
// byte from 0x40 into its character: that byte may be ASCII, the backslash among them, but never
// a '/' or a '.'.
bool is_double_byte_pair(unsigned char first, unsigned char second) {
  return first >= 0x81 && first != 0xFF && second >= 0x40 && second != 0x7F && second != 0xFF;
}

// The name with each run of bytes outside ASCII, and each '?' (which legacy writers put for a
// character their code page lacks), cut to one mark: what a name keeps in any code page. Read
// as a double-byte code page, an ASCII byte that completes a character joins the run.
std::string ascii_skeleton(std::string_view name, bool double_byte = false) {
  constexpr char kForeignMark = '\x80';
  std::string out;
  bool in_foreign = false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto c = static_cast<unsigned char>(name[at]);
    const bool foreign = c >= 0x80 || c == '?';
    if (!foreign || !in_foreign) out.push_back(foreign ? kForeignMark : static_cast<char>(c));
    in_foreign = foreign;
    if (double_byte && at + 1 < name.size() && is_double_byte_pair(c, static_cast<unsigned char>(name[at + 1]))) ++at;
  }
  return out;
}

// The local header may store the same name otherwise: bytes of another code page, or Unicode
// (flag bit 11, a Unicode path extra) on one side only. Names that decode alike agree; so do a
// Unicode name and legacy bytes, whose code page nobody states, when every ASCII character
// agrees, so that a separator or a dot never differs between the two.
bool names_agree(const ZipEntry& central, const ZipEntry& local) {
  if (local.raw_name == central.raw_name || local.name == central.name) return true;
  if (local.unicode_name == central.unicode_name) return false;
  const ZipEntry& legacy = central.unicode_name ? local : central;
  const ZipEntry& unicode = central.unicode_name ? central : local;
  const std::string skeleton = ascii_skeleton(unicode.name);
  return ascii_skeleton(legacy.raw_name) == skeleton || ascii_skeleton(legacy.raw_name, true) == skeleton;
}

Status apply_extra(ZipEntry& entry, std::span<const std::byte> extra) {
  bool zip64_ok = true;
  apply_name(entry, extra);
  for_each_extra(extra, [&](std::uint16_t id, std::span<const std::byte> data) {
    switch (id) {
      case kZipExtraZip64: apply_zip64(entry, data, zip64_ok); break;
      case kZipExtraTime: apply_time(entry, data); break;
      case kZipExtraNtfs: if (!entry.exact_time) apply_ntfs(entry, data); break;
      case kZipExtraAes: apply_aes(entry, data); break;
      default: break;
    }
  });
  if (!zip64_ok) return fail(zip_damage("uszkodzone pole ZIP64 pozycji " + entry.name));
  if (!entry.exact_time) apply_old_unix_time(entry, extra);
  return {};
}

// The fields that central and local headers share, in the same order: flags, method, time, date,
// CRC-32, compressed and uncompressed size.
constexpr std::size_t kCentralSharedFields = 8;
constexpr std::size_t kLocalSharedFields = 6;

void read_shared_fields(ZipEntry& entry, std::span<const std::byte> fields) {
  entry.flags = le16(fields, 0);
  entry.method = le16(fields, 2);
  entry.dos_time = le16(fields, 4);
  entry.dos_date = le16(fields, 6);
  entry.crc = le32(fields, 8);
  entry.compressed_size = le32(fields, 12);
  entry.uncompressed_size = le32(fields, 16);
}

Result<ZipEntry> parse_central(ByteCursor& cursor) {
  const auto header = cursor.take(kZipCentralHeaderBytes);
  if (!header || le32(*header, 0) != kZipCentralSignature) return fail(zip_damage("uszkodzony katalog centralny"));
  const auto h = *header;
  ZipEntry entry;
  entry.made_by = le16(h, 4);
  read_shared_fields(entry, h.subspan(kCentralSharedFields));
  entry.external_attributes = le32(h, 38);
  entry.local_offset = le32(h, 42);
  const auto name = cursor.take(le16(h, 28));
  const auto extra = cursor.take(le16(h, 30));
  if (!name || !extra || !cursor.take(le16(h, 32))) return fail(zip_damage("uszkodzony katalog centralny"));
  entry.raw_name = std::string(bytes_text(*name));
  if (auto applied = apply_extra(entry, *extra); !applied) return fail(applied.error());
  return entry;
}

Status check_directory_place(const EndRecord& end, std::uint64_t directory_end) {
  if (end.directory_size > directory_end) return fail(zip_damage("katalog centralny wychodzi poza plik"));
  if (end.entries > kZipMaxEntries) {
    return fail(CoreError::limit("archiwum ma ponad " + std::to_string(kZipMaxEntries) + " pozycji"));
  }
  if (end.entries > end.directory_size / kZipCentralHeaderBytes) {
    return fail(zip_damage("katalog centralny jest za maly na " + std::to_string(end.entries) + " pozycji"));
  }
  return {};
}

bool central_header_at(VolumeReader& archive, std::uint64_t offset) {
  const auto header = read_exact_at(archive, offset, sizeof(std::uint32_t));
  return header && le32(*header, 0) == kZipCentralSignature;
}

// The directory stands right before its end record, every offset moved by the data in front of
// the archive (an executable stub); or, with bytes between the directory and the end record
// (padding some writers leave), where the end record says.
Result<std::uint64_t> locate_directory(VolumeReader& archive, const EndRecord& end, std::uint64_t directory_end) {
  const std::uint64_t before_end = directory_end - end.directory_size;
  if (before_end < end.directory_offset) return fail(zip_damage("nieprawidlowe polozenie katalogu centralnego"));
  if (end.entries == 0 || before_end == end.directory_offset || central_header_at(archive, before_end)) return before_end;
  return central_header_at(archive, end.directory_offset) ? end.directory_offset : before_end;
}

bool first_local_header_found(VolumeReader& archive, const ZipDirectory& directory) {
  if (directory.entries.empty()) return true;
  const auto first = std::ranges::min_element(directory.entries, {}, &ZipEntry::local_offset);
  const auto header = read_exact_at(archive, first->local_offset, sizeof(std::uint32_t));
  return header && le32(*header, 0) == kZipLocalSignature;
}

// The records from the directory's start up to its end record: padding before that record, or a
// size that leaves some out, costs no record.
Status read_entries(VolumeReader& archive, const EndRecord& end, std::uint64_t directory_end, ZipDirectory& directory) {
  auto bytes = read_exact_at(archive, directory.directory_offset,
                             static_cast<std::size_t>(directory_end - directory.directory_offset));
  if (!bytes) return fail(bytes.error());
  ByteCursor cursor(*bytes);
  directory.entries.reserve(static_cast<std::size_t>(end.entries));
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    auto entry = parse_central(cursor);
    if (!entry) return fail(entry.error());
    if (entry->local_offset > std::numeric_limits<std::uint64_t>::max() - directory.prefix) {
      return fail(zip_damage("nieprawidlowe polozenie pozycji " + entry->name));
    }
    entry->local_offset += directory.prefix;
    directory.entries.push_back(std::move(*entry));
  }
  return {};
}

// Stored data are as long as they are stored: an uncompressed size stated otherwise (a ZIP64
// field 4 GiB off) is the writer's slip, and the CRC-32 still checks the data read.
void take_stored_sizes(ZipDirectory& directory) {
  for (auto& entry : directory.entries) {
    if (entry.method != kZipMethodStore || entry.encrypted() || entry.uncompressed_size == entry.compressed_size) continue;
    directory.notes.push_back("ZIP: pozycja " + entry.name + " jest zapisana bez kompresji i ma " +
                              std::to_string(entry.compressed_size) + " B danych, a naglowek podaje rozmiar " +
                              std::to_string(entry.uncompressed_size) + " B - przyjeto rozmiar danych");
    entry.uncompressed_size = entry.compressed_size;
  }
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

}  // namespace

CoreError zip_damage(std::string_view what) { return CoreError::corrupted("ZIP: " + std::string(what)); }

bool ZipEntry::is_symlink() const {
  if ((external_attributes >> 16) == 0) return false;
  return ((external_attributes >> 16) & kUnixTypeMask) == kUnixSymlink;
}

std::uint64_t ZipEntry::modified() const {
  if (exact_time) return *exact_time;
  return file_time_from_dos(dos_date, dos_time);
}

std::uint64_t file_time_from_dos(std::uint16_t date, std::uint16_t time) {
  const unsigned day = date & 0x1F;
  const unsigned month = (date >> 5) & 0x0F;
  if (day == 0 || month == 0 || month > 12) return 0;
  const std::int64_t days = days_from_civil(1980 + (date >> 9), month, day);
  const std::int64_t seconds = (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
  return file_time_from_unix(days * 86400 + seconds);
}

Result<ZipDirectory> read_zip_directory(VolumeReader& archive) {
  auto end = read_end_record(archive, archive.length());
  if (!end) return fail(end.error());
  std::uint64_t directory_end = end->position;
  if (end->zip64) {
    auto zip64_end = read_zip64_end(archive, *end);
    if (!zip64_end) return fail(zip64_end.error());
    directory_end = *zip64_end;
  }
  if (auto placed = check_directory_place(*end, directory_end); !placed) return fail(placed.error());
  ZipDirectory directory;
  auto located = locate_directory(archive, *end, directory_end);
  if (!located) return fail(located.error());
  directory.directory_offset = *located;
  directory.prefix = directory.directory_offset - end->directory_offset;
  if (auto read = read_entries(archive, *end, directory_end, directory); !read) return fail(read.error());
  take_stored_sizes(directory);
  if (end->numbers_disks && !first_local_header_found(archive, directory)) return fail(multi_part_refusal());
  return directory;
}

Result<ZipEntry> parse_zip_local_header(std::span<const std::byte, kZipLocalHeaderBytes> fixed,
                                        std::span<const std::byte> name, std::span<const std::byte> extra) {
  ZipEntry entry;
  read_shared_fields(entry, fixed.subspan(kLocalSharedFields));
  entry.raw_name = std::string(bytes_text(name));
  if (auto applied = apply_extra(entry, extra); !applied) return fail(applied.error());
  return entry;
}

Result<std::uint64_t> read_zip_local_header(VolumeReader& archive, const ZipEntry& entry) {
  auto header = read_exact_at(archive, entry.local_offset, kZipLocalHeaderBytes);
  if (!header) return fail(header.error());
  if (le32(*header, 0) != kZipLocalSignature) return fail(zip_damage("brak naglowka lokalnego pozycji " + entry.name));
  const std::uint16_t name_size = le16(*header, 26);
  const std::uint16_t extra_size = le16(*header, 28);
  auto name_and_extra = read_exact_at(archive, entry.local_offset + kZipLocalHeaderBytes,
                                      static_cast<std::size_t>(name_size) + extra_size);
  if (!name_and_extra) return fail(name_and_extra.error());
  ZipEntry local = entry;
  local.flags = le16(*header, 6);
  local.raw_name = std::string(bytes_text(std::span(*name_and_extra).first(name_size)));
  apply_name(local, std::span(*name_and_extra).subspan(name_size));
  if (!names_agree(entry, local)) {
    return fail(zip_damage("nazwa w naglowku lokalnym rozni sie od katalogu centralnego: " + entry.name));
  }
  return entry.local_offset + kZipLocalHeaderBytes + name_size + extra_size;
}

}  // namespace kovra
