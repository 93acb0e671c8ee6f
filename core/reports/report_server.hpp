// The local report server of a saved link report page: one thread per saved page, listening on
// 127.0.0.1 at a port the system chose, answering one request at a time with the link-analysis
// PDF made from the case form the page posts and the rows saved with the page. It serves only
// POST requests to its random endpoint path that carry the page's own Host, Origin "null" and
// a form body of a bounded size, read within a deadline; everything else gets a 400 answer.
// It ends when its stop flag is set, after 128 served forms, or an hour after its start.
//
//   auto started = start_report_server(rows);            // the thread runs detached
//   if (started) render_link_report_html(rows, started->url);
//   ...
//   started->stop->store(true);                          // a newer report replaces this one
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/reports/link_session.hpp"
#include "core/system/loopback_socket.hpp"

namespace kovra {

inline constexpr std::size_t kReportServerMaxServedForms = 127;  // the thread ends above this
inline constexpr std::chrono::seconds kReportServerLifetime{3'600};
inline constexpr std::chrono::milliseconds kReportServerIdlePause{100};
inline constexpr std::chrono::milliseconds kReportReceiveTimeout{5'000};
inline constexpr std::chrono::milliseconds kReportSendTimeout{10'000};
inline constexpr std::chrono::seconds kReportRequestDeadline{5};
// How long a connection, once answered, waits for the client to close before it is closed.
inline constexpr std::chrono::milliseconds kReportCloseLinger{2'000};
inline constexpr std::size_t kReportMaxHeadBytes = 16'384;
inline constexpr std::uint64_t kReportMaxBodyBytes = 8'388'608;
inline constexpr std::size_t kReportTokenBytes = 24;
inline constexpr std::string_view kReportPdfFileName = "Kovra-raport-linkow.pdf";

using LinkPdfComposer = Result<std::string> (*)(const CaseForm& form, const std::vector<LinkRecord>& rows);
using ReportStopFlag = std::shared_ptr<std::atomic<bool>>;

// What one server thread owns; moved into it at start.
struct ReportServer {
  std::string endpoint_path;  // "/" and 48 lowercase hexadecimal digits
  std::vector<LinkRecord> rows;
  LoopbackListener listener;  // bound and non-blocking
  ReportStopFlag stop;        // set by the window thread; only read here
  LinkPdfComposer compose;    // compose_link_report_pdf outside the tests
  std::chrono::seconds lifetime = kReportServerLifetime;
};

// The thread body: serves requests until one of the end conditions holds, then closes the
// listener.
void run_report_server(ReportServer server);

struct StartedReportServer {
  std::string url;  // "http://127.0.0.1:<port>/<token>", what the page posts to
  ReportStopFlag stop;
};

// Opens the listener, draws the endpoint's token and starts a detached server thread for a
// copy of the rows. An Io error when the listener cannot be opened; the generator's error when
// the token cannot be drawn.
Result<StartedReportServer> start_report_server(std::vector<LinkRecord> rows, LinkPdfComposer compose);

// Fills the whole buffer from the connection, failing with a "timed out" error ("Raport: limit
// czasu żądania") when the deadline has passed before a receive, and with an end-of-stream
// error when the peer closes first.
std::expected<void, std::error_code> read_request_exact(LoopbackConnection& connection,
                                                        std::chrono::steady_clock::time_point deadline,
                                                        std::span<std::byte> buffer);

// The answer head (status, type, length, the no-store, nosniff and policy headers, and with
// `attachment` the PDF's file name) and then the body.
Status write_report_response(LoopbackConnection& connection, std::string_view status, std::string_view content_type,
                             std::string_view body, bool attachment);

// InvalidInput "Odrzucono żądanie lokalnego raportu.", the answer to any malformed or foreign
// request.
CoreError refused_request_error();

}  // namespace kovra
