#include "core/formats/system_tool.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/disk/selection.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// The error output kept of a run; a tool that writes more is read on, the rest dropped.
constexpr std::size_t kMaxKeptErrorBytes = 1024 * 1024;

// Reads a pipe to its end. With a counter the bytes are counted and dropped; otherwise up to
// `keep` of them are kept. A read error ends the reading, keeping what came before it.
std::string drain_pipe(ByteReader& pipe, std::atomic<std::uint64_t>* counter, std::size_t keep) {
  std::vector<std::byte> buffer(kToolPipeReadBytes);
  std::string kept;
  for (;;) {
    const auto got = pipe.read(buffer);
    if (!got || *got == 0) return kept;
    if (counter) {
      counter->fetch_add(*got, std::memory_order_relaxed);
      continue;
    }
    const std::size_t room = std::min(*got, keep - std::min(keep, kept.size()));
    kept.append(reinterpret_cast<const char*>(buffer.data()), room);
  }
}

CoreError limit_error() { return CoreError::limit(std::string(kToolOutputLimitText)); }

void sleep_after_poll(int poll) {
  std::this_thread::sleep_for(std::chrono::milliseconds(poll <= kToolFastPolls ? kToolFastPollMs : kToolSlowPollMs));
}

bool over_limit(const TarLimit& limit, int poll, const std::atomic<std::uint64_t>& counted) {
  switch (limit.kind) {
    case TarLimit::Kind::none: return false;
    case TarLimit::Kind::stdout_bytes: return counted.load(std::memory_order_relaxed) > limit.bytes;
    case TarLimit::Kind::output_folder:
      return poll % kToolFolderEveryPolls == 0 && walk_output_dir(limit.folder) > limit.bytes;
  }
  return false;
}

// Polls the child until it ends; Cancelled or Limit end it first.
Result<std::uint32_t> wait_for_child(ChildProcess& process, const CancelFlag& cancel, const TarLimit& limit,
                                     const std::atomic<std::uint64_t>& counted) {
  for (int poll = 1;; ++poll) {
    const auto code = process.exit_code();
    if (!code) return fail(code.error());
    if (*code) return **code;
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    if (over_limit(limit, poll, counted)) return fail(limit_error());
    sleep_after_poll(poll);
  }
}

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// Copies the input into the child's standard input, then closes it so that the tool sees its
// end. A tool that stops reading (it failed, or was ended) ends the copy with a failed write.
void feed_pipe(ByteReader& input, std::unique_ptr<ByteWriter> pipe) {
  std::vector<std::byte> buffer(kToolPipeReadBytes);
  for (;;) {
    const auto got = read_retrying(input, buffer);
    if (!got || *got == 0) return;
    if (!pipe->write(std::span(buffer).first(*got))) return;
  }
}

}  // namespace

Result<std::filesystem::path> find_tool_in(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const auto path = folder / name;
  const auto item = read_item_metadata(path, LinkMode::no_follow);
  if (!item || item->is_folder() || item->is_name_surrogate() || item->special) {
    return fail(CoreError::unsupported(std::string(kMissingSystemTarText)));
  }
  return path;
}

Result<std::filesystem::path> find_system_tar() {
  const auto folder = system_directory();
  if (!folder) return fail(folder.error());
  return find_tool_in(*folder, system_tar_file_name());
}

Result<TarRunOutput> run_system_tar(const ToolCommand& command, const CancelFlag& cancel, const TarLimit& limit,
                                    ByteReader* input) {
  auto process = ChildProcess::start(command, kArchiveToolMemoryLimit, ChildStreams{.input_pipe = input != nullptr});
  if (!process) return fail(process.error());
  std::thread input_writer;
  if (input) input_writer = std::thread(feed_pipe, std::ref(*input), process->take_input());
  std::atomic<std::uint64_t> counted{0};
  const bool counting = limit.kind == TarLimit::Kind::stdout_bytes;
  TarRunOutput run;
  Result<std::uint32_t> exit_code = 0u;
  // The readers end when their pipes close, which the child's end (or its killing) brings.
  std::thread output_reader([&] {
    run.output = drain_pipe(process->output(), counting ? &counted : nullptr, SIZE_MAX);
  });
  std::thread error_reader([&] { run.errors = drain_pipe(process->errors(), nullptr, kMaxKeptErrorBytes); });
  exit_code = wait_for_child(*process, cancel, limit, counted);
  if (!exit_code) process->kill();
  output_reader.join();
  error_reader.join();
  if (input_writer.joinable()) input_writer.join();
  if (!exit_code) return fail(exit_code.error());
  run.exit_code = *exit_code;
  run.counted = counted.load();
  if (counting && run.counted > limit.bytes) return fail(limit_error());
  return run;
}

CoreError classify_tar_error(std::string_view errors, ArchiveFormat format) {
  const std::string text(trim_white_space(replace_invalid_utf8(errors)));
  const std::string lower = unicode_lower(text);
  const std::string label(archive_format_label(format));
  if (lower.find("encrypt") != std::string::npos || lower.find("passphrase") != std::string::npos) {
    return CoreError::unsupported(label + " z hasłem nie jest obsługiwany przez systemowy libarchive");
  }
  if (lower.find("unrecognized archive format") != std::string::npos) {
    return CoreError::unsupported("nierozpoznany format pliku");
  }
  return CoreError::corrupted(label + ": " + (text.empty() ? std::string("błąd odczytu") : first_line(text)));
}

std::uint64_t walk_output_dir(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::vector<std::filesystem::path> folders{folder};
  while (!folders.empty()) {
    const std::filesystem::path current = std::move(folders.back());
    folders.pop_back();
    const auto items = list_folder(current);
    if (!items) continue;
    for (const ListedItem& item : *items) {
      if (item.metadata.is_real_folder()) {
        folders.push_back(current / item.name);
      } else {
        total = saturating_add(total, item.metadata.size);
      }
    }
  }
  return total;
}

}  // namespace kovra
