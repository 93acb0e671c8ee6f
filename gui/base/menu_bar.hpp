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

std::span<const MenuRow> menu_tree();

// The language items 1400-1404 by the active language's index.
inline constexpr MenuCommand kFirstLanguageCommand = 1400;
inline constexpr MenuCommand kFirstThemeCommand = 1102;
// The items whose captions are composed (below).
inline constexpr MenuCommand kAboutCommand = 1301;
inline constexpr MenuCommand kProductSiteCommand = 1302;
inline constexpr MenuCommand kMakerSiteCommand = 1303;
// The repair item, which the home screen's repair tile stands for.
inline constexpr MenuCommand kRepairCommand = 1206;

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
