/*
 * Maps an error to one line of advice, or to nothing when there is none to give. error_hint picks
 * the case by the error's kind; for invalid input it reads the message text, for I/O errors the
 * path and the code. Two cases also look at the disk, to tell a folder from a file and to see
 * whether a parent folder exists. The matching depends on exact Polish wording, so a reworded core
 * message loses its hint without any error.
 */
#include "cli/hints.hpp"

#include <array>
#include <filesystem>

#include "core/base/text.hpp"
#include "core/reports/report_fonts.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

constexpr std::string_view kExistsPrefix = "Plik ";
// The core writes both spellings of this message.
constexpr std::array<std::string_view, 2> kExistsSuffixes = {" juz istnieje.", " już istnieje."};

// The path of "Plik {path} juz istnieje.", none for any other message.
std::optional<std::string> existing_path(const CoreError& error) {
  const std::string& text = error.detail();
  if (error.kind() != ErrorKind::InvalidInput || !text.starts_with(kExistsPrefix)) return std::nullopt;
  for (const std::string_view suffix : kExistsSuffixes) {
    // The size test also keeps prefix and suffix from sharing one space: "Plik juz istnieje." has
    // 18 bytes, fewer than 5 + 14, and the length below would wrap around.
    if (text.ends_with(suffix) && text.size() > kExistsPrefix.size() + suffix.size()) {
      // For "Plik a.kvip juz istnieje." this takes 25 - 5 - 14 = 6 bytes from offset 5, which is
      // a.kvip.
      return text.substr(kExistsPrefix.size(), text.size() - kExistsPrefix.size() - suffix.size());
    }
  }
  return std::nullopt;
}

// The folder test comes first, so keygen is also told to name a file when its output path is a
// folder.
std::optional<std::string> existing_output_hint(const std::string& path, std::string_view command) {
  const auto info = file_info(path_from_utf8(path));
  if (info && info->is_directory) {
    return path + " to folder, a opcja -o chce nazwy pliku, np. -o " +
           path_to_utf8(path_from_utf8(path) / "archiwum.kvip") + ".";
  }
  // keygen never replaces a key file.
  if (command == "keygen") return std::nullopt;
  return "dodaj --overwrite, aby go zastapic.";
}

bool is_report_font(const std::filesystem::path& path) {
  for (const ReportFont font : {ReportFont::Regular, ReportFont::Bold, ReportFont::Mono}) {
    if (path.filename() == path_from_utf8(report_font_file_name(font))) return true;
  }
  return false;
}

// The font test precedes the folder test, so a missing font gets the font advice even if its
// folder is missing too. A bare file name or an existing folder gives no hint.
std::optional<std::string> io_hint(const CoreError& error) {
  const std::filesystem::path& path = error.io_path();
  if (path.empty() || error.io_code() != std::errc::no_such_file_or_directory) return std::nullopt;
  if (is_report_font(path)) {
    return path_to_utf8(path.filename()) + " to czcionka raportow PDF; scripts/report-fonts.sh kladzie w jej "
           "miejsce zastepcze czcionki DejaVu.";
  }
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty() && !file_info(folder)) return "folder " + path_to_utf8(folder) + " nie istnieje - utworz go albo wskaz inny.";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> error_hint(const CoreError& error, std::string_view command) {
  switch (error.kind()) {
    case ErrorKind::PasswordRequired:
      return "podaj haslo: --password-prompt (z klawiatury), --password-stdin (pierwszy wiersz wejscia) albo "
             "--password-env NAZWA (ze zmiennej srodowiska).";
    case ErrorKind::FactorRequired:
      if (error.detail() == "plik-klucz") return "podaj plik-klucz: --keyfile PLIK.";
      return std::nullopt;
    case ErrorKind::InvalidInput:
      if (error.detail().starts_with("Nieznane polecenie: ")) return "kovra-cli --help wypisuje wszystkie polecenia.";
      if (const auto path = existing_path(error)) return existing_output_hint(*path, command);
      return std::nullopt;
    case ErrorKind::Io: return io_hint(error);
    default: return std::nullopt;
  }
}

}  // namespace kovra
