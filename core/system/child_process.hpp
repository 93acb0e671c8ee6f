// A confined child process: started suspended (natively: waiting on a pipe before it executes),
// placed in a job with a memory limit that ends it when the job closes, and only then let run; a
// child that cannot be placed in the job is ended and the start fails. Natively the limit is
// RLIMIT_AS, the child dies with the thread that started it (PR_SET_PDEATHSIG) and runs in its
// own process group, which is killed on every way out. Its environment lacks the variables
// registered with hide_environment_from_children; its arguments are passed one by one.
//
// run_child is the whole supervised run for a worker that takes a request on its standard input
// and answers on its standard output: a writer thread and a reader thread, so that neither a
// large request nor a large answer can stall the child while the caller waits; a cap on what is
// read, a time limit and a cancel flag.
//
//   ChildRun run{{program, {"--role", file}}, 512 << 20, 8 << 20, std::chrono::seconds(30)};
//   auto ended = run_child(run, [&](ByteWriter& input) { return input.write(request).has_value(); }, cancel);
//   if (ended && ended->end == ChildEnd::exited && ended->exit_code == 0) parse(ended->output);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

struct ChildCommand {
  std::filesystem::path program;
  std::vector<std::filesystem::path> arguments;  // each reaches the program as one argument
};

// The child's standard input and error: the null device or a pipe to this process.
// A worker that renders untrusted documents is also kept from the desktop, the clipboard and
// the system settings (the job's user-interface restrictions; nothing natively).
struct ChildStreams {
  bool input_pipe = false;
  bool errors_pipe = true;
  bool restrict_ui = false;
};

// One started child with its pipes. Dropping it kills whatever still runs.
class ChildProcess {
 public:
  // What each platform half keeps of a child.
  struct State {
    virtual ~State() = default;
    virtual Result<std::optional<std::uint32_t>> exit_code() = 0;
    virtual void end() = 0;
    std::unique_ptr<ByteWriter> input;  // null unless piped; dropping it closes the pipe
    std::unique_ptr<ByteReader> output;
    std::unique_ptr<ByteReader> errors;  // null unless piped
  };

  // Starts the program confined in a job with the memory limit, then lets it run. Start
  // failure: Io; job failures: InvalidInput with the call's text. (Platform half.)
  static Result<ChildProcess> start(const ChildCommand& command, std::uint64_t memory_limit,
                                    ChildStreams streams = {});

  explicit ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

  // The exit code once the child has ended; none while it runs. Failure: Io.
  Result<std::optional<std::uint32_t>> exit_code() { return state_->exit_code(); }
  // Ends the child and everything it started, and waits for it.
  void kill() { state_->end(); }
  // The pipes, each read (or written) to its end by one thread.
  std::unique_ptr<ByteWriter> take_input() { return std::move(state_->input); }
  std::unique_ptr<ByteReader> take_output() { return std::move(state_->output); }
  ByteReader& output() { return *state_->output; }
  ByteReader& errors() { return *state_->errors; }

 private:
  std::unique_ptr<State> state_;
};

// Reads the pipe to its end, but at most `cap` bytes. A read error is returned with nothing
// kept.
IoResult<std::string> read_pipe_limited(ByteReader& pipe, std::size_t cap);

struct ChildRun {
  ChildCommand command;
  std::uint64_t memory_limit = 0;
  std::size_t output_cap = 0;  // most bytes read of the standard output
  std::chrono::milliseconds time_limit{0};  // the child is ended once strictly more has passed
  std::chrono::milliseconds poll{40};
  bool restrict_ui = false;
};

enum class ChildEnd : std::uint8_t { exited, cancelled, timed_out };

struct ChildOutcome {
  ChildEnd end = ChildEnd::exited;
  std::uint32_t exit_code = 0;  // of an exited child
  bool input_written = true;    // the input callback reported success
  bool output_lost = false;     // the reader thread ended abnormally
  IoResult<std::string> output = std::string();  // at most output_cap bytes; empty unless exited
};

// Writes the child's standard input; true when the whole request went out. The pipe is closed
// after it returns, so the child sees the end of its input.
using ChildInputWriter = std::function<bool(ByteWriter&)>;

// Starts the child with its standard input and output piped and its errors discarded, writes
// the input on one thread and reads the output on another, and polls until the child ends, the
// cancel flag is set or the time limit passes (the child is then killed). Returns only after the
// child has ended and both threads are joined. Errors: the start's, or Io when polling fails.
Result<ChildOutcome> run_child(const ChildRun& run, const ChildInputWriter& write_input, const CancelFlag& cancel);

}  // namespace kovra
