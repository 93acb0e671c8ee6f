/*
 * Turns an untrusted-length byte block into a list of paths, or into the text of the first fault
 * found. parse_drop_list first has list_units check the header and produce UTF-16 units, by
 * copying or through the ANSI decoder, and then has split_names cut them at the NULs. Each name
 * passes refuse_name before it is kept, and one refusal discards the names already collected. The
 * errors are views of the constants below, so they stay valid after the call. drop_allowed and
 * screen_takes_files answer separately whether a drop may happen at all.
 */
#include "gui/flows/drop_list.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>

#include "core/disk/selection.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kBadSize = "Nieprawidłowy rozmiar listy plików.";
constexpr std::string_view kBadWide = "Nieprawidłowa lista plików Unicode.";
constexpr std::string_view kIncompleteAnsi = "Niepełna lista plików ANSI.";
constexpr std::string_view kBadAnsi = "Nieprawidłowa lista plików ANSI.";
constexpr std::string_view kIncomplete = "Niepełna lista plików.";
constexpr std::string_view kTooMany = "Lista plików przekracza limit.";
constexpr std::string_view kRelative = "Lista zawiera ścieżkę względną.";
constexpr std::string_view kDevice = "Nie można dodawać urządzeń ani potoków.";

using Units = std::expected<std::u16string, std::string_view>;

bool is_separator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// Builds the value from its lowest byte up, so neither alignment nor host byte order matters: 14
// 00 00 00 in hex gives 20. The caller must ensure that at + 4 bytes exist.
std::uint32_t read_u32(std::span<const std::byte> block, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::to_integer<std::uint32_t>(block[at + i]) << (8 * i);
  return value;
}

Units wide_units(std::span<const std::byte> list) {
  // The division drops an odd last byte: 7 bytes give 3 units.
  std::u16string units(list.size() / 2, u'\0');
  std::memcpy(units.data(), list.data(), units.size() * 2);
  return units;
}

Units ansi_units(std::span<const std::byte> list, const AnsiDecoder& decode_ansi) {
  for (std::size_t p = 0; p + 1 < list.size(); ++p) {
    if (list[p] == std::byte{0} && list[p + 1] == std::byte{0}) {
      // The decoder gets the bytes up to and including the first double NUL, so split_names still
      // finds the empty name that ends the list, and anything after it is ignored.
      auto decoded = decode_ansi(list.first(p + 2));
      if (!decoded) return std::unexpected(kBadAnsi);
      return std::move(*decoded);
    }
  }
  return std::unexpected(kIncompleteAnsi);
}

Units list_units(std::span<const std::byte> block, const AnsiDecoder& decode_ansi) {
  // This check comes first because the header reads below reach byte 19 and block.size() - 2 must
  // not wrap below zero.
  if (block.size() < kDropBlockMinBytes || block.size() > kDropBlockMaxBytes) return std::unexpected(kBadSize);
  const std::uint32_t offset = read_u32(block, 0);
  // The list must start after the header and leave room for at least one UTF-16 unit: in a 24-byte
  // block, offsets 20 to 22 pass.
  if (offset < kDropHeaderBytes || offset > block.size() - 2) return std::unexpected(kBadWide);
  const bool wide = read_u32(block, 16) != 0;
  if (!wide) return ansi_units(block.subspan(offset), decode_ansi);
  if (offset % 2 != 0) return std::unexpected(kBadWide);
  return wide_units(block.subspan(offset));
}

std::optional<std::string_view> refuse_name(std::u16string_view name) {
  if (name.size() > kDropMaxNameUnits) return kTooMany;
  // A path such as \\.\name counts as absolute because of its two leading separators, so the
  // device check has to follow this one.
  if (!is_absolute_windows_path(name)) return kRelative;
  if (!reject_device_name(std::filesystem::path(name))) return kDevice;
  return std::nullopt;
}

std::expected<std::vector<std::u16string>, std::string_view> split_names(std::u16string_view units) {
  std::vector<std::u16string> paths;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = units.find(u'\0', at);
    if (end == std::u16string_view::npos) return std::unexpected(kIncomplete);
    // An empty name ends the list. With C:\a, NUL, NUL the first name ends at 4, the next search
    // starts at 5 and finds a NUL there, so one path is returned. Two NULs at the very start are a
    // valid empty list, a single one is incomplete.
    if (end == at) {
      const bool empty_list = paths.empty() && at == 0 && at + 1 < units.size() && units[at + 1] == u'\0';
      if (!paths.empty() || empty_list) return paths;
      return std::unexpected(kIncomplete);
    }
    // Tested before the name is added, so exactly kDropMaxPaths names pass and one more refuses
    // the list.
    if (paths.size() == kDropMaxPaths) return std::unexpected(kTooMany);
    const std::u16string_view name = units.substr(at, end - at);
    if (auto refused = refuse_name(name)) return std::unexpected(*refused);
    paths.emplace_back(name);
    at = end + 1;
  }
}

}  // namespace

bool is_absolute_windows_path(std::u16string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  // The separator after the colon is required: C:\a passes, while C:a, which depends on the
  // drive's current folder, does not.
  const bool letter = path.size() >= 3 && ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'));
  return letter && path[1] == u':' && is_separator(path[2]);
}

bool screen_takes_files(Screen screen) {
  constexpr Screen kTakingFiles[] = {Screen::Home,           Screen::LinkQueue,  Screen::Pack,
                                     Screen::AdvancedOptions, Screen::SendWizard, Screen::PdfProtect};
  return std::find(std::begin(kTakingFiles), std::end(kTakingFiles), screen) != std::end(kTakingFiles);
}

bool drop_allowed(const DropConditions& c) {
  const bool idle = !c.flow_busy && !c.task_running && !c.end_question_open && !c.close_requested;
  return screen_takes_files(c.screen) && idle && c.has_files && c.copy_offered;
}

std::expected<std::vector<std::u16string>, std::string_view> parse_drop_list(std::span<const std::byte> block,
                                                                               const AnsiDecoder& decode_ansi) {
  auto units = list_units(block, decode_ansi);
  if (!units) return std::unexpected(units.error());
  return split_names(*units);
}

}  // namespace kovra::gui
