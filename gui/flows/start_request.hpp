// What kovra.exe was started for, decided from its arguments before any window exists: one of
// the process roles (workers, the update installer, the Explorer registration, the hand-over of
// an Explorer verb's path) or an interactive start with the action its paths or verb ask for.
//
//   const ProcessStart start = process_start_from_arguments(arguments);  // without the program name
//   if (start.role == ProcessRole::Interactive) run_start_action(app, start_request_for_paths(start.arguments));
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::gui {

enum class ProcessRole : std::uint8_t {
  ApplyUpdate,
  CompleteInstall,
  PdfPreviewWorker,
  LinksWorker,
  Register,
  RegisterMachine,
  Unregister,
  UnregisterMachine,
  Collect,      // "--ctx verb path": the Explorer verb's hand-over
  Interactive,  // the arguments are paths
};

struct ProcessStart {
  ProcessRole role = ProcessRole::Interactive;
  // The role's further arguments: the version (none or one), the worker's path, the verb and the
  // path of Collect, or every path of Interactive.
  std::vector<std::string> arguments;
};

// The link worker's exit code when its path is missing.
inline constexpr int kMissingWorkerPathExit = 2;

// The first argument names the role (exact, case-sensitive); "--ctx" needs a verb and a path.
ProcessStart process_start_from_arguments(std::span<const std::string> arguments);

enum class StartAction : std::uint8_t {
  None = 0,
  PackHere = 1,
  InspectLinks = 2,
  PackNow = 3,
  PackScreen = 4,
  Open = 5,
  UnpackHere = 6,
  UnpackToFolder = 7,
  Verify = 8,
  Hash = 9,
  Send = 10,
  Repair = 11,
  PdfProtect = 12,
};

struct StartRequest {
  StartAction action = StartAction::None;
  std::vector<std::string> paths;
  bool password = false;  // the pack screen starts with the password switched on

  bool operator==(const StartRequest&) const = default;
};

// The action for paths given on the command line: none, a single archive or numbered part
// opens, a single "*.pdf" goes to PDF protection, anything else to the pack screen.
StartRequest start_request_for_paths(std::vector<std::string> paths);
// The action of an Explorer verb over the collected paths ("open" and "repair" keep the first
// only); an unknown verb drops them.
StartRequest start_request_for_verb(std::string_view verb, std::vector<std::string> paths);
// A file name ending in ".pdf" in any case, with something before the dot.
bool is_pdf_name(std::string_view name);
// An interactive start shows the what's-new notice and may offer the PDF module.
bool is_interactive_action(StartAction action);

// The box of an internal fault: what it means for the user's files (translated), a blank line
// and the runtime's description of the failure.
std::string panic_box_text(std::string_view description);

}  // namespace kovra::gui
