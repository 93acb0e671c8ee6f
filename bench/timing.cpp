/*
 * Times an operation by repeating it between untimed hooks and keeping the fastest run, with
 * helpers for shell commands and clearing output.
 */
#include "bench/timing.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kovra {

double seconds_of(const std::function<bool()>& operation) {
  ::sync();
  const auto start = Clock::now();
  if (!operation()) {
    std::fprintf(stderr, "an operation failed; stopping\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double best_seconds(int runs, const std::function<void()>& before, const std::function<bool()>& operation,
                    const std::function<void()>& after) {
  double best = 0;
  for (int run = 0; run <= runs; ++run) {
    before();
    const double taken = seconds_of(operation);
    after();
    // Run 0 is dropped and run 1 sets the first best: with runs = 2, times 5, 3, 4 give 3.
    if (run == 1 || (run > 1 && taken < best)) best = taken;
  }
  return best;
}

void nothing() {}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  // A missing path is no error, and a failed removal is dropped instead of thrown.
  std::filesystem::remove_all(path, ignored);
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace kovra
