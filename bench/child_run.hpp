// A program or a function run in a child process, with its time and the peak resident memory
// that the system reports when it ends (getrusage of the child): how the job programs of bench/
// measure memory without the parent's own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kovra::bench {

struct ChildRun {
  int exit_code = -1;
  std::uint64_t peak_kib = 0;
  double seconds = 0;
  // User and system time of the child: what the work cost, however busy the machine was.
  double cpu_seconds = 0;
};

inline double seconds_of(const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; }

// Runs `body` in a forked child whose standard output and error are thrown away and whose
// standard input is `input` (or /dev/null); its return value is the child's exit code.
inline ChildRun run_forked(const std::function<int()>& body, const std::string& input = "/dev/null") {
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    const int in = ::open(input.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::_exit(body());
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
  run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  return run;
}

// Runs the program with its arguments, as run_forked.
inline ChildRun run_child(const std::vector<std::string>& arguments, const std::string& input = "/dev/null") {
  return run_forked(
      [&arguments] {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
      },
      input);
}

}  // namespace kovra::bench
