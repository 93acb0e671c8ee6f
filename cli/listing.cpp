#include "cli/listing.hpp"

#include <array>

#include "cli/commands.hpp"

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

}  // namespace

std::string probe_factor_line(std::string_view factor) {
  return "Wymagany drugi skladnik: " + std::string(factor_text(factor)) + "\n";
}

void print_probe_summary(CliOutput& output, const ProbeSummary& summary) {
  if (output.json) {
    emit_json_line(output, CliEvent{
                               {"command", "probe"},
                               {"event", "result"},
                               {"ok", true},
                               {"info",
                                {
                                    {"format", archive_format_name(summary.format)},
                                    {"encrypted", summary.encrypted},
                                    {"names_hidden", summary.names_hidden},
                                    {"encryption", summary.encryption},
                                    {"factors", summary.factors},
                                }},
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

CommandResult list_command(CliOptions& options, CliOutput&) {
  if (auto one = require_one_archive(options); !one) return std::unexpected(one.error());
  return fail(command_not_available("list"));
}

CommandResult probe_command(CliOptions& options, CliOutput&) {
  if (auto one = require_one_archive(options); !one) return std::unexpected(one.error());
  // The protection probe of the report services answers here, printed by print_probe_summary.
  return fail(command_not_available("probe"));
}

}  // namespace kovra
