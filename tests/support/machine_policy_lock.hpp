// Under Wine the tests share one registry, and the workstation-policy tests write the machine's
// real policy key for a moment, which would refuse the packs of any kovra-cli test running at
// the same time. Every kovra-cli run of the tests takes the shared side of this lock, tests that
// write the key its exclusive side; the lock lives in files of the temporary folder, so it spans
// the test processes that ctest runs side by side. Natively there is no registry and nothing is locked.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/text.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra::testing {

class MachinePolicyLock {
 public:
  enum class Side { shared, exclusive };

  explicit MachinePolicyLock(Side side) {
    // The test that writes the key runs kovra-cli itself: its own runs must not wait for it.
    if (!running_under_wine() || exclusive_here_) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder(), ignored);
    if (side == Side::exclusive) {
      take_exclusive();
      exclusive_here_ = true;
    } else {
      take_shared();
    }
  }
  ~MachinePolicyLock() {
    std::error_code ignored;
    if (held_ == writer()) exclusive_here_ = false;
    if (!held_.empty()) std::filesystem::remove(held_, ignored);
  }
  MachinePolicyLock(const MachinePolicyLock&) = delete;
  MachinePolicyLock& operator=(const MachinePolicyLock&) = delete;

 private:
  // A holder that died leaves its file behind: nobody waits longer than this for it.
  static constexpr auto kPatience = std::chrono::seconds(120);
  static constexpr auto kStep = std::chrono::milliseconds(20);

  static std::filesystem::path folder() { return std::filesystem::temp_directory_path() / "kovra-machine-policy-lock"; }
  static std::filesystem::path writer() { return folder() / "writer"; }

  static bool create_new(const std::filesystem::path& path) {
    return File::open(path, FileOpen::create_new).has_value();
  }

  static bool any_reader() {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder(), error)) {
      if (item.path().filename().string().starts_with("reader-")) return true;
    }
    return false;
  }

  void take_exclusive() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!create_new(writer()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kStep);
    held_ = writer();
    while (any_reader() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kStep);
  }

  // A reader announces itself, then looks again: a writer that came in between wins and the
  // reader steps back until it is gone.
  void take_shared() {
    std::array<std::byte, 8> random{};
    (void)fill_random(random);
    const std::filesystem::path mine =
        folder() / ("reader-" + hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size())));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::error_code ignored;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!std::filesystem::exists(writer(), ignored)) {
        create_new(mine);
        if (!std::filesystem::exists(writer(), ignored)) break;
        std::filesystem::remove(mine, ignored);
      }
      std::this_thread::sleep_for(kStep);
    }
    create_new(mine);
    held_ = mine;
  }

  static inline bool exclusive_here_ = false;
  std::filesystem::path held_;
};

}  // namespace kovra::testing
