// The menu bar's tree: four menus (Plik, Ustawienia, Narzędzia, Pomoc) with their fixed command
// ids and Polish captions. A caption may carry a shortcut after a tab; only the part before the
// tab is translated. The window builds the bar from this table (and again after a language
// switch); other parts check, grey and dispatch the items by these ids.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kovra::gui {

using MenuCommand = std::uint16_t;

// A row of the tree in depth-first order: a submenu row (no command) is followed by its rows
// one level deeper; a row with neither command nor caption is a separator.
struct MenuRow {
  std::uint8_t depth = 0;
  MenuCommand command = 0;
  std::string_view caption;
  bool is_separator() const { return command == 0 && caption.empty(); }
  bool is_submenu() const { return command == 0 && !caption.empty(); }
};

// Every menu command by name, with its fixed number: the tree below, the accelerators, the
// gating table, the router and the window name them so, and the window driver reads the names
// ("cmd.protect_pdf") from the same list.
#define KOVRA_MENU_COMMANDS(X) \
  X(new_archive, 1001) \
  X(open_archive, 1002) \
  X(quit, 1003) \
  X(prepare_send, 1004) \
  X(show_password, 1101) \
  X(theme_system, 1102) \
  X(theme_light, 1103) \
  X(theme_dark, 1104) \
  X(verify_archive, 1201) \
  X(sha256, 1202) \
  X(processor_info, 1203) \
  X(add_explorer_menu, 1204) \
  X(remove_explorer_menu, 1205) \
  X(repair, 1206) \
  X(checksums, 1207) \
  X(check_sum_file, 1208) \
  X(vault, 1209) \
  X(create_key_file, 1210) \
  X(generator, 1211) \
  X(new_profile, 1212) \
  X(profile_manager, 1213) \
  X(identity, 1214) \
  X(protect_pdf, 1215) \
  X(full_kovra, 1216) \
  X(check_links_in_file, 1250) \
  X(about, 1301) \
  X(product_site, 1302) \
  X(maker_site, 1303) \
  X(check_updates, 1304) \
  X(automatic_updates, 1305) \
  X(updates_every_start, 1306) \
  X(updates_daily, 1307) \
  X(updates_weekly, 1308) \
  X(show_settings_file, 1309) \
  X(polish, 1400) \
  X(english, 1401) \
  X(german, 1402) \
  X(french, 1403) \
  X(czech, 1404) \
  X(add_link_files, 1710) \
  X(text_larger, 1736) \
  X(text_smaller, 1737) \
  X(contrast, 1738)

namespace cmd {
#define KOVRA_MENU_COMMAND(name, number) inline constexpr MenuCommand name = number;
KOVRA_MENU_COMMANDS(KOVRA_MENU_COMMAND)
#undef KOVRA_MENU_COMMAND
}  // namespace cmd

struct NamedCommand {
  std::string_view name;  // "cmd.protect_pdf"
  MenuCommand command = 0;
};
#define KOVRA_NAMED_COMMAND(name, number) NamedCommand{"cmd." #name, number},
inline constexpr NamedCommand kNamedCommands[] = {KOVRA_MENU_COMMANDS(KOVRA_NAMED_COMMAND)};
#undef KOVRA_NAMED_COMMAND

inline std::optional<MenuCommand> command_by_name(std::string_view name) {
  for (const NamedCommand& row : kNamedCommands) {
    if (row.name == name) return row.command;
  }
  return std::nullopt;
}

std::span<const MenuRow> menu_tree();

// The language items, from `cmd::polish` on, by the active language's index.
inline constexpr MenuCommand kFirstLanguageCommand = cmd::polish;
inline constexpr MenuCommand kFirstThemeCommand = cmd::theme_system;

// The captions that name a web host or the version, which the table cannot hold as literals.
// Translated like every caption: "O programie Kovra 0.7.43".
std::string menu_caption(const MenuRow& row);

// The mnemonic of a caption: the character after its first "&" that is not part of a doubled
// "&&" (a literal ampersand); none when it has no such "&".
std::optional<char16_t> caption_mnemonic(std::u16string_view caption);
// The position of the first caption whose mnemonic is `typed`; the window lower-cases both the
// captions and the typed character before asking, so that Alt+n and Alt+N open the same menu.
std::optional<std::size_t> mnemonic_item(std::span<const std::u16string> captions, char16_t typed);

}  // namespace kovra::gui
