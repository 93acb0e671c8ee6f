/*
 * Salvages what is readable from a damaged archive. repair_own_archive first tries to open it:
 * with the file list readable, each file entry is read through TolerantEntryReader, which puts
 * zeros in place of damaged frames; otherwise the frames are walked in order and runs of
 * consecutive good ones are written as numbered fragments. Both ways resume after damage with
 * scan_for_frame, which looks for the next plausible frame header. OwnRepair carries the stream,
 * decoding state and report between the steps, and RepairStream limits the total bytes read.
 * conclude_repair comes last, because it reads whether that limit was hit.
 */
#include "core/kvip/repair.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>
#include <utility>

#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"

namespace kovra {

namespace {

constexpr std::uint64_t kLargestIndex = std::numeric_limits<std::uint64_t>::max();

// A category of its own lets scan_forward tell a spent read budget, which just ends a search, from
// a real I/O error, which stops the repair.
class RepairBudgetCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "kovra-repair"; }
  std::string message(int) const override { return "przekroczono limit odczytu naprawy"; }
};

// Stays at the largest value instead of wrapping to 0, which would let a search accept early
// indexes again.
std::uint64_t next_index(std::uint64_t index) { return index == kLargestIndex ? index : index + 1; }

// `at` must hold at least 20 bytes. The test is only a plausibility filter; a chance match is
// weeded out later by the CRC or the decoding.
bool is_candidate_header(std::span<const std::byte> at, std::uint64_t lowest) {
  if (at[0] != std::byte{kFrameKindData} || at[2] != std::byte{0} || at[3] != std::byte{0}) return false;
  const std::uint64_t index = load_le<std::uint64_t>(at.subspan(4, 8));
  // The index must lie in [lowest, lowest + reach). With a reach of 100 and lowest 5, index 104
  // passes and 105 does not. A sum that saturates at the largest value means no upper bound.
  const std::uint64_t highest = saturating_add(lowest, kRepairIndexReach);
  if (index < lowest || (index >= highest && highest != kLargestIndex)) return false;
  return load_le<std::uint32_t>(at.subspan(12, 4)) <= kMaxBlockSize && load_le<std::uint32_t>(at.subspan(16, 4)) != 0;
}

// The largest stored length the frame at the stream's position may have: what a data frame of
// the archive may hold, and no more than the stream has left, so that a damaged length costs no
// memory beyond the archive's size.
std::uint64_t frame_limit(const Header& header, const RepairStream& stream) {
  // The position may lie past the end after a seek, so the difference is clamped to 0 rather than
  // wrapping to a huge limit.
  const std::uint64_t left = stream.length() - std::min(stream.length(), stream.position());
  const std::uint64_t payload_left = left < kFrameHeaderSize ? 0 : left - kFrameHeaderSize;
  return std::min(std::uint64_t{header.block_size} + cipher_suite_overhead(header.suite), payload_left);
}

bool crc_matches(const RawFrame& frame) { return frame_crc32c(frame.header, frame.payload) == frame.header.crc32c; }

// The secrets are missing or wrong: a repair cannot go on without them.
bool is_secret_error(const CoreError& error) {
  switch (error.kind()) {
    case ErrorKind::PasswordRequired:
    case ErrorKind::WrongPassword:
    case ErrorKind::FactorRequired:
    case ErrorKind::IdentityRequired: return true;
    default: return false;
  }
}

// What the repair of one archive shares between its steps.
struct OwnRepair {
  RepairStream stream;
  // Held by reference: the opened archive or the local header it comes from must outlive this
  // struct.
  const Header& header;
  FrameContext context;
  ZstdDecompressor decompressor;
  RepairReport report;
};

// ---- Files by the manifest ----

enum class EntryEnd { complete, cut_short, no_data, failed };

// The bytes of one manifest entry, frame by frame: good frames as decoded, damaged ones as zeros
// of their expected length when a later frame of the entry is found, and an early end when none
// is. A frame whose header CRC matches and whose index lies ahead within the entry is kept while
// the missing frames before it are handed out as zeros.
class TolerantEntryReader final : public ByteReader {
 public:
  TolerantEntryReader(OwnRepair& repair, const Entry& entry)
      : repair_(repair), entry_(entry), expected_(entry.first_frame), frames_left_(entry.frames) {
    repair_.stream.seek(entry.offset);
  }

  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    // A loop, because a last frame may be 0 bytes long and an empty block must not look like the
    // end of the entry. 0 is returned once no frames are left, which is also the case after
    // finish_early.
    while (at_ == block_.size()) {
      if (frames_left_ == 0) return 0;
      // Only a signal to the sink; repair_file takes the real cause from end() and error().
      if (!next_block()) return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    const std::size_t count = std::min(buffer.size(), block_.size() - at_);
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(at_), count, buffer.begin());
    at_ += count;
    written_ += count;
    return count;
  }

  EntryEnd end() const { return end_; }
  std::uint64_t damaged_frames() const { return damaged_; }
  std::uint64_t written() const { return written_; }
  const std::optional<CoreError>& error() const { return error_; }

 private:
  std::uint64_t expected_length() const {
    // With blocks of 1,000 bytes, an entry of 2,500 in 3 frames expects 1,000, 1,000 and 2,500 -
    // 2,000 = 500. entry_is_consistent has to pass first, or the subtraction could wrap.
    const std::uint64_t before_last = (entry_.frames - 1) * repair_.header.block_size;
    return frames_left_ == 1 ? entry_.size - before_last : repair_.header.block_size;
  }

  bool next_block() {
    if (!held_) held_ = kvip_read_frame(repair_.stream, frame_limit(repair_.header, repair_.stream));
    if (held_->has_value() && crc_matches(**held_)) {
      // Only a matching CRC makes the index worth acting on. For an entry with frames 10 to 12 and
      // 10 expected, index 12 stays in held_ while two calls hand out zeros for 10 and 11, then is
      // decoded; index 13 ends the entry.
      const std::uint64_t index = (*held_)->header.index;
      // Frames lie in index order: one past the entry's last means the rest of the entry is gone.
      if (index >= entry_.first_frame && index - entry_.first_frame >= entry_.frames) return finish_early();
      if (index > expected_) return hand_zeros();
    }
    auto frame = std::move(*held_);
    held_.reset();
    // No CRC is required here: a frame with the expected index and a bad CRC still gets its
    // chance, and decoding plus the length check decide.
    if (frame && frame->header.index == expected_) {
      const std::uint64_t length = expected_length();
      auto block = kvip_decode_frame(repair_.context, repair_.header.block_size, repair_.decompressor, frame->header,
                                     std::move(frame->payload));
      if (block && block->size() == length) return hand(std::move(*block));
    }
    return after_damage();
  }

  // The expected frame is lost. If a later header is found, the frame is replaced by zeros and the
  // next call judges the find, which may be a false match or belong to a following entry.
  bool after_damage() {
    if (!good_seen_ && frames_left_ == 1) return fail_no_data();
    auto search = scan_for_frame(repair_.stream, next_index(expected_));
    if (!search) {
      error_ = search.error();
      end_ = EntryEnd::failed;
      return false;
    }
    if (*search == FrameSearch::found) return hand_zeros();
    return finish_early();
  }

  // Ends the entry at the bytes handed out so far. Clearing block_ and frames_left_ makes read
  // return 0, so the sink sees a shorter file and no error.
  bool finish_early() {
    held_.reset();
    // An entry without a single good frame counts as no data, so it is never reported as a file
    // made of zeros alone.
    if (!good_seen_) return fail_no_data();
    end_ = EntryEnd::cut_short;
    frames_left_ = 0;
    block_.clear();
    at_ = 0;
    return true;
  }

  bool fail_no_data() {
    end_ = EntryEnd::no_data;
    return false;
  }

  bool hand_zeros() {
    ++damaged_;
    return advance(zeroed_byte_vec(static_cast<std::size_t>(expected_length())));
  }

  bool hand(std::vector<std::byte> block) {
    good_seen_ = true;
    return advance(std::move(block));
  }

  bool advance(std::vector<std::byte> block) {
    block_ = std::move(block);
    at_ = 0;
    ++expected_;
    --frames_left_;
    return true;
  }

  OwnRepair& repair_;
  const Entry& entry_;
  std::uint64_t expected_;
  std::uint64_t frames_left_;
  // Empty means a frame must be read; otherwise it is a read result that an earlier call left for
  // later.
  std::optional<Result<RawFrame>> held_;
  std::vector<std::byte> block_;
  std::size_t at_ = 0;
  bool good_seen_ = false;
  std::uint64_t damaged_ = 0;
  std::uint64_t written_ = 0;
  EntryEnd end_ = EntryEnd::complete;
  std::optional<CoreError> error_;
};

// The size fits the frame count and the block size: the expected length of every frame is known.
bool entry_is_consistent(const Entry& entry, std::uint32_t block_size) {
  if (entry.frames == 0) return entry.size == 0;
  const std::uint64_t before_last = entry.frames - 1;
  // Guards the product below against overflow; a zero block size is kept out of the division.
  if (block_size != 0 && before_last > kLargestIndex / block_size) return false;
  const std::uint64_t floor = before_last * block_size;
  // With blocks of 1,000 and 3 frames, sizes 2,000 to 3,000 pass. This range is what lets
  // expected_length subtract without wrapping and keeps a zeroed frame within one block.
  return entry.size >= floor && entry.size - floor <= block_size;
}

std::string damaged_note(const std::string& path, std::uint64_t frames) {
  return path + " (uszkodzone ramki: " + std::to_string(frames) + ")";
}

std::string cut_short_note(const Entry& entry, const TolerantEntryReader& reader) {
  return entry.path + " (uszkodzone ramki: " + std::to_string(reader.damaged_frames()) +
         "; brak dalszych danych w archiwum - zapisano " + std::to_string(reader.written()) + " z " +
         std::to_string(entry.size) + " B)";
}

// A file entry that has no name once its separators are normalised has nowhere to go; the
// entries after it still do.
std::string nameless_note(std::size_t number) {
  return "pozycja " + std::to_string(number) + " spisu (plik bez nazwy w archiwum)";
}

// Puts the entry into exactly one of lost, damaged or recovered, or returns an error that stops
// the whole repair.
Status repair_file(OwnRepair& repair, ExtractSink& sink, const Entry& entry, std::size_t number) {
  RepairReport& report = repair.report;
  if (normalize_entry_separators(entry.path).empty()) {
    report.lost.push_back(nameless_note(number));
    return {};
  }
  if (!entry_is_consistent(entry, repair.header.block_size)) {
    report.lost.push_back(entry.path + " (niespójny wpis w spisie)");
    return {};
  }
  TolerantEntryReader reader(repair, entry);
  // The sink notes a refused path in its report instead of failing the call, so growth of that
  // list is the sign that nothing was written.
  const std::size_t unsafe_before = sink.report.unsafe_paths.size();
  auto digest = sink_write_file(sink, entry.path, std::nullopt, entry.modified,
                                static_cast<std::uint8_t>(entry.attributes & 0xFFu), reader);
  if (!digest) {
    // Only this outcome is a loss of one file; a reading failure or an error of the sink ends the
    // repair.
    if (reader.end() == EntryEnd::no_data) {
      report.lost.push_back(entry.path + " (brak danych w archiwum)");
      return {};
    }
    return fail(reader.end() == EntryEnd::failed ? *reader.error() : digest.error());
  }
  if (sink.report.unsafe_paths.size() != unsafe_before) {
    report.lost.push_back(unsafe_name_note(entry.path));
    return {};
  }
  report.bytes = saturating_add(report.bytes, reader.written());
  if (reader.end() == EntryEnd::cut_short) {
    report.damaged.push_back(cut_short_note(entry, reader));
  } else if (reader.damaged_frames() != 0 || !entry.sha256 || sha256_text(*entry.sha256) != *digest) {
    // The frame count here can be 0: the digest alone may differ, or the entry may carry no
    // SHA-256 to confirm it.
    report.damaged.push_back(damaged_note(entry.path, reader.damaged_frames()));
  } else {
    report.recovered.push_back(entry.path);
  }
  return {};
}

Status repair_by_manifest(OwnRepair& repair, const Manifest& manifest, ExtractSink& sink) {
  for (std::size_t at = 0; at < manifest.entries.size(); ++at) {
    const Entry& entry = manifest.entries[at];
    if (entry.kind == EntryKind::Dir) {
      if (auto made = sink_create_dir(sink, entry.path, entry.modified); !made) return made;
    } else if (auto repaired = repair_file(repair, sink, entry, at + 1); !repaired) {
      return repaired;
    }
  }
  return {};
}

// ---- Fragments ----

// A manifest or padding frame intact enough to trust its kind: the data frames are behind.
bool ends_data(const RawFrame& frame) {
  // The CRC matters because a damaged kind byte would otherwise end the walk with data frames
  // still ahead.
  return (frame.header.kind == kFrameKindManifest || frame.header.kind == kFrameKindPadding) && crc_matches(frame);
}

Status repair_fragments(OwnRepair& repair, ExtractSink& sink) {
  FragmentWriter fragments{sink};
  RepairStream& stream = repair.stream;
  std::uint64_t expected = 0;
  for (;;) {
    if (is_cancel_set(repair.context.cancel)) return fail(CoreError::cancelled());
    // Kept because a failed read may already have moved the stream.
    const std::uint64_t at = stream.position();
    auto frame = kvip_read_frame(stream, frame_limit(repair.header, stream));
    if (frame && ends_data(*frame)) break;
    if (frame && frame->header.kind == kFrameKindData) {
      const FrameHeader header = frame->header;
      auto block = kvip_decode_frame(repair.context, repair.header.block_size, repair.decompressor, header,
                                     std::move(frame->payload));
      if (block) {
        // A fragment must not bridge a gap. After frames 0 and 1 the walk expects 2; if 4 comes,
        // the two are flushed and 4 opens a new fragment, with 5 expected next.
        if (header.index != expected) {
          if (auto flushed = flush_fragment(fragments, repair.report); !flushed) return flushed;
        }
        expected = next_index(header.index);
        fragments.buffer.insert(fragments.buffer.end(), block->begin(), block->end());
        // Tested after appending, so a fragment can exceed the limit by less than one block.
        if (fragments.buffer.size() >= kRepairFragmentBytes) {
          if (auto flushed = flush_fragment(fragments, repair.report); !flushed) return flushed;
        }
        continue;
      }
    }
    // Whatever stood at `at` is not a good frame; its header may be damaged too, so the search
    // starts one byte on rather than behind the lengths it claims.
    if (auto flushed = flush_fragment(fragments, repair.report); !flushed) return flushed;
    stream.seek(at + 1);
    // A failure does not move `expected`, so after a false match the index range stays the same
    // while the position gains at least one byte. When too few bytes for a header remain,
    // not_found ends the loop.
    auto search = scan_for_frame(stream, next_index(expected));
    if (!search) return fail(search.error());
    if (*search == FrameSearch::not_found) break;
  }
  return flush_fragment(fragments, repair.report);
}

Result<ExtractSink> repair_sink(const std::filesystem::path& archive, const std::filesystem::path& output,
                                const ProgressCallback& progress, const CancelFlag& cancel) {
  return sink_new(archive, output, ConflictMode::rename, unlimited_extract_limits(), 0, progress, cancel);
}

// The sink is finished only after a successful repair, and the report is concluded last, when the
// stream can tell whether its budget ran out.
Result<RepairReport> finish(OwnRepair& repair, Status done, ExtractSink& sink) {
  if (!done) return fail(done.error());
  sink_finish(std::move(sink));
  return conclude_repair(std::move(repair.report), repair.stream);
}

// A missing middle part of a split archive reads as zeros, so the parts after it still count.
Result<VolumeReader> open_repair_stream(const std::filesystem::path& path) {
  auto gapped = open_volume_stream_with_gaps(path);
  if (!gapped) return fail(std::move(gapped.error()));
  return std::move(gapped->reader);
}

Result<RepairReport> repair_opened(const OpenedArchive& archive, const std::filesystem::path& output,
                                   const ProgressCallback& progress, const CancelFlag& cancel, RepairReport report) {
  // Opened anew, because the reader from the first attempt went into kvip_open_stream.
  auto volume = open_repair_stream(archive.path);
  if (!volume) return fail(volume.error());
  auto decompressor = ZstdDecompressor::create();
  if (!decompressor) return fail(decompressor.error());
  const CipherStackHold stack(archive.keys);
  OwnRepair repair{RepairStream(std::move(*volume)), archive.header,
                   FrameContext{archive.keys, cancel, archive.context_hash}, std::move(*decompressor),
                   std::move(report)};
  auto sink = repair_sink(archive.path, output, progress, cancel);
  if (!sink) return fail(sink.error());
  return finish(repair, repair_by_manifest(repair, archive.manifest, *sink), *sink);
}

Result<RepairReport> repair_unopened(const std::filesystem::path& path, const SecretBuffer& password,
                                     const OpenFactors& factors, const std::filesystem::path& output,
                                     const ProgressCallback& progress, const CancelFlag& cancel, RepairReport report) {
  auto volume = open_repair_stream(path);
  if (!volume) return fail(volume.error());
  // The header must be readable even here: keys, block size and context hash come from it, and the
  // frames are decoded with them.
  auto header = kvip_read_header(*volume);
  if (!header) return fail(header.error());
  auto keys = kvip_unlock_key(*header, password, factors);
  if (!keys) return fail(keys.error());
  auto decompressor = ZstdDecompressor::create();
  if (!decompressor) return fail(decompressor.error());
  const CipherStackHold stack(*keys);
  // repair_fragments starts wherever the stream stands, so the volume is placed behind the header
  // before it is moved into the stream.
  volume->seek(kvip_header_size(*header));
  OwnRepair repair{RepairStream(std::move(*volume)), *header,
                   FrameContext{*keys, cancel, kvip_header_context_hash(*header)}, std::move(*decompressor),
                   std::move(report)};
  auto sink = repair_sink(path, output, progress, cancel);
  if (!sink) return fail(sink.error());
  return finish(repair, repair_fragments(repair, *sink), *sink);
}

}  // namespace

// ---- Stream ----

std::string repair_budget_note(std::uint64_t bytes) {
  return "Przerwano przeszukiwanie archiwum po odczytaniu " + std::to_string(bytes) +
         " B - zbyt wiele uszkodzonych miejsc; dalsza część archiwum nie została sprawdzona.";
}

std::error_code repair_budget_error() {
  // One static object, since error codes compare equal only when they refer to the same category
  // object. The value 1 keeps the code from testing as success.
  static const RepairBudgetCategory category;
  return {1, category};
}

// The budget is the length times the allowed passes plus a floor, each step capped at the largest
// value. It reads volume_, so volume_ has to stay declared before budget_ in the class.
RepairStream::RepairStream(VolumeReader volume)
    : volume_(std::move(volume)),
      budget_(saturating_add(volume_.length() > kLargestIndex / kRepairReadPasses ? kLargestIndex
                                                                                 : volume_.length() * kRepairReadPasses,
                             kRepairReadFloor)) {}

// Asked before a read, so the last one may go past the budget by up to its own size. spent_ is set
// only when more is wanted, so a repair that uses exactly its budget is not reported as cut off.
bool RepairStream::may_read() {
  if (read_ >= budget_) spent_ = true;
  return !spent_;
}

void RepairStream::charge(std::size_t bytes) { read_ = saturating_add(read_, bytes); }

IoResult<std::size_t> RepairStream::read(std::span<std::byte> buffer) {
  if (!may_read()) return std::unexpected(repair_budget_error());
  auto got = volume_.read(buffer);
  if (got) charge(*got);
  return got;
}

IoResult<std::size_t> RepairStream::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  if (!may_read()) return std::unexpected(repair_budget_error());
  auto got = volume_.read_at(offset, buffer);
  if (got) charge(*got);
  return got;
}

// Returns the loaded bytes from `from` on and reloads only when needed, so scans within the loaded
// stretch cost no further budget. The span points into window_ and dies with the next reload.
IoResult<std::span<const std::byte>> RepairStream::window_from(std::uint64_t from, std::size_t width,
                                                               std::size_t size) {
  // For a window of 500 bytes at 1,000 and a width of 20, 1,480 is served from it, while 1,481
  // leaves 19 bytes and reloads unless the archive ends there. The range checks come first so that
  // the subtractions cannot wrap.
  const bool kept = from >= window_start_ && from - window_start_ <= window_.size() &&
                    (window_.size() - (from - window_start_) >= width || window_ends_archive());
  if (!kept) {
    window_.assign(size, std::byte{0});
    window_start_ = from;
    const auto got = read_at(from, window_);
    // Cut to what was read, so the filler zeros are never searched.
    window_.resize(got ? *got : 0);
    if (!got) return std::unexpected(got.error());
  }
  return std::span<const std::byte>(window_).subspan(static_cast<std::size_t>(from - window_start_));
}

// ---- Report ----

bool repair_is_complete(const RepairReport& report) {
  return report.covers_archive && report.damaged.empty() && report.lost.empty() && report.fragments.empty();
}

Result<RepairReport> conclude_repair(RepairReport report, const RepairStream& stream) {
  // Comes first, because clearing covers_archive changes what repair_is_complete answers below.
  if (stream.budget_spent()) {
    report.notes.push_back(repair_budget_note(stream.bytes_read()));
    report.covers_archive = false;
  }
  // Having written nothing is an error only when the repair is incomplete: an archive with just
  // folders, read in full, passes.
  const bool wrote_nothing = report.recovered.empty() && report.damaged.empty() && report.fragments.empty();
  if (wrote_nothing && !repair_is_complete(report)) {
    return fail(CoreError::corrupted("nie znaleziono żadnego pliku do odzyskania"));
  }
  return report;
}

std::string unsafe_name_note(std::string_view name) {
  return std::string(name) + " (niebezpieczna ścieżka - nie zapisano)";
}

// ---- Scan ----

Result<std::optional<std::uint64_t>> scan_forward(RepairStream& stream, std::uint64_t from, std::size_t width,
                                                  const ScanMatch& matches) {
  assert(width > 0);
  // Starts small and doubles up to kRepairScanWindow, so a nearby match costs little of the
  // budget.
  std::size_t size = kRepairScanFirstWindow;
  for (;;) {
    const auto seen = stream.window_from(from, width, size);
    if (!seen) {
      // A spent budget counts as no match; conclude_repair puts it in the report.
      if (seen.error() == repair_budget_error()) return std::nullopt;
      return fail(CoreError::io(seen.error()));
    }
    if (seen->size() < width) return std::nullopt;
    // In 100 bytes with a width of 20 the offsets 0 to 80 are tested, so the next round starts at
    // 81.
    for (std::size_t i = 0; i + width <= seen->size(); ++i) {
      if (matches(seen->subspan(i, width))) return from + i;
    }
    if (stream.window_ends_archive()) return std::nullopt;
    // A match cut by the window's end is seen whole in the next one.
    from += seen->size() - width + 1;
    size = std::min(size * 2, kRepairScanWindow);
  }
}

Result<FrameSearch> scan_for_frame(RepairStream& stream, std::uint64_t lowest_index) {
  const auto found = scan_forward(stream, stream.position(), kFrameHeaderSize, [&](std::span<const std::byte> bytes) {
    return is_candidate_header(bytes, lowest_index);
  });
  if (!found) return fail(found.error());
  if (!*found) return FrameSearch::not_found;
  // The hit is only a plausible header; the caller still has to read and check the frame from
  // here.
  stream.seek(**found);
  return FrameSearch::found;
}

// ---- Fragments ----

std::string repair_fragment_name(std::uint64_t counter) {
  std::string digits = std::to_string(counter);
  // 7 gives fragment_0007.bin; 12345 keeps its five digits.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return std::string(kRepairFragmentFolder) + "/fragment_" + digits + ".bin";
}

// Does nothing on an empty buffer, so callers may flush at each break. The counter moves and the
// buffer empties only after a successful write.
Status flush_fragment(FragmentWriter& fragments, RepairReport& report) {
  if (fragments.buffer.empty()) return {};
  ExtractSink& sink = fragments.sink;
  const std::string name = repair_fragment_name(fragments.counter);
  // A longer list afterwards tells that the sink chose another name, and its last element then
  // holds the path in use.
  const std::size_t renamed_before = sink.report.renamed.size();
  SpanReader data(fragments.buffer);
  auto written = sink_write_file(sink, name, fragments.buffer.size(), 0, 0, data);
  if (!written) return fail(written.error());
  std::filesystem::path full = sink.report.renamed.size() != renamed_before
                                   ? sink.report.renamed.back().output
                                   : sink.destination.value_or(std::filesystem::path()) / path_from_utf8(name);
  std::error_code error;
  // On failure the path is reported as it stands; a fragment already written is not given up for
  // that.
  std::filesystem::path absolute = std::filesystem::absolute(full, error);
  report.fragments.push_back((error ? full : absolute).make_preferred());
  report.bytes = saturating_add(report.bytes, fragments.buffer.size());
  ++fragments.counter;
  fragments.buffer.clear();
  return {};
}

// ---- Repair ----

Result<RepairReport> repair_own_archive(const std::filesystem::path& archive, const SecretBuffer& password,
                                        const OpenFactors& factors, const std::filesystem::path& output,
                                        const ProgressCallback& progress, const CancelFlag& cancel) {
  RepairReport report;
  report.format = std::string(kRepairFormatName);
  auto gapped = open_volume_stream_with_gaps(archive);
  if (!gapped) return fail(std::move(gapped.error()));
  for (const std::filesystem::path& part : gapped->missing) {
    report.notes.push_back("Brak części archiwum " + path_to_utf8(part.filename()) +
                           " - jej dane zastąpiono zerami, pliki z niej są uszkodzone albo utracone.");
  }
  // Marks where the note on the unreadable file list goes: behind the missing parts, ahead of a
  // budget note.
  const std::size_t gapped_notes = report.notes.size();
  auto opened = kvip_open_stream(archive, std::move(gapped->reader), password, factors);
  if (opened) return repair_opened(*opened, output, progress, cancel, std::move(report));
  // The fallback unlocks with the same password and factors, so going on would only meet the same
  // obstacle.
  if (is_secret_error(opened.error())) return fail(opened.error());
  // Without the file list no report can say that every file came back.
  report.covers_archive = false;
  auto salvaged = repair_unopened(archive, password, factors, output, progress, cancel, std::move(report));
  if (!salvaged) return salvaged;
  // Fragments were written, or the conclusion above would have refused the report.
  salvaged->notes.insert(salvaged->notes.begin() + static_cast<std::ptrdiff_t>(gapped_notes),
                         "Spis plików nieczytelny (" + opened.error().message() +
                             ") - odzyskano fragmenty danych bez nazw.");
  return salvaged;
}

}  // namespace kovra
