#include "core/formats/tar_write.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/base/cancel.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/formats/tar_compress.hpp"
#include "core/formats/tar_header.hpp"
#include "core/kvip/protection.hpp"
#include "core/kvip/writer.hpp"

namespace kovra {
namespace {

// The most one read of a source file asks for: large reads, straight into the block.
constexpr std::size_t kTarReadPiece = 1'048'576;
constexpr std::size_t kEndOfArchiveBytes = 2 * kTarBlockBytes;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeSecondsBefore1970 = 11'644'473'600;

using HeaderBlock = std::array<std::byte, kTarBlockBytes>;

// ---- Headers ----

void put_text(HeaderBlock& header, TarField field, std::string_view text) {
  assert(text.size() <= field.length);
  std::memcpy(header.data() + field.offset, text.data(), text.size());
}

// Every field filled here holds any value of its type, base-256 when octal is too short.
void put_number(HeaderBlock& header, TarField field, std::uint64_t value) {
  [[maybe_unused]] const bool placed = format_tar_number(writable_tar_field(header, field), value);
  assert(placed);
}

void put_signed(HeaderBlock& header, TarField field, std::int64_t value) {
  [[maybe_unused]] const bool placed = format_tar_signed(writable_tar_field(header, field), value);
  assert(placed);
}

void put_type(HeaderBlock& header, char type) { header[kTarTypeFlag.offset] = static_cast<std::byte>(type); }

// Seconds since 1970 of a Windows file time; 0 stands for no time.
std::int64_t unix_seconds(std::uint64_t file_time) {
  if (file_time == 0) return 0;
  return static_cast<std::int64_t>(file_time / kFileTimeTicksPerSecond) - kFileTimeSecondsBefore1970;
}

// A header of the GNU form ("ustar  \0"); uid, gid and the names stay empty.
HeaderBlock gnu_header(std::string_view name_field, char type, std::uint64_t mode, std::uint64_t size,
                  std::int64_t mtime) {
  HeaderBlock header{};
  put_text(header, kTarName, name_field);
  put_number(header, kTarMode, mode);
  put_number(header, kTarSize, size);
  put_signed(header, kTarMtime, mtime);
  put_type(header, type);
  put_text(header, {kTarMagic.offset, kGnuMagic.size()}, kGnuMagic);
  return header;
}

// The POSIX header ("ustar\0" "00") in front of a pax record of `size` bytes.
HeaderBlock pax_header(std::uint64_t size) {
  HeaderBlock header{};
  put_text(header, kTarName, kTarPaxHeaderName);
  put_number(header, kTarMode, kTarFileMode);
  put_number(header, kTarSize, size);
  put_number(header, kTarMtime, 0);
  put_type(header, kTarTypePaxLocal);
  put_text(header, kTarMagic, kUstarMagic);
  put_text(header, kTarVersion, kUstarVersion);
  return header;
}

HeaderBlock long_link_header(std::uint64_t size) {
  HeaderBlock header = gnu_header(kTarLongLinkName, kTarTypeGnuLongName, kTarFileMode, size, 0);
  put_number(header, kTarUid, 0);
  put_number(header, kTarGid, 0);
  return header;
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The name field of a name: all of it when it fits, else its first 100 bytes without a
// character cut in two.
std::string_view name_field_of(std::string_view name) {
  if (name.size() <= kTarName.length) return name;
  std::size_t end = kTarName.length;
  while (end > 0 && is_utf8_continuation(name[end])) --end;
  return name.substr(0, end);
}

// Relative names without parent steps only: what a careful extractor accepts.
bool is_storable_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string stored_name(const PackEntry& entry) {
  if (!entry.is_dir || entry.name.ends_with('/')) return entry.name;
  return entry.name + "/";
}

std::size_t padding_after(std::uint64_t size) {
  return static_cast<std::size_t>((kTarBlockBytes - size % kTarBlockBytes) % kTarBlockBytes);
}

// ---- The stream, cut into blocks ----

// The TAR stream on its way to the compressors: bytes collect in the current block, and every
// full block is fed to the pipeline. File data is read straight into the block (space, then
// advance), so it is copied once.
class BlockSink {
 public:
  BlockSink(Feeder<BlockBytes>& feeder, std::size_t block_size)
      : feeder_(feeder), block_size_(block_size), block_(block_size) {}

  std::span<std::byte> space() { return std::span(block_).subspan(used_); }

  // `count` bytes of space() were filled.
  Status advance(std::size_t count) {
    used_ += count;
    if (used_ < block_size_) return {};
    used_ = 0;
    return feeder_.feed(std::exchange(block_, BlockBytes(block_size_)));
  }

  Status write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), space().size());
      std::memcpy(space().data(), bytes.data(), count);
      if (auto kept = advance(count); !kept) return kept;
      bytes = bytes.subspan(count);
    }
    return {};
  }

  Status write_zeros(std::size_t count) {
    while (count > 0) {
      const std::size_t part = std::min(count, space().size());
      std::memset(space().data(), 0, part);
      if (auto kept = advance(part); !kept) return kept;
      count -= part;
    }
    return {};
  }

  // Hands on the last, shorter block; an empty one is not handed on.
  Status finish() {
    if (used_ == 0) return {};
    block_.resize(used_);
    return feeder_.feed(std::move(block_));
  }

 private:
  Feeder<BlockBytes>& feeder_;
  const std::size_t block_size_;
  BlockBytes block_;
  std::size_t used_ = 0;
};

// Extended data (a pax record, a long name) behind its header, padded to whole records.
Status write_extension(BlockSink& sink, const HeaderBlock& header, std::string_view data) {
  HeaderBlock sealed = header;
  seal_tar_header(sealed);
  if (auto written = sink.write(sealed); !written) return written;
  if (auto written = sink.write(bytes_of(data)); !written) return written;
  return sink.write_zeros(padding_after(data.size()));
}

// What goes in front of the entry header: the pax record of a name that is not ASCII, the long
// name of a name too long for its field.
Status write_name_extensions(BlockSink& sink, std::string_view name) {
  if (!is_ascii(name)) {
    const std::string record = format_pax_record("path", name);
    if (auto written = write_extension(sink, pax_header(record.size()), record); !written) return written;
  }
  if (name.size() <= kTarName.length) return {};
  const std::string long_name = std::string(name) + '\0';
  return write_extension(sink, long_link_header(long_name.size()), long_name);
}

Status write_entry_header(BlockSink& sink, const PackEntry& entry, std::string_view name) {
  if (auto extended = write_name_extensions(sink, name); !extended) return extended;
  const char type = entry.is_dir ? kTarTypeDirectory : kTarTypeFile;
  const std::uint64_t mode = entry.is_dir ? kTarFolderMode : kTarFileMode;
  HeaderBlock header = gnu_header(name_field_of(name), type, mode, entry.is_dir ? 0 : entry.size, unix_seconds(entry.modified));
  seal_tar_header(header);
  return sink.write(header);
}

// ---- File data ----

CoreError changed_error(const PackEntry& entry, std::string_view cause) {
  return CoreError::invalid_input(entry.name + ": " + std::string(cause) + std::string(kSourceChangedNote));
}

// A read error as the job reports it: Cancelled stays, anything else names the file.
CoreError read_error(const PackEntry& entry, const CoreError& error) {
  if (error.kind() != ErrorKind::Io) return error;
  return changed_error(entry, system_error_text(error.io_code()));
}

CoreError shrunk_error(const PackEntry& entry, std::uint64_t read) {
  return source_shrunk_error(entry.name, read, entry.size);
}

// Whether the file holds more than was copied: one more read after its listed size.
bool has_more_data(File& file) {
  std::array<std::byte, 1> probe{};
  const auto read = read_retrying(file, probe);
  return read && *read > 0;
}

// What went into the archive of one entry.
struct EntryData {
  std::string digest;  // SHA-256 of the file's archived bytes; empty for a folder
  bool grown = false;  // the file had grown since it was listed (the rest is not archived)
};

// Copies the listed size of the file into the sink, then its padding.
Result<EntryData> copy_file_data(File& file, const PackEntry& entry, BlockSink& sink, const CancelFlag& cancel) {
  SourceHasher hash;
  for (std::uint64_t left = entry.size; left > 0;) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    const std::span<std::byte> room = sink.space();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({room.size(), kTarReadPiece, left}));
    auto read = read_or_cancel(file, room.first(want), cancel);
    if (!read) return fail(read_error(entry, read.error()));
    if (*read == 0) return fail(shrunk_error(entry, entry.size - left));
    hash.add(room.first(*read));
    if (auto kept = sink.advance(*read); !kept) return fail(kept.error());
    left -= *read;
  }
  if (auto padded = sink.write_zeros(padding_after(entry.size)); !padded) return fail(padded.error());
  return EntryData{hash.finish(), has_more_data(file)};
}

// One entry: its headers and, for a file, its data.
Result<EntryData> write_entry(BlockSink& sink, const PackEntry& entry, const CancelFlag& cancel) {
  const std::string name = stored_name(entry);
  if (!is_storable_name(name)) return fail(CoreError::unsafe_path(name));
  if (entry.is_dir) {
    if (auto written = write_entry_header(sink, entry, name); !written) return fail(written.error());
    return EntryData{};
  }
  auto file = open_pack_source(entry);
  if (!file) return fail(file.error());
  if (auto written = write_entry_header(sink, entry, name); !written) return fail(written.error());
  return copy_file_data(*file, entry, sink, cancel);
}

struct TarStream {
  std::uint64_t bytes_in = 0;
  std::vector<std::string> changed;
  std::vector<std::string> digests;
};

// The body of the stream thread: every entry, the end-of-archive records, the last block.
Result<TarStream> write_tar_stream(const std::vector<PackEntry>& entries, std::size_t block_size,
                                   Feeder<BlockBytes>& feeder, const CancelFlag& cancel) {
  BlockSink sink(feeder, block_size);
  TarStream stream;
  stream.digests.reserve(entries.size());
  for (const PackEntry& entry : entries) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    auto data = write_entry(sink, entry, cancel);
    if (!data) return fail(data.error());
    if (data->grown) stream.changed.push_back(entry.name);
    stream.digests.push_back(std::move(data->digest));
    if (!entry.is_dir) stream.bytes_in += entry.size;
  }
  if (auto ended = sink.write_zeros(kEndOfArchiveBytes); !ended) return fail(ended.error());
  if (auto last = sink.finish(); !last) return fail(last.error());
  return stream;
}

}  // namespace

std::uint64_t tar_compressor_count(std::uint64_t requested) {
  return std::clamp<std::uint64_t>(requested, 1, kMaxTarCompressors);
}

Result<FormatWriteResult> write_tar_blocks(const FormatWriteRequest& request, const TarBlockCompressor& compress) {
  if (!is_tar_family(request.format)) {
    return fail(CoreError::unsupported("kompresja " + std::string(archive_format_label(request.format))));
  }
  const std::uint64_t threads = tar_compressor_count(request.threads);
  const std::size_t block_size = tar_block_size(request.format);
  // Units go to the file as they come, each in one write.
  AppendOnlyFile output(request.file, kPackWritebackStep);
  // Counted as the compressors take the blocks in: the blocks are written in order, and with
  // all of them compressed at once the first is written only when nearly all is done.
  SharedProgress progress(request.progress, request.total_bytes, threads, ProgressPhase::Packing);
  auto stream = [&](Feeder<BlockBytes>& feeder) {
    return write_tar_stream(request.entries, block_size, feeder, request.cancel);
  };
  auto to_unit = [&](std::uint64_t index, BlockBytes&& block) { return compress(index, std::move(block), progress); };
  auto commit = [&](std::uint64_t, BlockBytes&& unit) -> Status {
    if (is_cancel_set(request.cancel)) return fail(CoreError::cancelled());
    if (auto written = output.append(unit); !written) return fail(CoreError::io(written.error()));
    return {};
  };
  auto written = run_pipeline<BlockBytes>(threads, request.cancel, stream, shared_worker(to_unit), commit);
  if (!written) return fail(written.error());
  if (auto synced = output.sync(); !synced) return fail(CoreError::io(synced.error()));
  return FormatWriteResult{std::string(kNoEncryptionLabel), written->bytes_in, threads, std::move(written->changed),
                           std::move(written->digests)};
}

Result<FormatWriteResult> write_tar_family(const FormatWriteRequest& request) {
  TarBlockEncoders encoders(request.format, request.level);
  return write_tar_blocks(request, [&](std::uint64_t, BlockBytes block, SharedProgress& progress) {
    return encoders.compress(std::move(block), request.cancel, &progress);
  });
}

}  // namespace kovra
