// The parent side of the link worker: one file analysed in a fresh copy of this program started
// with the worker role, confined in a job with a 512 MiB memory limit, under a time limit, with
// its answer read on its own thread and capped at 8 MiB. It blocks the calling background
// thread; a failure of one file never carries over to the next call.
//
//   auto report = run_link_worker(file, cancel, password.get(), kLinkTaskSeconds);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/secret.hpp"
#include "core/reports/links.hpp"

namespace kovra {

inline constexpr std::size_t kLinkAnswerMaxBytes = 8'388'608;
// One byte more than an answer may have, so that an answer over the cap is recognised.
inline constexpr std::size_t kLinkWorkerReadBytes = kLinkAnswerMaxBytes + 1;
inline constexpr std::string_view kLinkWorkerSwitch = "--inspect-links-worker";
inline constexpr std::string_view kLinkWorkerNotStartedText = "Nie uruchomiono analizy.";
inline constexpr std::string_view kLinkWorkerUnfinishedText = "Nie ukończono analizy: limit zasobów lub błąd parsera.";

// Analyses the file in a worker started from the running program. The password, when given, is
// exposed only while it is written to the worker. Errors: the job's; Io when the program cannot
// be found or started or its output read; InvalidInput kLinkWorkerNotStartedText when the
// request cannot be written; Cancelled; Limit "Analiza przekroczyła limit {0} sekund."; Limit
// kLinkWorkerUnfinishedText for a worker that failed or answered more than 8 MiB; the worker's
// answer read by link_worker_result.
Result<Report> run_link_worker(const std::filesystem::path& file, const CancelFlag& cancel,
                               const SecretBuffer* password, std::uint64_t limit_seconds);
// The same with the worker program named.
Result<Report> run_link_worker_program(const std::filesystem::path& program, const std::filesystem::path& file,
                                       const CancelFlag& cancel, const SecretBuffer* password,
                                       std::uint64_t limit_seconds);

// Writes the secret's bytes, exposing it only for the write; true when all of them went out.
bool write_secret_to_pipe(ByteWriter& pipe, const SecretBuffer& secret);

// The reader of the worker's answer ended abnormally.
CoreError report_not_read_error();

}  // namespace kovra
