// Environment variables. Passwords may arrive in variables named on the command line
// (--password-env and the like); those variables are never handed on to a child process.
// Implemented in environment_posix.cpp and environment_windows.cpp.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

// The value of the variable copied straight into protected memory; none when the variable is
// missing or its value is not valid Unicode. Plain copies made on the way are wiped.
std::optional<SecretBuffer> secret_from_environment(std::string_view name);

// This process's environment as "NAME=value" entries, without the named variables (names
// compare as the system compares them: ignoring case on Windows, exactly elsewhere). A child
// started with these entries cannot see a password that came through the environment.
std::vector<OsString> child_environment(std::span<const std::string> removed_names);

// The entries as one block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT): each entry ended
// by a NUL, the block by one more.
OsString environment_block(std::span<const OsString> entries);

// Sets or (with no value) removes a variable of this process.
bool set_environment_variable(std::string_view name, std::optional<std::string_view> value);

}  // namespace kovra
