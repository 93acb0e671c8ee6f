#include "cli/listing.hpp"

#include <array>

#include "cli/commands.hpp"
#include "cli/extract.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::array<std::string_view, 18> kReadFormats = {
    "kvip", "zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "gz",
    "bz2",  "xz",  "zst", "rar", "iso",  "cab",     "lzh",    "arj",    "cpio",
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

// The names unpacking would flag, flagged already when they are only listed.
std::string hidden_char_lines(std::span<const Entry> entries) {
  std::string text;
  for (const Entry& entry : entries) {
    if (name_has_hidden_chars(entry.path)) text += std::string(kHiddenCharsNote) + terminal_text(entry.path) + "\n";
  }
  return text;
}

std::string contents_text(const ArchiveContents& contents) {
  const auto entries = contents_entries(contents);
  std::string text = "Format: " + std::string(archive_format_label(contents_format(contents))) +
                     "   Szyfrowanie: " + cipher_suite_label(contents) + "\n";
  for (const std::string& warning : contents_warnings(contents)) text += "UWAGA: " + terminal_text(warning) + "\n";
  text += entry_row("Rozmiar", "Zmodyfikowano", "Sciezka");
  std::uint64_t files = 0;
  for (const Entry& entry : entries) {
    const bool dir = entry.kind == EntryKind::Dir;
    if (!dir) ++files;
    text += entry_row(dir ? "<folder>" : format_size(entry.size), format_file_time_local(entry.modified),
                      terminal_text(entry.path));
  }
  text += "Razem: " + std::to_string(files) + " plikow, " + format_size(listing_total_size(contents)) + "\n";
  return text + hidden_char_lines(entries);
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
  if (entry.sha256) json["sha256"] = *entry.sha256;
  return json;
}

namespace {

// Entries of a listing are written in pieces of about this size, so that a manifest of millions
// of entries never stands in memory as one JSON text or one JSON tree.
constexpr std::size_t kListingPieceBytes = 1024 * 1024;

// The compact text of an object without its closing "}" (without_end) or its opening "{".
std::string object_head(const CliEvent& object) {
  std::string text = json_line_text(object);
  text.pop_back();
  return text;
}
std::string object_tail(const CliEvent& object) { return json_line_text(object).substr(1); }

// The result event as one line, the entries written as they come. The event's keys print
// sorted: "command" and "encryption" come before "entries", everything else after it.
void emit_listing_json(CliOutput& output, const ArchiveContents& contents, const ProbeSummary& protection) {
  std::string piece = object_head({{"command", "list"}, {"encryption", cipher_suite_label(contents)}});
  piece += ",\"entries\":[";
  const std::lock_guard guard(output.lock);
  bool first = true;
  for (const Entry& entry : contents_entries(contents)) {
    if (!first) piece += ',';
    first = false;
    piece += json_line_text(entry_json(entry));
    if (piece.size() < kListingPieceBytes) continue;
    output.out.write(piece);
    piece.clear();
  }
  piece += "],";
  piece += object_tail({
      {"event", "result"},
      {"ok", true},
      {"format", archive_format_name(contents_format(contents))},
      {"protection", probe_summary_json(protection)},
      {"total_size", listing_total_size(contents)},
      {"warnings", result_warnings(contents_warnings(contents), output)},
  });
  output.out.write(piece + "\n");
}

}  // namespace

void print_archive_contents(CliOutput& output, const ArchiveContents& contents, const ProbeSummary& protection) {
  if (output.json) {
    emit_listing_json(output, contents, protection);
    return;
  }
  output.out.write(contents_text(contents));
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
                   "\nRAR, ISO, CAB, LZH, ARJ, CPIO - przez systemowy tar.exe (libarchive), tylko odczyt, "
                   "bez hasla.\n");
  return 0;
}

CommandResult list_command(CliOptions& options, CliOutput& output) {
  const auto archive = cli_open_archive(options, output, console_prompt(options), ArchiveUse::list);
  if (!archive) return std::unexpected(archive.error());
  print_archive_contents(output, archive->contents, archive->protection);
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
