// Reading 7z archives: opening (also in numbered parts and behind an executable stub), the
// listing, testing and extraction through the extraction sink (folders decoded in parallel,
// each worker holding at most one folder of up to kSevenZInMemoryBlockBytes in memory, larger
// folders streamed on the committing thread), and reading one named entry for a preview.
//
//   auto archive = sevenz_open_archive("photos.7z.001", password, 8);
//   for (const auto& entry : archive->database.entries) ...
//   auto bytes = sevenz_preview_entry("photos.7z", password, "2024/a.jpg");
//
// Every failure of the 7z reader becomes a CoreError through sevenz_error_to_core; a failure
// while an entry's data is read through sevenz_read_error_to_core with the entry's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/sink.hpp"
#include "core/formats/reader.hpp"
#include "core/formats/sevenz_coders.hpp"
#include "core/formats/sevenz_header.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

// The largest folder a worker decodes in memory; a larger one streams on the committing thread.
inline constexpr std::uint64_t kSevenZInMemoryBlockBytes = 64ull * 1024 * 1024;
// The most bytes of one entry read into memory (a larger entry is cut there).
inline constexpr std::uint64_t kSevenZEntryMemoryLimit = kSevenZInMemoryBlockBytes + 1;
// The memory one worker is counted to need at least, against an eighth of the installed memory
// (at least 256 MiB); a folder whose decoders need more counts its held block and their memory.
inline constexpr std::uint64_t kSevenZWorkerMemoryBytes = 192ull * 1024 * 1024;
inline constexpr std::uint64_t kSevenZMinWorkerBudget = 256ull * 1024 * 1024;
inline constexpr std::uint32_t kSevenZMaxDecoderThreads = 256;
// How far into an executable the signature of an appended archive is looked for.
inline constexpr std::uint64_t kSevenZStubSearchBytes = 16ull * 1024 * 1024;
inline constexpr std::string_view kSevenZProtectionLabel = "7z AES-256";

struct SevenZArchive {
  std::filesystem::path path;
  VolumeReader volume;
  SevenZDatabase database;
  SevenZPassword password;
  std::uint32_t threads = 1;
  std::uint64_t start = 0;  // where the archive begins (after an executable stub)
};

// Failures: those of open_volume_parts, InvalidInput for a password that is no UTF-8, and the
// 7z reader's, mapped by sevenz_error_to_core. An entry stored without a name (packed from
// standard input) is named after the archive without its extension, as 7-Zip names it.
Result<SevenZArchive> sevenz_open_archive(const std::filesystem::path& path,
                                          const std::optional<SecretBuffer>& password, std::uint64_t threads);

CoreError sevenz_error_to_core(const SevenZFailure& failure);

// Whether the file is an executable with a 7z archive appended to it (a self-extracting 7z).
bool sevenz_found_behind_executable(const std::filesystem::path& path);

// Whether any folder is decrypted with 7zAES.
bool sevenz_uses_aes(const SevenZDatabase& database);

// How many folders are decoded at once on up to `threads` workers: as many as the memory budget
// holds of the archive's most demanding folder (sevenz_folder_decoder_memory, so a PPMd model of
// 2 GiB counts as such), at least one; one when the installed memory is unknown.
std::uint64_t sevenz_extract_worker_count(std::span<const SevenZFolder> folders, std::uint64_t threads,
                                          std::optional<std::uint64_t> installed_memory);

// The decoded data of a folder over a reader of the archive's parts (each thread its own),
// decoded on up to `decoder_threads` threads where its stream allows (sevenz_open_folder_reader).
SevenZResult<std::unique_ptr<ByteReader>> sevenz_block_reader_open(VolumeReader& reader, const SevenZArchive& archive,
                                                                   std::size_t block, const SevenZPassword& password,
                                                                   std::size_t decoder_threads = 1);

// What a per-entry step answers: go on with the next entry, or stop the walk.
enum class SevenZWalk : std::uint8_t { go_on, stop };
using SevenZEntryStep = std::function<SevenZResult<SevenZWalk>(const SevenZEntry& entry, ByteReader& data)>;

// Walks the folders in order, each entry of a folder through the step over a reader of exactly
// its data (checked against its CRC-32 when one is stored), then the entries without data over
// an empty reader. A stop answer ends the walk.
SevenZResult<void> sevenz_walk_entries(VolumeReader& reader, const SevenZArchive& archive,
                                       const SevenZEntryStep& step);
// The same for one folder's entries.
SevenZResult<SevenZWalk> sevenz_walk_block(VolumeReader& reader, const SevenZArchive& archive, std::size_t block,
                                           const SevenZPassword& password, const SevenZEntryStep& step,
                                           std::size_t decoder_threads = 1);

struct SevenZDecodedEntry {
  SevenZEntry entry;
  std::vector<std::byte> bytes;
};

struct SevenZMemoryContext {
  const CancelFlag* cancel = nullptr;
  std::optional<CoreError> error;
  std::vector<SevenZDecodedEntry> entries;
};

// One entry of a worker's folder into memory (at most kSevenZEntryMemoryLimit bytes).
SevenZWalk sevenz_read_entry_to_memory(SevenZMemoryContext& context, const SevenZEntry& entry, ByteReader& data);

// Hands one entry to the sink: anti-items are skipped, links counted and listed but never
// written, folders and files made.
Status sevenz_commit_entry(ExtractSink& sink, const SevenZEntry& entry, ByteReader& data);

struct SevenZNamedContext {
  std::string wanted;  // the name as stored
  std::uint64_t limit = kSevenZInMemoryBlockBytes;
  std::vector<std::byte> output;
  std::optional<CoreError> error;
  bool found = false;
};

// The preview's step: drains other entries, reads the first entry of the wanted name (at most
// limit + 1 bytes) and stops.
SevenZResult<SevenZWalk> sevenz_read_named_entry(SevenZNamedContext& context, const SevenZEntry& entry,
                                                 ByteReader& data);

// The bytes of the first entry whose name (backslashes as '/') is `path`, for the preview of an
// archive's contents. preview_entry_missing when no entry has the name, preview_entry_too_large
// above kEntryPreviewMaxBytes (core/formats/entry_preview.hpp).
Result<std::vector<std::byte>> sevenz_preview_entry(const std::filesystem::path& archive,
                                                    const std::optional<SecretBuffer>& password,
                                                    std::string_view path);

// The reader-table entries of 7z.
Result<ArchiveProtection> probe_sevenz_protection(const std::filesystem::path& path);
Status list_sevenz_archive(ArchiveListing& listing, const std::optional<SecretBuffer>& password);
Result<ExtractReport> extract_sevenz_archive(const ArchiveListing& listing,
                                             const std::optional<std::filesystem::path>& destination,
                                             const ExtractOptions& options, const ProgressCallback& progress,
                                             const CancelFlag& cancel);

}  // namespace kovra
