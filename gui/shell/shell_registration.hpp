// Explorer integration as data: every key and value that registration writes below one root
// (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE), in writing order, and the key trees removal deletes.
// shell_registration_windows.cpp writes and deletes them; keeping the tree here lets a native
// test pin it and lets the Wine test compare the registry with it.
//
//   for (const RegistryValue& value : shell_integration_values(program_path)) write(root, value);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kovra::gui {

inline constexpr std::array<std::string_view, 2> kOwnExtensions = {"kvip", "kovra"};
inline constexpr std::array<std::string_view, 18> kArchiveExtensions = {
    "zip", "7z", "rar", "tar", "gz", "tgz", "bz2", "tbz2", "xz", "txz", "zst", "tzst", "iso", "cab", "lzh", "arj",
    "cpio", "001"};
inline constexpr std::string_view kProgId = "Kovra.Archive";
inline constexpr std::uint32_t kSeparatorBefore = 0x20;

// One value: key relative to the root, name (empty for the default value) and REG_SZ or REG_DWORD data.
struct RegistryValue {
  std::string key;
  std::string name;
  std::variant<std::string, std::uint32_t> data;

  bool operator==(const RegistryValue&) const = default;
};

// "NOT System.FileExtension:=.kvip AND ..." over the own and the archive extensions.
std::string applies_to_condition();
// Everything registration writes for the program at `program_path` (UTF-8), in order.
std::vector<RegistryValue> shell_integration_values(std::string_view program_path);
// The 21 key trees removal deletes, in order.
std::vector<std::string> shell_integration_keys();
// "Software\Classes\.kvip" and "Software\Classes\.kovra": deleted only while they name our ProgID.
std::vector<std::string> own_extension_keys();
// Whether a default value read from an extension key names our ProgID: trailing NULs dropped,
// compared exactly.
bool names_our_prog_id(std::string_view default_value);

}  // namespace kovra::gui
