/*
 * Writes bytes held in memory to a new file in the temporary folder and attaches an Internet-zone
 * mark to it. The steps run in a fixed order: create the folder, join the reduced entry name to
 * it, write and close the file, then write the mark. The path is returned only after the marking
 * step, so a caller never gets a copy whose mark is still pending.
 */
#include "core/disk/internet_copy.hpp"

#include <array>

#include "core/base/i18n.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/disk/safe_path.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

std::filesystem::path fresh_folder_name() {
  std::array<std::byte, kInternetCopyRandomBytes> random{};
  if (!fill_random(random)) random.fill(std::byte{0});  // the folder then ends in zeros
  return path_from_utf8(std::string(kInternetCopyFolderPrefix) + hex_lower(bytes_text(random)));
}

// Keeps only what follows the last slash, so folders inside the archive are not recreated:
// "docs/report.pdf" gives "report.pdf". "docs/" leaves an empty piece and "a/.." leaves "..", and
// both become the fallback name. Invalid UTF-8 is replaced before the name is turned into a path.
std::string copy_file_name(std::string_view entry_name) {
  const std::size_t slash = entry_name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
  if (last.empty() || last == "..") return std::string(kInternetCopyFallbackName);
  return replace_invalid_utf8(last);
}

std::string io_text(std::error_code code, const std::filesystem::path& path) { return CoreError::io(code, path).message(); }

}  // namespace

InternetCopyPlace default_internet_copy_place() {
  std::error_code ignored;
  return {std::filesystem::temp_directory_path(ignored), default_zone_stream_system()};
}

std::expected<std::filesystem::path, std::string> mark_from_internet(std::string_view entry_name,
                                                                     std::span<const std::byte> bytes,
                                                                     const std::optional<std::string>& mark,
                                                                     const InternetCopyPlace& place) {
  const auto folder = place.temp_folder / fresh_folder_name();
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return std::unexpected(io_text(created, folder));
  // The reduced name can still break the path rules, so the join may refuse it; its message is
  // then the error text.
  const auto copy = safe_join_relative(folder, copy_file_name(entry_name));
  if (!copy) return std::unexpected(copy.error().message());
  auto file = File::open(*copy, FileOpen::create_or_truncate);
  if (!file) return std::unexpected(io_text(file.error(), *copy));
  if (auto written = file->write(bytes); !written) return std::unexpected(io_text(written.error(), *copy));
  file->close();
  // Unmarked, a document reader would open the copy outside its protected mode: no copy then.
  // Where files have no streams at all (the native build), no file carries a mark to miss.
  const auto stream = zone_identifier_path(*copy);
  const std::error_code unmarked = place.zones.write(stream, mark ? *mark : std::string(kDefaultZoneIdentifier));
  // A successful write gives a zero code, which tests false here. Of the failures, only
  // operation_not_supported still returns the copy.
  if (unmarked && unmarked != std::errc::operation_not_supported) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return std::unexpected(tr_format("Nie oznaczono kopii jako pobranej z Internetu, więc nie zostanie otwarta: {0}",
                                     {io_text(unmarked, stream)}));
  }
  return *copy;
}

}  // namespace kovra
