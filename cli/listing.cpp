#include "cli/listing.hpp"

#include <array>

#include "cli/commands.hpp"
#include "cli/extract.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// What the system archive tool reads is listed as it reads it: it has no ARJ reader.
constexpr std::array<std::string_view, 17> kReadFormats = {
    "kvip", "zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "gz",
    "bz2",  "xz",  "zst", "rar", "iso",  "cab",     "lzh",    "cpio",
};
constexpr std::array<std::string_view, 8> kWriteFormats = {
    "kvip", "zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst",
};

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& names) {
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::string_view factor_text(std::string_view factor) {
  if (factor == "keyfile") return "plik-klucz";
  if (factor == "fido2") return "klucz FIDO2";
  if (factor == "recipients") return "tozsamosc odbiorcy (--identity)";
  return factor;
}

std::span<const std::string> contents_warnings(const ArchiveContents& contents) {
  if (const auto* listed = std::get_if<ArchiveListing>(&contents)) return listed->warnings;
  return {};
}

std::string entry_row(std::string size, std::string modified, std::string_view path) {
  return align_right(std::move(size), 12) + "  " + align_left(std::move(modified), 16) + "  " + std::string(path) +
         "\n";
}

// Entries of a listing are written in pieces of about this size as they come, so that an archive
// of millions of entries never stands in memory, neither as entries nor as one text or JSON tree.
constexpr std::size_t kListingPieceBytes = 1024 * 1024;

class PieceWriter {
 public:
  explicit PieceWriter(TextStream& out) : out_(out) {}

  void add(std::string_view text) {
    piece_ += text;
    if (piece_.size() >= kListingPieceBytes) flush();
  }
  void flush() {
    out_.write(piece_);
    piece_.clear();
    written_ = true;
  }
  // After a failure: nothing is shown when nothing was written yet, else the rest and `end`.
  void finish_failed(std::string_view end) {
    if (!written_) return;
    add(end);
    flush();
  }

 private:
  TextStream& out_;
  std::string piece_;
  bool written_ = false;
};

// The names unpacking would flag, flagged already when they are only listed.
std::string hidden_char_line(const Entry& entry) {
  if (!name_has_hidden_chars(entry.path)) return {};
  return std::string(kHiddenCharsNote) + terminal_text(entry.path) + "\n";
}

Status write_contents_text(CliOutput& output, const ArchiveContents& contents) {
  PieceWriter text(output.out);
  text.add("Format: " + std::string(archive_format_label(contents_format(contents))) +
           "   Szyfrowanie: " + cipher_suite_label(contents) + "\n");
  for (const std::string& warning : contents_warnings(contents)) text.add("UWAGA: " + terminal_text(warning) + "\n");
  text.add(entry_row("Rozmiar", "Zmodyfikowano", "Sciezka"));
  std::uint64_t files = 0;
  std::uint64_t total = 0;
  std::string hidden;
  std::vector<std::string> notes;
  const auto rows = visit_archive_entries(contents, [&](const Entry& entry) -> Status {
    const bool dir = entry.kind == EntryKind::Dir;
    if (!dir) ++files;
    total = add_file_size(total, entry);
    text.add(entry_row(dir ? "<folder>" : format_size(entry.size), format_file_time_local(entry.modified),
                       terminal_text(entry.path)));
    hidden += hidden_char_line(entry);
    return {};
  }, &notes);
  if (!rows) {
    text.finish_failed({});
    return rows;
  }
  text.add("Razem: " + std::to_string(files) + " plikow, " + format_size(total) + "\n");
  text.add(hidden);
  // Found while the entries were read, so they follow them.
  for (const std::string& note : notes) text.add("UWAGA: " + terminal_text(note) + "\n");
  text.flush();
  return {};
}

}  // namespace

ProbeSummary probe_summary(const ArchiveProtection& protection) {
  return {protection.format, protection.encrypted, protection.names_hidden, protection.label, protection.factors};
}

CliEvent entry_json(const Entry& entry) {
  CliEvent json{
      {"path", entry.path},
      {"kind", entry.kind == EntryKind::Dir ? "dir" : "file"},
      {"size", entry.size},
      {"attributes", entry.attributes},
      {"created", entry.created},
      {"modified", entry.modified},
      {"first_frame", entry.first_frame},
      {"frames", entry.frames},
      {"offset", entry.offset},
  };
  if (entry.sha256) json["sha256"] = sha256_text(*entry.sha256);
  return json;
}

namespace {

// The compact text of an object without its closing "}" (without_end) or its opening "{".
std::string object_head(const CliEvent& object) {
  std::string text = json_line_text(object);
  text.pop_back();
  return text;
}
std::string object_tail(const CliEvent& object) { return json_line_text(object).substr(1); }

// The result event as one line, the entries written as they come. The event's keys print
// sorted: "command" and "encryption" come before "entries", everything else after it.
Status emit_listing_json(CliOutput& output, const ArchiveContents& contents, const ProbeSummary& protection) {
  const std::lock_guard guard(output.lock);
  PieceWriter json(output.out);
  json.add(object_head({{"command", "list"}, {"encryption", cipher_suite_label(contents)}}) + ",\"entries\":[");
  bool first = true;
  std::uint64_t total = 0;
  std::vector<std::string> warnings(contents_warnings(contents).begin(), contents_warnings(contents).end());
  const auto rows = visit_archive_entries(contents, [&](const Entry& entry) -> Status {
    if (!first) json.add(",");
    first = false;
    total = add_file_size(total, entry);
    json.add(json_line_text(entry_json(entry)));
    return {};
  }, &warnings);
  if (!rows) {
    // The line begun is no result any more; ended, it leaves the error event a line of its own.
    json.finish_failed("\n");
    return rows;
  }
  json.add("],");
  json.add(object_tail({
      {"event", "result"},
      {"ok", true},
      {"format", archive_format_name(contents_format(contents))},
      {"protection", probe_summary_json(protection)},
      {"total_size", total},
      {"warnings", result_warnings(warnings, output)},
  }));
  json.add("\n");
  json.flush();
  return {};
}

}  // namespace

Status print_archive_contents(CliOutput& output, const ArchiveContents& contents, const ProbeSummary& protection) {
  if (output.json) return emit_listing_json(output, contents, protection);
  return write_contents_text(output, contents);
}

std::string probe_factor_line(std::string_view factor) {
  return "Wymagany drugi skladnik: " + std::string(factor_text(factor)) + "\n";
}

CliEvent probe_summary_json(const ProbeSummary& summary) {
  return {
      {"format", archive_format_name(summary.format)},
      {"encrypted", summary.encrypted},
      {"names_hidden", summary.names_hidden},
      {"encryption", summary.encryption},
      {"factors", summary.factors},
  };
}

void print_probe_summary(CliOutput& output, const ProbeSummary& summary) {
  if (output.json) {
    emit_json_line(output, CliEvent{
                               {"command", "probe"},
                               {"event", "result"},
                               {"ok", true},
                               {"info", probe_summary_json(summary)},
                           });
    return;
  }
  std::string text = "Format: " + std::string(archive_format_label(summary.format)) + "\n";
  text += "Szyfrowanie: " + summary.encryption + (summary.names_hidden ? " (nazwy plikow ukryte)" : "") + "\n";
  for (const std::string& factor : summary.factors) text += probe_factor_line(factor);
  output.out.write(text);
}

CommandResult formats_command(CliOptions&, CliOutput& output) {
  if (output.json) {
    emit_json_line(output, CliEvent{
                               {"command", "formats"},
                               {"event", "result"},
                               {"ok", true},
                               {"read", kReadFormats},
                               {"write", kWriteFormats},
                           });
    return 0;
  }
  output.out.write("Odczyt:  " + joined(kReadFormats) + "\nZapis:   " + joined(kWriteFormats) +
                   "\nRAR, ISO, CAB, LZH, CPIO - przez systemowy tar.exe (libarchive), tylko odczyt, "
                   "bez hasla. ARJ nie jest czytany.\n");
  return 0;
}

CommandResult list_command(CliOptions& options, CliOutput& output) {
  const auto archive = cli_open_archive(options, output, console_prompt(options));
  if (!archive) return std::unexpected(archive.error());
  if (auto shown = print_archive_contents(output, archive->contents, archive->protection); !shown) {
    return std::unexpected(shown.error());
  }
  return 0;
}

CommandResult probe_command(CliOptions& options, CliOutput& output) {
  if (auto one = require_one_archive(options); !one) return std::unexpected(one.error());
  // Never asks for a secret: the probe reads only what describes the protection.
  const auto protection = probe_archive_protection(options.paths.front());
  if (!protection) return std::unexpected(protection.error());
  print_probe_summary(output, probe_summary(*protection));
  return 0;
}

}  // namespace kovra
