// The start of kovra.exe before and right after its window exists: the process roles that end
// without a window, the hand-over of an Explorer verb's paths, the start action, the what's-new
// notice and a portable copy's clean-up. wWinMain calls these in order:
//
//   install_panic_box_hook();
//   apply_process_hardening();
//   const ProcessStart start = process_start_from_arguments(command_line_arguments());
//   if (const auto code = run_process_role(start)) return *code;
//   const StartRequest request = start_request_of(start);   // may end a later instance with 0
//   ... settings, App, window, controls ...
//   finish_start_up(app, request, had_settings);
#pragma once

#include "gui/shell/app_windows.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/flows/start_request.hpp"

namespace kovra::gui {

// An internal fault on any thread (an exception nothing catches, a broken invariant) shows a box
// with its description before the process ends, instead of ending it without a word.
void install_panic_box_hook();
// Image-load, strict-handle and dynamic-code policies; each failure is ignored. Also settles the
// update client's proxy choice from the workstation policy.
void apply_process_hardening();
// The arguments after the program name as UTF-8 (unpaired surrogates become U+FFFD).
std::vector<std::string> command_line_arguments();
// The exit code of a role that ends without a window; none for Collect and Interactive.
std::optional<int> run_process_role(const ProcessStart& start);
// What the interactive instance starts with; for Collect this runs the collector.
StartRequest start_request_of(const ProcessStart& start);
// Whether a settings file existed before this start (the what's-new notice needs it).
bool settings_file_existed();
// The start action, then the what's-new notice, the automatic update check when due, a portable
// copy's clean-up and the sandbox staging folders left by earlier runs.
void finish_start_up(App& app, const StartRequest& request, bool had_settings);

// The Explorer integration below root's Software\Classes (shell_registration_windows.cpp); the
// error is the text shown to the user.
std::expected<void, std::string> register_shell_integration(HKEY root);
std::expected<void, std::string> unregister_shell_integration(HKEY root);

// The collector of one verb (instance_collector_windows.cpp): returns the sorted paths of every
// instance of the verb, or ends this process with code 0 once another instance took its path.
std::vector<std::string> collect_context_paths(std::string_view verb, std::string_view path);

// The what's-new notice (whats_new_windows.cpp).
void show_whats_new(App& app, bool may_show, bool ordinary);

}  // namespace kovra::gui
