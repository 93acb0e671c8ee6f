// "Otwórz w piaskownicy Windows…": the window's side of the sandbox (sandbox.hpp does the work):
// the box when the feature is missing, the confirmation, and the error of a failed start.
#include "gui/shell/app_windows.hpp"

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/shell/sandbox.hpp"

namespace kovra::gui {

namespace {

// The age limit for a sweep while no sandbox is seen running; 600 seconds is longer than the 300
// the watch gives a started sandbox to appear.
constexpr std::int64_t kLeftoverAgeSeconds = 600;
constexpr std::string_view kSandboxTitle = "Piaskownica Windows";

// The overload taking an error code does not throw; when the lookup fails, the callers get an
// empty path.
std::filesystem::path temporary_folder() {
  std::error_code error;
  return std::filesystem::temp_directory_path(error);
}

}  // namespace

void open_in_sandbox(App& app, const std::vector<std::filesystem::path>& paths) {
  const auto program = sandbox_program_path();
  if (!program || !windows_sandbox_available()) {
    return show_info_box(app.window, kSandboxTitle,
                         tr("Piaskownica Windows nie jest włączona. Włącz ją w „Włącz lub wyłącz funkcje systemu Windows” "
                         "(Windows 10 lub 11 Pro, Enterprise albo Education), uruchom komputer ponownie i spróbuj znów."));
  }
  if (!ask_yes_no(app.window, kSandboxTitle, sandbox_question(paths))) return;
  // The starter is a temporary that ends with this statement. The watch it may leave in app.tasks
  // holds its own copies of the handles and the folder path, so it does not depend on the starter.
  const auto started = stage_and_start_sandbox(paths, *program, temporary_folder(), *system_sandbox_starter(app.tasks));
  if (!started) show_error_box(app.window, kSandboxTitle, tr(started.error().message()));
}

void sweep_sandbox_leftovers() {
  sweep_sandbox_folders(temporary_folder(), sandbox_running() ? kSandboxFolderMaxAgeSeconds : kLeftoverAgeSeconds);
}

void register_sandbox_command(App& app) {
  app.router.on_screen(Screen::LinkQueue, [&app](ControlId id) {
    // False means the id is not this command's; every other way out returns true, a cancelled pick
    // included.
    if (id != ctl::link_queue::sandbox) return false;
    // Asked before any files are gathered, so that nobody picks files for a missing feature. The
    // empty list goes no further than the information box.
    if (!windows_sandbox_available()) {
      open_in_sandbox(app, {});
      return true;
    }
    auto paths = collect_document_tool_files(app, false);
    if (paths.empty()) paths = pick_files_and_folders(app.window, "Wybierz pliki do otwarcia w piaskownicy Windows");
    if (paths.empty()) return true;
    open_in_sandbox(app, paths);
    update_links_status(app);
    return true;
  });
}

}  // namespace kovra::gui
