// The About screen's buttons, its composed captions and the processor information box.
// windows.h first: the system headers below depend on it.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"

#include "core/base/cpu.hpp"
#include "core/base/pipeline.hpp"
#include "core/config/settings.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/file.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/about/about_texts.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

// The updater's licence text is a few dozen KiB; anything far larger is not that file.
constexpr std::uint64_t kEngineLicenceMaxBytes = 1 << 20;

std::optional<std::string> installed_engine_licence() {
  const auto bytes = read_small_file(exe_dir() / kPdfEngineLicencePath, kEngineLicenceMaxBytes,
                                     CoreError::limit("PDFium-LICENSE.txt"));
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// A failure shows nothing: the button simply does not open the file.
void write_and_open_licence_file() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return;
  const std::filesystem::path target = folder / kLicenceFileName;
  const std::string text = licence_file_text(installed_engine_licence());
  if (!write_file_atomic(target, std::as_bytes(std::span(text)))) return;
  shell_open_path(system_shell_launcher(), target);
}

// Back where About was opened from; the progress screen only while something still runs there.
void leave_about_screen(App& app) {
  const bool idle = !app.tasks.running() && !app.router.busy();
  const Screen back = app.about_return_screen == Screen::Progress && idle ? Screen::Home : app.about_return_screen;
  show_screen(app, back);
}

bool about_command(App& app, ControlId id) {
  switch (id) {
    case ctl::about::maker:
      open_https_url(system_shell_launcher(), maker_address());
      return true;
    case ctl::about::site:
      open_https_url(system_shell_launcher(), product_address(""));
      return true;
    case ctl::about::history:
      open_https_url(system_shell_launcher(), product_address("zmiany/"));
      return true;
    case ctl::about::close:
      leave_about_screen(app);
      return true;
    case ctl::about::full_licences:
      write_and_open_licence_file();
      return true;
    default: return false;
  }
}

}  // namespace

void show_about_screen(App& app) {
  if (app.state.screen != Screen::About) app.about_return_screen = app.state.screen;
  show_screen(app, Screen::About);
  SetFocus(control_window(app, ctl::about::check_updates));
}

void show_processor_info(App& app) {
  // The count the jobs use for their automatic thread number: all processor groups, at least 1.
  const std::uint64_t threads = pipeline_worker_count(0);
  show_info_box(app.window, "Procesor i zabezpieczenia", processor_info_text(cpu_info(), threads, policy_state()));
}

void set_about_captions(App& app) {
  for (const AboutCaption& caption : about_captions(is_portable())) set_control_text(app, caption.id, caption.text);
}

void register_about_screen(App& app) {
  app.router.on_menu(cmd::about, [&app](ControlId) { show_about_screen(app); });
  app.router.on_menu(cmd::processor_info, [&app](ControlId) { show_processor_info(app); });
  app.router.on_screen(Screen::About, [&app](ControlId id) { return about_command(app, id); });
}

}  // namespace kovra::gui
