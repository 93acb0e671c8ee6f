/*
 * Splits the command line Windows holds for the process, or returns just the program's path when
 * that line is empty.
 */
#include <windows.h>

#include "cli/command_line.hpp"

namespace kovra {

namespace {

std::wstring own_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means the path was truncated, so the buffer doubles and
    // the call repeats.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::vector<OsString> process_arguments(int, const OsChar* const*) {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr || *line == L'\0') return {own_program_path()};
  return split_command_line(std::wstring_view(line));
}

}  // namespace kovra
