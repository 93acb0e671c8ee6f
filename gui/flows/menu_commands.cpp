/*
 * Keeps one constant table that pairs each menu command with the stage at which it may run, and
 * answers from it in two ways: the whole table for going through the commands, or the stage of a
 * single one. Nothing changes at run time, so calls need no order and share no mutable state.
 */
#include "gui/flows/menu_commands.hpp"
#include "gui/base/menu_bar.hpp"

#include <algorithm>

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr auto kAnyTime = CommandStage::AnyTime;
constexpr auto kGated = CommandStage::Gated;

// In menu order. The product's and the maker's pages and the update check open something new,
// so they wait like the flows although they sit among the any-time items.
constexpr MenuCommandRow kRows[] = {
    {cmd::new_archive, kGated}, {cmd::open_archive, kGated},
    {cmd::prepare_send, kGated}, {cmd::quit, kAnyTime},
    {cmd::show_password, kAnyTime}, {cmd::theme_system, kAnyTime},
    {cmd::theme_light, kAnyTime}, {cmd::theme_dark, kAnyTime},
    {cmd::text_larger, kAnyTime}, {cmd::text_smaller, kAnyTime},
    {cmd::contrast, kAnyTime}, {cmd::polish, kAnyTime},
    {cmd::english, kAnyTime}, {cmd::german, kAnyTime},
    {cmd::french, kAnyTime}, {cmd::czech, kAnyTime},
    {cmd::check_updates, kGated}, {cmd::automatic_updates, kAnyTime},
    {cmd::updates_every_start, kAnyTime}, {cmd::updates_daily, kAnyTime},
    {cmd::updates_weekly, kAnyTime}, {cmd::show_settings_file, kAnyTime},
    {cmd::new_profile, kGated}, {cmd::profile_manager, kGated},
    {cmd::verify_archive, kGated}, {ctl::mouse_entropy::option, kAnyTime},
    {cmd::add_link_files, kGated}, {cmd::check_links_in_file, kGated},
    {cmd::repair, kGated}, {cmd::sha256, kGated},
    {cmd::checksums, kGated}, {cmd::check_sum_file, kGated},
    {cmd::vault, kGated}, {cmd::identity, kGated},
    {cmd::protect_pdf, kGated}, {cmd::full_kovra, kGated},
    {cmd::generator, kGated}, {cmd::create_key_file, kGated},
    {cmd::processor_info, kAnyTime}, {cmd::add_explorer_menu, kGated},
    {cmd::remove_explorer_menu, kGated}, {cmd::product_site, kGated},
    {cmd::maker_site, kGated}, {cmd::about, kAnyTime},
};

}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run and callers
// may keep it.
std::span<const MenuCommandRow> menu_command_rows() { return kRows; }

// Searches the rows from the top by their command field. An id without a row gives none, which a
// caller must keep apart from Gated; if a command had two rows, the first would decide.
std::optional<CommandStage> menu_command_stage(MenuCommand command) {
  const auto* row = std::ranges::find(kRows, command, &MenuCommandRow::command);
  if (row == std::end(kRows)) return std::nullopt;
  return row->stage;
}

}  // namespace kovra::gui
