// The PDF module offer as a task dialog over the main window; gui/flows/module_offer decides
// whether to make it and what it says.
#include "gui/shell/app_windows.hpp"

#include "core/base/product.hpp"
#include "core/config/policy.hpp"
#include "core/config/settings.hpp"
#include "core/services/installed_copy.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/installation.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

// A note that cannot be written is not opened; nothing else is said.
void write_and_open_licence_note() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return;
  // The note goes to the temporary folder under a fixed name, so opening it again writes to the
  // same path.
  const std::filesystem::path target = folder / kModuleLicenceFileName;
  if (!write_file_atomic(target, std::as_bytes(std::span(module_licence_note())))) return;
  shell_open_path(system_shell_launcher(), target);
}

ModuleOfferCopy this_copy() {
  const PolicyState& policy = policy_state();
  const bool portable = is_portable();
  // A portable copy is never counted as a Program Files installation, and the install locations
  // are not even read for it. Updates count as switched off when a policy was loaded and says so;
  // any other policy status leaves them on.
  return {missing_package_files(exe_dir()), portable,
          !portable && program_files_install(exe_dir(), read_install_locations(), program_files_folder()),
          policy.status == PolicyStatus::Loaded && policy.policy.updates == UpdatesMode::Off};
}

}  // namespace

// NotShown means that no dialog appeared. Declined covers every answer but acceptance, and also an
// accepted offer whose installation did not go ahead, so callers can treat the two alike.
ModuleOffer offer_pdf_module_install(App& app, bool within_command) {
  if (!module_offer_wanted(this_copy())) return ModuleOffer::NotShown;
  ModuleOfferTexts texts = module_offer_texts(kProgramVersion);
  const InfoTaskDialog offer{std::move(texts.title),
                             std::move(texts.instruction),
                             std::move(texts.content),
                             {{kModuleOfferAccept, std::move(texts.accept)}, {kModuleOfferLater, std::move(texts.later)}},
                             kModuleOfferLater,
                             [](std::string_view target) {
                               if (target == kModuleOfferLicenceLink) write_and_open_licence_note();
                             }};
  if (show_info_task_dialog(app.window, offer) != kModuleOfferAccept) return ModuleOffer::Declined;
  // The installation is asked for at the running program's own version, the one the offer's texts
  // were made for.
  return confirm_and_install_update(app, std::string(kProgramVersion), true, within_command) ? ModuleOffer::Installing
                                                                                              : ModuleOffer::Declined;
}

}  // namespace kovra::gui
