// The real kovra-cli binary, run through the system's shell (cmd.exe under Wine) with its
// standard streams in files, so tests see exactly the bytes and the exit code a script sees.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/machine_policy_lock.hpp"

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

// cmd.exe drops the first and the last quote of a line that starts with one.
inline std::string shell_line(std::string command) { return kWindowsPaths ? enclosed(command) : command; }

// The exit code from what std::system and pclose return: the code itself on Windows, a wait
// status elsewhere.
inline int exit_code_of(int status) { return kWindowsPaths ? status : (status >> 8) & 0xFF; }

inline int run_shell(const std::string& command) { return exit_code_of(std::system(shell_line(command).c_str())); }

// The build's kovra-cli; under Wine its Unix path names the same file on drive Z:.
inline std::filesystem::path cli_program() { return std::filesystem::path(KOVRA_CLI_PATH).make_preferred(); }

// Runs a program (its command-line text, quoted as needed) with the arguments as one text; `dir`
// holds the files of the three standard streams.
inline CliRun run_program(const std::filesystem::path& dir, const std::string& program, const std::string& args,
                          std::string_view input = "") {
  write_whole_file(dir / "in", input);
  CliRun result;
  result.exit_code = run_shell(program + " " + args + " < " + quoted(dir / "in") + " > " + quoted(dir / "out") +
                               " 2> " + quoted(dir / "err"));
  result.out = read_whole_file(dir / "out");
  result.err = read_whole_file(dir / "err");
  return result;
}

// Runs kovra-cli with the arguments as one command-line text.
inline CliRun run_cli(const std::filesystem::path& dir, const std::string& args, std::string_view input = "") {
  const MachinePolicyLock policy_lock(MachinePolicyLock::Side::shared);
  return run_program(dir, quoted(cli_program()), args, input);
}

// kovra-cli running while the test writes to its standard input (a pipe) and watches its
// standard output and error stream grow in the files `dir`/out and `dir`/err. popen runs the
// line through the same shell as std::system (cmd.exe under Wine).
class CliPipe {
 public:
  CliPipe(const std::filesystem::path& dir, const std::string& args, std::string_view before = "")
      : dir_(dir) {
    const std::string line = std::string(before) + quoted(cli_program()) + " " + args + " > " + quoted(dir / "out") +
                             " 2> " + quoted(dir / "err");
    pipe_ = popen(shell_line(line).c_str(), "w");
  }
  ~CliPipe() {
    if (pipe_ != nullptr) finish();
  }
  CliPipe(const CliPipe&) = delete;
  CliPipe& operator=(const CliPipe&) = delete;

  bool started() const { return pipe_ != nullptr; }
  void write_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), pipe_);
    std::fputc('\n', pipe_);
    std::fflush(pipe_);
  }
  std::string out() const { return read_whole_file(dir_ / "out"); }
  std::string err() const { return read_whole_file(dir_ / "err"); }
  // Closes standard input and waits for the end.
  CliRun finish() {
    CliRun result;
    result.exit_code = exit_code_of(pclose(pipe_));
    pipe_ = nullptr;
    result.out = out();
    result.err = err();
    return result;
  }

 private:
  MachinePolicyLock policy_lock_{MachinePolicyLock::Side::shared};
  std::filesystem::path dir_;
  std::FILE* pipe_ = nullptr;
};

}  // namespace kovra::testing
