#include "core/system/child_process.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace kovra {
namespace {

constexpr std::size_t kPipeReadBytes = 65'536;

// What the reader thread hands back: the bytes or the read error, or nothing when it ended by
// an exception.
struct ReadOutcome {
  std::optional<IoResult<std::string>> output;
};

// Polls until the child ends, the cancel flag is set or strictly more than the time limit has
// passed; the last two kill it.
Result<ChildOutcome> wait_for_end(ChildProcess& child, const ChildRun& run, const CancelFlag& cancel) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const auto code = child.exit_code();
    if (!code) {
      child.kill();
      return fail(code.error());
    }
    if (*code) return ChildOutcome{ChildEnd::exited, **code};
    ChildOutcome stopped;
    if (is_cancel_set(cancel)) {
      stopped.end = ChildEnd::cancelled;
    } else if (std::chrono::steady_clock::now() - started > run.time_limit) {
      stopped.end = ChildEnd::timed_out;
    } else {
      std::this_thread::sleep_for(run.poll);
      continue;
    }
    child.kill();
    return stopped;
  }
}

}  // namespace

IoResult<std::string> read_pipe_limited(ByteReader& pipe, std::size_t cap) {
  std::vector<std::byte> buffer(kPipeReadBytes);
  std::string kept;
  while (kept.size() < cap) {
    const std::size_t wanted = std::min(buffer.size(), cap - kept.size());
    const auto got = pipe.read(std::span(buffer).first(wanted));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    kept.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return kept;
}

Result<ChildOutcome> run_child(const ChildRun& run, const ChildInputWriter& write_input, const CancelFlag& cancel) {
  auto child = ChildProcess::start(run.command, run.memory_limit, ChildStreams{.input_pipe = true, .errors_pipe = false, .restrict_ui = run.restrict_ui});
  if (!child) return fail(child.error());
  bool input_written = false;
  // The writer owns the input pipe and closes it when done, so the child sees its input end;
  // when the child dies first, the write fails instead of blocking.
  std::thread writer([&input_written, &write_input, input = child->take_input()]() mutable {
    try {
      input_written = write_input(*input);
    } catch (...) {
      input_written = false;
    }
    input.reset();
  });
  ReadOutcome read;
  // The reader closes the output pipe when it stops, also at the cap: a child that writes on
  // then fails instead of waiting for room.
  std::thread reader([&read, output = child->take_output(), cap = run.output_cap]() mutable {
    try {
      read.output = read_pipe_limited(*output, cap);
    } catch (...) {
      read.output.reset();
    }
    output.reset();
  });
  auto outcome = wait_for_end(*child, run, cancel);
  writer.join();
  reader.join();
  if (!outcome) return outcome;
  outcome->input_written = input_written;
  if (outcome->end != ChildEnd::exited) return outcome;
  outcome->output_lost = !read.output.has_value();
  if (read.output) outcome->output = std::move(*read.output);
  return outcome;
}

}  // namespace kovra
