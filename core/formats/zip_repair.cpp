#include "core/formats/zip_repair.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/disk/sink.hpp"
#include "core/formats/zip_read.hpp"
#include "core/formats/zip_records.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

constexpr std::size_t kSignatureBytes = 4;

constexpr std::size_t kDescriptorBytes = 16;       // signature, CRC-32, two 32-bit sizes
constexpr std::size_t kZip64DescriptorBytes = 24;  // signature, CRC-32, two 64-bit sizes
constexpr std::uint32_t kZip64SizeMarker = 0xFFFFFFFF;

struct LocalEntry {
  ZipEntry entry;
  std::uint64_t data_offset = 0;
  bool zip64_sizes = false;  // the local header defers its sizes to the ZIP64 extra
  std::uint64_t descriptor_bytes = 0;  // of the data descriptor found behind the data
  bool sizes_known() const { return (entry.flags & kZipFlagDescriptor) == 0 || descriptor_bytes != 0; }
};

bool is_local_signature(std::span<const std::byte> bytes) {
  return load_le<std::uint32_t>(bytes.first(kSignatureBytes)) == kZipLocalSignature;
}

bool is_salvageable_method(std::uint16_t method) {
  switch (method) {
    case kZipMethodStore:
    case kZipMethodDeflate:
    case kZipMethodDeflate64:
    case kZipMethodBzip2:
    case kZipMethodLzma:
    case kZipMethodZstd:
    case kZipMethodXz: return true;
    default: return false;
  }
}

// Why the entry cannot be saved from its local header alone; none when it can.
std::optional<std::string> refusal_of(const ZipEntry& entry) {
  if (entry.encrypted() || entry.method == kZipMethodAes) {
    return "zaszyfrowany - naprawa nie odszyfrowuje wpisów ZIP";
  }
  if (!is_salvageable_method(entry.method)) {
    return "nieobsługiwana metoda kompresji " + std::to_string(entry.method);
  }
  return std::nullopt;
}

// Reads the bytes at `at`: false when the archive ends before they do or the budget is spent.
Result<bool> read_whole(RepairStream& stream, std::uint64_t at, std::span<std::byte> bytes) {
  const auto got = stream.read_at(at, bytes);
  if (got) return *got == bytes.size();
  if (got.error() == repair_budget_error()) return false;
  return fail(CoreError::io(got.error()));
}

// The entry whose local header starts at `at`, or none when its header cannot be read.
Result<std::optional<LocalEntry>> read_local_entry(RepairStream& stream, std::uint64_t at) {
  std::array<std::byte, kZipLocalHeaderBytes> fixed{};
  const auto header = read_whole(stream, at, fixed);
  if (!header) return fail(header.error());
  if (!*header) return std::nullopt;
  const std::size_t name_size = load_le<std::uint16_t>(std::span(fixed).subspan(26, 2));
  std::vector<std::byte> tail(name_size + load_le<std::uint16_t>(std::span(fixed).subspan(28, 2)));
  const auto rest = read_whole(stream, at + kZipLocalHeaderBytes, tail);
  if (!rest) return fail(rest.error());
  if (!*rest) return std::nullopt;
  auto entry = parse_zip_local_header(fixed, std::span(tail).first(name_size), std::span(tail).subspan(name_size));
  if (!entry) return std::nullopt;
  const bool zip64_sizes = load_le<std::uint32_t>(std::span(fixed).subspan(18, 4)) == kZip64SizeMarker;
  return LocalEntry{std::move(*entry), at + kZipLocalHeaderBytes + tail.size(), zip64_sizes};
}

// The descriptor at `at` read as the one of `local`: its compressed size must be the distance
// from the data's start, and a stored entry's two sizes must agree. The CRC-32 is checked as the
// data are read.
Result<bool> take_descriptor(RepairStream& stream, std::uint64_t at, LocalEntry& local) {
  const std::size_t width = local.zip64_sizes ? kZip64DescriptorBytes : kDescriptorBytes;
  std::array<std::byte, kZip64DescriptorBytes> bytes{};
  const auto read = read_whole(stream, at, std::span(bytes).first(width));
  if (!read || !*read) return read;
  const std::span<const std::byte> fields = std::span(bytes).subspan(kSignatureBytes, width - kSignatureBytes);
  const std::size_t size_width = local.zip64_sizes ? 8 : 4;
  const auto size_at = [&](std::size_t offset) {
    return size_width == 8 ? load_le<std::uint64_t>(fields.subspan(offset, 8)) : load_le<std::uint32_t>(fields.subspan(offset, 4));
  };
  const std::uint64_t compressed = size_at(4);
  const std::uint64_t size = size_at(4 + size_width);
  if (compressed != at - local.data_offset) return false;
  if (local.entry.method == kZipMethodStore && compressed != size) return false;
  local.entry.crc = load_le<std::uint32_t>(fields.first(4));
  local.entry.compressed_size = compressed;
  local.entry.uncompressed_size = size;
  local.descriptor_bytes = width;
  return true;
}

// An entry whose sizes follow its data: the first data descriptor behind the data's start that
// fits it (take_descriptor). Whether the data then decode to their end and to the descriptor's
// CRC-32 and size is the reading's check. False when none is found.
Result<bool> find_descriptor(RepairStream& stream, LocalEntry& local) {
  std::uint64_t from = local.data_offset;
  for (;;) {
    const auto found = scan_forward(stream, from, kSignatureBytes, [](std::span<const std::byte> bytes) {
      return load_le<std::uint32_t>(bytes) == kZipDescriptorSignature;
    });
    if (!found) return fail(found.error());
    if (!*found) return false;
    const auto taken = take_descriptor(stream, **found, local);
    if (!taken || *taken) return taken;
    from = **found + 1;
  }
}

// Where the search goes on after an entry: behind its data when the size it states lies within
// the archive, whether or not the entry was saved, so that the files of an inner archive stored
// in a damaged entry are not taken for the outer one's; else right behind its signature.
std::uint64_t resume_after(const LocalEntry& local, std::uint64_t signature, std::uint64_t length) {
  const ZipEntry& entry = local.entry;
  if (local.sizes_known() && entry.compressed_size <= length - std::min(length, local.data_offset)) {
    return local.data_offset + entry.compressed_size + local.descriptor_bytes;
  }
  return signature + kSignatureBytes;
}

// Errors that no other entry could get past.
bool ends_repair(const CoreError& error) {
  return error.kind() == ErrorKind::Cancelled || (error.kind() == ErrorKind::Io && is_storage_full_error(error.io_code()));
}

Status write_entry(ExtractSink& sink, RepairStream& stream, const LocalEntry& local) {
  const ZipEntry& entry = local.entry;
  if (entry.is_directory()) return sink_create_dir(sink, entry.name, entry.modified());
  auto data = open_zip_plain_data(std::make_unique<StoredDataReader<RepairStream>>(stream, local.data_offset, entry.compressed_size),
                                  entry);
  if (!data) return fail(data.error());
  auto written = sink_write_file(sink, entry.name, entry.uncompressed_size, entry.modified(), 0, **data);
  if (!written) return fail(written.error());
  return {};
}

// Why the entry cannot be saved before its data are read; none when they can be. An entry whose
// sizes follow its data gets them from its descriptor here.
Result<std::optional<std::string>> refusal_before_reading(RepairStream& stream, LocalEntry& local) {
  if (auto refusal = refusal_of(local.entry)) return refusal;
  if (local.sizes_known() || local.entry.is_directory()) return std::nullopt;
  const auto found = find_descriptor(stream, local);
  if (!found) return fail(found.error());
  if (*found) return std::nullopt;
  return "rozmiar zapisany dopiero za danymi, a za nimi nie znaleziono pasującego opisu danych";
}

// Saves the entry, or says in the report why not: every entry found ends in one of its lists
// (a folder that was made is not listed).
Status salvage_entry(ExtractSink& sink, RepairStream& stream, LocalEntry& local, RepairReport& report) {
  const ZipEntry& entry = local.entry;
  const auto refusal = refusal_before_reading(stream, local);
  if (!refusal) return fail(refusal.error());
  if (*refusal) {
    report.lost.push_back(entry.name + " (" + **refusal + ")");
    return {};
  }
  const std::size_t unsafe_before = sink.report.unsafe_paths.size();
  const auto written = write_entry(sink, stream, local);
  if (!written) {
    if (ends_repair(written.error())) return fail(written.error());
    report.lost.push_back(entry.name + " (" + written.error().message() + ")");
  } else if (sink.report.unsafe_paths.size() != unsafe_before) {
    report.lost.push_back(unsafe_name_note(entry.name));
  } else if (!entry.is_directory()) {
    report.recovered.push_back(entry.name);
    report.bytes = saturating_add(report.bytes, entry.uncompressed_size);
  }
  return {};
}

Status salvage_entries(ExtractSink& sink, RepairStream& stream, RepairReport& report, const CancelFlag& cancel) {
  std::uint64_t position = 0;
  while (stream.length() - std::min(stream.length(), position) >= kSignatureBytes) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    const auto found = scan_forward(stream, position, kSignatureBytes, is_local_signature);
    if (!found) return fail(found.error());
    if (!*found) break;
    position = **found + kSignatureBytes;
    auto local = read_local_entry(stream, **found);
    if (!local) return fail(local.error());
    if (!*local) continue;
    if (auto saved = salvage_entry(sink, stream, **local, report); !saved) return saved;
    position = resume_after(**local, **found, stream.length());
  }
  return {};
}

}  // namespace

Result<RepairReport> repair_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& output,
                                        const ProgressCallback& progress, const CancelFlag& cancel) {
  auto volume = open_volume_parts(archive);
  if (!volume) return fail(volume.error());
  RepairStream stream(std::move(*volume));
  auto sink = sink_new(archive, output, ConflictMode::rename, standard_extract_limits(), 0, progress, cancel);
  if (!sink) return fail(sink.error());
  RepairReport report;
  report.format = std::string(kZipRepairFormatName);
  if (auto salvaged = salvage_entries(*sink, stream, report, cancel); !salvaged) return fail(salvaged.error());
  sink_finish(std::move(*sink));
  if (report.recovered.empty() && report.lost.empty()) {
    return fail(CoreError::corrupted("nie znaleziono żadnego pliku do odzyskania"));
  }
  return conclude_repair(std::move(report), stream);
}

}  // namespace kovra
