// Downloading one package of a verified manifest: streamed from the update host through SHA-256
// into a file, and kept only when its size and digest equal the signed ones. A failed download
// leaves no file behind. The package is never held in memory.
//
//   auto deadline = std::chrono::steady_clock::now() + download_allowance(package.size);
//   auto file = download_package(package, folder, deadline, [](std::uint64_t received) { return true; });
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/base/error.hpp"
#include "core/services/update_manifest.hpp"

namespace kovra {

using UpdateClock = std::chrono::steady_clock;

inline constexpr std::string_view kDefaultPackageFileName = "kovra-update.bin";
// The windowed program's download folder, under the system temporary folder.
inline constexpr std::string_view kUpdateDownloadFolderName = "Kovra-aktualizacja";
inline constexpr std::size_t kDownloadWriteBufferBytes = 8192;

// How long a download of this size may take: 600 s and one more second per 32 KiB.
std::chrono::seconds download_allowance(std::uint64_t size);

// Failures: InvalidInput "Aktualizacja: paczka jest za duza" (over kMaxUpdatePackageBytes,
// before any request), "... niedozwolona nazwa pliku" (the URL's last piece is not a safe file
// name), "... przekroczony czas pobierania" (a chunk came after the deadline), https_get's
// refusals, Io for the file, and Tampered "pobrany plik ma inna sume SHA-256 niz podpisany opis -
// odrzucony" for a body of another size or digest. `progress` gets the bytes received so far
// after every chunk and answers whether to go on; a download it stops fails as Cancelled.
using DownloadProgress = std::function<bool(std::uint64_t received)>;
Result<std::filesystem::path> download_package(const Package& package, const std::filesystem::path& folder,
                                               UpdateClock::time_point deadline, const DownloadProgress& progress);

// What a download thread tells its starter: Progress messages, then exactly one Done.
struct DownloadMessage {
  std::uint64_t received = 0;
  std::optional<Result<std::filesystem::path>> done;
};

// The channel from a download thread to its starter. Either side may go away first; a starter
// that stops waiting says so, and the download ends at its next chunk.
class DownloadChannel {
 public:
  void send(DownloadMessage message);
  // The next message, or none when the time came first.
  std::optional<DownloadMessage> receive_until(UpdateClock::time_point until);
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<DownloadMessage> messages_;
  std::atomic<bool> stopped_{false};
};

// The body of a download thread: download_package into `folder`, reporting through the channel
// until the starter stops it.
void run_update_download(const Package& package, const std::filesystem::path& folder,
                         UpdateClock::time_point deadline, const std::shared_ptr<DownloadChannel>& channel);

}  // namespace kovra
