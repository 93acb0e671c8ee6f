/*
 * Starts a child program with its standard streams on pipes or the null device and keeps it in a
 * job made with the caller's memory limit. ChildProcess::start makes the stream handles, creates
 * the process suspended, gives this process's pipe ends to a WindowsChild, puts the process in the
 * job and only then lets it run, so no instruction of the child runs outside the job. The child's
 * pipe ends held here close when start returns; while one stayed open, the reader could not see
 * the output end. WindowsChild owns the process and the job, and ends the child when it is
 * destroyed.
 */
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/system/child_process.hpp"
#include "core/system/environment.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

struct HandleCloser {
  void operator()(void* handle) const {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and not as null, so a UniqueHandle may
    // hold that value and must not pass it to CloseHandle.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

class PipeWriter final : public ByteWriter {
 public:
  explicit PipeWriter(UniqueHandle pipe) : pipe_(std::move(pipe)) {}
  IoResult<void> write(std::span<const std::byte> buffer) override {
    // One call takes at most a DWORD's worth of bytes, so a longer buffer goes in pieces:
    // 5,368,709,120 bytes are asked for as 4,294,967,295 and then 1,073,741,825. An empty buffer
    // succeeds without a call.
    while (!buffer.empty()) {
      DWORD put = 0;
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
      if (!WriteFile(pipe_.get(), buffer.data(), wanted, &put, nullptr)) {
        return std::unexpected(system_error_code(static_cast<int>(GetLastError())));
      }
      buffer = buffer.subspan(put);
    }
    return {};
  }

 private:
  UniqueHandle pipe_;
};

class PipeReader final : public ByteReader {
 public:
  explicit PipeReader(UniqueHandle pipe) : pipe_(std::move(pipe)) {}
  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (ReadFile(pipe_.get(), buffer.data(), wanted, &got, nullptr)) return got;
    const DWORD error = GetLastError();
    // The writing end closed: the child ended.
    if (error == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(system_error_code(static_cast<int>(error)));
  }

 private:
  UniqueHandle pipe_;
};

// One argument by the rules the C runtime splits a command line with: quoted when it has a blank,
// a tab or a quote (or is empty); backslashes doubled before a quote and before the closing one.
void append_argument(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line.push_back(L' ');
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) {
    line.append(argument);
    return;
  }
  line.push_back(L'"');
  // Counts the run of backslashes not yet written, because how many go out depends on the
  // character after them.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // In a\"b the quote gets 2 * 1 + 1 = 3 backslashes before it, which the C runtime reads as one
    // backslash and a literal quote. Before another character the run goes out as it is.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(2 * backslashes, L'\\');
  line.push_back(L'"');
}

std::wstring command_line(const ChildCommand& command) {
  std::wstring line;
  append_argument(line, command.program.native());
  for (const auto& argument : command.arguments) append_argument(line, argument.native());
  return line;
}

// Reads the calling thread's last error, so it has to be called right after the failed call,
// before another system call can replace the code.
CoreError last_error() { return CoreError::io(system_error_code(static_cast<int>(GetLastError()))); }

struct Pipe {
  UniqueHandle read_end;
  UniqueHandle write_end;
};

// A pipe whose child end (the write end for the child's output, the read end for its input) is
// inheritable and whose own end is not.
Result<Pipe> make_pipe(bool child_reads) {
  // CreatePipe gives both ends the same attributes, so both start inheritable, and the flag is
  // then taken off the end this process keeps.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return fail(last_error());
  Pipe pipe{UniqueHandle(read_end), UniqueHandle(write_end)};
  if (!SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0)) return fail(last_error());
  return pipe;
}

Result<UniqueHandle> open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle device(
      CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (device.get() == INVALID_HANDLE_VALUE) return fail(last_error());
  return device;
}

// Lets the child inherit exactly these handles, however many inheritable ones other threads hold.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    // This first call is expected to fail: with no list given, it only stores in size the bytes
    // that one attribute needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
             UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritedHandles() {
    if (ready_) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  // The attribute list keeps a pointer to this array and not a copy, so the array has to stay
  // alive and unmoved until the list is deleted.
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

}  // namespace

struct WindowsChild final : ChildProcess::State {
  UniqueHandle process;
  LimitedJob job;
  bool ended = false;

  // Kills the child and waits until it is gone; a second call, or one after exit_code has seen the
  // end, does nothing. A start that fails before the job is handed over leaves job empty, so the
  // process is also terminated through its own handle.
  void end() override {
    if (ended || !process) return;
    if (job.native_handle() != nullptr) TerminateJobObject(job.native_handle(), 1);
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    ended = true;
  }
  Result<std::optional<std::uint32_t>> exit_code() override;
  ~WindowsChild() override { end(); }
};

namespace {

struct Started {
  UniqueHandle process;
  UniqueHandle thread;
};

// The three handles the child gets as its standard streams.
struct ChildHandles {
  HANDLE input;
  HANDLE output;
  HANDLE errors;
};

Result<Started> create_suspended(const ChildCommand& command, const ChildHandles& handles) {
  // Has to outlive the CreateProcessW call, which reads the attribute list through startup.
  const InheritedHandles inherited({handles.input, handles.output, handles.errors});
  if (!inherited.ready()) return fail(last_error());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input;
  startup.StartupInfo.hStdOutput = handles.output;
  startup.StartupInfo.hStdError = handles.errors;
  startup.lpAttributeList = inherited.list();
  // A local string, because CreateProcessW may write to the command line buffer it is given.
  std::wstring line = command_line(command);
  std::wstring environment = environment_block(environment_for_children());
  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  // Inheritance must be on for the standard handles to reach the child; the handle list narrows it
  // to those three.
  if (!CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      nullptr, &startup.StartupInfo, &info)) {
    return fail(last_error());
  }
  return Started{UniqueHandle(info.hProcess), UniqueHandle(info.hThread)};
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const ChildCommand& command, std::uint64_t memory_limit,
                                         ChildStreams streams) {
  auto output = make_pipe(false);
  if (!output) return fail(output.error());
  std::optional<Pipe> input;
  std::optional<Pipe> errors;
  UniqueHandle null_input;
  UniqueHandle null_errors;
  if (streams.input_pipe) {
    auto made = make_pipe(true);
    if (!made) return fail(made.error());
    input = std::move(*made);
  } else {
    auto device = open_null_device(GENERIC_READ);
    if (!device) return fail(device.error());
    null_input = std::move(*device);
  }
  if (streams.errors_pipe) {
    auto made = make_pipe(false);
    if (!made) return fail(made.error());
    errors = std::move(*made);
  } else {
    auto device = open_null_device(GENERIC_WRITE);
    if (!device) return fail(device.error());
    null_errors = std::move(*device);
  }
  const ChildHandles handles{input ? input->read_end.get() : null_input.get(), output->write_end.get(),
                             errors ? errors->write_end.get() : null_errors.get()};
  auto started = create_suspended(command, handles);
  if (!started) return fail(started.error());
  auto state = std::make_unique<WindowsChild>();
  state->process = std::move(started->process);
  state->output = std::make_unique<PipeReader>(std::move(output->read_end));
  if (errors) state->errors = std::make_unique<PipeReader>(std::move(errors->read_end));
  if (input) state->input = std::make_unique<PipeWriter>(std::move(input->write_end));
  // From here every way out drops the state, which ends the still suspended child.
  auto job = create_limited_job(memory_limit);
  if (!job) return fail(job.error());
  if (streams.restrict_ui) {
    if (auto restricted = restrict_job_ui(*job); !restricted) return fail(restricted.error());
  }
  if (auto assigned = assign_process_to_job(*job, reinterpret_cast<ProcessHandle>(state->process.get())); !assigned) {
    return fail(assigned.error());
  }
  // The state takes the job before the thread runs, so a failed resume ends the child through the
  // job as well.
  state->job = std::move(*job);
  if (ResumeThread(started->thread.get()) == static_cast<DWORD>(-1)) return fail(last_error());
  return ChildProcess(std::move(state));
}

Result<std::optional<std::uint32_t>> WindowsChild::exit_code() {
  // The wait and not the exit code tells whether the child still runs, because GetExitCodeProcess
  // reports 259 for a running process and a child may also exit with 259.
  const DWORD waited = WaitForSingleObject(process.get(), 0);
  if (waited == WAIT_TIMEOUT) return std::optional<std::uint32_t>();
  if (waited != WAIT_OBJECT_0) return fail(last_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return fail(last_error());
  // Anything the tool started goes with it.
  TerminateJobObject(job.native_handle(), 1);
  ended = true;
  return std::optional<std::uint32_t>(code);
}

}  // namespace kovra
