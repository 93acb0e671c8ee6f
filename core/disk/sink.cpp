#include "core/disk/sink.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "core/disk/safe_path.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr std::string_view kZoneStreamSuffix = ":Zone.Identifier";

bool is_hidden_char(char32_t code) {
  return (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// The destination as the sink meets it: files appear in it as the sink writes them. A folder,
// or a file this sink wrote (under that name or, through a link, another), keeps its place.
class LiveDestination final : public OutputDisk {
 public:
  LiveDestination(const NameSet& created_files, const OutputFolders& folders)
      : created_files_(created_files), folders_(folders) {}

  // A folder made in this run holds only what this extraction put there: its files are among the
  // planner's names already, which it asks first, and its folders are on record.
  bool holds(const std::filesystem::path& path) override {
    if (folders_.made_here(path.parent_path())) return folders_.holds_folder(path);
    return exists_on_disk(path);
  }

  bool keeps(const std::filesystem::path& path) override {
    const auto info = file_info(path);
    if (!info) return false;
    if (info->is_directory) return true;
    const auto canonical = canonical_path(path);
    return canonical && created_files_.contains(path_to_utf8(*canonical));
  }

 private:
  const NameSet& created_files_;
  const OutputFolders& folders_;
};

ProgressPhase sink_phase(const ExtractSink& sink) {
  return sink.destination ? ProgressPhase::Unpacking : ProgressPhase::Verifying;
}

std::uint64_t final_progress_total(const ExtractSink& sink) { return std::max(sink.expected_total, sink.unpacked_total); }

void send_progress(const ExtractSink& sink, std::string current, std::uint64_t total) {
  if (!sink.progress) return;
  Progress record;
  record.current = std::move(current);
  record.done = sink.unpacked_total;
  record.total = total;
  record.threads = sink.progress_threads;
  record.phase = sink_phase(sink);
  sink.progress(record);
}

bool within_ratio(const ExtractSink& sink, std::uint64_t total) {
  const std::uint64_t divisor = std::max<std::uint64_t>(sink.archive_size, 1);
  return total / divisor <= sink.limits.ratio;
}

CoreError ratio_error(const ExtractSink& sink) {
  return CoreError::limit("stopien kompresji ponad " + std::to_string(sink.limits.ratio) + ":1 - wyglada na bombe zip");
}

Status check_cancel(const ExtractSink& sink) {
  if (is_cancel_set(*sink.cancel)) return fail(CoreError::cancelled());
  return {};
}

// A file the sink created under its own name, where nothing was: deleted again unless kept.
class NewOutputFile {
 public:
  NewOutputFile(File file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  NewOutputFile(NewOutputFile&& other) noexcept
      : file_(std::move(other.file_)), path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}
  NewOutputFile& operator=(NewOutputFile&&) = delete;
  // The handle goes first: on Windows an open file cannot be deleted.
  ~NewOutputFile() {
    file_.close();
    if (armed_) remove_file(path_);
  }

  File& file() { return file_; }
  void keep() {
    file_.close();
    armed_ = false;
  }

 private:
  File file_;
  std::filesystem::path path_;
  bool armed_ = true;
};

// The file being written: the target itself, or a temporary file beside the file it replaces.
using OutputFile = std::variant<NewOutputFile, AtomicTemp>;

// Where a file's data goes while it is read: the output file and its buffer.
struct PendingOutput {
  std::filesystem::path target;
  OutputFile file;
  BufferedWriter writer;

  PendingOutput(std::filesystem::path to, OutputFile made)
      : target(std::move(to)), file(std::move(made)), writer(handle(), kSinkBufferBytes) {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  File& handle() {
    return std::visit([](auto& output) -> File& { return output.file(); }, file);
  }
};

// A new file goes straight under its name: if its entry fails there is nothing to lose but the
// file itself. A file to replace (sink_output_replaces) is written beside and moved over it in
// one step once complete. Anything else found at the path is neither destroyed nor written
// through: the entry fails instead.
Result<OutputFile> create_output(ExtractSink& sink, const std::filesystem::path& target) {
  if (auto made = sink.folders.make(target.parent_path()); !made) return fail(made.error());
  auto file = File::open(target, FileOpen::create_new);
  if (file) return OutputFile(std::in_place_type<NewOutputFile>, std::move(*file), target);
  if (!is_file_exists_error(file.error()) || !sink_output_replaces(sink, target)) {
    return fail(CoreError::io(file.error(), target));
  }
  auto temp = atomic_temp_create(target);
  if (!temp) return fail(temp.error());
  return OutputFile(std::move(*temp));
}

// Reads the entry to its end: hashes every byte when there is a hasher, writes it to the output
// when there is one and charges it against the limits. Returns the number of bytes read.
Result<std::uint64_t> pump_entry(ExtractSink& sink, const std::string& name, std::optional<std::uint64_t> declared,
                                 ByteReader& reader, Hasher* hasher, ByteWriter* output) {
  if (sink.read_buffer.empty()) sink.read_buffer.resize(kSinkBufferBytes);
  const std::span<std::byte> buffer(sink.read_buffer);
  std::uint64_t entry_bytes = 0;
  for (;;) {
    if (auto go = check_cancel(sink); !go) return fail(go.error());
    const auto read = read_retrying(reader, buffer);
    if (!read) {
      if (is_cancel_set(*sink.cancel)) return fail(CoreError::cancelled());
      return fail(sevenz_read_error_to_core(read.error(), name));
    }
    const std::size_t count = *read;
    if (count == 0) {
      if (declared && entry_bytes != *declared) {
        return fail(CoreError::corrupted(name + ": plik krotszy niz deklaruje archiwum"));
      }
      return entry_bytes;
    }
    entry_bytes += count;
    if (declared && entry_bytes > *declared) {
      return fail(CoreError::corrupted(name + ": dane dluzsze niz deklaruje archiwum"));
    }
    sink.unpacked_total = saturating_add(sink.unpacked_total, count);
    if (auto within = sink_check_limit(sink, sink.unpacked_total); !within) return fail(within.error());
    const auto piece = buffer.first(count);
    if (hasher) hasher->update(piece);
    if (output) {
      if (auto written = output->write(piece); !written) return fail(CoreError::io(written.error()));
    }
    if (sink.unpacked_total % kSinkProgressStepBytes < count) sink_report_progress(sink, name);
    if (auto go = check_cancel(sink); !go) return fail(go.error());
  }
}

// Closes the complete file in its place. A file that replaces an existing one is flushed to the
// device before it is moved over it, so that a crash right after the move cannot cost the user
// both versions.
Status commit_output(PendingOutput& output, std::uint64_t file_time) {
  if (auto flushed = output.writer.flush(); !flushed) return fail(CoreError::io(flushed.error()));
  set_file_times(output.handle(), 0, file_time);
  if (auto* fresh = std::get_if<NewOutputFile>(&output.file)) {
    fresh->keep();
    return {};
  }
  auto& temp = std::get<AtomicTemp>(output.file);
  if (auto synced = temp.file().sync(); !synced) return fail(CoreError::io(synced.error()));
  // The temporary file was made in the target's folder: the move stays in that folder.
  return atomic_temp_commit_beside(std::move(temp), output.target.filename(), RenameFlags::replace_existing);
}

// Whether a file (not a folder, nor a link to one) stands at the folder's path or at one of its
// parents below the destination.
bool file_in_the_way(const std::filesystem::path& destination, std::filesystem::path folder) {
  for (; !folder.empty() && folder != destination && folder != folder.parent_path(); folder = folder.parent_path()) {
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return true;
  }
  return false;
}

// Makes the folder an output goes into; a folder it cannot make for a reason of this entry alone
// fails only this entry (sink_refuse_folder). Any other failure is left to the writing step,
// which reports it.
bool folder_ready(ExtractSink& sink, std::string_view name, const std::filesystem::path& folder) {
  const auto made = sink.folders.make(folder);
  return made || !sink_refuse_folder(sink, name, folder, made.error());
}

}  // namespace

// ---- Mark-of-the-Web ----

std::filesystem::path zone_identifier_path(const std::filesystem::path& path) {
  std::filesystem::path stream = path;
  stream += std::string(kZoneStreamSuffix);
  return stream;
}

std::optional<std::string> read_zone_identifier(const std::filesystem::path& path, const ZoneStreamSystem& zones) {
  const auto stream = zone_identifier_path(path);
  const auto size = zones.size(stream);
  if (!size) return std::nullopt;
  if (*size > kMaxZoneIdentifierBytes) return std::string(kDefaultZoneIdentifier);
  auto content = zones.read(stream, static_cast<std::size_t>(kMaxZoneIdentifierBytes));
  if (!content) return std::string(kDefaultZoneIdentifier);
  if (content->empty()) return std::nullopt;
  return std::move(*content);
}

// ---- Names ----

std::string normalize_entry_separators(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view view = text;
  while (view.size() > 1 && view.starts_with("./")) view.remove_prefix(2);
  while (view.ends_with('/')) view.remove_suffix(1);
  return std::string(view);
}

bool name_has_hidden_chars(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const auto decoded = decode_utf8_at(name, at);
    if (!decoded) {
      ++at;
    } else if (is_hidden_char(decoded->code_point)) {
      return true;
    } else {
      at += decoded->length;
    }
  }
  return false;
}

// ---- Read errors ----

CoreError sevenz_read_error_to_core(std::error_code error, std::string_view entry_name) {
  const std::string text = error.message();
  const std::string lower = ascii_lower(text);
  const std::string name(entry_name);
  if (lower.find("authentication code") != std::string::npos) {
    return CoreError::tampered(name +
                               ": zaszyfrowane dane zostały zmienione albo uszkodzone (kod uwierzytelniający "
                               "się nie zgadza; rzadko - błędne hasło)");
  }
  if (lower.find("password") != std::string::npos || lower.find("haslo") != std::string::npos) {
    return CoreError::wrong_password();
  }
  if (lower.find("checksum") != std::string::npos || lower.find("crc") != std::string::npos) {
    return CoreError::corrupted(name + ": suma kontrolna sie nie zgadza");
  }
  return CoreError::corrupted(name + ": " + text);
}

namespace {

// Removes the run's own entries in one folder: the files it created there, by their recorded
// names; the folders it made there go on the stack. Links and everything else stay.
void discard_files_in(ExtractSink& sink, const std::filesystem::path& folder,
                      std::vector<std::pair<std::filesystem::path, bool>>& stack) {
  const auto canonical = sink.folders.canonical(folder);
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
    const std::filesystem::path& path = at->path();
    const auto status = at->symlink_status(error);
    if (error) break;
    if (std::filesystem::is_directory(status) && sink.folders.made_here(path)) {
      stack.emplace_back(path, false);
    } else if (std::filesystem::is_regular_file(status) && canonical) {
      const std::string name = path_to_utf8(*canonical / path.filename());
      if (sink.created_files.contains(name) && !sink.kept_on_discard.contains(name)) files.push_back(path);
    }
  }
  for (const std::filesystem::path& file : files) std::filesystem::remove(file, error);
}

// Walks the folders made under `top` depth first without recursion, removing the run's files
// and then each made folder once it is empty; `top` itself goes only when the run made it. A
// folder that still holds something not of this run stays.
void discard_under(ExtractSink& sink, const std::filesystem::path& top) {
  std::vector<std::pair<std::filesystem::path, bool>> stack{{top, false}};
  std::error_code ignored;
  while (!stack.empty()) {
    auto [folder, emptied] = std::move(stack.back());
    stack.pop_back();
    if (emptied) {
      if (sink.folders.made_here(folder)) std::filesystem::remove(folder, ignored);
      continue;
    }
    stack.emplace_back(folder, true);
    discard_files_in(sink, folder, stack);
  }
}

}  // namespace

// ---- The sink ----

Result<ExtractSink> sink_new(const std::filesystem::path& archive,
                             std::optional<std::filesystem::path> destination, ConflictMode conflict,
                             const ExtractLimits& limits, std::uint64_t expected_total, ProgressCallback progress,
                             const CancelFlag& cancel, ZoneStreamSystem zones) {
  ExtractSink sink;
  if (destination) {
    std::error_code error;
    const bool made = std::filesystem::create_directories(*destination, error);
    if (error) return fail(CoreError::io(error, *destination));
    sink.folders.add_root(*destination, made);
  }
  const auto info = file_info(archive);
  sink.archive_size = info ? info->size : 0;
  if (const auto canonical = canonical_path(archive)) {
    sink.created_files.insert(path_to_utf8(*canonical));
    sink.kept_on_discard.insert(path_to_utf8(*canonical));
  }
  sink.zone_bytes = read_zone_identifier(archive, zones);
  sink.report = new_extract_report(destination);
  sink.destination = std::move(destination);
  sink.progress = std::move(progress);
  sink.cancel = &cancel;
  sink.limits = limits;
  sink.expected_total = expected_total;
  sink.planner = OutputPlanner(conflict);
  sink.zones = std::move(zones);
  return sink;
}

Status sink_count_entry(ExtractSink& sink) {
  const std::uint64_t before = sink.entries_seen++;
  if (before >= sink.limits.max_entries) {
    sink_discard_output(sink);
    return fail(CoreError::limit("archiwum ma ponad " + std::to_string(sink.limits.max_entries) + " pozycji"));
  }
  return {};
}

void sink_discard_output(ExtractSink& sink) {
  if (!sink.destination) return;
  // Folders made by the run lie under the destination or under a folder that existed before.
  const std::filesystem::path& root = *sink.destination;
  const std::filesystem::path root_key = root.has_filename() ? root : root.parent_path();
  if (sink.folders.made_here(root_key)) discard_under(sink, root_key);
  for (const std::filesystem::path& folder : sink.folders.found_folders()) discard_under(sink, folder);
}

Status sink_check_limit(const ExtractSink& sink, std::uint64_t total) {
  const ExtractLimits& limits = sink.limits;
  if (limits.max_bytes != 0 && total > limits.max_bytes) {
    return fail(
        CoreError::limit("rozpakowane dane przekroczyly limit " + std::to_string(limits.max_bytes) + " B"));
  }
  if (total <= limits.floor_bytes || within_ratio(sink, total)) return {};
  return fail(ratio_error(sink));
}

Status sink_check_metadata(const ExtractSink& sink, std::uint64_t metadata_bytes) {
  if (within_ratio(sink, metadata_bytes)) return {};
  return fail(ratio_error(sink));
}

void sink_report_progress(const ExtractSink& sink, std::string current) {
  // Without an announced total the total stays unknown (0) until the closing report: a total that
  // only followed what is done would call every report complete, and a complete report is never
  // held back, so the command line would print a line per file.
  const std::uint64_t total = sink.expected_total == 0 ? 0 : final_progress_total(sink);
  send_progress(sink, std::move(current), total);
}

std::optional<std::filesystem::path> sink_resolve_output(ExtractSink& sink, std::string_view name, bool is_file) {
  if (!sink.destination) return std::nullopt;
  auto joined = safe_join_relative(*sink.destination, name);
  if (!joined) {
    sink.report.unsafe_paths.emplace_back(name);
    return std::nullopt;
  }
  if (name_has_hidden_chars(name)) sink.report.suspicious.emplace_back(name);
  LiveDestination disk(sink.created_files, sink.folders);
  auto output = sink.planner.plan(sink.report, name, std::move(*joined), is_file, disk);
  if (output && !folder_ready(sink, name, is_file ? output->parent_path() : *output)) return std::nullopt;
  return output;
}

bool sink_refuse_folder(ExtractSink& sink, std::string_view name, const std::filesystem::path& folder,
                        const CoreError& error) {
  if (!sink.destination) return false;
  std::string why;
  if (error.kind() == ErrorKind::UnsafePath) {
    sink.report.unsafe_paths.emplace_back(name);
    why = error.detail() + " w miejscu docelowym to dowiązanie lub punkt połączenia";
  } else if (error.kind() == ErrorKind::Io && is_name_too_long_error(error.io_code())) {
    sink.report.skipped.emplace_back(name);
    why = "ścieżka jest dłuższa, niż pozwala system plików";
  } else if (file_in_the_way(*sink.destination, folder)) {
    sink.report.skipped.emplace_back(name);
    why = "w miejscu folderu jest plik o tej samej nazwie";
  } else {
    return false;
  }
  sink.report.warnings.push_back(std::string(name) + ": nie zapisano - " + why);
  return true;
}

bool sink_output_replaces(const ExtractSink& sink, const std::filesystem::path& output) {
  return sink.planner.mode() == ConflictMode::overwrite && !sink.folders.made_here(output.parent_path()) &&
         exists_on_disk(output);
}

// The file is a plain file of that name in a folder met before, so its canonical path is the
// folder's and its name: nothing is asked of the system per file.
void sink_record_created_file(ExtractSink& sink, const std::filesystem::path& output, bool replaced) {
  if (const auto folder = sink.folders.canonical(output.parent_path())) {
    const std::string name = path_to_utf8(*folder / output.filename());
    sink.created_files.insert(name);
    if (replaced) sink.kept_on_discard.insert(name);
  }
}

std::optional<bool> sink_apply_mark(const ExtractSink& sink, const std::filesystem::path& path,
                                    std::uint8_t attributes) {
  std::optional<bool> marked;
  if (sink.zone_bytes) marked = !sink.zones.write(zone_identifier_path(path), *sink.zone_bytes);
  if ((attributes & 1u) != 0) set_read_only(path);
  return marked;
}

void sink_mark_output(ExtractSink& sink, const std::filesystem::path& path, std::uint8_t attributes) {
  if (const auto marked = sink_apply_mark(sink, path, attributes)) {
    ++(*marked ? sink.report.motw_applied : sink.report.motw_failed);
  }
}

Status sink_create_dir(ExtractSink& sink, std::string_view name, std::uint64_t file_time) {
  if (auto go = check_cancel(sink); !go) return go;
  if (auto counted = sink_count_entry(sink); !counted) return counted;
  const std::string normal = normalize_entry_separators(name);
  if (normal.empty()) return {};
  ++sink.report.dirs;
  const auto path = sink_resolve_output(sink, normal, false);
  if (!path) return {};
  if (auto made = sink.folders.make(*path); !made) return made;
  if (file_time != 0) {
    sink.pending_dir_times.names += normal;
    sink.pending_dir_times.ends.emplace_back(sink.pending_dir_times.names.size(), file_time);
  }
  return {};
}

Result<std::string> sink_write_file(ExtractSink& sink, std::string_view name,
                                    std::optional<std::uint64_t> declared_size, std::uint64_t file_time,
                                    std::uint8_t attributes, ByteReader& reader) {
  if (auto go = check_cancel(sink); !go) return fail(go.error());
  if (auto counted = sink_count_entry(sink); !counted) return fail(counted.error());
  const std::string normal = normalize_entry_separators(name);
  if (normal.empty()) return fail(CoreError::corrupted("plik bez nazwy w archiwum"));
  if (declared_size) {
    if (auto within = sink_check_limit(sink, saturating_add(sink.unpacked_total, *declared_size)); !within) {
      return fail(within.error());
    }
  }
  sink_report_progress(sink, normal);

  std::optional<PendingOutput> output;
  if (auto target = sink_resolve_output(sink, normal, true)) {
    auto file = create_output(sink, *target);
    if (!file) return fail(file.error());
    output.emplace(std::move(*target), std::move(*file));
  }
  std::optional<Hasher> hasher;
  if (sink.hash_files || sink.record_digests) hasher.emplace(HashFunction::sha256);
  // Dropping `output` on any failure below deletes the file being written; a file it was to
  // replace is untouched.
  const auto read = pump_entry(sink, normal, declared_size, reader, hasher ? &*hasher : nullptr,
                               output ? &output->writer : nullptr);
  if (!read) return fail(read.error());
  if (output) {
    const std::filesystem::path& target = output->target;
    const bool replaced = std::holds_alternative<AtomicTemp>(output->file);
    if (auto committed = commit_output(*output, file_time); !committed) return fail(committed.error());
    sink_record_created_file(sink, target, replaced);
    sink_mark_output(sink, target, attributes);
  }
  ++sink.report.files;
  sink.report.bytes = saturating_add(sink.report.bytes, *read);
  if (!hasher) return std::string();
  const auto digest = hasher->finish<kSha256Size>();
  std::string sha256 = hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  if (sink.record_digests) sink.report.digests.push_back({normal, sha256});
  return sha256;
}

ExtractReport sink_finish(ExtractSink&& sink) {
  // Writing into a folder changes its time, so folder times go on only once every file is in.
  const PendingFolderTimes& pending = sink.pending_dir_times;
  for (std::size_t at = pending.ends.size(); at-- > 0;) {
    const std::size_t begin = at == 0 ? 0 : pending.ends[at - 1].first;
    const std::string_view name = std::string_view(pending.names).substr(begin, pending.ends[at].first - begin);
    // The name was joined once already, so it joins again.
    if (const auto folder = safe_join_relative(*sink.destination, name)) {
      set_folder_times(*folder, 0, pending.ends[at].second);
    }
  }
  send_progress(sink, {}, final_progress_total(sink));
  return std::move(sink.report);
}

}  // namespace kovra
