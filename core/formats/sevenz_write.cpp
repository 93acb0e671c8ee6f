/*
 * Packs the entries of a request into one 7z archive through a single buffered output. A zeroed
 * signature header is written first, folders are recorded in the layout, the block pipeline
 * appends the packed file data and the header database follows it; last of all the file is rewound
 * and the real signature header replaces the zeros. A SevenZBlockContext carries settings,
 * budgets, cancel flags, digests and the first error between these steps, so it is set up before
 * write_archive runs. The memory budget is turned into worker and encoder thread counts before the
 * pipeline starts.
 */
#include "core/formats/sevenz_write.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/base/cancel.hpp"
#include "core/base/pipeline.hpp"
#include "core/codecs/crc32.hpp"
#include "core/codecs/lzma_encoder.hpp"
#include "core/crypto/random.hpp"
#include "core/formats/sevenz_blocks.hpp"
#include "core/formats/sevenz_header_write.hpp"
#include "core/kvip/protection.hpp"
#include "core/system/memory.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr std::size_t kOutputBufferBytes = 4 * 1024 * 1024;
// A block worker's dictionary is counted only up to this size in sevenz_budgets, however large the
// level's dictionary is.
constexpr std::uint64_t kWorkerDictionaryLimit = kSevenZBlockMaxBytes;
// Bytes of memory counted for each byte of dictionary: one of 8 MiB counts as 96 MiB.
constexpr std::uint64_t kDictionaryCostFactor = 12;
constexpr std::uint32_t kHeaderPreset = 6;
constexpr auto kCancelWatchStep = std::chrono::milliseconds(20);

// Carries the caller's cancel flag over to the flag the parallel encoders poll (which a failed
// block sets as well), looking every 20 ms while the archive is written.
class CancelWatcher {
 public:
  // Both flags are held by reference and must outlive the watcher.
  CancelWatcher(const CancelFlag& caller, CancelFlag& internal)
      : thread_([this, &caller, &internal] {
          while (!done_.load()) {
            // The internal flag is only ever set here, never cleared, so a failure recorded by a
            // block is not undone.
            if (is_cancel_set(caller)) internal.store(1);
            std::this_thread::sleep_for(kCancelWatchStep);
          }
        }) {}
  // Runs before the members are destroyed, so the loop sees the flag after at most about one sleep
  // step.
  ~CancelWatcher() { done_.store(true); }
  CancelWatcher(const CancelWatcher&) = delete;
  CancelWatcher& operator=(const CancelWatcher&) = delete;

 private:
  // Declared before thread_, because the thread reads it as soon as it starts and members are
  // destroyed in reverse order.
  std::atomic<bool> done_{false};
  ScopedThread thread_;
};

// Clears the derived-key cache when the archive is done, however it ends.
struct KeyCacheClearer {
  ~KeyCacheClearer() { sevenz_clear_key_cache(); }
};

// Without a password there are no settings, and the null pointer taken from that later means no
// encryption. The salt is not filled here; write_sevenz_archive draws it.
std::optional<SevenZAesSettings> aes_settings(const SevenZPassword& password) {
  if (!sevenz_password_given(password)) return std::nullopt;
  SevenZAesSettings aes;
  aes.password = password;
  return aes;
}

SevenZEntry folder_entry(const PackEntry& folder) {
  SevenZEntry entry;
  entry.name = folder.name;
  entry.is_directory = true;
  entry.modified = folder.modified;
  // A creation time of 0 counts as unknown, so the field stays unset instead of storing a zero
  // date.
  if (folder.created != 0) entry.created = folder.created;
  entry.attributes = folder.attributes | sevenz_id::kDirectoryAttribute;
  return entry;
}

// Temporary files go beside the archive; the current folder stands in when the handle yields no
// path or one without a parent.
std::filesystem::path spill_folder(const File& output) {
  const auto path = output.final_path();
  if (!path || !path->has_parent_path()) return ".";
  return path->parent_path();
}

// Free space that cannot be read counts as 0 and gives a limit of 0; 100 GiB free gives 25 GiB.
std::uint64_t spill_limit(const std::filesystem::path& folder) { return free_disk_space(folder).value_or(0) / 4; }

void setup_context(SevenZBlockContext& context, const FormatWriteRequest& request, const SevenZBudgets& budgets,
                   const SevenZWriteOptions& options) {
  const auto level = sevenz_level_settings(request.level);
  context.preset = level.preset;
  context.dictionary = level.dictionary;
  // A chunk is at least as long as the dictionary: 8 MiB at the normal level, but 4 MiB at Store,
  // whose dictionary is only 256 KiB.
  context.chunk = std::max<std::uint64_t>(level.dictionary, kSevenZMinChunkBytes);
  context.encoder_threads = budgets.encoder_threads;
  context.pool.free = budgets.encoder_threads;
  context.spill_folder = spill_folder(request.file);
  // Needs spill_folder from the line above, since the default limit is measured on that folder's
  // disk.
  context.spill.limit = options.spill_limit ? *options.spill_limit : spill_limit(context.spill_folder);
  context.block_max_bytes = options.block_max_bytes;
  context.observer = options.observer;
}

// The packed header database at the end of the pack streams, then the encoded header that
// points to it. Returns the signature header.
Result<std::array<std::byte, kSevenZSignatureHeaderBytes>> write_header(const SevenZLayout& layout,
                                                                       const SevenZAesSettings* aes,
                                                                       ByteWriter& output) {
  const auto raw = layout.header();
  const LzmaSettings settings{kHeaderPreset, sevenz_block_dictionary(raw.size(), kSevenZBlockMaxBytes)};
  auto compressed = lzma_compress(raw, settings);
  if (!compressed) return fail(compressed.error());
  SevenZCoder lzma{{kSevenZLzmaMethod.begin(), kSevenZLzmaMethod.end()}, 1, 1, compressed->properties};
  auto chain = sevenz_method_chain(aes, std::move(lzma));
  if (!chain) return fail(chain.error());
  auto packed = sevenz_pack_in_memory(*chain, compressed->data);
  if (!packed) return fail(packed.error());
  SevenZStreams streams;
  // The packed header is one more pack stream, starting where those of the blocks end.
  streams.pack_offsets.push_back(layout.end_of_pack_streams());
  streams.pack_sizes.push_back(packed->size());
  streams.folders.push_back(sevenz_chain_folder(*chain, raw.size(), compressed->data.size()));
  // Taken over the plain header, so it checks the result of decryption and decompression together.
  streams.folders.back().crc = crc32_update(0, raw);
  const auto next = sevenz_encode_packed_header(streams);
  if (auto written = output.write(*packed); !written) return fail(CoreError::io(written.error()));
  if (auto written = output.write(next); !written) return fail(CoreError::io(written.error()));
  // The next header lies behind both the blocks and the packed header: 1000 bytes of pack streams
  // and a packed header of 200 give an offset of 1200.
  return sevenz_encode_start_header({layout.end_of_pack_streams() + packed->size(), next.size(), crc32_update(0, next)});
}

Status finish_archive(const FormatWriteRequest& request, const SevenZLayout& layout, const SevenZAesSettings* header_aes,
                      BufferedWriter& output) {
  auto start = write_header(layout, header_aes, output);
  if (!start) return fail(cancel_or(start.error(), request.cancel));
  // The buffer must be emptied before the seek, or its remaining bytes would land at the start of
  // the file.
  if (auto flushed = output.flush(); !flushed) return fail(io_error_to_core(flushed.error(), request.cancel));
  if (auto moved = request.file.seek(0); !moved) return fail(CoreError::io(moved.error()));
  // Written straight to the file, past the buffer. Until this succeeds the archive begins with
  // zeros and carries no 7z signature.
  if (auto written = request.file.write(*start); !written) return fail(CoreError::io(written.error()));
  if (auto synced = request.file.sync(); !synced) return fail(CoreError::io(synced.error()));
  return {};
}

// The pointers refer into the given vector, which must stay unchanged while they are in use.
std::vector<const PackEntry*> file_entries(const std::vector<PackEntry>& entries) {
  std::vector<const PackEntry*> files;
  for (const auto& entry : entries) {
    if (!entry.is_dir) files.push_back(&entry);
  }
  return files;
}

Status add_folders(const FormatWriteRequest& request, SevenZLayout& layout) {
  for (const auto& entry : request.entries) {
    if (!entry.is_dir) continue;
    if (is_cancel_set(request.cancel)) return fail(CoreError::cancelled());
    layout.add_entry(folder_entry(entry));
  }
  return {};
}

// A block that stopped because a later one failed leaves Cancelled as the pipeline's outcome;
// the user is shown the failure that stopped it.
CoreError pipeline_failure(SevenZBlockContext& context, CoreError error) {
  // A cancel by the caller is reported as such, even when a block has failed too.
  if (error.kind() != ErrorKind::Cancelled || is_cancel_set(context.cancel)) return error;
  std::lock_guard lock(context.first_error_mutex);
  return context.first_error.value_or(std::move(error));
}

Result<std::uint64_t> write_archive(const FormatWriteRequest& request, SevenZBlockContext& context,
                                    const SevenZBudgets& budgets, bool hide_header) {
  CancellableWriter cancellable(request.file, request.cancel);
  BufferedWriter output(cancellable, kOutputBufferBytes);
  const std::array<std::byte, kSevenZSignatureHeaderBytes> placeholder{};
  // Keeps the space at the start, because the signature header depends on sizes and a checksum
  // known only at the end.
  if (auto reserved = output.write(placeholder); !reserved) return fail(io_error_to_core(reserved.error(), request.cancel));
  SevenZLayout layout;
  if (auto added = add_folders(request, layout); !added) return fail(added.error());
  const auto files = file_entries(request.entries);
  context.entries = request.entries;
  // One slot for each entry of the request, folders included.
  context.digests.assign(request.entries.size(), {});
  SharedProgress progress(request.progress, request.total_bytes, std::max<std::uint64_t>(request.threads, 1),
                          ProgressPhase::Packing);
  context.progress = &progress;
  auto bytes = sevenz_block_pipeline(context, sevenz_group_blocks(files, context.block_max_bytes), layout, output,
                                     budgets.workers);
  // The progress object dies with this function while the context lives on in the caller.
  context.progress = nullptr;
  if (!bytes) return fail(pipeline_failure(context, bytes.error()));
  // A null pointer here leaves the header compressed but unencrypted, so names can be listed
  // without the password even when the blocks are encrypted.
  if (auto finished = finish_archive(request, layout, hide_header ? context.aes : nullptr, output); !finished) {
    return fail(finished.error());
  }
  return *bytes;
}

}  // namespace

SevenZLevelSettings sevenz_level_settings(CompressionLevel level) {
  constexpr std::uint32_t kKiB = 1024;
  constexpr std::uint32_t kMiB = 1024 * kKiB;
  switch (level) {
    case CompressionLevel::Store: return {0, 256 * kKiB};
    case CompressionLevel::Fast: return {1, 1 * kMiB};
    case CompressionLevel::Max: return {9, 64 * kMiB};
    default: return {6, 8 * kMiB};
  }
}

std::uint64_t sevenz_memory_budget(std::optional<std::uint64_t> installed) {
  if (!installed) return kSevenZMinMemoryBudget;
  // 16 GiB installed gives 4 GiB; 1 GiB would give 256 MiB and is raised to 512 MiB; 128 GiB is
  // held at 16 GiB.
  return std::clamp(*installed / 4, kSevenZMinMemoryBudget, kSevenZMaxMemoryBudget);
}

// For a 64 MiB dictionary an encoder thread counts as 12 * 64 + 2 * 64 = 896 MiB, so a budget of 4
// GiB allows 4 of them, or fewer if fewer threads are asked for. Workers are counted on their own
// against the same budget.
SevenZBudgets sevenz_budgets(std::uint32_t dictionary, std::uint64_t budget, std::uint64_t threads) {
  threads = std::max<std::uint64_t>(threads, 1);
  // Every factor is far below 2^32 and the budget at most 16 GiB: no product can overflow.
  const std::uint64_t per_encoder = kDictionaryCostFactor * dictionary +
                                    2 * std::max<std::uint64_t>(dictionary, kSevenZMinChunkBytes);
  const std::uint64_t per_worker =
      kDictionaryCostFactor * std::min<std::uint64_t>(dictionary, kWorkerDictionaryLimit) + kSevenZWorkerBaseBytes;
  SevenZBudgets budgets;
  // A budget below the need of one encoder would divide to 0, yet one thread must remain to do the
  // work.
  budgets.encoder_threads = per_encoder > budget ? 1 : std::min(budget / per_encoder, threads);
  budgets.workers = std::max<std::uint64_t>(std::min(budget / per_worker, threads), 1);
  return budgets;
}

// Hidden names count only together with a password.
std::string_view sevenz_protection_label(bool password, bool hide_names) {
  if (!password) return kNoEncryptionLabel;
  return hide_names ? kSevenZHiddenNamesLabel : kSevenZAesLabel;
}

Result<FormatWriteResult> write_sevenz_archive(const FormatWriteRequest& request) {
  return write_sevenz_archive(request, SevenZWriteOptions{});
}

Result<FormatWriteResult> write_sevenz_archive(const FormatWriteRequest& request, const SevenZWriteOptions& options) {
  auto password = sevenz_password_from_secret(request.password);
  if (!password) return fail(password.error());
  // Declared before the context and the watcher, so it is destroyed after them and clears the
  // cache once they are gone.
  const KeyCacheClearer clear_keys;
  auto aes = aes_settings(*password);
  if (aes) {
    // Drawn once, before any output; a failure here leaves the file untouched.
    if (auto drawn = secret_random_bytes(aes->salt); !drawn) return fail(drawn.error());
  }
  const auto level = sevenz_level_settings(request.level);
  const auto budgets = sevenz_budgets(level.dictionary, sevenz_memory_budget(installed_memory_bytes()), request.threads);
  SevenZBlockContext context(request.cancel);
  setup_context(context, request, budgets, options);
  // Points into the local aes, which is declared earlier and so outlives the context.
  context.aes = aes ? &*aes : nullptr;
  // Declared after the context, so the watcher is destroyed before the internal flag it writes to.
  const CancelWatcher watcher(request.cancel, context.internal_cancel);
  auto bytes = write_archive(request, context, budgets, aes && request.hide_names);
  if (!bytes) return fail(bytes.error());
  const bool hidden = aes && request.hide_names;
  return FormatWriteResult{std::string(sevenz_protection_label(aes.has_value(), hidden)), *bytes,
                           std::max<std::uint64_t>(request.threads, 1), {}, std::move(context.digests)};
}

}  // namespace kovra
