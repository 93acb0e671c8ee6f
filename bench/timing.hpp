// How the whole-job benchmarks time an operation and run the tools measured beside ours.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace kovra {

using Clock = std::chrono::steady_clock;

// The seconds one run takes. Every run starts with no dirty pages waiting for the device, so that
// one run does not pay for the writes of the one before it. A failed run ends the program.
double seconds_of(const std::function<bool()>& operation);

// One warm-up run, then the best of `runs`; `before` and `after` (not timed) run before and
// after every run.
double best_seconds(int runs, const std::function<void()>& before, const std::function<bool()>& operation,
                    const std::function<void()>& after);

void nothing();
void remove_tree(const std::filesystem::path& path);
// The path in single quotes, for a shell command line.
std::string quoted(const std::filesystem::path& path);
// Runs a command line through the shell; true when it exits with 0.
bool shell(const std::string& command);

}  // namespace kovra
