// The extraction sink: the single writer through which the entries of an archive of any format
// become folders and files under a destination folder. It turns entry names into safe output
// paths, resolves name conflicts (with the planner of core/disk/output_plan.hpp), enforces the
// limits against decompression bombs, hashes every file's data, copies the archive's
// Mark-of-the-Web to the files it writes, applies times and the read-only attribute, fills the
// ExtractReport and reports progress.
//
// A sink made without a destination verifies: every entry is read to its end, counted, limited
// and hashed, and nothing is written.
//
// A new file is written under its own name and deleted again when its entry fails; a file that
// replaces an existing one is written under a temporary name beside it and moved over it only
// once its data is complete and within the limits. So a cancelled, damaged or oversized entry
// never leaves a half file behind and never touches a file it was to overwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/disk/extract_report.hpp"
#include "core/disk/output_folders.hpp"
#include "core/disk/output_plan.hpp"
#include "core/system/file.hpp"

namespace kovra {

// What a caller passes to an extraction besides the archive and the folder.
struct ExtractOptions {
  std::uint64_t threads = 0;  // 0 = one per processor
  ExtractLimits limits{};
  ConflictMode conflict = ConflictMode::rename;
  // Hash every file whatever checksums its format carries and list the digests in the report:
  // what the check before deleting sources compares with the digests taken while packing.
  bool record_digests = false;
};

// The one piece of data moved and hashed per read, and the most an output buffer collects.
inline constexpr std::size_t kSinkBufferBytes = 1024 * 1024;
// Progress is sent once per file and again whenever the total crosses a multiple of this.
inline constexpr std::uint64_t kSinkProgressStepBytes = 16 * 1024 * 1024;

// ---- Mark-of-the-Web ----

// A zone stream larger than this is not copied; the default mark stands in for it.
inline constexpr std::uint64_t kMaxZoneIdentifierBytes = 65'536;
// "Downloaded from the Internet", for a stream that exists but cannot be copied.
inline constexpr std::string_view kDefaultZoneIdentifier = "[ZoneTransfer]\r\nZoneId=3\r\n";

// The calls that reach a file's ":Zone.Identifier" stream. On Windows they reach the real
// alternate stream; natively files have no streams, so no archive carries a mark and nothing is
// written. Tests replace them to drive the marking rules on any system.
struct ZoneStreamSystem {
  // The size of the stream at the given stream path; none when there is no such stream.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path& stream)> size;
  // The whole stream, at most max_bytes of it.
  std::function<IoResult<std::string>(const std::filesystem::path& stream, std::size_t max_bytes)> read;
  // Replaces the stream's whole content.
  std::function<std::error_code(const std::filesystem::path& stream, std::string_view content)> write;
};
ZoneStreamSystem default_zone_stream_system();

// The path with ":Zone.Identifier" appended: the NTFS stream that carries a file's zone.
std::filesystem::path zone_identifier_path(const std::filesystem::path& path);
// The mark to copy from a file: none without a stream or with an empty one; the stream's bytes
// when it holds at most kMaxZoneIdentifierBytes; kDefaultZoneIdentifier when it is larger or
// cannot be read.
std::optional<std::string> read_zone_identifier(const std::filesystem::path& path,
                                                const ZoneStreamSystem& zones = default_zone_stream_system());

// ---- Names ----

// "\" becomes "/", leading "./" are removed while the name is longer than one byte, trailing
// "/" are removed. The result may be empty.
std::string normalize_entry_separators(std::string_view name);
// Whether a UTF-8 name holds a zero-width or text-direction character (U+200B-U+200F,
// U+202A-U+202E, U+2066-U+2069, U+FEFF), which can make "evil\u202Etxt.exe" look like a text file.
bool name_has_hidden_chars(std::string_view name);

// ---- Read errors ----

// An error raised while reading an entry's data, as a CoreError naming the entry: a failed
// authentication code is Tampered, a password complaint WrongPassword, a checksum Corrupted with
// its own text, anything else Corrupted with the entry name and the error's text.
CoreError sevenz_read_error_to_core(std::error_code error, std::string_view entry_name);

// ---- The sink ----

// The folder times sink_finish sets: the folders' entry names one after another in one text, and
// per folder where its name ends and its time; a few bytes more than the name, for archives of
// millions of folders.
struct PendingFolderTimes {
  std::string names;
  std::vector<std::pair<std::size_t, std::uint64_t>> ends;
};

struct ExtractSink {
  ExtractReport report;
  std::optional<std::filesystem::path> destination;  // none: verification
  std::optional<std::string> zone_bytes;
  PendingFolderTimes pending_dir_times;
  OutputPlanner planner{ConflictMode::rename};  // the conflict mode and every output name so far
  OutputFolders folders;                         // the destination and every folder met under it
  // Canonical paths, as UTF-8, of the files this sink created and of the archive being read (a
  // split archive: each part): overwrite mode never replaces them, an entry of their name gets a
  // new one, so unpacking beside the archive never destroys it.
  NameSet created_files;
  // Those of created_files that a discard leaves alone: the archive's own parts and the files
  // that replaced one already there (removing them would not bring the old one back).
  NameSet kept_on_discard;
  ProgressCallback progress;
  std::uint64_t progress_threads = 1;
  const CancelFlag* cancel = nullptr;
  ExtractLimits limits;
  std::uint64_t archive_size = 0;
  std::uint64_t unpacked_total = 0;
  std::uint64_t entries_seen = 0;
  std::uint64_t expected_total = 0;
  ZoneStreamSystem zones;
  std::vector<std::byte> read_buffer;  // kSinkBufferBytes, made by the first file
  // Off for a reader that has no use for the files' SHA-256 (its format carries checksums of its
  // own, or none): hashing every byte costs as much as writing it.
  bool hash_files = true;
  // Every file is hashed, whatever hash_files says, and its digest listed in report.digests.
  bool record_digests = false;
};

// Creates the destination with its missing parents (failure: Io) and reads the archive's size
// and Mark-of-the-Web. The cancel flag must outlive the sink.
Result<ExtractSink> sink_new(const std::filesystem::path& archive,
                             std::optional<std::filesystem::path> destination, ConflictMode conflict,
                             const ExtractLimits& limits, std::uint64_t expected_total,
                             ProgressCallback progress, const CancelFlag& cancel,
                             ZoneStreamSystem zones = default_zone_stream_system());

// One folder entry; its time (a Windows file time, 0 = none) is applied by sink_finish.
Status sink_create_dir(ExtractSink& sink, std::string_view name, std::uint64_t file_time);

// One file entry, read from the reader to its end. Returns the SHA-256 of its data as 64
// lower-case hex digits (empty with hash_files and record_digests off). Bit 0 of the attributes is read-only. Skipped, unsafe and verified
// entries are read and hashed too. On failure no output of this entry remains and a file it was
// to overwrite is unchanged.
Result<std::string> sink_write_file(ExtractSink& sink, std::string_view name,
                                    std::optional<std::uint64_t> declared_size, std::uint64_t file_time,
                                    std::uint8_t attributes, ByteReader& reader);

// Applies the folder times, last registered folder first, sends the closing progress and hands
// over the report.
ExtractReport sink_finish(ExtractSink&& sink);

// The steps of the entry operations, for extraction roads that move entries themselves.
// Counts one entry: Limit once more than max_entries were offered, and then the run's output is
// discarded (sink_discard_output), so a refused archive leaves no files of its own behind.
Status sink_count_entry(ExtractSink& sink);
// Removes what this run wrote: every file it created, by the names it recorded, and every folder
// it made (the destination too) once that is empty. Files it replaced, the archive, links and
// whatever else was there stay, and so does a folder that holds any of them. Failures to remove
// are ignored: the caller is already reporting the error that ended the run.
void sink_discard_output(ExtractSink& sink);
// Tests an unpacked total: first against max_bytes, then against the floor and the ratio.
Status sink_check_limit(const ExtractSink& sink, std::uint64_t total);
// Tests the bytes that describe the entries (a TAR stream's member headers) against the ratio
// alone: the floor lets a small archive of highly compressible data through, but a description
// of entries compresses that well only when it repeats one entry over and over, and each entry
// costs a file on disk whatever its data.
Status sink_check_metadata(const ExtractSink& sink, std::uint64_t metadata_bytes);
// A progress record of what is unpacked so far against the announced total (at least what is
// unpacked), or against 0 (unknown) when none was announced; sink_finish sends the closing one.
void sink_report_progress(const ExtractSink& sink, std::string current);
// The output path of a normalised entry name, or none when nothing is to be written (verification,
// an unsafe name, a skipped conflict). Lists unsafe, suspicious, skipped and renamed names. What
// exists is never overwritten when it is a folder or a file this sink wrote (under that name or,
// through a link, another).
std::optional<std::filesystem::path> sink_resolve_output(ExtractSink& sink, std::string_view name,
                                                         bool is_file);
// Notes why the folder an entry's output goes into could not be made, when that concerns the
// entry alone, and answers whether it did; the extraction then goes on without that entry. A
// symbolic link or junction inside the destination on the way (UnsafePath from OutputFolders)
// lists the entry as unsafe; a path longer than the system takes, or a file where a folder
// should be (an entry "x" before "x/child", or a file of that name already in the destination),
// lists it as skipped. Each adds a warning that says why.
bool sink_refuse_folder(ExtractSink& sink, std::string_view name, const std::filesystem::path& folder,
                        const CoreError& error);
// Whether an output path the sink handed out, found taken when the file is put there, holds a
// file to replace: only in overwrite mode, and never in a folder made in this run (the path was
// free when it was handed out, so whatever is there came since and stays).
bool sink_output_replaces(const ExtractSink& sink, const std::filesystem::path& output);
// Puts a file just made at an output path (in a folder of sink.folders) among created_files;
// `replaced` when it took the place of a file that was there.
void sink_record_created_file(ExtractSink& sink, const std::filesystem::path& output, bool replaced);
// The Mark-of-the-Web, then the read-only attribute (after the mark, which could not be written
// to a read-only file), on a finished file.
void sink_mark_output(ExtractSink& sink, const std::filesystem::path& path, std::uint8_t attributes);
// The same without counting: whether the mark was written (none when the sink has no mark to
// give). It only reads the sink, so a writer thread can call it while another thread works with
// the sink, as long as no two call it at once.
std::optional<bool> sink_apply_mark(const ExtractSink& sink, const std::filesystem::path& path,
                                    std::uint8_t attributes);

// ---- Platform half ----

// Each reports its failure for tests; the extractions ignore them.
// The non-zero times (Windows file times; 0 = none) through the open handle, the access time
// untouched. Natively a file has no settable creation time; only the last-write time is set.
std::error_code set_file_times(File& file, std::uint64_t created, std::uint64_t modified);
std::error_code set_folder_times(const std::filesystem::path& folder, std::uint64_t created, std::uint64_t modified);
// Exactly read-only on Windows; natively the write permissions are taken away.
std::error_code set_read_only(const std::filesystem::path& path);

}  // namespace kovra
