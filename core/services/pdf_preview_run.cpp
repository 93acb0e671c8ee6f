/*
 * Runs the PDF preview worker as a child process and turns the way it ended into pages or an
 * error. run_preview_worker feeds the child the header and then the document, and settles
 * cancellation and the time limit before it looks at the output, which preview_worker_outcome
 * judges.
 */
#include "core/services/pdf_preview_run.hpp"


#include "core/base/i18n.hpp"
#include "core/config/settings.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// The header first, then the document (only after the header went through).
bool write_request(ByteWriter& input, const SecretBuffer& header, const SharedDocument& document) {
  {
    // The block keeps the readable view of the header no longer than its own write; the document
    // goes out after it has closed.
    const ExposedSecret plain(header);
    if (!input.write(plain.bytes())) return false;
  }
  // A null document is no failure: the request then ends after the header.
  return !document || input.write(*document).has_value();
}

}  // namespace

ChildCommand preview_worker_command() {
  return {running_executable_path().value_or(exe_dir() / "kovra.exe"), {std::string(kPdfPreviewWorkerSwitch)}};
}

CoreError missing_pdf_engine_error() {
  return CoreError::invalid_input(tr_later("Brak modułu podglądu PDF (pdfium.dll) obok programu."));
}

Result<PreviewPages> run_preview_worker(const ChildCommand& worker, SecretBuffer header, SharedDocument document,
                                        const CancelFlag& cancel, std::chrono::milliseconds time_limit) {
  const ChildRun run{worker, kPdfPreviewMemoryLimit, static_cast<std::size_t>(kPreviewReplyReadCap), time_limit,
                     kPreviewPollInterval, true};
  // run_child joins its writer before it returns, so the header and document outlive it.
  const auto ended =
      run_child(run, [&](ByteWriter& input) { return write_request(input, header, document); }, cancel);
  if (!ended) return fail(ended.error());
  switch (ended->end) {
    case ChildEnd::cancelled: return fail(CoreError::cancelled());
    case ChildEnd::timed_out: return fail(CoreError::invalid_input(tr_later("Podgląd przekroczył limit 45 sekund.")));
    case ChildEnd::exited: break;
  }
  // Checked after the switch, so a cancelled run reports the cancellation even when its output
  // could not be read.
  if (!ended->output) return fail(CoreError::io(ended->output.error()));
  const std::string& reply = *ended->output;
  return preview_worker_outcome(static_cast<int>(ended->exit_code),
                                std::as_bytes(std::span(reply.data(), reply.size())));
}

}  // namespace kovra
