/*
 * Starts the archive tool as a forked child that is held back until its limits are in place, and
 * gives the caller pipe ends to talk to it. The child sets up its standard streams and blocks on a
 * one-byte pipe while the parent puts it into the limited job; only then is the byte sent. A
 * second pipe reports execve: it closes empty on success and carries errno on failure. The caller
 * then polls for the exit code, and until the child is reaped its id stays valid for killing its
 * group.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/formats/system_tool.hpp"
#include "core/system/environment.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr int kChildFailedToStart = 127;
// A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
constexpr int kSignalExitBase = 128;

// Sole owner of a descriptor: declaring the moves removes copying, and a moved-from object holds
// -1, so each number is closed once.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A read of 0 bytes means the end of the pipe, which comes only when every copy of its write end
// is closed, in the parent as well as in the child.
class PipeReader final : public ByteReader {
 public:
  explicit PipeReader(Descriptor fd) : fd_(std::move(fd)) {}
  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(last_system_error());
    }
  }

 private:
  Descriptor fd_;
};

class PipeWriter final : public ByteWriter {
 public:
  explicit PipeWriter(Descriptor fd) : fd_(std::move(fd)) {}
  IoResult<void> write(std::span<const std::byte> buffer) override {
    // A pipe may take only part of the buffer, so the rest is offered again. Since start ignores
    // SIGPIPE, a tool that stopped reading shows up here as a failed write.
    while (!buffer.empty()) {
      const ssize_t written = ::write(fd_.get(), buffer.data(), buffer.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return std::unexpected(last_system_error());
      buffer = buffer.subspan(static_cast<std::size_t>(written));
    }
    return {};
  }

 private:
  Descriptor fd_;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

IoResult<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of the tool. The copies that dup2 makes in the child lose
  // the flag and stay open as its standard streams.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_system_error());
  return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

// What execve takes, built before the fork: the child may only make async-signal-safe calls.
struct ExecImage {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecImage(const ToolCommand& command) {
    strings.push_back(command.program.native());
    for (const auto& argument : command.arguments) strings.push_back(argument.native());
    const std::size_t argument_count = strings.size();
    for (auto& entry : environment_for_children()) strings.push_back(std::move(entry));
    // Pointers are taken only after the last push_back, because a growing vector moves its strings
    // and short ones keep their characters inside. A program with two arguments gives
    // argument_count 3: strings 0 to 2 go to argv, the rest to envp.
    for (std::size_t i = 0; i < strings.size(); ++i) (i < argument_count ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

struct ChildEnds {
  int input;
  int output;
  int errors;
  int go;           // one byte arrives once the child is confined
  int exec_failed;  // carries errno when execve fails; closes on success
  pid_t parent;
};

// Runs in the forked child: its own process group, killed when the thread that started it ends,
// the three streams, then it waits for the parent's word before it becomes the tool.
[[noreturn]] void become_tool(const ExecImage& image, const ChildEnds& ends) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that ends after the prctl call; one that ended before it
  // is noticed by the changed parent id.
  if (::getppid() != ends.parent) ::_exit(kChildFailedToStart);
  if (::dup2(ends.input, 0) < 0 || ::dup2(ends.output, 1) < 0 || ::dup2(ends.errors, 2) < 0) {
    ::_exit(kChildFailedToStart);
  }
  char word = 0;
  // If the parent gives up, its write end closes and this read returns 0, so the child exits
  // without ever running the tool.
  if (::read(ends.go, &word, 1) != 1) ::_exit(kChildFailedToStart);
  ::execve(image.argv[0], image.argv.data(), image.envp.data());
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(ends.exec_failed, &error, sizeof error);
  ::_exit(kChildFailedToStart);
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace

// Once `reaped` is set the system may give the pid to another process, so nothing may be signalled
// through it any more.
struct PosixChild final : ToolProcess::State {
  pid_t pid = -1;
  bool reaped = false;
  LimitedJob job;

  void end() override {
    if (pid <= 0 || reaped) return;
    kill_group(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  }
  Result<std::optional<std::uint32_t>> exit_code() override;
  // Runs before the members are destroyed, so the child is killed and reaped while its job still
  // exists.
  ~PosixChild() override { end(); }
};

namespace {

// Lets the confined child run and learns whether it became the tool.
Status release_child(PosixChild& state, Descriptor go, Descriptor exec_failed) {
  const char word = 'g';
  if (::write(go.get(), &word, 1) != 1) return fail(CoreError::io(last_system_error()));
  go.reset();
  int error = 0;
  ssize_t got = 0;
  // Returns 0 when a successful execve closes the last write end, and a whole int when execve
  // failed. The parent must have closed its own copy before, or this would wait forever.
  while ((got = ::read(exec_failed.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
    state.end();
    return fail(CoreError::io(system_error_code(error)));
  }
  return {};
}

// A pipe when asked for, else the null device at the child's end.
IoResult<Pipe> pipe_or_null(bool pipe, bool child_reads) {
  if (pipe) return make_pipe();
  Descriptor null_device(::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
  if (null_device.get() < 0) return std::unexpected(last_system_error());
  // The unused end stays an empty descriptor, and resetting or destroying it does nothing.
  if (child_reads) return Pipe{std::move(null_device), Descriptor()};
  return Pipe{Descriptor(), std::move(null_device)};
}

}  // namespace

std::filesystem::path system_tar_file_name() { return "bsdtar"; }

Result<ToolProcess> ToolProcess::start(const ToolCommand& command, std::uint64_t memory_limit, ChildStreams streams) {
  // A child that ends without reading its input must not end the parent with SIGPIPE.
  if (streams.input_pipe) ::signal(SIGPIPE, SIG_IGN);
  const ExecImage image(command);
  auto output = make_pipe();
  auto errors = pipe_or_null(streams.errors_pipe, false);
  auto input = pipe_or_null(streams.input_pipe, true);
  auto go = make_pipe();
  auto exec_failed = make_pipe();
  if (!output || !errors || !input || !go || !exec_failed) return fail(CoreError::io(last_system_error()));
  const ChildEnds ends{input->read_end.get(), output->write_end.get(),      errors->write_end.get(),
                       go->read_end.get(),    exec_failed->write_end.get(), ::getpid()};
  const pid_t pid = ::fork();
  if (pid < 0) return fail(CoreError::io(last_system_error()));
  if (pid == 0) {
    // Without this the child would hold a write end of the pipe it waits on and would not see the
    // parent's end close.
    go->write_end.reset();
    become_tool(image, ends);
  }
  auto state = std::make_unique<PosixChild>();
  // From here on every early return ends the child through the state's destructor. The group is
  // set in both processes, so it exists whichever of them runs first.
  state->pid = pid;
  ::setpgid(pid, pid);
  state->output = std::make_unique<PipeReader>(std::move(output->read_end));
  if (streams.errors_pipe) state->errors = std::make_unique<PipeReader>(std::move(errors->read_end));
  if (streams.input_pipe) state->input = std::make_unique<PipeWriter>(std::move(input->write_end));
  // The parent's copies of the child's ends must go: a kept output end would leave the reader
  // without an end of data, a kept input end would hide that the tool stopped reading.
  output->write_end.reset();
  errors->write_end.reset();
  input->read_end.reset();
  exec_failed->write_end.reset();
  auto job = create_limited_job(memory_limit);
  if (!job) return fail(job.error());  // dropping the state ends the waiting child
  state->job = std::move(*job);
  // Done while the child still waits for its byte, so the tool does not run a single instruction
  // outside the job.
  if (auto assigned = assign_process_to_job(state->job, static_cast<ProcessHandle>(pid)); !assigned) {
    return fail(assigned.error());
  }
  if (auto released = release_child(*state, std::move(go->write_end), std::move(exec_failed->read_end)); !released) {
    return fail(released.error());
  }
  return ToolProcess(std::move(state));
}

// Gives an empty optional while the child runs and its code once it has ended. That code is
// delivered once; a later call is an error.
Result<std::optional<std::uint32_t>> PosixChild::exit_code() {
  if (reaped) return fail(CoreError::io(std::make_error_code(std::errc::no_child_process)));
  // Asked without reaping: while the ended child is not reaped its id cannot be reused, so its
  // group, and anything the tool left running in it, can still be killed safely.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return fail(CoreError::io(last_system_error()));
  }
  // With WNOHANG a running child is no error: the call succeeds and leaves si_pid at the 0 set
  // above.
  if (info.si_pid == 0) return std::optional<std::uint32_t>();
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  reaped = true;
  if (WIFEXITED(status)) return std::optional(static_cast<std::uint32_t>(WEXITSTATUS(status)));
  return std::optional(static_cast<std::uint32_t>(kSignalExitBase + WTERMSIG(status)));
}

}  // namespace kovra
