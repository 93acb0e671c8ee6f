/*
 * Runs the analysis of one file in a child process and turns the way that child ended into a
 * report or an error. The request is a start byte, then the password if there is one. The outcome
 * is tested from the outside in: the run itself, its end, the request, the output, the exit code.
 * Only an answer that passes them all reaches link_worker_result.
 */
#include "core/reports/link_worker.hpp"

#include <chrono>
#include <string>

#include "core/config/settings.hpp"
#include "core/reports/link_analysis.hpp"
#include "core/reports/link_answer.hpp"
#include "core/system/child_process.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

CoreError time_limit_error(std::uint64_t limit_seconds) {
  return CoreError::limit("Analiza przekroczyła limit " + std::to_string(limit_seconds) + " sekund.");
}

}  // namespace

bool write_secret_to_pipe(ByteWriter& pipe, const SecretBuffer& secret) {
  const ExposedSecret exposed(secret);
  return pipe.write(exposed.bytes()).has_value();
}

CoreError report_not_read_error() { return CoreError::invalid_input("Nie odczytano raportu."); }

Result<Report> run_link_worker_program(const std::filesystem::path& program, const std::filesystem::path& file,
                                       const CancelFlag& cancel, const SecretBuffer* password,
                                       std::uint64_t limit_seconds) {
  const ChildRun run{{program, {std::filesystem::path(kLinkWorkerSwitch), file}},
                     kLinkWorkerMemoryLimit,
                     kLinkWorkerReadBytes,
                     std::chrono::seconds(limit_seconds)};
  // The lambda holds only the pointer, so the caller's password must live until run_child returns.
  const auto write_request = [password](ByteWriter& input) {
    const std::byte start = kLinkWorkerStartByte;
    if (!input.write(std::span(&start, 1))) return false;
    return password == nullptr || write_secret_to_pipe(input, *password);
  };
  auto ended = run_child(run, write_request, cancel);
  if (!ended) return fail(ended.error());
  // Cancellation and the time limit are tested before input_written, so a child stopped early is
  // reported by its cause even if the request was not fully written.
  if (ended->end == ChildEnd::cancelled) return fail(CoreError::cancelled());
  if (ended->end == ChildEnd::timed_out) return fail(time_limit_error(limit_seconds));
  if (!ended->input_written) return fail(CoreError::invalid_input(std::string(kLinkWorkerNotStartedText)));
  if (ended->output_lost) return fail(report_not_read_error());
  if (!ended->output) return fail(CoreError::io(ended->output.error()));
  // One byte over the cap is enough to tell: 8,388,608 bytes pass, 8,388,609 are refused.
  if (ended->exit_code != 0 || ended->output->size() > kLinkAnswerMaxBytes) {
    return fail(CoreError::limit(std::string(kLinkWorkerUnfinishedText)));
  }
  return link_worker_result(*ended->output);
}

Result<Report> run_link_worker(const std::filesystem::path& file, const CancelFlag& cancel,
                               const SecretBuffer* password, std::uint64_t limit_seconds) {
  const auto program = running_executable_path();
  if (!program) return fail(CoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
  return run_link_worker_program(*program, file, cancel, password, limit_seconds);
}

}  // namespace kovra
