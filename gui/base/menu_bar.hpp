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
// gating table, the router and the window name them so.
namespace cmd {
inline constexpr MenuCommand new_archive = 1001;
inline constexpr MenuCommand open_archive = 1002;
inline constexpr MenuCommand quit = 1003;
inline constexpr MenuCommand prepare_send = 1004;
inline constexpr MenuCommand show_password = 1101;
inline constexpr MenuCommand theme_system = 1102;
inline constexpr MenuCommand theme_light = 1103;
inline constexpr MenuCommand theme_dark = 1104;
inline constexpr MenuCommand verify_archive = 1201;
inline constexpr MenuCommand sha256 = 1202;
inline constexpr MenuCommand processor_info = 1203;
inline constexpr MenuCommand add_explorer_menu = 1204;
inline constexpr MenuCommand remove_explorer_menu = 1205;
inline constexpr MenuCommand repair = 1206;
inline constexpr MenuCommand checksums = 1207;
inline constexpr MenuCommand check_sum_file = 1208;
inline constexpr MenuCommand vault = 1209;
inline constexpr MenuCommand create_key_file = 1210;
inline constexpr MenuCommand generator = 1211;
inline constexpr MenuCommand new_profile = 1212;
inline constexpr MenuCommand profile_manager = 1213;
inline constexpr MenuCommand identity = 1214;
inline constexpr MenuCommand protect_pdf = 1215;
inline constexpr MenuCommand full_kovra = 1216;
inline constexpr MenuCommand check_links_in_file = 1250;
inline constexpr MenuCommand about = 1301;
inline constexpr MenuCommand product_site = 1302;
inline constexpr MenuCommand maker_site = 1303;
inline constexpr MenuCommand check_updates = 1304;
inline constexpr MenuCommand automatic_updates = 1305;
inline constexpr MenuCommand updates_every_start = 1306;
inline constexpr MenuCommand updates_daily = 1307;
inline constexpr MenuCommand updates_weekly = 1308;
inline constexpr MenuCommand show_settings_file = 1309;
inline constexpr MenuCommand polish = 1400;
inline constexpr MenuCommand english = 1401;
inline constexpr MenuCommand german = 1402;
inline constexpr MenuCommand french = 1403;
inline constexpr MenuCommand czech = 1404;
inline constexpr MenuCommand add_link_files = 1710;
inline constexpr MenuCommand text_larger = 1736;
inline constexpr MenuCommand text_smaller = 1737;
inline constexpr MenuCommand contrast = 1738;
}  // namespace cmd

std::span<const MenuRow> menu_tree();

// The language items 1400-1404 by the active language's index.
inline constexpr MenuCommand kFirstLanguageCommand = cmd::polish;
inline constexpr MenuCommand kFirstThemeCommand = cmd::theme_system;
// The items whose captions are composed (below).
inline constexpr MenuCommand kAboutCommand = cmd::about;
inline constexpr MenuCommand kProductSiteCommand = cmd::product_site;
inline constexpr MenuCommand kMakerSiteCommand = cmd::maker_site;
// The repair item, which the home screen's repair tile stands for.
inline constexpr MenuCommand kRepairCommand = cmd::repair;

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
