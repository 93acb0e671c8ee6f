#include "core/kvip/extract.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/base/buffer_pool.hpp"
#include "core/base/bytes.hpp"
#include "core/base/json_writer.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/disk/safe_path.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/kvip.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/atomic_file.hpp"

namespace kovra {
namespace {

// Files per run of the questions about their folders: enough to outweigh handing a run out.
constexpr std::size_t kFolderQuestionRun = 1024;

CoreError manifest_data_mismatch_error() { return CoreError::tampered("spis plikow nie zgadza sie z danymi"); }

// One data frame on its way from the reader to a worker.
struct FrameJob {
  FrameHeader header;
  BlockBytes payload;
};

// The weight of the frames in flight that a run of this many workers allows.
std::size_t extract_frame_budget(std::uint64_t workers) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(workers, kUnlimitedBudget / kExtractBytesPerWorker) *
                                  kExtractBytesPerWorker);
}

// A worker's own decompressor, with the context and the buffers all workers share.
struct FrameDecoder {
  const FrameContext* context;
  std::uint32_t block_size;
  ZstdDecompressor decompressor;
  BufferPool<BlockBytes>* buffers;

  Result<BlockBytes> operator()(std::uint64_t, FrameJob&& job) {
    BlockBytes block = buffers->take(job.header.plain_len);
    auto decoded = kvip_decode_frame_into(*context, block_size, decompressor, job.header, job.payload, block);
    buffers->give(std::move(job.payload));
    if (!decoded) return fail(decoded.error());
    return block;
  }
};

// Where an entry goes: its path as the report names it, and for a file the same output with its
// folder in canonical form (resolved through links once, while planning), where the writer
// creates the temporary file and puts the finished one without asking the system to resolve
// anything again; and whether it replaces a file that exists there.
struct PlannedOutput {
  std::filesystem::path path;
  std::filesystem::path target;  // files only; empty where it is `path`
  bool replaces = false;

  const std::filesystem::path& file_target() const { return target.empty() ? path : target; }
};

// The file entry whose frames a lane's committing thread is handing out.
struct ActiveEntry {
  std::size_t entry;
  std::size_t writer;  // the thread that writes it
  std::uint64_t frames_left;
  std::uint64_t bytes = 0;
  bool opened = false;  // its first step was handed out
};

// One step of a file entry for the thread that writes it. A small file's whole life is one step:
// each hand-over to a writer can cost a wake-up, and a file of one frame would otherwise take
// three.
struct OutputStep {
  std::size_t entry;
  BlockBytes block;
  bool opens = false;   // the entry's first step: its output is made
  bool closes = false;  // its last: the output is checked and put in place
};

// The file entry a writer thread is working on: its temporary file beside its target. Each block
// goes to the file as it comes, in one write: a file's blocks are whole frames, so a buffer in
// front would only copy them. Dropping it deletes its temporary file.
struct OpenOutput {
  std::size_t entry;
  Hasher hash{HashFunction::sha256};
  std::optional<AtomicTemp> output;

  explicit OpenOutput(std::size_t at) : entry(at) {}
};

// What became of a file entry; the report is made from these, in manifest order, at the end. A
// few bytes each: an archive may hold millions of files.
struct EntryOutcome {
  bool matches = false;
  bool kept_existing = false;  // overwrite refused: the content did not match its SHA-256
  std::optional<bool> marked;  // the Mark-of-the-Web written or not; none without one
};

// Every output decision of an extraction before the first frame is decoded: paths and
// conflicts, folders, and names reserved on disk so that no two entries and no existing file
// share an output. A test plans nothing and holds nothing per entry.
class OutputPlan {
 public:
  OutputPlan(std::span<const Entry> entries, std::span<const std::size_t> data_entries, ExtractSink& sink,
             std::uint64_t workers)
      : entries_(entries), data_entries_(data_entries), sink_(sink), workers_(workers) {}

  Status make(std::vector<std::filesystem::path> joined) {
    plan_.resize(entries_.size());
    plan_paths(std::move(joined));
    if (auto made = make_folders(); !made) return made;
    return claim_files();
  }

  // The entry's output; none in a test, or when the entry is not written.
  const std::optional<PlannedOutput>& operator[](std::size_t at) const {
    static const std::optional<PlannedOutput> none;
    return at < plan_.size() ? plan_[at] : none;
  }

 private:
  void plan_paths(std::vector<std::filesystem::path> joined) {
    UnchangingDestination disk(sink_.created_files);
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      const Entry& entry = entries_[at];
      if (name_has_hidden_chars(entry.path)) sink_.report.suspicious.push_back(entry.path);
      const bool is_file = entry.kind == EntryKind::File;
      if (auto path = sink_.planner.plan(sink_.report, entry.path, std::move(joined[at]), is_file, disk)) {
        plan_[at] = PlannedOutput{std::move(*path), {}, false};
      }
    }
  }

  // Many entries share a folder: the sink's folders make (or find) each one once. An entry whose
  // folder cannot be made for a reason of its own (a link on its way) is left out; its data is
  // still read and checked.
  Status make_folders() {
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (!plan_[at]) continue;
      const std::filesystem::path& path = plan_[at]->path;
      const std::filesystem::path folder = entries_[at].kind == EntryKind::Dir ? path : path.parent_path();
      if (auto created = sink_.folders.make(folder); !created) {
        if (!sink_refuse_folder(sink_, entries_[at].path, folder, created.error())) return created;
        plan_[at].reset();
      }
    }
    return {};
  }

  // Claims each file's output on disk (claim_outputs), so that no two entries and no existing
  // file share one, and points it into its canonical folder.
  Status claim_files() {
    std::vector<std::size_t> files;
    files.reserve(data_entries_.size());
    for (const std::size_t at : data_entries_) {
      if (plan_[at]) files.push_back(at);
    }
    const std::vector<std::uint8_t> in_new_folder = in_new_folders(files);
    std::vector<OutputClaim> claims;
    claims.reserve(files.size());
    for (std::size_t at = 0; at < files.size(); ++at) {
      // The planned path moves into its claim and comes back with the name it got.
      claims.push_back({std::move(plan_[files[at]]->path), {}, false, false, in_new_folder[at] != 0});
    }
    const auto threads = static_cast<std::size_t>(workers_);
    if (auto claimed = claim_outputs(claims, sink_.planner.mode(), threads); !claimed) return claimed;
    for (std::size_t at = 0; at < files.size(); ++at) {
      OutputClaim& claim = claims[at];
      if (claim.renamed) record_rename(entries_[files[at]].path, claim.path);
      *plan_[files[at]] = PlannedOutput{std::move(claim.path), std::move(claim.target), claim.replaces};
    }
    return {};
  }

  // Which of the planned files go into a folder this extraction made, where nothing else can
  // be: creating and deleting a placeholder per file was a fifth of extracting many small files.
  // Asking took a third of the claiming, on one core while the others waited; each answer stands
  // alone, so the workers share the files out in runs.
  std::vector<std::uint8_t> in_new_folders(std::span<const std::size_t> files) const {
    std::vector<std::uint8_t> fresh(files.size());  // not vector<bool>: runs write side by side
    const std::size_t runs = (files.size() + kFolderQuestionRun - 1) / kFolderQuestionRun;
    for_each_index(runs, static_cast<std::size_t>(std::min<std::uint64_t>(runs, workers_)), [&](std::size_t run) {
      const std::size_t end = std::min(files.size(), (run + 1) * kFolderQuestionRun);
      for (std::size_t at = run * kFolderQuestionRun; at < end; ++at) {
        const std::filesystem::path& path = plan_[files[at]]->path;
        fresh[at] = sink_.folders.made_here(path.parent_path()) && !sink_.folders.holds_folder(path);
      }
    });
    return fresh;
  }

  void record_rename(const std::string& name, const std::filesystem::path& output) {
    auto& renamed = sink_.report.renamed;
    std::erase_if(renamed, [&](const RenamedEntry& record) { return record.name == name; });
    renamed.push_back({name, output});
  }

  std::span<const Entry> entries_;
  std::span<const std::size_t> data_entries_;
  ExtractSink& sink_;
  std::uint64_t workers_;
  std::vector<std::optional<PlannedOutput>> plan_;
};

// ---- Lanes ----
//
// A file's SHA-256 runs on one core, block after block, so one large file at a time would
// leave the other cores waiting for it. The file entries are therefore cut into lanes of about
// equal work (lane_weights), each a run of whole files with its own frames: each lane reads its part of the
// archive from where the manifest says its first file begins, with its own reader, workers and
// writers, side by side with the others. A lane checks that its frames carry the indexes its
// files were given and end exactly where the next lane's begin, so the lanes together read
// every frame once, in the order the manifest promises.

class OutputWriters;

struct Lane {
  std::size_t index = 0;  // into stops_
  std::size_t end_data = 0;  // into data_entries_, as next_data
  std::uint64_t first_frame = 0;
  std::uint64_t end_frame = 0;
  std::uint64_t start = 0;  // archive offset of first_frame's header
  std::uint64_t stop = 0;   // where the next lane's frames begin, or the manifest
  std::uint64_t workers = 1;
  std::size_t writers = 1;
  // The run, on the lane's own thread.
  std::size_t next_data = 0;  // the lane's next file; its first until the run starts
  std::optional<ActiveEntry> current;
  OutputWriters* output = nullptr;
  // The writer of the current run of small files in one folder (choose_writer).
  std::size_t run_writer = 0;
  std::uint64_t run_bytes = 0;
  std::string_view run_folder;
};

// What the lanes are cut from.
struct LaneSource {
  const OpenedArchive& archive;
  std::span<const Entry> entries;
  std::span<const std::size_t> data_entries;
  std::uint64_t workers;
  bool writes_files;
};

// The bytes zstd saved on a file, from where its frames begin and where the next file's begin.
// Offsets that leave no room for the file's frame headers cannot be right, and count no saving.
std::uint64_t compressed_away(const Entry& entry, std::uint64_t next_offset) {
  if (next_offset < entry.offset || (next_offset - entry.offset) / kFrameHeaderSize < entry.frames) return 0;
  const std::uint64_t stored = next_offset - entry.offset;
  return entry.size > stored ? entry.size - stored : 0;
}

// What each data entry costs its lane, in bytes hashed. Every byte is hashed; a byte zstd
// compressed is also decoded, which costs about half as much again, where a byte it stored only
// passes the cipher; and each file has its own setup (its hash and frame, and when it is
// written the making and placing of its output). Lanes of equal bytes left the highly
// compressible files to one lane and the many small files a corpus ends with to another.
std::vector<std::uint64_t> lane_weights(const LaneSource& source) {
  const std::uint64_t per_file = source.writes_files ? kExtractFileWeight : kTestFileWeight;
  std::vector<std::uint64_t> weights(source.data_entries.size());
  std::uint64_t next_offset = source.archive.manifest_offset;  // where the next file's frames begin
  for (std::size_t at = source.data_entries.size(); at-- > 0;) {
    const Entry& entry = source.entries[source.data_entries[at]];
    if (entry.frames == 0) {
      weights[at] = per_file;
      continue;
    }
    const std::uint64_t decoded = compressed_away(entry, next_offset) / 2;
    weights[at] = saturating_add(saturating_add(entry.size, decoded), per_file);
    next_offset = entry.offset;
  }
  return weights;
}

// Cuts the file entries into lanes of about equal weight, each beginning with a file that has
// frames, and shares the workers and the writers out among them.
Result<std::vector<Lane>> split_lanes(const LaneSource& source) {
  const OpenedArchive& archive = source.archive;
  const std::uint64_t workers = source.workers;
  const std::vector<std::uint64_t> weights = lane_weights(source);
  std::uint64_t total = 0;
  for (const std::uint64_t weight : weights) total = saturating_add(total, weight);
  const std::uint64_t lane_bytes = std::uint64_t{archive.header.block_size} * kExtractLaneMinBlocks;
  const std::uint64_t count = std::clamp<std::uint64_t>(total / lane_bytes, 1, std::min(kExtractLanes, workers));
  std::vector<Lane> lanes(1);
  lanes[0].start = kvip_header_size(archive.header);
  std::uint64_t before_lane = 0;  // weight of the lanes before the last
  std::uint64_t before = 0;       // weight of the data entries before `at`
  for (std::size_t at = 0; at < source.data_entries.size(); ++at) {
    const Entry& entry = source.entries[source.data_entries[at]];
    const std::uint64_t share = (total - before_lane) / (count - (lanes.size() - 1));
    if (lanes.size() < count && entry.frames > 0 && before - before_lane >= share && before > before_lane) {
      Lane& last = lanes.back();
      last.end_data = at;
      last.end_frame = entry.first_frame;
      last.stop = entry.offset;
      Lane& next = lanes.emplace_back();
      next.next_data = at;
      next.first_frame = entry.first_frame;
      next.start = entry.offset;
      before_lane = before;
    }
    before = saturating_add(before, weights[at]);
  }
  Lane& last = lanes.back();
  last.end_data = source.data_entries.size();
  last.end_frame = archive.manifest.data_frames;
  last.stop = archive.manifest_offset;
  // The offsets come from the manifest: a lane that would begin before the one ahead of it,
  // or past the data, cannot be where its frames are.
  for (const Lane& lane : lanes) {
    if (lane.start > lane.stop || (lanes.size() > 1 && lane.start == lane.stop)) {
      return fail(manifest_data_mismatch_error());
    }
  }
  const auto writers = static_cast<std::size_t>(std::clamp<std::uint64_t>(workers, 1, kExtractWriteThreads));
  for (std::size_t at = 0; at < lanes.size(); ++at) {
    lanes[at].index = at;
    lanes[at].workers = workers / lanes.size() + (at < workers % lanes.size() ? 1 : 0);
    lanes[at].writers = std::max<std::size_t>(1, writers / lanes.size());
  }
  return lanes;
}

// ---- Writing the outputs ----
//
// Each file entry belongs to one writer thread (the file entries are dealt out in turn), which
// creates its output, hashes and writes its blocks in order and puts the finished file in
// place. Files are thus hashed and written side by side while the committing thread only hands
// out blocks. Each writer's queue holds at most kExtractWriterQueueBlocks blocks' worth and
// kExtractWriterQueueBytes, so the blocks between the pipeline and the disk stay bounded. Whatever happens, a file whose
// last block was handed out is finished and put in place, as it would have been without the
// writers; a file whose last block never came is dropped with its temporary file. The first
// failure of a writer is the extraction's error: the committing thread hands out nothing more,
// and the writer that failed drops the rest of its files.

// Takes one step of a file entry on its writer thread.
using TakeStep = std::function<Status(OutputStep&&, std::optional<OpenOutput>&)>;

class OutputWriters {
 public:
  // frame_bytes: the largest block a step may carry.
  OutputWriters(TakeStep take_step, std::size_t frame_bytes, std::size_t count) : take_step_(std::move(take_step)) {
    const std::size_t budget = static_cast<std::size_t>(
        std::min(std::uint64_t{frame_bytes} * kExtractWriterQueueBlocks, kExtractWriterQueueBytes));
    queues_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) queues_.push_back(std::make_unique<BudgetQueue<OutputStep>>(budget));
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { write_outputs(*queues_[i]); });
  }
  ~OutputWriters() {
    abort();
    threads_.clear();
  }
  OutputWriters(const OutputWriters&) = delete;
  OutputWriters& operator=(const OutputWriters&) = delete;

  std::size_t count() const { return queues_.size(); }

  // Fails with the writers' first error once one has failed.
  Status send(std::size_t writer, OutputStep step) {
    const std::size_t weight = buffer_weight(step.block);
    if (!failure_.stopped() && queues_[writer]->push(std::move(step), weight)) return {};
    return fail(failure_.error().value_or(CoreError::cancelled()));
  }

  // Lets the writers work through what they were given and waits for them; their first error,
  // if any. A fault inside a writer thread is thrown as PipelineFault.
  Status finish() {
    for (auto& queue : queues_) queue->close();
    threads_.clear();
    if (failure_.faulted()) failure_.raise_fault();
    if (auto error = failure_.error()) return fail(std::move(*error));
    return {};
  }

 private:
  void write_outputs(BudgetQueue<OutputStep>& steps) noexcept {
    std::optional<OpenOutput> open;
    bool failed = false;
    try {
      while (auto step = steps.pop()) {
        // After its failure a writer only empties its queue, so the committing thread never
        // waits for room in it.
        if (failed) continue;
        if (auto done = take_step_(std::move(*step), open); !done) {
          failed = true;
          open.reset();
          failure_.record_error(std::move(done.error()));
        }
      }
    } catch (...) {
      failure_.record_fault(kFaultWorkerThread);
      abort();
    }
  }

  void abort() noexcept {
    for (auto& queue : queues_) queue->abort();
  }

  TakeStep take_step_;
  std::vector<std::unique_ptr<BudgetQueue<OutputStep>>> queues_;
  FirstFailure failure_;
  std::vector<ScopedThread> threads_;  // joined before the queues go
};

// The indexes of the file entries, in manifest order.
std::vector<std::size_t> file_entries(std::span<const Entry> entries) {
  std::vector<std::size_t> files;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    if (entries[at].kind == EntryKind::File) files.push_back(at);
  }
  return files;
}

// The report's figures for the files, in manifest order, once every writer has ended.
// `digests`: the SHA-256 as read of every entry when the report lists them, else empty.
void tally_outcomes(std::span<const Entry> entries, std::span<const std::size_t> data_entries,
                    std::span<const EntryOutcome> outcomes, std::span<std::string> digests, ExtractReport& report) {
  for (const std::size_t at : data_entries) {
    const Entry& entry = entries[at];
    const EntryOutcome& outcome = outcomes[at];
    if (outcome.kept_existing) {
      report.warnings.push_back(entry.path +
                                ": zawartość nie zgadza się z sumą SHA-256 - istniejący plik nie został zastąpiony");
    }
    if (outcome.marked) ++(*outcome.marked ? report.motw_applied : report.motw_failed);
    if (outcome.matches) {
      ++report.verified;
    } else {
      report.mismatched.push_back(entry.path);
    }
    if (!digests.empty()) report.digests.push_back({entry.path, std::move(digests[at])});
    ++report.files;
  }
}

// Folder times go on last, deepest folders first, once nothing is written into them any more.
void finish_folders(std::span<const Entry> entries, const OutputPlan& plan, ExtractReport& report) {
  for (auto at = entries.size(); at-- > 0;) {
    const Entry& entry = entries[at];
    if (entry.kind != EntryKind::Dir) continue;
    ++report.dirs;
    if (plan[at]) set_folder_times(plan[at]->path, entry.created, entry.modified);
  }
}

// One extraction or test of an opened archive. The calling thread plans; each lane's thread
// commits and finishes its entries; the readers and the workers see only the archive, the stop
// flag and their jobs.
class OwnExtraction {
 public:
  OwnExtraction(const OpenedArchive& archive, ExtractSink sink, std::uint64_t workers, const CancelFlag& cancel)
      : archive_(archive),
        entries_(archive.manifest.entries),
        sink_(std::move(sink)),
        workers_(workers),
        frame_bytes_(archive.header.block_size + cipher_suite_overhead(archive.header.suite)),
        buffers_(frame_bytes_, extract_frame_budget(workers) / archive.header.block_size),
        cancel_(cancel),
        data_entries_(file_entries(entries_)),
        outcomes_(entries_.size()),
        digests_(sink_.record_digests ? entries_.size() : 0) {
    sink_.progress_threads = workers_;
    sink_.expected_total = archive.manifest.total_size;
    sink_.report.threads = workers_;
    if (archive.signer) sink_.report.signed_by = describe_signer(*archive.signer);
  }

  // Every output decision before the first frame is decoded: paths and conflicts, folders, and
  // names reserved on disk so that no two entries and no existing file share an output.
  Status plan(std::vector<std::filesystem::path> joined) { return plan_.make(std::move(joined)); }

  Result<ExtractReport> run() {
    auto lanes = split_lanes({archive_, entries_, data_entries_, workers_, sink_.destination.has_value()});
    if (!lanes) return fail(lanes.error());
    std::vector<Status> outcomes(lanes->size());
    stops_ = std::vector<CancelFlag>(lanes->size());
    for_each_index(lanes->size(), lanes->size(), [&](std::size_t at) {
      outcomes[at] = run_lane((*lanes)[at]);
      // The lanes after a failed one stop; the ones before it finish, so that every file ahead
      // of the failure in the archive is still extracted, as without lanes.
      if (!outcomes[at]) stop_lanes(at + 1);
    });
    // A lane stopped because another failed ends as cancelled: the report names the failure.
    const auto failed = std::ranges::find_if(outcomes, [](const Status& outcome) {
      return !outcome && outcome.error().kind() != ErrorKind::Cancelled;
    });
    if (failed != outcomes.end()) return fail(failed->error());
    for (const Status& outcome : outcomes) {
      if (!outcome) return fail(outcome.error());
    }
    tally_outcomes(entries_, data_entries_, outcomes_, digests_, sink_.report);
    finish_folders(entries_, plan_, sink_.report);
    sink_.report.bytes = done_;
    return std::move(sink_.report);
  }

 private:
  Status run_lane(Lane& lane) {
    const FrameContext context{archive_.keys, cancel_, archive_.context_hash};
    const std::uint32_t block_size = archive_.header.block_size;
    auto reader = [&](Feeder<FrameJob>& feeder) { return read_data_frames(feeder, lane); };
    auto make_worker = [&](std::uint64_t) -> Result<FrameDecoder> {
      auto decompressor = ZstdDecompressor::create();
      if (!decompressor) return fail(decompressor.error());
      return FrameDecoder{&context, block_size, std::move(*decompressor), &buffers_};
    };
    auto commit = [&](std::uint64_t, BlockBytes&& block) { return commit_block(lane, std::move(block)); };
    const auto take = [this](OutputStep&& step, std::optional<OpenOutput>& open) {
      return take_step(std::move(step), open);
    };
    OutputWriters writers(take, frame_bytes_, lane.writers);
    lane.output = &writers;
    Status outcome = start_entry(lane);
    if (outcome) {
      outcome = run_pipeline<FrameJob>(lane.workers, extract_frame_budget(lane.workers), stops_[lane.index], reader,
                                       make_worker, commit);
    }
    const bool unfinished = lane.current.has_value();
    lane.current.reset();
    if (outcome && unfinished) outcome = fail(manifest_data_mismatch_error());
    if (auto written = writers.finish(); outcome && !written) outcome = written;
    lane.output = nullptr;
    return outcome;
  }

  // Stops the lanes from `first` on.
  void stop_lanes(std::size_t first) {
    for (std::size_t at = first; at < stops_.size(); ++at) stops_[at].store(1, std::memory_order_relaxed);
  }

  // ---- A lane's run ----

  Status read_data_frames(Feeder<FrameJob>& feeder, const Lane& lane) {
    auto stream = open_volume_stream(archive_.path);
    if (!stream) return fail(stream.error());
    std::uint64_t position = lane.start;
    stream->seek(position);
    // Nothing beyond the lane's frames is read, so a small archive needs no large buffer.
    const std::uint64_t data_bytes = lane.stop - lane.start;
    BufferedReader in(*stream, static_cast<std::size_t>(std::clamp<std::uint64_t>(data_bytes, 1, kExtractReadBufferBytes)));
    const std::uint32_t block_size = archive_.header.block_size;
    const std::uint64_t max_stored = std::uint64_t{block_size} + cipher_suite_overhead(archive_.header.suite);
    const auto read_failure = [&] {
      return is_cancel_set(cancel_) ? CoreError::cancelled() : truncated_archive_error();
    };
    for (std::uint64_t index = lane.first_frame; index < lane.end_frame; ++index) {
      // The lanes run on their stop flags, which a cancel sets for all of them.
      if (is_cancel_set(cancel_)) {
        stop_lanes(0);
        return fail(CoreError::cancelled());
      }
      FrameHeaderBytes bytes{};
      if (!read_exact(in, bytes)) return fail(read_failure());
      const FrameHeader header = kvip_parse_frame_header(bytes);
      if (header.kind != kFrameKindData || header.index != index) {
        return fail(CoreError::tampered(indexed("ramka ", index, " jest nie na swoim miejscu")));
      }
      if (header.stored_len > max_stored || header.plain_len > block_size) {
        return fail(CoreError::corrupted(indexed("ramka ", index, " ma niedozwolony rozmiar")));
      }
      BlockBytes payload = buffers_.take(header.stored_len);
      if (!read_exact(in, payload)) return fail(read_failure());
      position += kFrameHeaderSize + header.stored_len;
      const std::size_t weight = std::max<std::size_t>(header.stored_len, header.plain_len);
      if (auto fed = feeder.feed({header, std::move(payload)}, weight); !fed) return fed;
    }
    if (position != lane.stop) {
      if (lane.stop != archive_.manifest_offset) return fail(manifest_data_mismatch_error());
      return fail(CoreError::tampered("miedzy danymi a spisem plikow sa obce bajty"));
    }
    return {};
  }

  Status commit_block(Lane& lane, BlockBytes&& block) {
    // Frames decoded ahead of a cancel would otherwise still finish later files: the run stops
    // at this block, so only the files handed out before it are kept.
    if (is_cancel_set(cancel_)) return fail(CoreError::cancelled());
    if (!lane.current) return fail(CoreError::tampered("ramka bez pliku"));
    ActiveEntry& active = *lane.current;
    // The manifest bounds every file: data beyond its size would be output the listing never showed.
    const std::size_t size = block.size();
    if (size > entries_[active.entry].size - active.bytes) return fail(manifest_data_mismatch_error());
    active.bytes += size;
    if (--active.frames_left == 0) {
      if (auto finished = finish_entry(lane, std::move(block)); !finished) return finished;
      if (auto started = start_entry(lane); !started) return started;
    } else if (auto sent = send_step(lane, active, std::move(block), false); !sent) {
      return sent;
    }
    const std::lock_guard lock(sink_lock_);
    done_ += size;
    sink_.unpacked_total = done_;
    sink_report_progress(sink_, {});
    return {};
  }

  // Takes the lane's next file entry and chooses its writer; its first block opens its output, and
  // empty files are finished at once.
  Status start_entry(Lane& lane) {
    while (!lane.current && lane.next_data < lane.end_data) {
      const std::size_t at = data_entries_[lane.next_data++];
      const std::size_t writer = choose_writer(lane, entries_[at]);
      lane.current.emplace(ActiveEntry{at, writer, entries_[at].frames});
      if (lane.current->frames_left == 0) {
        if (auto finished = finish_entry(lane, {}); !finished) return finished;
      }
    }
    return {};
  }

  Status send_step(Lane& lane, ActiveEntry& active, BlockBytes&& block, bool closes) {
    const bool opens = !std::exchange(active.opened, true);
    return lane.output->send(active.writer, {active.entry, std::move(block), opens, closes});
  }

  // Files created and renamed side by side in one folder wait for each other on the folder's
  // lock, so a run of small files in one folder stays with one writer (up to a block's worth);
  // the next folder, and every larger file, goes to the next writer in turn.
  std::size_t choose_writer(Lane& lane, const Entry& entry) {
    const std::string_view path = entry.path;
    const std::string_view folder = path.substr(0, std::min(path.size(), path.rfind('/')));
    const std::uint64_t block_size = archive_.header.block_size;
    if (entry.size >= block_size || folder != lane.run_folder || lane.run_bytes >= block_size) {
      lane.run_writer = (lane.run_writer + 1) % lane.output->count();
      lane.run_bytes = 0;
      lane.run_folder = folder;
    }
    lane.run_bytes += entry.size;
    return lane.run_writer;
  }

  // Hands out the current entry's last block, which closes it; a file whose data falls short of its
  // size is never closed, so its temporary file is dropped.
  Status finish_entry(Lane& lane, BlockBytes&& last) {
    ActiveEntry active = *lane.current;
    lane.current.reset();
    if (active.bytes != entries_[active.entry].size) return fail(manifest_data_mismatch_error());
    return send_step(lane, active, std::move(last), true);
  }

  // One step on a writer thread. Touches only the entry's own output and outcome.
  Status take_step(OutputStep&& step, std::optional<OpenOutput>& open) {
    if (step.opens) {
      if (auto made = open_output(step.entry, open); !made) return made;
    }
    assert(open && open->entry == step.entry);
    if (!step.block.empty()) {
      open->hash.update(step.block);
      if (open->output) {
        if (auto written = open->output->file().write(step.block); !written) return fail(CoreError::io(written.error()));
      }
      buffers_.give(std::move(step.block));
    }
    return step.closes ? close_output(open) : Status{};
  }

  Status open_output(std::size_t at, std::optional<OpenOutput>& open) {
    OpenOutput& made = open.emplace(at);
    if (!plan_[at]) return {};
    auto temp = atomic_temp_create(plan_[at]->file_target());
    if (!temp) return fail(temp.error());
    made.output.emplace(std::move(*temp));
    return {};
  }

  Status close_output(std::optional<OpenOutput>& open) {
    const Entry& entry = entries_[open->entry];
    EntryOutcome& outcome = outcomes_[open->entry];
    const Sha256Digest digest = open->hash.finish<kSha256Size>();
    outcome.matches = entry.sha256 == digest;
    if (sink_.record_digests) digests_[open->entry] = sha256_text(digest);
    Status placed;
    if (open->output) placed = place_output(*open, entry, outcome);
    open.reset();
    return placed;
  }

  // Moves the finished file into place. A file it replaces stays unless the new content is
  // complete and matches its SHA-256; the replacement is flushed to the device first, so that a
  // crash right after the move cannot cost the user both versions.
  Status place_output(OpenOutput& open, const Entry& entry, EntryOutcome& outcome) {
    const PlannedOutput& planned = *plan_[open.entry];
    AtomicTemp& output = *open.output;
    set_file_times(output.file(), entry.created, entry.modified);
    if (planned.replaces && !outcome.matches) {
      outcome.kept_existing = true;
      open.output.reset();
      return {};
    }
    if (planned.replaces) {
      if (auto synced = output.file().sync(); !synced) return fail(CoreError::io(synced.error()));
    }
    // Outside overwrite mode the name was free when it was reserved; a file that appeared there
    // since is not destroyed, the move fails instead.
    auto committed = atomic_temp_commit_beside(std::move(output), planned.file_target().filename(),
                                               planned.replaces ? RenameFlags::replace_existing : RenameFlags::none);
    open.output.reset();
    if (!committed) return committed;
    // The writers take turns: the sink's zone system is not made for several threads at once.
    const std::lock_guard lock(sink_lock_);
    outcome.marked = sink_apply_mark(sink_, planned.path, static_cast<std::uint8_t>(entry.attributes & 0xFFu));
    return {};
  }

  const OpenedArchive& archive_;
  std::span<const Entry> entries_;
  ExtractSink sink_;
  std::uint64_t workers_;
  std::size_t frame_bytes_;  // the largest frame payload or plain block the archive may hold
  // The frames' buffers, from the reader through the workers to the writers and back; at most
  // as many idle as the frames in flight may number.
  BufferPool<BlockBytes> buffers_;
  const CancelFlag& cancel_;
  std::vector<std::size_t> data_entries_;
  OutputPlan plan_{entries_, data_entries_, sink_, workers_};
  // Each lane's pipeline runs on its own flag: set for the lanes after one that fails, and for
  // every lane when the user cancels.
  std::vector<CancelFlag> stops_;
  // Written by the writer threads, each slot by one of them, and read after they have ended.
  std::vector<EntryOutcome> outcomes_;
  std::vector<std::string> digests_;  // the same, when the report lists digests
  // The sink's progress and zone system are not made for several threads at once.
  std::mutex sink_lock_;
  std::uint64_t done_ = 0;  // under sink_lock_
};

// Every entry path joined under the destination; the first unsafe one refuses the archive.
Result<std::vector<std::filesystem::path>> join_entry_paths(const Manifest& manifest,
                                                            const std::filesystem::path& destination) {
  std::vector<std::filesystem::path> joined;
  joined.reserve(manifest.entries.size());
  for (const Entry& entry : manifest.entries) {
    auto path = safe_join_relative(destination, entry.path);
    if (!path) return fail(path.error());
    joined.push_back(std::move(*path));
  }
  return joined;
}

}  // namespace

Result<ExtractReport> kvip_extract_parallel(const OpenedArchive& archive,
                                            const std::optional<std::filesystem::path>& destination,
                                            std::uint64_t threads, ConflictMode conflict,
                                            const ProgressCallback& progress, const CancelFlag& cancel,
                                            const ZoneStreamSystem& zones, bool record_digests) {
  const auto started = std::chrono::steady_clock::now();
  const CipherStackHold stack(archive.keys);
  const std::uint64_t workers = pipeline_worker_count(threads);
  // Every path is judged before anything is created, the destination included.
  std::vector<std::filesystem::path> joined;
  if (destination) {
    auto paths = join_entry_paths(archive.manifest, *destination);
    if (!paths) return fail(paths.error());
    joined = std::move(*paths);
  }
  // The sink keeps the report, the planner and the mark; the limits do not apply here.
  auto sink = sink_new(archive.path, destination, conflict, unlimited_extract_limits(), archive.manifest.total_size,
                       progress, cancel, zones);
  if (!sink) return fail(sink.error());
  sink->record_digests = record_digests;
  OwnExtraction extraction(archive, std::move(*sink), workers, cancel);
  if (destination) {
    if (auto planned = extraction.plan(std::move(joined)); !planned) return fail(planned.error());
  }
  auto report = extraction.run();
  if (!report) return report;
  report->seconds = seconds_since(started);
  return report;
}

}  // namespace kovra