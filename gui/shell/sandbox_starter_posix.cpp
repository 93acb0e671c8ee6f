/*
 * Gives platforms without Windows Sandbox a starter whose start ignores its three paths and fails
 * with an invalid-input error; the factory leaves the task engine unused.
 */
#include "gui/shell/sandbox.hpp"

namespace kovra::gui {

namespace {

// Windows Sandbox exists only on Windows.
class NoSandbox final : public SandboxStarter {
 public:
  Status start(const std::filesystem::path&, const std::filesystem::path&, const std::filesystem::path&) override {
    return fail(CoreError::invalid_input("Piaskownica Windows nie jest włączona."));
  }
};

}  // namespace

std::unique_ptr<SandboxStarter> system_sandbox_starter(TaskEngine&) { return std::make_unique<NoSandbox>(); }

}  // namespace kovra::gui
