// The offer to complete an installed copy that lacks the PDF preview module: whether to make it,
// the task dialog's texts, and the licence note its link opens. The Windows layer
// (module_offer_windows.cpp) shows the dialog and starts the installer; the preview, the start-up
// and a manual update check that found nothing newer all ask through offer_pdf_module_install.
//
//   ModuleOfferCopy copy{missing_package_files(exe_dir()), is_portable(), program_files, policy_off};
//   if (module_offer_wanted(copy)) ...show module_offer_texts(kProgramVersion)...
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::gui {

// The link of the dialog's content that opens the licence note, and the note's file in the
// system's temporary folder.
inline constexpr std::string_view kModuleOfferLicenceLink = "licencja";
inline constexpr std::string_view kModuleLicenceFileName = "Kovra-PDFium-licencja.txt";
inline constexpr int kModuleOfferAccept = 100;
inline constexpr int kModuleOfferLater = 101;

// What offer_pdf_module_install returns.
enum class ModuleOffer : std::uint8_t {
  NotShown = 0,
  Declined = 1,  // declined or closed, or accepted while the installer could not be started
  Installing = 2,
};

// The package's files that are not a file below the folder (links followed; unreadable counts
// as missing), in the package's order.
std::vector<std::string_view> missing_package_files(const std::filesystem::path& program_folder);

struct ModuleOfferCopy {
  std::vector<std::string_view> missing;
  bool portable = false;
  bool program_files = false;  // the installer role may replace this copy's files
  bool updates_off = false;    // a workstation policy in force turns updates off
};

// Only an installed copy that may update itself, with updates allowed, is offered the module,
// and only when the module itself or its licence is among the missing files.
bool module_offer_wanted(const ModuleOfferCopy& copy);

struct ModuleOfferTexts {
  std::string title;
  std::string instruction;
  std::string content;  // with the licence link as <a href="licencja">…</a>
  std::string accept;
  std::string later;
};

// Translated, for the program's version.
ModuleOfferTexts module_offer_texts(std::string_view version);

// The PDF engine's identification and the licences of the engine and its components.
std::string_view module_licence_note();

}  // namespace kovra::gui
