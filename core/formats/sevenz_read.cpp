/*
 * Opens 7z archives, including ones in parts or behind an executable stub, and lists, previews,
 * probes or extracts their entries. These jobs start with sevenz_open_archive, which finds the
 * archive's start, unpacks the header layer by layer and leaves a database whose pack offsets
 * count from the start of the volume. Data then comes out by folder: one decoded stream its
 * entries share in order, which sevenz_walk_block cuts into slices, passes to a step callback and
 * drains. A step keeps its own error in a captured variable or context and stops the walk; a
 * stopped walk is no failure by itself, so callers must check both. Extraction either streams
 * folders to the sink or decodes them on several workers and commits from memory.
 */
#include "core/formats/sevenz_read.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/formats/entry_preview.hpp"
#include "core/formats/probe.hpp"
#include "core/kvip/protection.hpp"
#include "core/system/memory.hpp"

namespace kovra {
namespace {

constexpr std::size_t kDrainBytes = 8 * 1024;
constexpr std::size_t kHeaderPieceBytes = 1024 * 1024;
constexpr std::size_t kStubScanBytes = 1024 * 1024;
constexpr std::uint32_t kReparsePointAttribute = 0x400;
constexpr std::uint32_t kUnixExtension = 0x8000;
constexpr std::uint32_t kUnixTypeMask = 0xF0000000;
constexpr std::uint32_t kUnixSymlink = 0xA0000000;
// Keeps the low 16 attribute bits except the reparse point bit, so a Unix mode stored above them
// does not reach the listing: 0x81A48020 becomes 0x8020.
constexpr std::uint32_t kListedAttributeMask = 0xFBFF;
constexpr std::uint32_t kArchiveAttribute = 0x20;
// sevenz_error_to_core looks for this text inside a failure's message to tell the entry limit from
// other unsupported features. The message must keep this wording, or the limit is reported as an
// unsupported feature.
constexpr std::string_view kEntryLimitText = "files; at most";
// At most this many encoded headers may wrap one another.
constexpr int kMaxHeaderLayers = 4;

auto io_failure(std::error_code error) { return sevenz_fail(SevenZFailureKind::io, error.message()); }

// ---- Opening ----

IoResult<std::size_t> read_at(VolumeReader& volume, std::uint64_t offset, std::span<std::byte> out) {
  // The reader has one position, which this moves, so callers give the offset every time instead
  // of relying on where the last read ended.
  volume.seek(offset);
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto got = read_retrying(volume, out.subspan(filled));
    if (!got) return got;
    // The end of the data is no error here: the caller gets a short count and has to compare it
    // with the size it asked for.
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

bool has_signature(std::span<const std::byte> bytes) {
  return bytes.size() >= kSevenZSignature.size() &&
         std::equal(kSevenZSignature.begin(), kSevenZSignature.end(), bytes.begin(),
                    [](std::uint8_t a, std::byte b) { return a == static_cast<std::uint8_t>(b); });
}

// A signature inside an executable counts only when the start header after it checks out.
bool start_header_at(VolumeReader& volume, std::uint64_t offset) {
  std::array<std::byte, kSevenZSignatureHeaderBytes> head{};
  const auto got = read_at(volume, offset, head);
  if (!got || *got != head.size()) return false;
  // The length passed on is what remains after the candidate offset, because positions in the
  // start header count from the archive's own start and not from the start of the executable.
  return sevenz_parse_start_header(head, volume.length() - offset).has_value();
}

// Where the archive begins: 0, or behind an executable stub ("MZ").
std::uint64_t find_archive_start(VolumeReader& volume) {
  // Each piece is longer than the scan step by one signature length, so a signature that straddles
  // two steps still lies whole in the first piece. One that begins exactly on the boundary is
  // merely looked at twice.
  std::vector<std::byte> piece(kStubScanBytes + kSevenZSignature.size());
  const auto first = read_at(volume, 0, std::span(piece).first(2));
  // A file that cannot be read or is no executable is taken to start at 0; read_database then
  // reports what is wrong with it.
  if (!first || *first != 2 || piece[0] != std::byte{'M'} || piece[1] != std::byte{'Z'}) return 0;
  for (std::uint64_t base = 0; base < kSevenZStubSearchBytes; base += kStubScanBytes) {
    const auto got = read_at(volume, base, piece);
    if (!got || *got < kSevenZSignature.size()) return 0;
    for (std::size_t at = 0; at + kSevenZSignature.size() <= *got; ++at) {
      // The cheap byte comparison comes first, as start_header_at does a seek and a read for each
      // candidate. The first candidate with a valid start header wins. That read moves the
      // volume's position, which does no harm because the next piece is read at an explicit
      // offset.
      if (has_signature(std::span(piece).subspan(at)) && start_header_at(volume, base + at)) return base + at;
    }
  }
  return 0;
}

SevenZResult<std::vector<std::byte>> read_bytes(VolumeReader& volume, std::uint64_t offset, std::uint64_t size) {
  // The whole buffer is allocated before anything is read, so this suits only a size that was
  // already held against the archive's length. Decoded headers go through read_decoded_header
  // instead.
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  const auto got = read_at(volume, offset, bytes);
  if (!got) return io_failure(got.error());
  if (*got != bytes.size()) return sevenz_fail(SevenZFailureKind::truncated, "archiwum jest uciete");
  return bytes;
}

std::uint32_t crc32_of(std::span<const std::byte> bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

SevenZFailure header_read_failure(std::error_code error, bool encrypted) {
  // A wrong key decrypts to garbage, which can surface as nearly any decoder error or as a CRC
  // mismatch. Once encryption is involved, all of them are therefore reported as a wrong password.
  if (encrypted) return {SevenZFailureKind::wrong_password, {}};
  // Error values are unique only within their category, so both are compared; a system error could
  // have the same number as kSevenZCrcMismatch.
  if (error.category() == sevenz_error_category() && error.value() == kSevenZCrcMismatch) {
    return {SevenZFailureKind::crc_mismatch, {}};
  }
  return {SevenZFailureKind::corrupted, "naglowek: " + error.message()};
}

// Reads a decoded header piece by piece, so a size that lies costs no more than the data has.
SevenZResult<std::vector<std::byte>> read_decoded_header(ByteReader& reader, bool encrypted) {
  std::vector<std::byte> bytes;
  std::vector<std::byte> piece(kHeaderPieceBytes);
  for (;;) {
    const auto got = read_retrying(reader, piece);
    if (!got) return std::unexpected(header_read_failure(got.error(), encrypted));
    if (*got == 0) return bytes;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

SevenZResult<std::vector<std::byte>> decode_header(VolumeReader& volume, const SevenZStreams& streams,
                                                   const SevenZPassword& password, bool& encrypted) {
  const SevenZFolder& folder = streams.folders.front();
  // The flag is only ever raised: if an outer layer was encrypted and an inner one is not, a
  // failure further in can still stem from the wrong password.
  encrypted = encrypted || folder.uses_method(kSevenZAesMethod);
  // The size the header claims is checked before the decoder is opened, so an excessive claim is
  // refused before any decoding work. Only the first folder is used, and there must be one.
  if (folder.unpack_size() > kSevenZMaxHeaderBytes) return sevenz_fail(SevenZFailureKind::memory_limit);
  auto reader = sevenz_open_folder_reader(folder, streams.pack_offsets, streams.pack_sizes, volume, password);
  if (!reader) return std::unexpected(reader.error());
  return read_decoded_header(**reader, encrypted);
}

void shift_pack_offsets(std::vector<std::uint64_t>& offsets, std::uint64_t start) {
  // Parsed offsets count from the archive's start, while the volume is read from its own start.
  // Behind a stub of 65536 bytes, offset 32 becomes 65568. Each parsed block must be shifted
  // exactly once, before its streams are read.
  for (auto& offset : offsets) offset += start;
}

SevenZResult<SevenZDatabase> read_database(VolumeReader& volume, std::uint64_t start, const SevenZPassword& password) {
  std::array<std::byte, kSevenZSignatureHeaderBytes> head{};
  const auto got = read_at(volume, start, head);
  if (!got) return io_failure(got.error());
  // The signature is checked before the length. The buffer starts out zeroed, so a short file of
  // another kind is a bad signature, while a 10-byte file that begins with the 7z signature is a
  // truncated archive.
  if (!has_signature(head)) return sevenz_fail(SevenZFailureKind::bad_signature);
  if (*got < head.size()) return sevenz_fail(SevenZFailureKind::truncated, "archiwum jest uciete");
  const std::uint64_t length = volume.length() - start;
  auto pointer = sevenz_parse_start_header(head, length);
  if (!pointer) return std::unexpected(pointer.error());
  // An archive without a next header is valid and empty, so it gives a database without entries;
  // there are no header bytes whose CRC-32 could be checked.
  if (pointer->next_header_size == 0) return SevenZDatabase{};
  auto bytes = read_bytes(volume, start + pointer->next_header_offset, pointer->next_header_size);
  if (!bytes) return std::unexpected(bytes.error());
  if (crc32_of(*bytes) != pointer->next_header_crc) return sevenz_fail(SevenZFailureKind::crc_mismatch);
  bool encrypted = false;
  // Each pass parses one block: a database ends the loop, an encoded header is decoded and becomes
  // the input of the next pass. The bound keeps a chain of headers that lead only to further
  // headers from going on without end.
  for (int layer = 0; layer < kMaxHeaderLayers; ++layer) {
    auto block = sevenz_parse_header(*bytes, length);
    // Has to come before the plain parse error: bytes decrypted with a wrong key may decode
    // without complaint and only fail to parse here.
    if (!block && encrypted) return sevenz_fail(SevenZFailureKind::wrong_password);
    if (!block) return std::unexpected(block.error());
    if (block->database) {
      block->database->header_encrypted = encrypted;
      shift_pack_offsets(block->database->pack_offsets, start);
      return std::move(*block->database);
    }
    shift_pack_offsets(block->encoded->pack_offsets, start);
    bytes = decode_header(volume, *block->encoded, password, encrypted);
    if (!bytes) return std::unexpected(bytes.error());
  }
  return sevenz_fail(SevenZFailureKind::corrupted, "naglowek zakodowany zbyt wiele razy");
}

// An archive in parts that ends too early lacks the part after the last one found.
CoreError open_failure(const std::filesystem::path& path, const VolumeReader& volume, const SevenZFailure& failure) {
  const auto part = split_volume_suffix(path);
  if (failure.kind != SevenZFailureKind::truncated || !part) return sevenz_error_to_core(failure);
  // With parts 1 to 3 found, the message names part 4. This holds only for truncated archives
  // whose path has a part suffix; other failures keep their ordinary text.
  const auto missing = volume_part_path(part->base, static_cast<std::uint32_t>(volume.part_count() + 1));
  return CoreError::corrupted("7z: brak czesci archiwum " + path_to_utf8(missing.filename()));
}

// ---- Entry readers ----

class EmptyReader final : public ByteReader {
 public:
  // Reports the end at once, so entries without data can go through the same steps as those with
  // data.
  IoResult<std::size_t> read(std::span<std::byte>) override { return 0; }
};

// One entry's bytes out of its folder's stream, checked against its CRC-32 at the end.
class EntryReader final : public ByteReader {
 public:
  EntryReader(ByteReader& folder, const SevenZEntry& entry) : folder_(folder), entry_(entry), left_(entry.size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    // The CRC-32 is compared on the read after the last byte, not together with it. A consumer
    // that stops as soon as it has entry.size bytes has not checked the entry; it must read until
    // it gets 0 or an error.
    if (left_ == 0) return finish();
    if (out.empty()) return 0;
    // The request is capped at the entry's remaining bytes, since the folder's stream runs
    // straight on into the next entry. With 100 bytes left and an 8192-byte buffer, only 100 are
    // asked for.
    const auto got = folder_.read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_))));
    if (!got) return got;
    // The folder's stream ended while the entry still lacks bytes. Passing the 0 on would make a
    // cut entry look complete.
    if (*got == 0) return std::unexpected(std::error_code(kSevenZPackCut, sevenz_error_category()));
    left_ -= *got;
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(*got)));
    return got;
  }

  // Reads what the step left unread, so the next entry starts where it should.
  IoResult<void> drain() {
    std::array<std::byte, kDrainBytes> piece{};
    for (;;) {
      // Reads through this object and not the folder directly, so skipped bytes count towards the
      // CRC-32 and a damaged entry is noticed even when the step ignored its data.
      const auto got = read_retrying(*this, piece);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return {};
    }
  }

 private:
  IoResult<std::size_t> finish() {
    // An entry without a stored CRC-32 passes unchecked. An empty entry compares against the
    // initial 0, which is the CRC-32 of no data.
    if (entry_.crc && *entry_.crc != crc_) return std::unexpected(std::error_code(kSevenZCrcMismatch, sevenz_error_category()));
    return 0;
  }

  ByteReader& folder_;
  const SevenZEntry& entry_;
  std::uint64_t left_;
  std::uint32_t crc_ = 0;
};

// ---- Committing ----

bool is_link(std::uint32_t attributes) {
  if ((attributes & kReparsePointAttribute) != 0) return true;
  // With the extension bit set, the upper 16 bits hold the Unix mode. A mode of octal 120777 is
  // 0xA1FF, so the attributes begin 0xA1FF and the masked type is 0xA0000000, a link; octal 100644
  // is 0x81A4, gives 0x80000000 and is a plain file.
  return (attributes & kUnixExtension) != 0 && (attributes & kUnixTypeMask) == kUnixSymlink;
}

bool entry_is_link(const SevenZEntry& entry) { return entry.attributes && is_link(*entry.attributes); }

Status drain_link(ByteReader& data) {
  std::array<std::byte, kDrainBytes> piece{};
  for (;;) {
    const auto got = read_retrying(data, piece);
    if (!got) return fail(CoreError::corrupted(got.error().message()));
    if (*got == 0) return {};
  }
}

Status commit_link(ExtractSink& sink, const SevenZEntry& entry, ByteReader& data) {
  // Reads the link's data to its end first, so that its CRC-32 is checked; a damaged link fails
  // the extraction instead of being listed as skipped.
  if (auto drained = drain_link(data); !drained) return drained;
  if (auto counted = sink_count_entry(sink); !counted) return counted;
  sink.report.links_skipped.push_back(normalize_entry_separators(entry.name));
  return {};
}

// ---- Listing ----

Entry listing_entry(const SevenZEntry& member) {
  Entry entry;
  entry.path = normalize_entry_separators(member.name);
  entry.modified = member.modified.value_or(0);
  entry.created = member.created.value_or(0);
  // Directories are sorted out before the attributes are looked at, so a directory that also
  // carries a link bit is still listed as a directory.
  if (member.is_directory) {
    entry.kind = EntryKind::Dir;
    entry.attributes = kListedFolderAttributes;
  } else if (!member.attributes) {
    entry.size = member.size;
    entry.attributes = kListedFileAttributes;
  } else if (is_link(*member.attributes)) {
    entry.path += kSkippedLinkSuffix;
    entry.attributes = kListedLinkAttributes;
  } else {
    entry.size = member.size;
    entry.attributes = *member.attributes & kListedAttributeMask;
  }
  return entry;
}

// ---- Extraction ----

// The per-entry step of the sequential walk: each entry to the sink.
SevenZEntryStep committing_step(ExtractSink& sink, std::optional<CoreError>& error) {
  // The returned step refers to the sink and the error variable, so both must outlive the walk.
  return [&sink, &error](const SevenZEntry& entry, ByteReader& data) -> SevenZResult<SevenZWalk> {
    if (auto done = sevenz_commit_entry(sink, entry, data); !done) {
      // The walk's result can carry only a SevenZFailure, so the sink's error is kept aside whole
      // and the walk is merely stopped. The caller must look at the variable, or a failed commit
      // would pass for success.
      error = done.error();
      return SevenZWalk::stop;
    }
    return SevenZWalk::go_on;
  };
}

Status commit_blockless(ExtractSink& sink, const SevenZDatabase& database) {
  for (const auto& entry : database.entries) {
    // Entries with a folder are committed by the folder walks; taking them here as well would
    // write them a second time, and empty.
    if (entry.folder) continue;
    EmptyReader empty;
    if (auto done = sevenz_commit_entry(sink, entry, empty); !done) return done;
  }
  return {};
}

// `decoder_threads`: the workers the memory allows, which this folder may use for itself.
Status commit_block_streaming(ExtractSink& sink, VolumeReader& reader, const SevenZArchive& archive,
                              std::size_t block, std::uint64_t decoder_threads, const CancelFlag& cancel) {
  std::optional<CoreError> error;
  const auto walked = sevenz_walk_block(reader, archive, block, archive.password, committing_step(sink, error),
                                        static_cast<std::size_t>(decoder_threads));
  // Comes first because a step that failed leaves a walk result of stop, which holds a value and
  // would otherwise count as done.
  if (error) return fail(std::move(*error));
  if (!walked) return fail(cancel_or(sevenz_error_to_core(walked.error()), cancel));
  return {};
}

Status extract_sequential(ExtractSink& sink, SevenZArchive& archive, std::uint64_t workers, const CancelFlag& cancel) {
  for (std::size_t block = 0; block < archive.database.folders.size(); ++block) {
    // Folders run one after another, so the decoder of the current one may use all the workers.
    // Entries without data follow after the last folder.
    if (auto done = commit_block_streaming(sink, archive.volume, archive, block, workers, cancel); !done) return done;
  }
  return commit_blockless(sink, archive.database);
}

// What a worker hands back: a folder's entries decoded, or none for a folder too large to hold.
struct BlockOutcome {
  std::optional<std::vector<SevenZDecodedEntry>> decoded;
};

Result<BlockOutcome> decode_block_in_memory(VolumeReader& reader, const SevenZArchive& archive, std::size_t block,
                                            const CancelFlag& cancel) {
  // An empty outcome is no failure: it tells the committer to decode this folder itself. The test
  // comes before the walk, so the worker spends neither memory nor time on it.
  if (archive.database.folders[block].unpack_size() > kSevenZInMemoryBlockBytes) return BlockOutcome{};
  SevenZMemoryContext context{&cancel, {}, {}};
  const auto walked = sevenz_walk_block(reader, archive, block, archive.password,
                                        [&context](const SevenZEntry& entry, ByteReader& data) -> SevenZResult<SevenZWalk> {
                                          // The step collects the entries in the context and
                                          // leaves the sink alone; only the committer writes to
                                          // it.
                                          return sevenz_read_entry_to_memory(context, entry, data);
                                        });
  if (context.error) return fail(std::move(*context.error));
  if (!walked) return fail(cancel_or(sevenz_error_to_core(walked.error()), cancel));
  return BlockOutcome{std::move(context.entries)};
}

Status commit_decoded(ExtractSink& sink, std::vector<SevenZDecodedEntry>& decoded) {
  for (auto& item : decoded) {
    SpanReader bytes(item.bytes);
    if (auto done = sevenz_commit_entry(sink, item.entry, bytes); !done) return done;
  }
  return {};
}

Status extract_parallel(ExtractSink& sink, SevenZArchive& archive, std::uint64_t workers, const CancelFlag& cancel) {
  // Directories and empty files are committed before the workers start, unlike in
  // extract_sequential, where they come last.
  if (auto done = commit_blockless(sink, archive.database); !done) return done;
  std::optional<VolumeReader> committer_reader;
  const auto feed = [&](Feeder<std::size_t>& feeder) -> Result<bool> {
    for (std::size_t block = 0; block < archive.database.folders.size(); ++block) {
      if (auto fed = feeder.feed(block); !fed) return fail(fed.error());
    }
    return true;
  };
  const auto make_worker = [&](std::uint64_t) -> Result<std::function<Result<BlockOutcome>(std::uint64_t, std::size_t&&)>> {
    // Each worker opens the archive for itself, because a reader has a single position and folders
    // decoded at the same time would move it under one another.
    auto opened = open_volume_parts(archive.path);
    if (!opened) return fail(opened.error());
    // The worker is returned as a std::function, which needs a copyable callable; the shared
    // pointer lets its copies hold one reader between them.
    auto reader = std::make_shared<VolumeReader>(std::move(*opened));
    return [reader, &archive, &cancel](std::uint64_t, std::size_t&& block) {
      return decode_block_in_memory(*reader, archive, block, cancel);
    };
  };
  // A folder too large for memory streams here, in its turn, through the committer's own reader.
  const auto commit = [&](std::uint64_t index, BlockOutcome&& outcome) -> Status {
    if (outcome.decoded) return commit_decoded(sink, *outcome.decoded);
    // Opened at the first folder that is too large and kept for later ones, so an archive of small
    // folders never opens it.
    if (!committer_reader) {
      auto opened = open_volume_parts(archive.path);
      if (!opened) return fail(opened.error());
      committer_reader = std::move(*opened);
    }
    // The pipeline's index serves as the folder number. This relies on feed handing in the folders
    // from 0 upwards without a gap; skipping one there would stream the wrong folder here.
    return commit_block_streaming(sink, *committer_reader, archive, static_cast<std::size_t>(index), workers, cancel);
  };
  auto run = run_pipeline<std::size_t>(workers, cancel, feed, make_worker, commit);
  if (!run) return fail(run.error());
  return {};
}

}  // namespace

// ---- Public ----

std::uint64_t sevenz_extract_worker_count(std::span<const SevenZFolder> folders, std::uint64_t threads,
                                          std::optional<std::uint64_t> installed_memory) {
  // Without a known memory size there is no budget to divide, so extraction stays with one worker.
  if (!installed_memory) return 1;
  std::uint64_t per_worker = kSevenZWorkerMemoryBytes;
  for (const auto& folder : folders) {
    // A worker may hold a whole folder in memory besides the decoder's own state, so both are
    // added. The most demanding folder sets the figure for all workers, as any of them may get it.
    per_worker = std::max(per_worker, kSevenZInMemoryBlockBytes + sevenz_folder_decoder_memory(folder));
  }
  const std::uint64_t budget = std::max(*installed_memory / 8, kSevenZMinWorkerBudget);
  // With 16 GiB installed the budget is 2 GiB, unless the minimum is higher; at 512 MiB per worker
  // that gives 4 workers, or 2 when only 2 threads are wanted. One worker runs even if the budget
  // is too small for it. Zero threads counts as 1, because std::clamp needs its upper bound not to
  // be below the lower.
  return std::clamp<std::uint64_t>(budget / per_worker, 1, std::max<std::uint64_t>(threads, 1));
}

CoreError sevenz_error_to_core(const SevenZFailure& failure) {
  switch (failure.kind) {
    case SevenZFailureKind::bad_signature: return CoreError::unsupported("to nie jest archiwum 7z");
    case SevenZFailureKind::crc_mismatch: return CoreError::corrupted("7z: suma CRC się nie zgadza");
    case SevenZFailureKind::unsupported_method: return CoreError::unsupported("7z: metoda kompresji " + failure.text);
    case SevenZFailureKind::memory_limit:
      return CoreError::limit("7z: archiwum wymaga zbyt dużo pamięci do rozpakowania");
    case SevenZFailureKind::password_required: return CoreError::password_required();
    case SevenZFailureKind::wrong_password: return CoreError::wrong_password();
    case SevenZFailureKind::unsupported_feature:
      if (failure.text.find(kEntryLimitText) != std::string::npos) {
        return CoreError::limit("7z: archiwum zawiera więcej niż 2 000 000 plików - tyle Kovra nie obsługuje");
      }
      return CoreError::unsupported("7z: " + failure.text);
    case SevenZFailureKind::io: return CoreError::corrupted("7z: Io(\"" + failure.text + "\")");
    case SevenZFailureKind::truncated: return CoreError::corrupted("7z: Truncated(\"" + failure.text + "\")");
    // Leaves the switch for the return below, which also gives the function a result for a kind
    // outside the listed ones.
    case SevenZFailureKind::corrupted: break;
  }
  return CoreError::corrupted("7z: Corrupted(\"" + failure.text + "\")");
}

bool sevenz_found_behind_executable(const std::filesystem::path& path) {
  auto volume = open_volume_parts(path);
  // An archive that starts at 0 gives false, and so does a path that cannot be opened.
  return volume && find_archive_start(*volume) > 0;
}

bool sevenz_uses_aes(const SevenZDatabase& database) {
  return std::any_of(database.folders.begin(), database.folders.end(),
                     [](const SevenZFolder& folder) { return folder.uses_method(kSevenZAesMethod); });
}

namespace {

// An entry packed from standard input has no name. 7-Zip calls it after the archive without its
// extension (and part number): notes.7z and notes.7z.001 give "notes".
void name_unnamed_entries(std::vector<SevenZEntry>& entries, const std::filesystem::path& path) {
  const auto part = split_volume_suffix(path);
  // Only the last extension goes: notes.tar.7z gives "notes.tar". Several unnamed entries in one
  // archive all get the same name.
  const std::string name = name_text((part ? part->base : path).stem());
  for (auto& entry : entries) {
    if (entry.name.empty()) entry.name = name;
  }
}

}  // namespace

Result<SevenZArchive> sevenz_open_archive(const std::filesystem::path& path,
                                          const std::optional<SecretBuffer>& password, std::uint64_t threads) {
  SevenZArchive archive;
  archive.path = path;
  auto volume = open_volume_parts(path);
  if (!volume) return fail(volume.error());
  archive.volume = std::move(*volume);
  auto converted = sevenz_password_from_secret(password);
  if (!converted) return fail(converted.error());
  archive.password = std::move(*converted);
  // Must be known before the database is read, since the start header is read there and the pack
  // offsets are shifted by it.
  archive.start = find_archive_start(archive.volume);
  auto database = read_database(archive.volume, archive.start, archive.password);
  if (!database) return fail(open_failure(path, archive.volume, database.error()));
  archive.database = std::move(*database);
  name_unnamed_entries(archive.database.entries, path);
  archive.threads = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(threads, 1, kSevenZMaxDecoderThreads));
  return archive;
}

SevenZResult<std::unique_ptr<ByteReader>> sevenz_block_reader_open(VolumeReader& reader, const SevenZArchive& archive,
                                                                   std::size_t block, const SevenZPassword& password,
                                                                   std::size_t decoder_threads) {
  const auto& database = archive.database;
  // Guards the index below; the folder number comes from the caller.
  if (block >= database.folders.size()) return sevenz_fail(SevenZFailureKind::corrupted, "block offset out of range");
  return sevenz_open_folder_reader(database.folders[block], database.pack_offsets, database.pack_sizes, reader,
                                   password, decoder_threads);
}

SevenZResult<SevenZWalk> sevenz_walk_block(VolumeReader& reader, const SevenZArchive& archive, std::size_t block,
                                           const SevenZPassword& password, const SevenZEntryStep& step,
                                           std::size_t decoder_threads) {
  auto data = sevenz_block_reader_open(reader, archive, block, password, decoder_threads);
  if (!data) return std::unexpected(data.error());
  const auto& database = archive.database;
  const std::size_t first = database.folder_first_entry[block];
  // The loop ends on the count and not on the end of the list, so folder_entry_count must match
  // the entries that name this folder. With a first entry of 3 and a count of 2, entries 3 and 5
  // may belong to the folder and 4 to none: 4 is passed over, and the loop ends after 5.
  for (std::size_t i = first, taken = 0; taken < database.folder_entry_count[block]; ++i) {
    const SevenZEntry& entry = database.entries[i];
    // An entry without data has no folder; an empty optional never equals a number, so it is
    // skipped without being counted.
    if (entry.folder != block) continue;
    ++taken;
    EntryReader slice(**data, entry);
    auto answer = step(entry, slice);
    // Nothing is drained on a stop: the folder's reader is dropped on return, and no later entry
    // needs its position.
    if (!answer || *answer == SevenZWalk::stop) return answer;
    // The next slice starts wherever the shared stream stands, so bytes left unread here would
    // turn up at the front of the following entry.
    if (auto drained = slice.drain(); !drained) return io_failure(drained.error());
  }
  return SevenZWalk::go_on;
}

SevenZResult<void> sevenz_walk_entries(VolumeReader& reader, const SevenZArchive& archive,
                                       const SevenZEntryStep& step) {
  for (std::size_t block = 0; block < archive.database.folders.size(); ++block) {
    auto answer = sevenz_walk_block(reader, archive, block, archive.password, step);
    if (!answer) return std::unexpected(answer.error());
    // A stop gives the same success as a complete walk; whoever needs to know which it was has to
    // keep that in the step's context.
    if (*answer == SevenZWalk::stop) return {};
  }
  for (const auto& entry : archive.database.entries) {
    if (entry.folder) continue;
    EmptyReader empty;
    auto answer = step(entry, empty);
    if (!answer) return std::unexpected(answer.error());
    if (*answer == SevenZWalk::stop) return {};
  }
  return {};
}

SevenZWalk sevenz_read_entry_to_memory(SevenZMemoryContext& context, const SevenZEntry& entry, ByteReader& data) {
  // Looked at once per entry, so a cancelled worker still finishes the entry it is reading.
  if (context.cancel && is_cancel_set(*context.cancel)) {
    context.error = CoreError::cancelled();
    return SevenZWalk::stop;
  }
  std::vector<std::byte> bytes;
  // Only a first reservation, capped so that a huge claimed size does not allocate that much; the
  // vector grows if more data really arrives.
  bytes.reserve(static_cast<std::size_t>(std::min(entry.size, kSevenZInMemoryBlockBytes)));
  std::array<std::byte, kDrainBytes> piece{};
  // At the limit the loop ends without having seen the entry's end. The rest, and the CRC-32 check
  // with it, then falls to the drain in sevenz_walk_block.
  while (bytes.size() < kSevenZEntryMemoryLimit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), kSevenZEntryMemoryLimit - bytes.size()));
    const auto got = read_retrying(data, std::span(piece).first(want));
    if (!got) {
      context.error = sevenz_read_error_to_core(got.error(), entry.name);
      return SevenZWalk::stop;
    }
    if (*got == 0) break;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  context.entries.push_back({entry, std::move(bytes)});
  return SevenZWalk::go_on;
}

Status sevenz_commit_entry(ExtractSink& sink, const SevenZEntry& entry, ByteReader& data) {
  // An anti entry writes nothing and its data is not read here; list_sevenz_archive leaves such
  // entries out as well.
  if (entry.is_anti) return {};
  const std::uint64_t time = entry.modified.value_or(0);
  if (entry.is_directory) return sink_create_dir(sink, entry.name, time);
  if (entry_is_link(entry)) return commit_link(sink, entry, data);
  const std::uint32_t attributes = entry.attributes.value_or(kArchiveAttribute);
  auto written = sink_write_file(sink, entry.name, entry.size, time, static_cast<std::uint8_t>(attributes & 0xFF), data);
  if (!written) return fail(written.error());
  // Counts only files with a stored CRC-32, and only after the write succeeded. When workers
  // decoded the folder, the comparison was already made while the entry was read into memory.
  if (entry.crc) ++sink.report.verified;
  return {};
}

SevenZResult<SevenZWalk> sevenz_read_named_entry(SevenZNamedContext& context, const SevenZEntry& entry,
                                                 ByteReader& data) {
  std::array<std::byte, kDrainBytes> piece{};
  const bool wanted = entry.name == context.wanted;
  for (;;) {
    const auto got = read_retrying(data, piece);
    // A failure in another entry ends the whole walk as a failure. One in the wanted entry goes
    // into the context instead, as the error of that entry.
    if (!got && !wanted) return io_failure(got.error());
    if (!got) {
      context.error = CoreError::corrupted(got.error().message());
      return SevenZWalk::stop;
    }
    if (*got == 0) break;
    // Past the limit the data is still read to its end but no longer kept, so the CRC-32 is
    // checked even for an entry that is too large.
    if (!wanted || context.output.size() > context.limit) continue;
    // One byte more than the limit may be kept, so the caller can tell a full output from an
    // exceeded one. With a limit of 100, an entry of 100 bytes leaves 100 and one of 5000 leaves
    // 101.
    const std::size_t room = static_cast<std::size_t>(context.limit + 1 - context.output.size());
    context.output.insert(context.output.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(room, *got)));
  }
  if (!wanted) return SevenZWalk::go_on;
  context.found = true;
  return SevenZWalk::stop;
}

Result<std::vector<std::byte>> sevenz_preview_entry(const std::filesystem::path& path,
                                                    const std::optional<SecretBuffer>& password,
                                                    std::string_view wanted_path) {
  auto archive = sevenz_open_archive(path, password, 1);
  if (!archive) return fail(archive.error());
  const auto& entries = archive->database.entries;
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const SevenZEntry& entry) {
    return normalize_entry_separators(entry.name) == wanted_path;
  });
  if (found == entries.end()) return fail(preview_entry_missing(wanted_path));
  // Tests the size the header states, so an entry that is too large is refused before any folder
  // is decoded.
  if (found->size > kEntryPreviewMaxBytes) return fail(preview_entry_too_large(found->size));
  // The wanted name is the entry's stored one, not wanted_path, because the step compares names
  // without normalizing their separators.
  SevenZNamedContext context{found->name, kSevenZInMemoryBlockBytes, {}, {}, false};
  const auto walked = sevenz_walk_entries(archive->volume, *archive, [&context](const SevenZEntry& entry, ByteReader& data) {
    return sevenz_read_named_entry(context, entry, data);
  });
  if (!walked) return fail(sevenz_error_to_core(walked.error()));
  if (context.error) return fail(std::move(*context.error));
  if (context.output.size() > kEntryPreviewMaxBytes) return fail(CoreError::limit("plik za duży do podglądu"));
  // The move has to be spelled out: output is a member of a local object, which a return statement
  // would otherwise copy.
  return std::move(context.output);
}

Result<ArchiveProtection> probe_sevenz_protection(const std::filesystem::path& path) {
  ArchiveProtection protection;
  protection.label = std::string(kNoEncryptionLabel);
  auto archive = sevenz_open_archive(path, std::nullopt, 1);
  // Opened without a password on purpose. Being asked for one means that the header itself is
  // encrypted, which is an answer to the probe and not a failure.
  if (!archive && archive.error().kind() != ErrorKind::PasswordRequired) return fail(archive.error());
  const bool header_hidden = !archive;
  // The order matters: with a hidden header there is no archive to look into, and the short
  // circuit keeps the database from being touched.
  protection.encrypted = header_hidden || sevenz_uses_aes(archive->database);
  protection.names_hidden = header_hidden;
  if (protection.encrypted) protection.label = std::string(kSevenZProtectionLabel);
  return protection;
}

Status list_sevenz_archive(ArchiveListing& listing, const std::optional<SecretBuffer>& password) {
  auto archive = sevenz_open_archive(listing.path, password, 1);
  // Stands before the error check, so the keys derived from the password are dropped when opening
  // fails as well.
  if (password && !password->empty()) sevenz_clear_key_cache();
  if (!archive) return fail(archive.error());
  const bool aes = sevenz_uses_aes(archive->database) || archive->database.header_encrypted;
  const bool password_given = sevenz_password_given(archive->password);
  // Names can be readable while the data is encrypted. Listing still asks for the password then,
  // so the missing password shows up here and not first during extraction.
  if (aes && !password_given) return fail(CoreError::password_required());
  for (const auto& member : archive->database.entries) {
    if (!member.is_anti) listing.entries.push_back(listing_entry(member));
  }
  // A password given for an archive that uses no 7zAES protects nothing: it is not called encrypted.
  listing.encrypted = aes;
  if (listing.encrypted) listing.protection = std::string(kSevenZProtectionLabel);
  // extract_sevenz_archive opens the archive again and takes the password from the listing.
  if (password) listing.password = secret_clone(*password);
  return {};
}

Result<ExtractReport> extract_sevenz_archive(const ArchiveListing& listing,
                                             const std::optional<std::filesystem::path>& destination,
                                             const ExtractOptions& options, const ProgressCallback& progress,
                                             const CancelFlag& cancel) {
  const std::uint64_t threads = pipeline_worker_count(options.threads);
  auto archive = sevenz_open_archive(listing.path, listing.password, threads);
  if (!archive) return fail(archive.error());
  auto sink = sink_new(listing.path, destination, options.conflict, options.limits,
                       total_file_size(listing.entries), progress, cancel);
  if (!sink) return fail(sink.error());
  sink->record_digests = options.record_digests;
  const std::uint64_t workers =
      sevenz_extract_worker_count(archive->database.folders, threads, installed_memory_bytes());
  // Folders are the unit of parallel work, so a single one gains nothing from the pipeline. With 8
  // workers and one folder the sequential path runs and offers all 8 to that folder's decoder.
  const bool parallel = workers >= 2 && archive->database.folders.size() >= 2;
  auto done = parallel ? extract_parallel(*sink, *archive, workers, cancel) : extract_sequential(*sink, *archive, workers, cancel);
  // Done before the result is looked at, so a failure while the entries are extracted clears the
  // cached keys too.
  if (listing.password) sevenz_clear_key_cache();
  if (!done) return fail(done.error());
  ExtractReport report = sink_finish(std::move(*sink));
  // Reports the thread count settled at the start, not the number of workers, which memory may
  // have kept lower.
  report.threads = threads;
  return report;
}

}  // namespace kovra
