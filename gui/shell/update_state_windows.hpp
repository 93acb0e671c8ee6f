// The self-update flow's state (update_flow_windows.cpp): what its side jobs hand to the window,
// and what the window keeps while a download or an installer run is under way.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/base/error.hpp"
#include "core/services/update_install.hpp"

namespace kovra::gui {

struct UpdateCheckFinished {
  Result<UpdateCheck> outcome;
  bool manual = false;
};
struct UpdateDownloadFailed {
  CoreError error;
};
struct UpdateDownloadFinished {
  std::filesystem::path file;
  UpdateManifest manifest;
};
using UpdateEvent = std::variant<UpdateCheckFinished, UpdateDownloadFailed, UpdateDownloadFinished>;
// The installer's launch: its process, or the system's error code.
using InstallerLaunch = std::variant<HANDLE, DWORD>;

// Written by the side jobs, taken by the window on kUpdateEventMessage. The jobs hold it too, so
// it outlives a job that ends after the window.
struct UpdateMailbox {
  std::mutex lock;
  std::optional<UpdateEvent> event;
  std::optional<InstallerLaunch> launch;
  // The download's counters, read by the download timer.
  std::atomic<std::uint64_t> received_bytes{0};
  std::atomic<std::uint64_t> total_bytes{0};
};

struct InstallerWatch {
  HANDLE process = nullptr;
  std::chrono::steady_clock::time_point started;
};

struct UpdateFlowState {
  std::shared_ptr<UpdateMailbox> mailbox = std::make_shared<UpdateMailbox>();
  // The window's thread only.
  bool busy = false;  // a download or an installer run is under way
  std::string pending_version;
  bool pending_complete = false;
  std::optional<InstallerWatch> installer_watch;
};

}  // namespace kovra::gui
