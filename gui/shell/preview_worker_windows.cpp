#include "gui/shell/preview_worker_windows.hpp"

#include <windows.h>

#include <cstdlib>
#include <exception>
#include <span>
#include <vector>

#include "core/config/settings.hpp"
#include "core/services/pdf_engine.hpp"
#include "core/services/pdf_preview_protocol.hpp"
#include "core/services/pdf_preview_worker.hpp"
#include "core/system/win.hpp"

namespace kovra::gui {

namespace {

// Standard input as the parent's pipe (or a file); its closed end reads as the end of data.
class StandardInput final : public ByteReader {
 public:
  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), wanted, &got, nullptr)) return got;
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(system_error_code(static_cast<int>(error)));
  }
};

// Writes the whole reply straight to the handle (nothing is buffered in the process, so nothing
// is left to flush): exit code 0, or 3 when a write fails.
int send_reply(std::span<const std::byte> reply) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!reply.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(reply.size(), 1u << 20));
    if (!WriteFile(output, reply.data(), piece, &written, nullptr) || written == 0) return kPreviewWorkerExitWriteFailed;
    reply = reply.subspan(written);
  }
  return kPreviewWorkerExitOk;
}

[[noreturn]] void end_after_fault() { std::_Exit(kPreviewWorkerExitFault); }

// A fault in the engine (an access violation in a hostile document) ends the worker at once like
// any other fault. Left to the system, a crash dialog would keep the worker alive until the
// preview's time limit, and the user would wait for nothing.
LONG WINAPI end_after_crash(EXCEPTION_POINTERS*) { end_after_fault(); }

}  // namespace

int pdf_preview_worker_main() {
  std::set_terminate(end_after_fault);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(end_after_crash);
  const auto engine = load_pdf_engine(exe_dir());
  if (!engine) return send_reply(preview_error_reply(engine.error()));
  if (auto hardened = harden_worker_process(); !hardened) return send_reply(preview_error_reply(hardened.error().message()));
  StandardInput input;
  const PreviewWorkerOutcome outcome = serve_preview_request(*engine, input);
  if (outcome.reply.empty()) return outcome.exit_code;
  return send_reply(outcome.reply);
}

}  // namespace kovra::gui
