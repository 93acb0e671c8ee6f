// The process command line as a list of arguments. On Windows the program splits the raw
// command line itself, with the rules of the Microsoft C runtime, so that what a user typed into
// cmd.exe or a script passed to CreateProcess always means the same arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/environment.hpp"

namespace kovra {

// Paths and arguments are OsString: the system's own form (core/system/environment.hpp).

// The Microsoft C runtime rules: the program name ends at a blank outside quotes and its
// backslashes are plain; after it, 2n backslashes before a quote give n backslashes and a
// quote that toggles quoting, 2n+1 give n backslashes and a literal quote, two quotes inside
// quotes give one literal quote. An empty pair of quotes is an empty argument.
std::vector<std::string> split_command_line(std::string_view line);
std::vector<std::wstring> split_command_line(std::wstring_view line);

// The arguments of this process, the program name first. Windows splits GetCommandLineW and
// ignores argv (the C runtime's own split differs between versions); elsewhere argv is taken
// as it is.
std::vector<OsString> process_arguments(int argc, const OsChar* const* argv);

}  // namespace kovra
