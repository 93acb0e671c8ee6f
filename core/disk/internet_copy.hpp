// Copies of in-memory archive entries handed to other programs: each goes into a fresh folder
// "Kovra-podglad-" + 12 random hexadecimal digits under the user's temporary folder, under the
// entry's own file name, marked as coming from the Internet so that document readers open it in
// their protected modes. The folders are left in place for the program that opens the copy.
//
//   auto copy = mark_from_internet("docs/report.pdf", bytes, read_zone_identifier(archive));
//   if (copy) open_with_default_program(*copy); else show_error(copy.error());
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/disk/sink.hpp"

namespace kovra {

inline constexpr std::string_view kInternetCopyFolderPrefix = "Kovra-podglad-";
inline constexpr std::size_t kInternetCopyRandomBytes = 6;
// The file name of an entry whose name has no last piece.
inline constexpr std::string_view kInternetCopyFallbackName = "plik";

// Where copies go and how their mark is written; tests replace both.
struct InternetCopyPlace {
  std::filesystem::path temp_folder;
  ZoneStreamSystem zones;
};
InternetCopyPlace default_internet_copy_place();

// The copy's full path, or an error text ready to be shown. `mark` replaces the default
// Internet-zone mark (the entry preview passes its archive's own). A mark that cannot be
// written (a file system without streams) is an error and takes the copy's folder away with it:
// an unmarked copy would open outside the readers' protected modes.
std::expected<std::filesystem::path, std::string> mark_from_internet(
    std::string_view entry_name, std::span<const std::byte> bytes, const std::optional<std::string>& mark,
    const InternetCopyPlace& place = default_internet_copy_place());

}  // namespace kovra
