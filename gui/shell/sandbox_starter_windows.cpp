// WindowsSandbox.exe started with the configuration, and a watch that removes the staging folder
// once the sandbox has closed: the started program hands over to the system's sandbox processes
// and ends, so the watch looks for those until none runs any more. The watch is a side job of
// the window's task engine and sleeps on its stop signal, so the window's end never waits for
// a sandbox that is still open.
#include <windows.h>

#include <chrono>

#include "gui/flows/task_engine.hpp"
#include "gui/shell/sandbox.hpp"

namespace kovra::gui {

namespace {

constexpr auto kProgramPoll = std::chrono::milliseconds(100);
constexpr auto kWatchPeriod = std::chrono::seconds(5);
constexpr auto kLongestWaitForSandbox = std::chrono::seconds(300);
constexpr auto kLongestWatch = std::chrono::seconds(86'400);

// Windows paths hold no quotes and these end in a file name, so quoting needs no escapes.
std::wstring quoted(const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; }

// True once the started program has ended; false when the stop came first.
bool program_ended(HANDLE process, const StopSignal& stop) {
  while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    if (stop.wait_for(kProgramPoll)) return false;
  }
  return true;
}

// True once a sandbox seen running is gone, or none came or the watch has lasted too long;
// false when the stop came first.
bool sandbox_closed(const StopSignal& stop) {
  const auto started = std::chrono::steady_clock::now();
  bool seen = false;
  for (;;) {
    if (stop.wait_for(kWatchPeriod)) return false;
    const bool running = sandbox_running();
    if (seen && !running) return true;
    seen = seen || running;
    const auto waited = std::chrono::steady_clock::now() - started;
    if ((!seen && waited > kLongestWaitForSandbox) || waited > kLongestWatch) return true;
  }
}

void close_handles(const PROCESS_INFORMATION& process) {
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void watch_sandbox(const PROCESS_INFORMATION& process, const std::filesystem::path& staging_folder,
                   const StopSignal& stop) {
  if (program_ended(process.hProcess, stop) && sandbox_closed(stop)) {
    std::error_code ignored;
    std::filesystem::remove_all(staging_folder, ignored);
  }
  close_handles(process);
}

class SystemSandbox final : public SandboxStarter {
 public:
  explicit SystemSandbox(TaskEngine& engine) : engine_(engine) {}

  Status start(const std::filesystem::path& program, const std::filesystem::path& configuration,
               const std::filesystem::path& staging_folder) override {
    std::wstring command = quoted(program) + L" " + quoted(configuration);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      return fail(CoreError::io(std::error_code(static_cast<int>(GetLastError()), std::system_category()), program));
    }
    const bool watched = engine_.start_side_job(
        [process, staging_folder](const StopSignal& stop) { watch_sandbox(process, staging_folder, stop); });
    if (!watched) close_handles(process);
    return {};
  }

 private:
  TaskEngine& engine_;
};

}  // namespace

std::unique_ptr<SandboxStarter> system_sandbox_starter(TaskEngine& engine) {
  return std::make_unique<SystemSandbox>(engine);
}

}  // namespace kovra::gui
