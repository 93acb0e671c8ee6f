#include "gui/flows/menu_commands.hpp"

#include <algorithm>

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr auto kAnyTime = CommandStage::AnyTime;
constexpr auto kGated = CommandStage::Gated;

// In menu order. The product's and the maker's pages and the update check open something new,
// so they wait like the flows although they sit among the any-time items.
constexpr MenuCommandRow kRows[] = {
    {1001, kGated},   {1002, kGated},
    {1004, kGated},   {1003, kAnyTime},
    {1101, kAnyTime}, {1102, kAnyTime},
    {1103, kAnyTime}, {1104, kAnyTime},
    {1736, kAnyTime}, {1737, kAnyTime},
    {1738, kAnyTime}, {1400, kAnyTime},
    {1401, kAnyTime}, {1402, kAnyTime},
    {1403, kAnyTime}, {1404, kAnyTime},
    {1304, kGated},   {1305, kAnyTime},
    {1306, kAnyTime}, {1307, kAnyTime},
    {1308, kAnyTime}, {1309, kAnyTime},
    {1212, kGated},   {1213, kGated},
    {1201, kGated},   {ctl::mouse_entropy::option, kAnyTime},
    {1710, kGated},   {1250, kGated},
    {1206, kGated},   {1202, kGated},
    {1207, kGated},   {1208, kGated},
    {1209, kGated},   {1214, kGated},
    {1215, kGated},   {1216, kGated},
    {1211, kGated},   {1210, kGated},
    {1203, kAnyTime}, {1204, kGated},
    {1205, kGated},   {1302, kGated},
    {1303, kGated},   {1301, kAnyTime},
};

}  // namespace

std::span<const MenuCommandRow> menu_command_rows() { return kRows; }

std::optional<CommandStage> menu_command_stage(MenuCommand command) {
  const auto* row = std::ranges::find(kRows, command, &MenuCommandRow::command);
  if (row == std::end(kRows)) return std::nullopt;
  return row->stage;
}

}  // namespace kovra::gui
