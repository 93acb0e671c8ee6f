// The entry of kovra-cli: everything happens in cli_main, which the unit tests link as well.
#include "cli/start.hpp"

// The Windows build links with -municode, whose entry point takes UTF-16 arguments.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  return kovra::cli_main(kovra::process_arguments(argc, argv));
}
