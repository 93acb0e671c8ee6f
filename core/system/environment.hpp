// The environment that child processes receive. Secrets may arrive in variables named on the
// command line (--password-env and the like); those names are registered once, and every child
// the core starts gets this process's environment without them.
// Implemented in environment_posix.cpp and environment_windows.cpp.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kovra {

// Texts in the system's own form: UTF-16 on Windows, bytes elsewhere.
using OsString = std::filesystem::path::string_type;
using OsChar = std::filesystem::path::value_type;

// This process's environment as "NAME=value" entries, without the named variables (names
// compare as the system compares them: ignoring case on Windows, exactly elsewhere).
std::vector<OsString> child_environment(std::span<const std::string> removed_names);

// The entries as one block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT): each entry ended
// by a NUL, the block by one more.
OsString environment_block(std::span<const OsString> entries);

// Registers variables that hold secrets; they are left out of every child's environment from
// then on. Called once at start, before any child is started.
void hide_environment_from_children(std::vector<std::string> names);
// child_environment without the registered variables.
std::vector<OsString> environment_for_children();

}  // namespace kovra
