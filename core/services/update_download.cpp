/*
 * Downloads one update package to disk and reports from the download thread to the thread that
 * started it. run_update_download calls download_package, which picks the path and opens the file;
 * https_get then pushes each chunk through a PackageWriter, which hashes, writes and counts it.
 * The size and digest are compared with the manifest's only after the last chunk. Progress and the
 * final result travel through a DownloadChannel, whose queue is guarded by a mutex and whose stop
 * flag is atomic.
 */
#include "core/services/update_download.hpp"

#include "core/base/io.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "core/disk/safe_path.hpp"
#include "core/services/update_http.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

// Takes what follows the last slash: v2/app.bin gives app.bin, and a URL ending in a slash gives
// the default name. Without a slash, npos plus 1 wraps to 0 and the whole text is the name, so
// download_package still has to check it.
std::string_view package_file_name(std::string_view url) {
  const std::string_view name = url.substr(url.rfind('/') + 1);
  return name.empty() ? kDefaultPackageFileName : name;
}

std::string digest_hex(Hasher& hasher) {
  const auto digest = hasher.finish<kSha256Size>();
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Hashes, writes and counts the body as it arrives.
class PackageWriter {
 public:
  PackageWriter(File& file, UpdateClock::time_point deadline, const DownloadProgress& progress)
      : out_(file, kDownloadWriteBufferBytes), deadline_(deadline), progress_(progress) {}

  Status take(std::span<const std::byte> chunk) {
    // Checked only when a chunk arrives, so a silent server is left to the transport's receive
    // timeout.
    if (UpdateClock::now() > deadline_) return fail(update_refusal("przekroczony czas pobierania"));
    hasher_.update(chunk);
    if (auto written = out_.write(chunk); !written) return fail(CoreError::io(written.error()));
    received_ += chunk.size();
    if (progress_ && !progress_(received_)) return fail(CoreError::cancelled());
    return {};
  }

  Status finish() {
    if (auto flushed = out_.flush(); !flushed) return fail(CoreError::io(flushed.error()));
    return {};
  }

  bool matches(const Package& package) {
    return received_ == package.size && digest_hex(hasher_) == ascii_lower(package.sha256);
  }

 private:
  BufferedWriter out_;
  Hasher hasher_{HashFunction::sha256};
  UpdateClock::time_point deadline_;
  const DownloadProgress& progress_;
  std::uint64_t received_ = 0;
};

Status fetch_into(const Package& package, File& file, UpdateClock::time_point deadline,
                  const DownloadProgress& progress) {
  PackageWriter writer(file, deadline, progress);
  auto fetched = https_get(package.url, package.size, [&](std::span<const std::byte> chunk) { return writer.take(chunk); });
  if (fetched) fetched = writer.finish();
  if (!fetched) return fetched;
  // https_get has already refused a body longer than package.size; a shorter one fails here on the
  // count.
  if (!writer.matches(package)) {
    return fail(CoreError::tampered("pobrany plik ma inna sume SHA-256 niz podpisany opis - odrzucony"));
  }
  return {};
}

}  // namespace

// 100 MiB is 3200 units of 32 KiB, so it gets 3800 s; a remainder under 32 KiB adds nothing.
std::chrono::seconds download_allowance(std::uint64_t size) {
  return std::chrono::seconds(600 + static_cast<std::int64_t>(size / 32768));
}

Result<std::filesystem::path> download_package(const Package& package, const std::filesystem::path& folder,
                                               UpdateClock::time_point deadline, const DownloadProgress& progress) {
  if (package.size > kMaxUpdatePackageBytes) return fail(update_refusal("paczka jest za duza"));
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail(CoreError::io(made, folder));
  const auto path = safe_join_relative(folder, package_file_name(package.url));
  if (!path) return fail(update_refusal("niedozwolona nazwa pliku"));
  auto file = open_file(*path, FileOpen::create_or_truncate);
  if (!file) return fail(file.error());
  auto fetched = fetch_into(package, *file, deadline, progress);
  // Closed before the removal, because Windows normally refuses to delete an open file.
  file->close();
  if (fetched) return *path;
  remove_file(*path);
  return std::unexpected(fetched.error());
}

void DownloadChannel::send(DownloadMessage message) {
  {
    const std::lock_guard hold(lock_);
    messages_.push_back(std::move(message));
  }
  // Notified after the lock is released, so the woken receiver need not wait for it.
  ready_.notify_one();
}

std::optional<DownloadMessage> DownloadChannel::receive_until(UpdateClock::time_point until) {
  std::unique_lock hold(lock_);
  // The predicate absorbs spurious wakeups and lets a queued message through even when the time
  // has already passed.
  if (!ready_.wait_until(hold, until, [&] { return !messages_.empty(); })) return std::nullopt;
  DownloadMessage message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

void run_update_download(const Package& package, const std::filesystem::path& folder,
                         UpdateClock::time_point deadline, const std::shared_ptr<DownloadChannel>& channel) {
  auto result = download_package(package, folder, deadline,
                                 [&](std::uint64_t received) {
                                   channel->send(DownloadMessage{received, {}});
                                   return !channel->stopped();
                                 });
  // The last message carries 0 as its count, so a reader must look at done first.
  channel->send(DownloadMessage{0, std::move(result)});
}

}  // namespace kovra
