/*
 * Lists, tests and unpacks archives by running the system archive tool and turning what it gives
 * back into the program's own listing or report. Both entry points resolve the archive to one
 * argument plus an optional joined input and pass it to run_tool, which turns a non-zero exit into
 * an error. Listing parses the tool's text; testing unpacks to standard output and counts the
 * bytes. Extraction unpacks into a temporary folder first, and only after a successful run walks
 * that tree and passes its items to one ExtractSink, which carries the totals, the limits and the
 * report through the walk.
 */
#include "core/formats/tool_read.hpp"

#include <algorithm>
#include <array>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/formats/system_tool.hpp"
#include "core/kvip/volumes.hpp"
#include "core/kvip/manifest.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr std::size_t kTempNameRandomBytes = 8;
// A file that has to be copied passes through memory 1 MiB at a time, whatever its size.
constexpr std::size_t kCopyPieceBytes = 1024 * 1024;

// The archive as the tool must see it: an absolute path can never be read as an option.
Result<std::filesystem::path> absolute_archive(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) return fail(CoreError::io(error));
  return absolute;
}

// The archive as the tool reads it. One in numbered parts (name.001, name.002 ...) reaches it
// joined in order on its standard input, named "-": the tool reads one file, never the parts.
struct ToolArchive {
  std::filesystem::path argument;
  // Set only for an archive in parts; when empty, the tool opens `argument` itself.
  std::optional<VolumeReader> joined;
  std::uint64_t size = 0;

  // The pointer leads into this object, so the ToolArchive must stay alive and unmoved until the
  // run that reads it has ended. Each entry point builds a fresh one and runs the tool once with
  // it.
  ByteReader* input() { return joined ? &*joined : nullptr; }
};

Result<ToolArchive> tool_archive(const std::filesystem::path& path) {
  if (split_volume_suffix(path)) {
    auto parts = open_volume_parts(path);
    if (!parts) return fail(parts.error());
    // Taken before the reader is moved out: the braces below are evaluated left to right, so
    // asking there would query a moved-from object.
    const std::uint64_t size = parts->length();
    return ToolArchive{"-", std::move(*parts), size};
  }
  auto absolute = absolute_archive(path);
  if (!absolute) return fail(absolute.error());
  const auto info = file_info(*absolute);
  if (!info) return fail(CoreError::io(info.error(), *absolute));
  return ToolArchive{std::move(*absolute), std::nullopt, info->size};
}

// A run can fail by itself, or end with a non-zero exit code, in which case the tool's error text
// and the format decide the error. A returned value therefore has exit code 0, and callers use its
// output and counts without checking again.
Result<TarRunOutput> run_tool(std::vector<std::filesystem::path> arguments, const CancelFlag& cancel,
                              const TarLimit& limit, ArchiveFormat format, ByteReader* input) {
  const auto tool = find_system_tar();
  if (!tool) return fail(tool.error());
  auto run = run_system_tar({*tool, std::move(arguments)}, cancel, limit, input);
  if (!run) return fail(run.error());
  if (run->exit_code != 0) return fail(classify_tar_error(run->errors, format));
  return run;
}

// The tool lists the root of an image (ISO) as "." of its own: it is no member.
bool is_root_line(std::string_view line) { return line == "." || line == "./" || line == ".\\"; }

// The list holds names alone, so a trailing separator is the one sign of a folder: "docs/" becomes
// a Dir, "docs/a.txt" a File. It is looked for in the raw line, not in the normalized path.
Entry listed_entry(std::string_view line) {
  Entry entry;
  entry.path = normalize_entry_separators(line);
  const bool folder = line.ends_with('/') || line.ends_with('\\');
  entry.kind = folder ? EntryKind::Dir : EntryKind::File;
  entry.attributes = folder ? kListedFolderAttributes : kListedFileAttributes;
  return entry;
}

// The destination must exist already, since only one level is created. A folder inside it normally
// shares its volume, which lets the files be renamed into place later instead of copied.
Result<std::filesystem::path> make_temp_folder(const std::filesystem::path& destination) {
  std::array<std::byte, kTempNameRandomBytes> random{};
  if (auto drawn = fill_random(random); !drawn) return fail(drawn.error());
  const std::string hex = hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  const auto folder = destination / path_from_utf8(std::string(kToolTempPrefix) + hex);
  std::error_code error;
  // create_directory returns false without an error when the folder is already there. That case
  // becomes file_exists, so a folder with other contents is never unpacked into, nor deleted
  // afterwards.
  if (!std::filesystem::create_directory(folder, error)) {
    return fail(CoreError::io(error ? error : std::make_error_code(std::errc::file_exists)));
  }
  return folder;
}

// A copy when the move cannot rename: written beside the target and moved over it in one step.
Status copy_into_place(const std::filesystem::path& from, const std::filesystem::path& to, RenameFlags flags) {
  auto source = open_file(from, FileOpen::read_existing);
  if (!source) return fail(source.error());
  auto temp = atomic_temp_create(to);
  if (!temp) return fail(temp.error());
  std::vector<std::byte> piece(kCopyPieceBytes);
  for (;;) {
    const auto got = read_retrying(*source, piece);
    if (!got) return fail(CoreError::io(got.error()));
    if (*got == 0) break;
    if (auto written = temp->file().write(std::span(piece).first(*got)); !written) {
      return fail(CoreError::io(written.error()));
    }
  }
  // The data must reach the device before the commit gives it the target's name, or a crash could
  // leave that name on incomplete contents.
  if (auto synced = temp->file().sync(); !synced) return fail(CoreError::io(synced.error()));
  // The source is not deleted here; it goes with the temporary folder.
  return atomic_temp_commit(std::move(*temp), to, flags);
}

// The sink chose the path: free, or an existing file to overwrite. Replacing goes in one step,
// so a failed move never costs the user the file that was there.
Status move_into_place(ExtractSink& sink, const std::filesystem::path& from, const std::filesystem::path& to) {
  // Both the rename and the copy need the parent folder in place.
  if (auto made = sink.folders.make(to.parent_path()); !made) return made;
  const bool replace = sink_output_replaces(sink, to);
  // A false result means the file has been moved. Any error, not just a different volume, leads to
  // the copy, whose own failure is then the one reported.
  if (!rename_file(from, to, replace)) return {};
  return copy_into_place(from, to, replace ? RenameFlags::replace_existing : RenameFlags::none);
}

// A link still counts as an entry, and a refused count ends the extraction before the name is
// recorded.
Status skip_link(ExtractSink& sink, const std::string& name) {
  if (auto counted = sink_count_entry(sink); !counted) return counted;
  sink.report.links_skipped.push_back(normalize_entry_separators(name));
  return {};
}

// The cancel, entry and size checks all come before the destination is touched, so a refused file
// simply stays in the temporary folder.
Status move_file(ExtractSink& sink, const std::filesystem::path& from, const std::string& name, std::uint64_t size) {
  if (is_cancel_set(*sink.cancel)) return fail(CoreError::cancelled());
  if (auto counted = sink_count_entry(sink); !counted) return counted;
  const std::string normal = normalize_entry_separators(name);
  // Tests the total as it would stand with this file included. The sum saturates, since a wrapped
  // one would be small and pass the limit.
  if (auto within = sink_check_limit(sink, saturating_add(sink.unpacked_total, size)); !within) return within;
  sink_report_progress(sink, normal);
  // No output (an unsafe name, a skipped conflict): the file stays behind and goes with the folder.
  if (const auto to = sink_resolve_output(sink, normal, true)) {
    // Asked before the move, while the target is still in its earlier state; the record made
    // afterwards needs to know it.
    const bool replaces = sink_output_replaces(sink, *to);
    if (auto moved = move_into_place(sink, from, *to); !moved) return moved;
    sink_record_created_file(sink, *to, replaces);
    sink_mark_output(sink, *to, 0);
  }
  // Reached without an output too, so the totals cover every file the tool unpacked, not only
  // those that were placed.
  sink.unpacked_total = saturating_add(sink.unpacked_total, size);
  sink.report.bytes = saturating_add(sink.report.bytes, size);
  ++sink.report.files;
  return {};
}

// `prefix` is the path of `folder` within the archive: empty for the root, otherwise ending with
// "/". With prefix "a/", the item b.txt is passed on as "a/b.txt".
Status move_tree_under(const std::filesystem::path& folder, const std::string& prefix, ExtractSink& sink) {
  auto items = list_folder(folder);
  if (!items) return fail(CoreError::io(items.error()));
  // A fixed order keeps the outcome of name conflicts independent of the order in which the file
  // system lists the folder.
  std::ranges::sort(*items, [](const ListedItem& a, const ListedItem& b) {
    return path_to_utf8(a.name) < path_to_utf8(b.name);
  });
  for (const ListedItem& item : *items) {
    std::string name = prefix + name_text(item.name);
    // The prefix can come from a native path with backslashes when the walk starts below the root,
    // so the whole name is converted, not just its last part.
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto path = folder / item.name;
    Status done;
    // Must come before the folder test: a link to a folder can look like a folder, and following
    // it would move files from outside the temporary tree.
    if (item.metadata.is_name_surrogate() || item.metadata.special) {
      done = skip_link(sink, name);
    } else if (item.metadata.is_folder()) {
      // The folder is made before its contents are visited, so an empty one is extracted as well.
      done = sink_create_dir(sink, name, 0);
      if (done) done = move_tree_under(path, name + "/", sink);
    } else {
      done = move_file(sink, path, name, item.metadata.size);
    }
    if (!done) return done;
  }
  return {};
}

// A failed run returns before a sink exists, so nothing it unpacked is moved to its final place.
Result<ExtractReport> extract_with_system_tar(const ArchiveListing& listing, ToolArchive& archive,
                                              const std::filesystem::path& temp,
                                              const std::filesystem::path& destination, std::uint64_t limit,
                                              const ExtractOptions& options, const ProgressCallback& progress,
                                              const CancelFlag& cancel) {
  const auto run = run_tool({"-xf", archive.argument, "-C", temp}, cancel, TarLimit::output_folder(limit, temp),
                            listing.format, archive.input());
  if (!run) return fail(run.error());
  auto sink = sink_new(listing.path, destination, options.conflict, options.limits, walk_output_dir(temp), progress,
                       cancel);
  if (!sink) return fail(sink.error());
  if (auto moved = move_extracted_tree(temp, temp, *sink); !moved) return fail(moved.error());
  return sink_finish(std::move(*sink));
}

Result<ExtractReport> test_with_system_tar(const ArchiveListing& listing, ToolArchive& archive, std::uint64_t limit,
                                           const CancelFlag& cancel) {
  const auto run =
      run_tool({"-xOf", archive.argument}, cancel, TarLimit::stdout_bytes(limit), listing.format, archive.input());
  if (!run) return fail(run.error());
  ExtractReport report = new_extract_report(std::nullopt);
  // Counted from the listing, because the contents arrive on standard output as one stream without
  // file boundaries.
  report.files = static_cast<std::uint64_t>(
      std::ranges::count_if(listing.entries, [](const Entry& entry) { return entry.kind != EntryKind::Dir; }));
  report.bytes = run->counted;
  // Only RAR carries checksums of its files, which the tool checks as it unpacks.
  report.verified = listing.format == ArchiveFormat::Rar ? report.files : 0;
  report.threads = 0;
  return report;
}

}  // namespace

std::uint64_t tool_output_limit(const ExtractLimits& limits, std::uint64_t archive_size) {
  // Division finds the overflow before the multiplication could wrap; an empty archive skips it
  // and gets the floor. With floor 100 and ratio 10, size 50 gives 500, while size 5 gives 50 and
  // so the floor of 100.
  const bool overflows = archive_size != 0 && limits.ratio > UINT64_MAX / archive_size;
  return std::max(limits.floor_bytes, overflows ? UINT64_MAX : limits.ratio * archive_size);
}

Status list_with_system_tar(ArchiveListing& listing, const std::optional<SecretBuffer>& password) {
  auto archive = tool_archive(listing.path);
  if (!archive) return fail(archive.error());
  // A listing takes no cancel flag from its caller, so the run gets one that stays unset.
  const CancelFlag never{0};
  const auto run = run_tool({"-tf", archive->argument}, never, TarLimit::none(), listing.format, archive->input());
  if (!run) return fail(run.error());
  const std::string text = replace_invalid_utf8(run->output);
  for (std::string_view rest = text; !rest.empty();) {
    // Without a newline, find returns npos and the minimum takes the whole rest, so an
    // unterminated last line still counts: "a\r\nb/" yields file "a" and folder "b/".
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !is_root_line(line)) listing.entries.push_back(listed_entry(line));
  }
  listing.warnings.emplace_back(kToolSizesWarning);
  // The tool is not given the password; a copy is kept in the listing once the listing has
  // succeeded.
  if (password) listing.password = secret_clone(*password);
  return {};
}

Result<ExtractReport> extract_via_system_tar(const ArchiveListing& listing,
                                             const std::optional<std::filesystem::path>& destination,
                                             const ExtractOptions& options, const ProgressCallback& progress,
                                             const CancelFlag& cancel) {
  // Checked before any folder is created, so that a missing tool leaves no trace in the
  // destination.
  if (auto tool = find_system_tar(); !tool) return fail(tool.error());
  auto archive = tool_archive(listing.path);
  if (!archive) return fail(archive.error());
  const std::uint64_t limit = tool_output_limit(options.limits, archive->size);
  if (!destination) return test_with_system_tar(listing, *archive, limit, cancel);
  std::error_code error;
  std::filesystem::create_directories(*destination, error);
  // Only the error counts: create_directories also returns false when the folder was already
  // there.
  if (error) return fail(CoreError::io(error, *destination));
  const auto temp = make_temp_folder(*destination);
  if (!temp) return fail(temp.error());
  auto report = extract_with_system_tar(listing, *archive, *temp, *destination, limit, options, progress, cancel);
  // Runs after failure as well as success, and its own error does not change the result.
  std::filesystem::remove_all(*temp, error);
  return report;
}

Status move_extracted_tree(const std::filesystem::path& root, const std::filesystem::path& folder, ExtractSink& sink) {
  const auto relative = folder.lexically_relative(root);
  // The root relative to itself is ".", which must not become part of a name. For root T and
  // folder T/a the prefix is "a/".
  const std::string prefix = relative.empty() || relative == "." ? "" : name_text(relative) + "/";
  return move_tree_under(folder, prefix, sink);
}

}  // namespace kovra
