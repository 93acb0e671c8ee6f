// The parent side of one PDF preview: the worker (this program in its `--pdf-preview-worker`
// role) started hidden in a job with a 768 MiB limit and every user-interface restriction, its
// request written and its reply read by two threads of their own, its life polled every 30 ms
// and ended at the time limit or when the cancel flag is set. Nothing the worker writes is
// trusted: its reply is read within kPreviewReplyReadCap and only after a clean exit.
//
//   auto header = preview_request_header(password, first_page, document->size());
//   auto pages = run_preview_worker(preview_worker_command(), std::move(header), document, cancel);
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"
#include "core/system/child_process.hpp"
#include "core/services/pdf_preview_protocol.hpp"

namespace kovra {

inline constexpr std::string_view kPdfPreviewWorkerSwitch = "--pdf-preview-worker";
inline constexpr std::chrono::milliseconds kPreviewTimeLimit{45'000};
inline constexpr std::chrono::milliseconds kPreviewPollInterval{30};

using SharedDocument = std::shared_ptr<const std::vector<std::byte>>;

// The running program with the worker switch as its one argument.
ChildCommand preview_worker_command();

// InvalidInput "Brak modułu podglądu PDF (pdfium.dll) obok programu.": the engine is not beside
// the program, so no worker is started.
CoreError missing_pdf_engine_error();

// Runs the worker once. Errors: Cancelled; InvalidInput "Podgląd przekroczył limit 45 sekund."
// past the time limit (a test may pass a shorter one); the failed-preview error of
// preview_worker_outcome; the I/O and job errors of starting and polling; the reply's own errors.
// The header (with the password) is wiped when the run ends, whatever happens.
Result<PreviewPages> run_preview_worker(const ChildCommand& worker, SecretBuffer header, SharedDocument document,
                                        const CancelFlag& cancel,
                                        std::chrono::milliseconds time_limit = kPreviewTimeLimit);

}  // namespace kovra
