#include "core/services/pdf_preview_run.hpp"

#include <thread>

#include "core/base/i18n.hpp"
#include "core/config/settings.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// Writes the header, then the document (only after the header went through); dropping the
// writer closes the pipe and the header is wiped with its buffer.
void write_child_input(std::unique_ptr<ByteWriter> input, SecretBuffer header, SharedDocument document) {
  {
    const ExposedSecret plain(header);
    if (!input->write(plain.bytes())) return;
  }
  if (document) static_cast<void>(input->write(*document));
}

struct ReaderOutcome {
  IoResult<std::vector<std::byte>> output = std::vector<std::byte>{};
};

// Waits for the child's end; Cancelled or the time limit end it first.
Result<std::uint32_t> wait_for_worker(ToolProcess& process, const CancelFlag& cancel,
                                      std::chrono::milliseconds time_limit) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const auto code = process.exit_code();
    if (!code) return fail(code.error());
    if (*code) return **code;
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    if (std::chrono::steady_clock::now() - started > time_limit) {
      return fail(CoreError::invalid_input(tr_later("Podgląd przekroczył limit 45 sekund.")));
    }
    std::this_thread::sleep_for(kPreviewPollInterval);
  }
}

}  // namespace

ToolCommand preview_worker_command() {
  return {running_executable_path().value_or(exe_dir() / "kovra.exe"), {std::string(kPdfPreviewWorkerSwitch)}};
}

CoreError missing_pdf_engine_error() {
  return CoreError::invalid_input(tr_later("Brak modułu podglądu PDF (pdfium.dll) obok programu."));
}

Result<PreviewPages> run_preview_worker(const ToolCommand& worker, SecretBuffer header, SharedDocument document,
                                        const CancelFlag& cancel, std::chrono::milliseconds time_limit) {
  const ChildStreams streams{.input_pipe = true, .errors_pipe = false, .restrict_ui = true};
  auto process = ToolProcess::start(worker, kPdfPreviewMemoryLimit, streams);
  if (!process) return fail(process.error());
  std::thread writer(write_child_input, process->take_input(), std::move(header), std::move(document));
  ReaderOutcome read;
  std::thread reader([&] { read.output = read_worker_output(process->output(), kPreviewReplyReadCap); });
  // The child's end (or its killing) closes both pipes, which ends both threads.
  const auto exit_code = wait_for_worker(*process, cancel, time_limit);
  if (!exit_code) process->kill();
  writer.join();
  reader.join();
  if (!exit_code) return fail(exit_code.error());
  if (!read.output) return fail(CoreError::io(read.output.error()));
  return preview_worker_outcome(static_cast<int>(*exit_code), *read.output);
}

}  // namespace kovra
