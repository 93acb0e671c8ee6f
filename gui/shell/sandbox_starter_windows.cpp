// WindowsSandbox.exe started with the configuration, and a detached thread that removes the
// staging folder once the sandbox has closed: the started program hands over to the system's
// sandbox processes and ends, so the watch looks for those until none runs any more.
#include <windows.h>

#include <chrono>
#include <thread>

#include "gui/shell/sandbox.hpp"

namespace kovra::gui {

namespace {

constexpr auto kWatchPeriod = std::chrono::seconds(5);
constexpr auto kLongestWaitForSandbox = std::chrono::seconds(300);
constexpr auto kLongestWatch = std::chrono::seconds(86'400);

// Windows paths hold no quotes and these end in a file name, so quoting needs no escapes.
std::wstring quoted(const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; }

void watch_sandbox(PROCESS_INFORMATION process, std::filesystem::path staging_folder) {
  WaitForSingleObject(process.hProcess, INFINITE);
  const auto started = std::chrono::steady_clock::now();
  bool seen = false;
  for (;;) {
    std::this_thread::sleep_for(kWatchPeriod);
    const bool running = sandbox_running();
    if (seen && !running) break;
    seen = seen || running;
    const auto waited = std::chrono::steady_clock::now() - started;
    if ((!seen && waited > kLongestWaitForSandbox) || waited > kLongestWatch) break;
  }
  std::error_code ignored;
  std::filesystem::remove_all(staging_folder, ignored);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

class SystemSandbox final : public SandboxStarter {
 public:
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
    std::thread(watch_sandbox, process, staging_folder).detach();
    return {};
  }
};

}  // namespace

SandboxStarter& system_sandbox_starter() {
  static SystemSandbox starter;
  return starter;
}

}  // namespace kovra::gui
