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
#include "core/system/environment.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

// The value of the variable copied straight into protected memory; none when the variable is
// missing or its value is not valid Unicode. Plain copies made on the way are wiped.
std::optional<SecretBuffer> secret_from_environment(std::string_view name);

// Sets or (with no value) removes a variable of this process.
bool set_environment_variable(std::string_view name, std::optional<std::string_view> value);

}  // namespace kovra
