/*
 * Runs a small HTTP server on the loopback address that turns a posted case form into a PDF.
 * start_report_server opens the listener, draws a random path and hands both, with the rows, to a
 * detached thread. That thread takes one connection at a time: the head is read and checked, then
 * the body is read and parsed, and the composed PDF or an error text is sent back. One deadline
 * covers the reading and another the answer, so a slow client holds up the next one for a bounded
 * time. The loop ends on the shared stop flag, the count of served forms or the lifetime.
 */
#include "core/reports/report_server.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <thread>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/primitives.hpp"
#include "core/reports/case_form.hpp"
#include "core/reports/link_report_pdf.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRefusedRequest = "Odrzucono żądanie lokalnego raportu.";
constexpr std::string_view kPrintHint = "Możesz użyć przycisku drukowania do PDF w raporcie i dołączyć PDF ręcznie do wiadomości.";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kRequestMethod = "POST ";
constexpr std::string_view kRequestVersion = " HTTP/1.1";
// The answer is sent in pieces of this size, so its send time-out bounds the whole answer.
constexpr std::size_t kAnswerPieceBytes = 16'384;

// The values start at 1 because a std::error_code of 0 means success.
enum class RequestStreamError { deadline = 1, end_of_stream = 2 };

class RequestStreamCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "report request"; }
  std::string message(int code) const override {
    return code == static_cast<int>(RequestStreamError::deadline) ? "Raport: limit czasu żądania"
                                                                  : "połączenie zamknięte przed końcem żądania";
  }
  // Lets callers compare these codes with the portable std::errc values: a missed deadline equals
  // timed_out, like a time-out from the system.
  std::error_condition default_error_condition(int code) const noexcept override {
    if (code == static_cast<int>(RequestStreamError::deadline)) return std::errc::timed_out;
    return std::errc::connection_aborted;
  }
};

// The category is static because an error_code keeps a pointer to it and categories compare by
// address; one object must outlive every code made here.
std::error_code request_stream_error(RequestStreamError error) {
  static const RequestStreamCategory category;
  return {static_cast<int>(error), category};
}

std::unexpected<CoreError> refused() { return std::unexpected(refused_request_error()); }

// The headers the server looks at, each at most once.
struct RequestHead {
  bool host = false;
  bool origin = false;
  bool content_type = false;
  std::optional<std::uint64_t> content_length;
};

// Accepts plain decimal digits that fit 64 bits. An empty value, "+5" and "12, 12" fail the digit
// test, and 20000000000000000000 fails in from_chars as out of range.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  std::uint64_t length = 0;
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

// Marks the header as seen and checks its value; false refuses the request.
bool take_header(RequestHead& head, std::string_view name, std::string_view value, std::string_view address) {
  // exchange sets the flag and returns its old value, so a repeated header is refused even when
  // both copies hold the same value.
  const auto first_time = [](bool& seen) { return !std::exchange(seen, true); };
  if (name == "host") return first_time(head.host) && value == address;
  // Browsers send the origin "null" for a page opened from a local file; a page served from a web
  // site sends that site's origin and is refused.
  if (name == "origin") return first_time(head.origin) && value == "null";
  // Parameters after the semicolon are ignored, so "application/x-www-form-urlencoded;
  // charset=UTF-8" passes; without a semicolon find gives npos and the whole value is compared.
  if (name == "content-type") return first_time(head.content_type) && value.substr(0, value.find(';')) == kFormType;
  if (name == "content-length") {
    if (head.content_length) return false;
    head.content_length = parse_content_length(value);
    return head.content_length.has_value();
  }
  // The body is measured by Content-Length alone, so a request with a transfer coding is refused.
  // Other headers are ignored, repeated or not.
  return name != "transfer-encoding";
}

bool take_header_line(RequestHead& head, std::string_view line, std::string_view address) {
  if (line.empty()) return true;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  if (colon == 0) return true;
  // Names are lowered first, so take_header matches them in any letter case; values are only
  // trimmed and then compared exactly.
  return take_header(head, ascii_lower(line.substr(0, colon)), trim_white_space(line.substr(colon + 1)), address);
}

// The endpoint path is the page's only secret: it is compared in constant time, so the time a
// refusal takes tells a guesser nothing about how much of a path was right.
bool is_endpoint_request_line(std::string_view line, std::string_view endpoint_path) {
  // The two markers take 5 + 9 = 14 characters. "POST HTTP/1.1" has 13 yet matches both, sharing
  // the space, so without the size test the subtraction below would wrap around.
  const std::size_t framing = kRequestMethod.size() + kRequestVersion.size();
  if (line.size() < framing || !line.starts_with(kRequestMethod) || !line.ends_with(kRequestVersion)) return false;
  const std::string_view path = line.substr(kRequestMethod.size(), line.size() - framing);
  return constant_time_equal(std::as_bytes(std::span(path)), std::as_bytes(std::span(endpoint_path)));
}

// The Content-Length of a head that passes every check.
Result<std::uint64_t> check_head(std::string_view text, std::string_view endpoint_path, std::string_view address) {
  if (!is_valid_utf8(text)) return refused();
  RequestHead head;
  bool request_line = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // When no line break was found this goes past the end of the text, which the loop condition
    // accepts as finished.
    start = end + 2;
    if (request_line) {
      if (!is_endpoint_request_line(line, endpoint_path)) return refused();
      request_line = false;
    } else if (!take_header_line(head, line, address)) {
      return refused();
    }
  }
  // The limit is applied before read_body allocates a buffer of this length.
  if (!head.content_length || *head.content_length > kReportMaxBodyBytes) return refused();
  if (!head.host || !head.origin || !head.content_type) return refused();
  return *head.content_length;
}

enum class Take { consume, peek };

// One receive call under the request deadline: the bytes received, never none.
std::expected<std::size_t, std::error_code> receive_before(LoopbackConnection& connection, Clock::time_point deadline,
                                                           std::span<std::byte> buffer, Take take) {
  // The deadline is checked before the call, not during it; the receive time-out set on the
  // connection bounds the wait inside, so a request can overrun by about one such wait.
  if (Clock::now() > deadline) return std::unexpected(request_stream_error(RequestStreamError::deadline));
  const auto got = take == Take::peek ? connection.peek(buffer) : connection.receive(buffer);
  if (!got) return std::unexpected(got.error());
  // Zero bytes means the peer has closed. Reporting it as an error keeps the reading loops from
  // spinning, and it relies on callers passing a buffer that is not empty.
  if (*got == 0) return std::unexpected(request_stream_error(RequestStreamError::end_of_stream));
  return *got;
}

// How many of the waiting bytes belong to the head: up to its closing empty line, which may
// have begun in the head read so far, or all of them when it is not among them.
std::size_t head_part(std::string_view head, std::string_view waiting) {
  // At most 3 bytes are carried over, one less than the closing mark. With a head ending in
  // "\r\n\r" and "\nabc" waiting, the mark is found at 0 and the result is 0 + 4 - 3 = 1: just the
  // "\n". The result is at least 1 for a head not yet closed, so read_head always moves forward.
  const std::size_t kept = std::min(head.size(), kHeadEnd.size() - 1);
  const std::string joined = std::string(head.substr(head.size() - kept)) + std::string(waiting);
  const std::size_t end = joined.find(kHeadEnd);
  return end == std::string::npos ? waiting.size() : end + kHeadEnd.size() - kept;
}

// The head is taken in pieces of what is waiting, each cut at the closing empty line: no byte
// of the body is consumed before Content-Length is known, and a long head costs a few receive
// calls rather than one per byte, which under a slow socket layer alone outlasted the deadline.
Result<std::string> read_head(LoopbackConnection& connection, Clock::time_point deadline) {
  std::string head;
  std::array<std::byte, kReportMaxHeadBytes> waiting{};
  while (!head.ends_with(kHeadEnd)) {
    if (head.size() >= kReportMaxHeadBytes) return refused();
    // The room shrinks as the head grows, so the head cannot exceed kReportMaxHeadBytes; one that
    // fills it without the closing empty line is refused on the next pass.
    const std::span<std::byte> room = std::span(waiting).first(kReportMaxHeadBytes - head.size());
    const auto seen = receive_before(connection, deadline, room, Take::peek);
    if (!seen) return std::unexpected(CoreError::io(seen.error()));
    const std::size_t taken = head_part(head, std::string_view(reinterpret_cast<const char*>(waiting.data()), *seen));
    // Peeking left the bytes in the socket, so this consumes exactly the part that belongs to the
    // head and leaves the start of the body for read_body.
    if (auto read = read_request_exact(connection, deadline, room.first(taken)); !read) {
      return std::unexpected(CoreError::io(read.error()));
    }
    head.append(reinterpret_cast<const char*>(waiting.data()), taken);
  }
  return head;
}

Result<std::string> read_body(LoopbackConnection& connection, Clock::time_point deadline, std::uint64_t length) {
  // The length must already have passed check_head, which bounds this allocation. A length of 0
  // reads nothing and gives an empty body.
  std::string body(static_cast<std::size_t>(length), '\0');
  if (auto read = read_request_exact(connection, deadline, std::as_writable_bytes(std::span(body))); !read) {
    return std::unexpected(CoreError::io(read.error()));
  }
  return body;
}

// Sends the bytes by the deadline: each piece may wait only for what is left of it, so a client
// that reads a little now and then cannot hold the one-at-a-time server past it.
std::expected<void, std::error_code> send_before(LoopbackConnection& connection, Clock::time_point deadline,
                                                 std::string_view bytes) {
  while (!bytes.empty()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return std::unexpected(std::make_error_code(std::errc::timed_out));
    // Rounding up keeps a remainder of 0.4 ms from becoming a time-out of zero; the test above has
    // already ruled out a remainder of zero or less.
    connection.set_timeouts(kReportReceiveTimeout, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    // An answer of 40,000 bytes goes out as 16,384, 16,384 and 7,232, with the time left measured
    // again before each piece.
    const std::string_view piece = bytes.substr(0, kAnswerPieceBytes);
    if (auto sent = connection.send_all(std::as_bytes(std::span(piece))); !sent) return std::unexpected(sent.error());
    bytes.remove_prefix(piece.size());
  }
  return {};
}

struct Answer {
  Result<std::string> pdf;
  bool counted = false;  // the request reached a parsed case form
};

// Each step runs only if the one before gave a value; otherwise its error is passed down the chain
// to the first return. The deadline is shared by head and body and does not cover composing the
// PDF.
Answer answer_request(const ReportServer& server, LoopbackConnection& connection, std::string_view address) {
  const Clock::time_point deadline = Clock::now() + kReportRequestDeadline;
  auto head = read_head(connection, deadline);
  auto length = head ? check_head(*head, server.endpoint_path, address) : Result<std::uint64_t>(std::unexpected(head.error()));
  auto body = length ? read_body(connection, deadline, *length) : Result<std::string>(std::unexpected(length.error()));
  auto posted = body ? parse_case_form(*body) : Result<PostedCaseForm>(std::unexpected(body.error()));
  if (!posted) return {std::unexpected(posted.error())};
  // From here on the form has been parsed, so even a refusal counts towards the limit on served
  // forms; earlier failures do not.
  if (auto limits = check_report_field_limits(posted->form); !limits) return {std::unexpected(limits.error()), true};
  if (server.rows.size() > kLinkReportPdfMaxRows) {
    return {std::unexpected(CoreError::limit(std::string(kLinkReportPdfRowsError))), true};
  }
  return {server.compose(posted->form, server.rows), true};
}

// Every failure becomes a 400 with the error's message and the printing hint. The result of
// sending is dropped, since the connection is finished afterwards either way.
void send_answer(LoopbackConnection& connection, const Result<std::string>& pdf) {
  if (pdf) {
    (void)write_report_response(connection, "200 OK", "application/pdf", *pdf, true);
    return;
  }
  const std::string text = pdf.error().message() + "\n\n" + std::string(kPrintHint);
  (void)write_report_response(connection, "400 Bad Request", "text/plain; charset=utf-8", text, false);
}

// "127.0.0.1:" and the port: the Host a request must name, and the address part of the URL.
std::string loopback_address_text(std::uint16_t port) {
  std::string text = "127.0.0.1:";
  text += std::to_string(port);
  return text;
}

// This is checked between connections, so a stop request takes effect after the current answer and
// does not interrupt it.
bool should_end(const ReportServer& server, std::size_t served, Clock::time_point started) {
  const Clock::time_point now = Clock::now();
  return server.stop->load() || served > kReportServerMaxServedForms || (now > started && now - started >= server.lifetime);
}

// Serves one accepted connection; true when it reached a parsed case form.
bool serve_connection(const ReportServer& server, LoopbackConnection connection, std::string_view address) {
  // The reading and sending code expects calls that wait under the time-outs set next, so a
  // connection that cannot be made blocking is dropped without an answer.
  if (!connection.set_blocking()) return false;
  connection.set_timeouts(kReportReceiveTimeout, kReportSendTimeout);
  Answer answer = answer_request(server, connection, address);
  send_answer(connection, answer.pdf);
  connection.finish(kReportCloseLinger);
  return answer.counted;
}

}  // namespace

CoreError refused_request_error() { return CoreError::invalid_input(std::string(kRefusedRequest)); }

// Fills the whole buffer or fails; after an error the buffer may hold part of the data.
std::expected<void, std::error_code> read_request_exact(LoopbackConnection& connection, Clock::time_point deadline,
                                                        std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const auto got = receive_before(connection, deadline, buffer, Take::consume);
    if (!got) return std::unexpected(got.error());
    buffer = buffer.subspan(*got);
  }
  return {};
}

// The status and content type go into the head as they are, so they must hold no line breaks.
// Content-Length is the body's size in bytes, and the body is sent unchanged.
Status write_report_response(LoopbackConnection& connection, std::string_view status, std::string_view content_type,
                             std::string_view body, bool attachment) {
  std::string head = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(content_type) +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                     "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: close\r\n";
  if (attachment) head += "Content-Disposition: attachment; filename=" + std::string(kReportPdfFileName) + "\r\n";
  head += "\r\n";
  // One deadline covers the head and the body together, so the time spent on the head is taken
  // from the body's share.
  const Clock::time_point deadline = Clock::now() + kReportSendTimeout;
  for (const std::string_view part : {std::string_view(head), body}) {
    if (auto sent = send_before(connection, deadline, part); !sent) return fail(CoreError::io(sent.error()));
  }
  return {};
}

// The server is taken by value, so the thread owns the listener and the rows for as long as the
// loop runs.
void run_report_server(ReportServer server) {
  const Clock::time_point started = Clock::now();
  const std::string address = loopback_address_text(server.listener.port());
  std::size_t served = 0;
  while (!should_end(server, served, started)) {
    auto accepted = server.listener.try_accept();
    // A failed accept and a peer of another family are treated alike: pause, then test the end
    // conditions again. The pause keeps the loop from using a whole processor core while idle, and
    // it is also how long a stop request may wait.
    if (!accepted || accepted->peer.family == PeerAddress::Family::other) {
      std::this_thread::sleep_for(kReportServerIdlePause);
      continue;
    }
    if (!is_loopback_peer(accepted->peer)) continue;
    if (serve_connection(server, std::move(accepted->connection), address)) ++served;
  }
}

// The listener is opened first because the URL needs its port. A failure there or in drawing the
// token returns before any thread exists.
Result<StartedReportServer> start_report_server(std::vector<LinkRecord> rows, LinkPdfComposer compose) {
  auto listener = LoopbackListener::open();
  if (!listener) return fail(CoreError::io(listener.error()));
  std::array<std::byte, kReportTokenBytes> token{};
  if (auto drawn = fill_random(token); !drawn) return fail(drawn.error());
  std::string path(1, '/');
  path += hex_lower(std::string_view(reinterpret_cast<const char*>(token.data()), token.size()));
  std::string url = "http://";
  url += loopback_address_text(listener->port());
  url += path;
  // The stop flag is shared by the caller and the thread, so it stays alive whichever of them
  // finishes first.
  StartedReportServer started{std::move(url), std::make_shared<std::atomic<bool>>(false)};
  // The thread is detached and cannot be joined; the caller ends it through the flag. The path is
  // also part of the URL already built, so the page and the server agree on it.
  std::thread(run_report_server, ReportServer{path, std::move(rows), std::move(*listener), started.stop, compose}).detach();
  return started;
}

}  // namespace kovra
