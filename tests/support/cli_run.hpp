// The real kovra-cli binary, run through the system's shell (cmd.exe under Wine) with its
// standard streams in files, so tests see exactly the bytes and the exit code a script sees.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kovra::testing {

inline constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';

struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_whole_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Appended piece by piece: g++ 12 warns falsely about "\"" + text + "\"" at -O3.
inline std::string enclosed(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

inline std::string quoted(const std::filesystem::path& path) { return enclosed(path.string()); }

// The exit code of a command line; std::system gives the code itself on Windows and a wait
// status elsewhere.
inline int run_shell(std::string command) {
  // cmd.exe drops the first and the last quote of a line that starts with one.
  if (kWindowsPaths) command = enclosed(command);
  const int status = std::system(command.c_str());
  return kWindowsPaths ? status : (status >> 8) & 0xFF;
}

// The build's kovra-cli; under Wine its Unix path names the same file on drive Z:.
inline std::filesystem::path cli_program() { return std::filesystem::path(KOVRA_CLI_PATH).make_preferred(); }

// Runs kovra-cli with the arguments as one command-line text; `dir` holds the files of the
// three standard streams.
inline CliRun run_cli(const std::filesystem::path& dir, const std::string& args, std::string_view input = "") {
  write_whole_file(dir / "in", input);
  CliRun result;
  result.exit_code = run_shell(quoted(cli_program()) + " " + args + " < " + quoted(dir / "in") + " > " +
                               quoted(dir / "out") + " 2> " + quoted(dir / "err"));
  result.out = read_whole_file(dir / "out");
  result.err = read_whole_file(dir / "err");
  return result;
}

}  // namespace kovra::testing
