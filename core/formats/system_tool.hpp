// The system's archive tool, run as a confined child process: `tar.exe` from the Windows system
// folder, natively `bsdtar` from /usr/bin (the same libarchive tool) through the same code path.
// RAR, ISO, CAB and the formats known only by their extension are listed, tested and extracted
// through it (tool_read.hpp).
//
// The child never runs unconfined: it is started suspended, placed in a job with a 2 GiB memory
// limit that ends it when the job closes, and only then resumed; a child that cannot be placed in
// the job is ended and the run fails. Natively the child waits on a pipe before it executes the
// tool, the limit is RLIMIT_AS, the child dies with the thread that started it
// (PR_SET_PDEATHSIG) and runs in its own process group, which is killed on cancel and on every
// early way out. Its environment lacks the variables registered with
// hide_environment_from_children; its arguments are passed one by one and the archive path is
// always absolute, so it is never read as an option.
//
//   auto tool = find_system_tar();
//   auto run = run_system_tar({*tool, {"-tf", archive}}, cancel, TarLimit::none());
//   if (run && run->exit_code != 0) return fail(classify_tar_error(run->errors, format));
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"

namespace kovra {

inline constexpr std::string_view kMissingSystemTarText =
    "brak systemowego tar.exe (Windows 10 1803 lub nowszy) - potrzebny do RAR/ISO/CAB";
inline constexpr std::string_view kToolOutputLimitText = "rozpakowane dane przekroczyły limit - wygląda na bombę";

// Polls of a run: 20 ms apart for the first nine, 100 ms after; the output folder is measured at
// every fifth poll.
inline constexpr int kToolFastPolls = 9;
inline constexpr int kToolFastPollMs = 20;
inline constexpr int kToolSlowPollMs = 100;
inline constexpr int kToolFolderEveryPolls = 5;
inline constexpr std::size_t kToolPipeReadBytes = 65'536;

struct ToolCommand {
  std::filesystem::path program;
  std::vector<std::filesystem::path> arguments;  // each reaches the program as one argument
};

// What a run watches: nothing, the total size of the files under a folder, or the bytes the tool
// writes to standard output (counted and dropped).
struct TarLimit {
  enum class Kind : std::uint8_t { none, output_folder, stdout_bytes };
  Kind kind = Kind::none;
  std::uint64_t bytes = 0;
  std::filesystem::path folder;

  static TarLimit none() { return {}; }
  static TarLimit output_folder(std::uint64_t limit, std::filesystem::path folder) {
    return {Kind::output_folder, limit, std::move(folder)};
  }
  static TarLimit stdout_bytes(std::uint64_t limit) { return {Kind::stdout_bytes, limit, {}}; }
};

struct TarRunOutput {
  std::string output;  // empty with a stdout_bytes limit
  std::string errors;
  std::uint32_t exit_code = 0;
  std::uint64_t counted = 0;  // bytes counted on standard output with a stdout_bytes limit
};

// The tool's file name in the system folder: "tar.exe" on Windows, "bsdtar" natively.
std::filesystem::path system_tar_file_name();
// The tool in the system folder; Unsupported kMissingSystemTarText when it is missing or is not a
// plain file (a folder, a link).
Result<std::filesystem::path> find_system_tar();
Result<std::filesystem::path> find_tool_in(const std::filesystem::path& folder, const std::filesystem::path& name);

// Runs the tool to its end, or until the cancel flag (Cancelled) or the limit (Limit
// kToolOutputLimitText) stops it; the child and everything it started is ended before the call
// returns. Start failure: Io; job failures: InvalidInput with the call's text.
Result<TarRunOutput> run_system_tar(const ToolCommand& command, const CancelFlag& cancel, const TarLimit& limit);

// The error for a run that ended with a non-zero exit code: Unsupported "{0} z hasłem nie jest
// obsługiwany przez systemowy libarchive" when the text speaks of encryption or a passphrase,
// Unsupported "nierozpoznany format pliku" for an unrecognised format, else Corrupted "{0}: " and
// the first line of the text ("błąd odczytu" when it is empty).
CoreError classify_tar_error(std::string_view errors, ArchiveFormat format);

// The total size of the files under the folder; links are counted as themselves, never followed;
// folders that cannot be listed are passed over.
std::uint64_t walk_output_dir(const std::filesystem::path& folder);

// ---- Platform half ----

// Which standard streams of a child are pipes to the parent. The archive tool reads nothing and
// reports on both outputs; a worker of our own reads its request on standard input and keeps its
// standard error to itself (it goes to the null device). A user-interface restriction confines a
// worker that renders untrusted documents.
struct ChildStreams {
  bool input_pipe = false;
  bool errors_pipe = true;
  bool restrict_ui = false;
};

// One started child with its pipes. Dropping it kills whatever still runs.
class ToolProcess {
 public:
  // What each platform half keeps of a child.
  struct State {
    virtual ~State() = default;
    virtual Result<std::optional<std::uint32_t>> exit_code() = 0;
    virtual void end() = 0;
    std::unique_ptr<ByteWriter> input;  // closed when dropped
    std::unique_ptr<ByteReader> output;
    std::unique_ptr<ByteReader> errors;
  };

  // Starts the program suspended with the streams as asked (the null device where no pipe is
  // wanted), places it in a job with the memory limit, then lets it run. (Platform half.)
  static Result<ToolProcess> start(const ToolCommand& command, std::uint64_t memory_limit,
                                   ChildStreams streams = {});

  explicit ToolProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

  // The exit code once the child has ended; none while it runs. Failure: Io.
  Result<std::optional<std::uint32_t>> exit_code() { return state_->exit_code(); }
  // Ends the child and everything it started, and waits for it.
  void kill() { state_->end(); }
  // The pipes, each read to its end by one thread; errors() only with errors_pipe.
  ByteReader& output() { return *state_->output; }
  ByteReader& errors() { return *state_->errors; }
  // The child's standard input (only with input_pipe), for one writer thread to own: dropping it
  // closes the pipe, which the child reads as the end of its input.
  std::unique_ptr<ByteWriter> take_input() { return std::move(state_->input); }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kovra
