/*
 * Copies the first argc entries of argv in order into owned strings.
 */
#include "cli/command_line.hpp"

namespace kovra {

std::vector<OsString> process_arguments(int argc, const OsChar* const* argv) {
  std::vector<OsString> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace kovra
