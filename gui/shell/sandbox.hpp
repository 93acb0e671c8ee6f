// Opening suspicious files in a disposable Windows Sandbox: the files are copied into a fresh
// staging folder under the temporary folder, a configuration maps that folder read-only into
// the sandbox with networking, the clipboard, printers, audio and video input and the virtual GPU
// off, and the system's WindowsSandbox.exe is started with it. The start and the watch that
// removes the staging folder once the sandbox has closed go through a SandboxStarter, the seam
// the window passes the system's (sandbox_starter_*.cpp) and the tests a recorder.
//
//   if (!windows_sandbox_available()) { ...the "not enabled" box...; return; }
//   if (ask_yes_no(window, "Piaskownica Windows", sandbox_question(paths))) {
//     auto started = stage_and_start_sandbox(paths, *sandbox_program_path(), temp_folder,
//                                            *system_sandbox_starter(app.tasks));
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace kovra::gui {

class TaskEngine;

inline constexpr std::string_view kSandboxProgram = "WindowsSandbox.exe";
inline constexpr std::string_view kSandboxFolderPrefix = "Kovra-piaskownica-";
inline constexpr std::string_view kSandboxConfigurationName = "Kovra-piaskownica.wsb";
inline constexpr std::string_view kSandboxDesktopFolder = "C:\\Users\\WDAGUtilityAccount\\Desktop\\Podejrzane";
inline constexpr std::size_t kSandboxMaxFiles = 100;
inline constexpr std::uint64_t kSandboxMaxBytes = 536'870'912;
inline constexpr std::size_t kSandboxListedNames = 10;
// Staging folders older than this are removed before a new sandbox starts.
inline constexpr std::int64_t kSandboxFolderMaxAgeSeconds = 86'400;
// The system's processes of a running sandbox, in the order they are looked for.
inline constexpr std::string_view kSandboxProcessNames[] = {
    "WindowsSandbox.exe", "WindowsSandboxClient.exe", "WindowsSandboxServer.exe", "WindowsSandboxRemoteSession.exe"};

class SandboxStarter {
 public:
  virtual ~SandboxStarter() = default;
  // Starts WindowsSandbox.exe with the configuration and leaves a watch that removes the staging
  // folder once the sandbox has closed.
  virtual Status start(const std::filesystem::path& program, const std::filesystem::path& configuration,
                       const std::filesystem::path& staging_folder) = 0;
};
// The system's starter. Its watch is a side job of `engine`: the window's end stops it and leaves
// the staging folder, which a sandbox still open may be reading, to the sweep of a later start.
std::unique_ptr<SandboxStarter> system_sandbox_starter(TaskEngine& engine);

// WindowsSandbox.exe in the system folder (its path whether it exists or not); none when the
// system folder is unknown.
std::optional<std::filesystem::path> sandbox_program_path();
// That program exists as a file (links followed).
bool windows_sandbox_available();
// Whether the sandbox is installed and one of its processes runs.
bool sandbox_running();

// "&" "<" ">" and '"' as entities; apostrophes stay.
std::string xml_escape(std::string_view text);
// The configuration file's text (UTF-8, CR LF line ends). With one staged file the sandbox opens
// that file, with more the folder.
std::string sandbox_configuration(std::string_view host_folder, const std::vector<std::string>& staged_names);
// A file name as it may stand in the sandbox's command: quotes, "&", "'", "<" and ">" become "_";
// "plik" for a path without one. `used` holds the lower-cased names taken in this call; the name
// gets " (2)", " (3)"… before its extension until it is free, and is added.
std::string staged_name(const std::filesystem::path& path, std::set<std::string>& used);
// "1 plik", "3 pliki", "11 plików" in the active language.
std::string sandbox_count_text(std::size_t count);
// The confirmation: the first ten names, how many more, and what the sandbox does.
std::string sandbox_question(const std::vector<std::filesystem::path>& paths);

// Everything after the confirmation: the limits, the program (looked for again), the staging folder (named from the 8 random
// bytes) with copies of the files and the configuration, and the start. On any failure the
// staging folder is removed again. Failures: InvalidInput "Nie wybrano plików.", "Piaskownica
// Windows nie jest włączona.", "Do piaskownicy można przekazać tylko pliki, nie foldery."; Limit
// "Do piaskownicy można przekazać najwyżej 100 plików naraz.", "Pliki do piaskownicy: razem
// najwyżej 512 MB."; Io for the files; the starter's error.
Status stage_and_start_sandbox(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& program,
                               const std::filesystem::path& temp_folder, SandboxStarter& starter);

// Removes the staging folders in `folder` last written at least `max_age_seconds` before now.
void sweep_sandbox_folders(const std::filesystem::path& folder, std::int64_t max_age_seconds);

}  // namespace kovra::gui
