/*
 * Maps command-line words to process roles and to start actions by scanning constant tables.
 * process_start_from_arguments comes first: a known switch selects a role, and whatever matches
 * none becomes the paths of an interactive start. Paths then go through start_request_for_paths,
 * which looks at the name only when there is a single one, and Explorer verbs go through
 * start_request_for_verb. Missing or unknown input ends in a default value, not in an error.
 */
#include "gui/flows/start_request.hpp"

#include <array>
#include <filesystem>
#include <optional>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/kvip/volumes.hpp"
#include "core/reports/custody.hpp"
#include "gui/flows/path_text.hpp"

namespace kovra::gui {
namespace {

struct RoleSwitch {
  std::string_view name;
  ProcessRole role;
};

// These roles keep at most one further argument; the rest is dropped.
constexpr std::array<RoleSwitch, 4> kWorkerRoles = {{{"--apply-update", ProcessRole::ApplyUpdate},
                                                     {"--complete-install", ProcessRole::CompleteInstall},
                                                     {"--pdf-preview-worker", ProcessRole::PdfPreviewWorker},
                                                     {"--inspect-links-worker", ProcessRole::LinksWorker}}};
// These roles carry no arguments on, whatever follows the switch.
constexpr std::array<RoleSwitch, 4> kRegistrationRoles = {{{"--register", ProcessRole::Register},
                                                           {"--register-machine", ProcessRole::RegisterMachine},
                                                           {"--unregister", ProcessRole::Unregister},
                                                           {"--unregister-machine", ProcessRole::UnregisterMachine}}};

// The password field separates verbs that share an action: "pack-options" and "pack-password" both
// lead to the pack screen, and only the second switches the password on.
struct VerbAction {
  std::string_view verb;
  StartAction action;
  bool password;
};

// Verbs are compared whole, so "pack" does not catch "pack-here" and the order of the rows does
// not matter.
constexpr std::array<VerbAction, 12> kVerbs = {{{"pack-here", StartAction::PackHere, false},
                                                {"inspect-links", StartAction::InspectLinks, false},
                                                {"pack", StartAction::PackNow, false},
                                                {"pack-options", StartAction::PackScreen, false},
                                                {"pack-password", StartAction::PackScreen, true},
                                                {"open", StartAction::Open, false},
                                                {"unpack-here", StartAction::UnpackHere, false},
                                                {"unpack-folder", StartAction::UnpackToFolder, false},
                                                {"verify", StartAction::Verify, false},
                                                {"hash", StartAction::Hash, false},
                                                {"send", StartAction::Send, false},
                                                {"repair", StartAction::Repair, false}}};

std::optional<ProcessRole> role_named(std::span<const RoleSwitch> table, std::string_view name) {
  for (const RoleSwitch& row : table) {
    if (row.name == name) return row.role;
  }
  return std::nullopt;
}

// Needs at least one argument: with none, size() - 1 would wrap around and subspan(1) would start
// past the end. For three arguments and most = 1 it returns just the second.
std::vector<std::string> after_first(std::span<const std::string> arguments, std::size_t most) {
  const auto rest = arguments.subspan(1, std::min(most, arguments.size() - 1));
  return {rest.begin(), rest.end()};
}

bool is_archive_name(std::string_view path) {
  const std::filesystem::path name = path_from_utf8(final_component(path));
  // A numbered part of a split archive counts as an archive even though its last extension is only
  // the part's.
  return has_archive_extension(name) || split_volume_suffix(name).has_value();
}

StartAction action_for_one_path(std::string_view path) {
  // The archive test goes first, so a name that passes both tests is opened rather than protected
  // as a PDF.
  if (is_archive_name(path)) return StartAction::Open;
  return is_pdf_name(final_component(path)) ? StartAction::PdfProtect : StartAction::PackScreen;
}

}  // namespace

bool is_pdf_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 means there is nothing before the extension, so ".pdf" alone is refused.
  if (name.empty() || name == ".." || dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  // Setting bit 0x20 lowers an ASCII letter: 'P' is 0x50 and becomes 0x70, 'p'. Only the two cases
  // of each letter can reach the compared value, so no other byte passes.
  return ext.size() == 3 && (ext[0] | 0x20) == 'p' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'f';
}

ProcessStart process_start_from_arguments(std::span<const std::string> arguments) {
  // Gives an interactive start without paths, and makes arguments[0] valid for the lookups below.
  if (arguments.empty()) return {};
  if (const auto role = role_named(kWorkerRoles, arguments[0])) return {*role, after_first(arguments, 1)};
  // Without both a verb and a path, "--ctx" matches no role and ends up as an ordinary path of an
  // interactive start. Arguments after the path are dropped.
  if (arguments.size() > 2 && arguments[0] == "--ctx") return {ProcessRole::Collect, after_first(arguments, 2)};
  if (const auto role = role_named(kRegistrationRoles, arguments[0])) return {*role, {}};
  return {ProcessRole::Interactive, {arguments.begin(), arguments.end()}};
}

StartRequest start_request_for_paths(std::vector<std::string> paths) {
  if (paths.empty()) return {};
  // The action is decided here because the next statement moves the paths away.
  const StartAction action = paths.size() == 1 ? action_for_one_path(paths.front()) : StartAction::PackScreen;
  return {action, std::move(paths), false};
}

StartRequest start_request_for_verb(std::string_view verb, std::vector<std::string> paths) {
  for (const VerbAction& row : kVerbs) {
    if (row.verb != verb) continue;
    // These two work on a single archive, so further collected paths are cut off instead of
    // refusing the start.
    const bool first_only = row.action == StartAction::Open || row.action == StartAction::Repair;
    if (first_only && paths.size() > 1) paths.resize(1);
    return {row.action, std::move(paths), row.password};
  }
  return {};
}

// An action added to the enum answers false here until it is listed.
bool is_interactive_action(StartAction action) {
  return action == StartAction::None || action == StartAction::PackScreen || action == StartAction::Open ||
         action == StartAction::PdfProtect;
}

std::string panic_box_text(std::string_view description) {
  std::string text(tr("Wystąpił błąd wewnętrzny programu. Operacja została przerwana; pliki na dysku nie zostały zmienione."));
  text += "\n\n";
  text += description;
  return text;
}

}  // namespace kovra::gui
