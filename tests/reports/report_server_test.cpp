// The local report server over real loopback sockets: a good POST gets the composer's PDF as an
// attachment; foreign and malformed requests (path, method, version, Host, Origin, Content-Type,
// Content-Length, head size) get the refusal; form and composer errors their own 400 answers;
// slow clients the time-outs; and the server ends on its stop flag, after 128 served forms and
// at the end of its lifetime.
#include "core/reports/report_server.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// A slash and 48 hex digits, 49 characters, the same shape as the random paths checked in
// StartsADetachedServerOnARandomEndpoint.
constexpr std::string_view kPath = "/00112233445566778899aabbccddeeff0011223344556677";
// Every error answer ends with this text. Its two leading line feeds belong to the body and set it
// off from the error itself.
constexpr std::string_view kHint = "\n\nMożesz użyć przycisku drukowania do PDF w raporcie i dołączyć PDF ręcznie do wiadomości.";
constexpr std::string_view kRefusal = "Odrzucono żądanie lokalnego raportu.";

// The title and the row count go into the bytes, so an answer proves that both the parsed form and
// the server's rows reached the composer.
Result<std::string> fake_pdf(const CaseForm& form, const std::vector<LinkRecord>& rows) {
  return "%PDF-fake " + form.title + " rows=" + std::to_string(rows.size());
}

Result<std::string> failing_pdf(const CaseForm&, const std::vector<LinkRecord>&) {
  return std::unexpected(CoreError::unsupported("brak czcionek"));
}

std::vector<LinkRecord> rows_of(std::size_t count) {
  return std::vector<LinkRecord>(count, LinkRecord{std::uint64_t{3}, "a.txt", "-", "2026-01-02 03:04:05 UTC+01:00", Report{}});
}

// Runs run_report_server on a thread of its own for one test. The stop flag is shared with the
// server, while the listener, the rows and the path are handed over to it.
class ServerThread {
 public:
  explicit ServerThread(LinkPdfComposer compose = fake_pdf, std::vector<LinkRecord> rows = rows_of(2),
                        std::chrono::seconds lifetime = kReportServerLifetime) {
    auto listener = LoopbackListener::open();
    EXPECT_TRUE(listener.has_value());
    // The port is kept here because the listener is moved into the server on the next statement.
    // It stays readable after the server has ended, which the tests use to check that the port is
    // closed.
    port_ = listener->port();
    thread_ = std::thread(run_report_server,
                          ReportServer{std::string(kPath), std::move(rows), std::move(*listener), stop_, compose, lifetime});
  }
  ~ServerThread() {
    // The flag is set before the join, or the join would wait for the server's lifetime to run
    // out. A test that already called join() leaves the thread not joinable, and a second join
    // would throw.
    stop_->store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void stop() { stop_->store(true); }
  // Waits without setting the flag, so a test that calls it without stop() returns only if the
  // server ends by itself.
  void join() { thread_.join(); }

 private:
  ReportStopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
  std::uint16_t port_ = 0;
  std::thread thread_;
};

LoopbackConnection connect_to(std::uint16_t port) {
  auto connection = LoopbackConnection::connect(port);
  EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error().message());
  if (!connection) return {};
  // The limits turn a server that never answers into a failed test instead of a hung one. They
  // have to stay longer than the server's own time-outs, or the client would give up before the
  // expected answer arrives.
  connection->set_timeouts(20s, 20s);
  return std::move(*connection);
}

// The result is dropped because the server may answer and close before it has taken the whole
// request. The tests judge the answer instead.
void send_text(LoopbackConnection& connection, std::string_view text) {
  (void)connection.send_all(std::as_bytes(std::span(text)));
}

struct Received {
  std::string text;
  bool clean_end = false;  // the stream ended, rather than failing (a reset)
};

// Reads until the peer closes, so it relies on the server closing after one answer. With a
// connection kept open it would end at the client's time-out, with clean_end false.
Received receive_all(LoopbackConnection& connection) {
  Received received;
  std::array<std::byte, 4096> buffer{};
  for (;;) {
    const auto got = connection.receive(buffer);
    if (!got || *got == 0) {
      // Zero bytes is the orderly end of the stream, while an error, such as a reset or a
      // time-out, has no value. The text received before either one is kept.
      received.clean_end = got.has_value();
      return received;
    }
    received.text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

std::string read_answer(LoopbackConnection& connection) { return receive_all(connection).text; }

std::string round_trip(std::uint16_t port, std::string_view request) {
  LoopbackConnection connection = connect_to(port);
  send_text(connection, request);
  return read_answer(connection);
}

std::string body_of(const std::string& answer) {
  // The first empty line ends the head, and the 4 skips its CRLF CRLF. An answer without one gives
  // an empty body, so a comparison with an expected text fails.
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Each header passed in must bring its own CRLF, since the last CRLF added here is the empty line
// that ends the head.
std::string head_with(std::string_view request_line, std::string_view headers) {
  return std::string(request_line) + "\r\n" + std::string(headers) + "\r\n";
}

// "Origin: null" is what browsers send for a form on a page with an opaque origin, such as a
// report opened from a local file. The length is a parameter so that a test can announce a body of
// another size.
std::string good_headers(const std::string& address, std::size_t length) {
  return "Host: " + address + "\r\nOrigin: null\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(length) + "\r\n";
}

std::string post(const std::string& address, std::string_view body) {
  return head_with("POST " + std::string(kPath) + " HTTP/1.1", good_headers(address, body.size())) + std::string(body);
}

TEST(ReportServerTest, AGoodPostGetsThePdfAsAnAttachment) {
  ServerThread server;
  // The plus sign in the form body stands for a space, so "Sprawa+7" must reach the composer as
  // "Sprawa 7".
  const std::string answer = round_trip(server.port(), post(server.address(), "title=Sprawa+7&action=pdf"));
  const std::string pdf = "%PDF-fake Sprawa 7 rows=2";
  // The whole answer is compared, so a header that is added, dropped or moved fails here.
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: " + std::to_string(pdf.size()) +
                        "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                        "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: close\r\n"
                        "Content-Disposition: attachment; filename=Kovra-raport-linkow.pdf\r\n\r\n" +
                        pdf);
}

TEST(ReportServerTest, RefusesForeignAndMalformedRequests) {
  ServerThread server;
  const std::string address = server.address();
  const std::string body = "action=pdf";
  // The line ends in " HTTP/1.1", 9 characters. Cutting 9 leaves the bare path, to which a case
  // can append, and cutting 10 also takes the path's last digit, 7, which one case replaces with
  // 8.
  const std::string line = "POST " + std::string(kPath) + " HTTP/1.1";
  const std::string origin_type = "Origin: null\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  // 10 is the byte length of "action=pdf", so each refused case fails for its own defect and not
  // for a wrong length.
  const std::string length = "Content-Length: 10\r\n";
  const std::string host = "Host: " + address + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    bool accepted;
  } const cases[] = {
      {"upper-case header names", head_with(line, "HOST: " + address + "\r\nORIGIN: null\r\nCONTENT-TYPE: "
                                                  "application/x-www-form-urlencoded\r\ncontent-length: 10\r\n") + body, true},
      {"charset parameter", head_with(line, host + "Origin: null\r\nContent-Type: application/x-www-form-urlencoded; "
                                                   "charset=UTF-8\r\n" + length) + body, true},
      {"values trimmed, unknown headers ignored", head_with(line, "Host:  " + address + " \r\nX-Other: 1\r\n" +
                                                                      origin_type + length) + body, true},
      {"GET", head_with("GET " + std::string(kPath) + " HTTP/1.1", good_headers(address, 10)) + body, false},
      {"other path", head_with("POST /00 HTTP/1.1", good_headers(address, 10)) + body, false},
      {"path wrong in its last digit", head_with(line.substr(0, line.size() - 10) + "8 HTTP/1.1", good_headers(address, 10)) + body, false},
      {"path with a space after it", head_with(line.substr(0, line.size() - 9) + "  HTTP/1.1", good_headers(address, 10)) + body, false},
      {"no path", head_with("POST HTTP/1.1", good_headers(address, 10)) + body, false},
      {"query string", head_with(line.substr(0, line.size() - 9) + "?a=1 HTTP/1.1", good_headers(address, 10)) + body, false},
      {"HTTP/1.0", head_with("POST " + std::string(kPath) + " HTTP/1.0", good_headers(address, 10)) + body, false},
      {"Host naming the machine", head_with(line, "Host: localhost:" + address.substr(10) + "\r\n" + origin_type + length) + body, false},
      {"Host with a space before the colon", head_with(line, "Host : " + address + "\r\n" + origin_type + length) + body, false},
      {"no Host", head_with(line, origin_type + length) + body, false},
      {"two Hosts", head_with(line, host + host + origin_type + length) + body, false},
      {"Origin of the server", head_with(line, host + "Origin: http://" + address + "\r\nContent-Type: "
                                                      "application/x-www-form-urlencoded\r\n" + length) + body, false},
      {"no Origin", head_with(line, host + "Content-Type: application/x-www-form-urlencoded\r\n" + length) + body, false},
      {"capital media type", head_with(line, host + "Origin: null\r\nContent-Type: Application/x-www-form-urlencoded\r\n" +
                                                 length) + body, false},
      {"space before ';'", head_with(line, host + "Origin: null\r\nContent-Type: application/x-www-form-urlencoded "
                                                  ";charset=UTF-8\r\n" + length) + body, false},
      {"no Content-Type", head_with(line, host + "Origin: null\r\n" + length) + body, false},
      {"Content-Length with a sign", head_with(line, host + origin_type + "Content-Length: +10\r\n") + body, false},
      {"empty Content-Length", head_with(line, host + origin_type + "Content-Length:\r\n") + body, false},
      {"two Content-Lengths", head_with(line, host + origin_type + length + length) + body, false},
      {"Content-Length over 64 bits", head_with(line, host + origin_type + "Content-Length: 18446744073709551616\r\n") + body, false},
      {"no Content-Length", head_with(line, host + origin_type) + body, false},
      {"Content-Length over 8 MiB", head_with(line, host + origin_type + "Content-Length: 8388609\r\n") + body, false},
      {"Transfer-Encoding", head_with(line, host + origin_type + length + "Transfer-Encoding: identity\r\n") + body, false},
      {"header line without a colon", head_with(line, host + origin_type + length + "Broken\r\n") + body, false},
      {"head not UTF-8", head_with(line, host + origin_type + length + "X-Name: \xC3\x28\r\n") + body, false},
  };
  // One server takes all the cases in turn, so a refusal must also leave it ready for the next
  // connection.
  for (const Case& c : cases) {
    const std::string answer = round_trip(server.port(), c.request);
    if (c.accepted) {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << c.name;
    } else {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request") << c.name;
      // The body is the same for each refused case, so the answer does not tell the sender which
      // check failed.
      EXPECT_EQ(body_of(answer), std::string(kRefusal) + std::string(kHint)) << c.name;
      EXPECT_NE(answer.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << c.name;
      EXPECT_EQ(answer.find("Content-Disposition"), std::string::npos) << c.name;
    }
  }
}

TEST(ReportServerTest, ReadsAHeadOfExactly16KiBAndRefusesALongerOne) {
  ServerThread server;
  const std::string line = "POST " + std::string(kPath) + " HTTP/1.1";
  const std::string fixed = head_with(line, good_headers(server.address(), 10) + "X-Pad: \r\n");
  // The fixed part already counts the X-Pad name, its CRLF and the empty line, so the padding
  // brings the head to the limit exactly. The limit therefore includes the closing empty line.
  const std::string pad(kReportMaxHeadBytes - fixed.size(), 'p');
  const std::string exact = head_with(line, good_headers(server.address(), 10) + "X-Pad: " + pad + "\r\n");
  ASSERT_EQ(exact.size(), kReportMaxHeadBytes);
  EXPECT_EQ(status_line(round_trip(server.port(), exact + "action=pdf")), "HTTP/1.1 200 OK");
  // One more 'p' makes the head one byte too long, although the request is otherwise good.
  const std::string longer = head_with(line, good_headers(server.address(), 10) + "X-Pad: p" + pad + "\r\n");
  EXPECT_EQ(body_of(round_trip(server.port(), longer + "action=pdf")), std::string(kRefusal) + std::string(kHint));
}

TEST(ReportServerTest, AHeadWhoseEmptyLineArrivesInPiecesEndsThere) {
  ServerThread server;
  const std::string request = post(server.address(), "action=pdf");
  const std::size_t empty_line = request.find("\r\n\r\n");
  // The five cuts run from just before CRLF CRLF to just after it. The first leaves the whole mark
  // to the second piece, the middle three split it, and the last sends a complete head with the
  // body still to come.
  for (std::size_t cut = empty_line; cut <= empty_line + 4; ++cut) {
    LoopbackConnection connection = connect_to(server.port());
    send_text(connection, request.substr(0, cut));
    // The pause lets the server read the first piece by itself. Without it both pieces could
    // arrive in one read and the split would go untested.
    std::this_thread::sleep_for(50ms);
    send_text(connection, request.substr(cut));
    // The two spaces surround the title, which is empty here because the form has no title field.
    EXPECT_EQ(body_of(read_answer(connection)), "%PDF-fake  rows=2") << cut;
  }
}

TEST(ReportServerTest, AnAnswerBeforeUnreadBytesEndsTheStreamWithoutAReset) {
  ServerThread server;
  const std::string line = "POST " + std::string(kPath) + " HTTP/1.1";
  // One byte over the limit, so the refusal follows from the announced length alone and the server
  // has no need to read the body.
  const std::string oversized = std::to_string(kReportMaxBodyBytes + 1);
  const std::string request = head_with(line, "Host: " + server.address() + "\r\nOrigin: null\r\nContent-Type: "
                                              "application/x-www-form-urlencoded\r\nContent-Length: " + oversized + "\r\n");
  LoopbackConnection connection = connect_to(server.port());
  // 256 KiB of body are on their way when the server refuses. Closing a TCP socket with unread
  // bytes can send a reset, which may cost the client the answer, so the server has to deal with
  // these bytes before it closes.
  send_text(connection, request + std::string(256 * 1024, 'b'));
  const Received answer = receive_all(connection);
  EXPECT_EQ(body_of(answer.text), std::string(kRefusal) + std::string(kHint));
  EXPECT_TRUE(answer.clean_end);
}

TEST(ReportServerTest, ReadsABodyOfExactly8MiB) {
  ServerThread server;
  std::string body = "action=pdf&mail=";
  // The mail field fills the body up to the limit: 16 bytes of names and values, then 8388592
  // bytes of 'm'. The answer is the form's error about long fields and not the refusal, which
  // shows that a body of this size was read and parsed.
  body.resize(kReportMaxBodyBytes, 'm');
  const std::string answer = round_trip(server.port(), post(server.address(), body));
  EXPECT_EQ(body_of(answer),
            "Przerwano ze względów bezpieczeństwa: Treść raportu jest za długa: notatki do 64 KiB, e-mail i źródło po 1 MiB." +
                std::string(kHint));
}

TEST(ReportServerTest, FormAndComposerErrorsAreAnsweredWithTheirTexts) {
  {
    ServerThread server;
    // Each block has its own server, stopped and joined at the closing brace before the next one
    // starts.
    EXPECT_EQ(body_of(round_trip(server.port(), post(server.address(), "title=a&title=b&action=pdf"))),
              "Powtórzone pole formularza." + std::string(kHint));
    // An empty body with Content-Length 0 is a well-formed request, so it passes the header checks
    // and fails only in the form, for want of an action.
    EXPECT_EQ(body_of(round_trip(server.port(), post(server.address(), ""))), "Nieznana czynność raportu." + std::string(kHint));
  }
  {
    ServerThread server(failing_pdf);
    EXPECT_EQ(body_of(round_trip(server.port(), post(server.address(), "action=pdf"))),
              "Nieobsługiwane: brak czcionek" + std::string(kHint));
  }
  {
    // fake_pdf takes any number of rows, so the limit of 100 has to be applied outside the
    // composer. 101 rows fail and 100, below, pass.
    ServerThread server(fake_pdf, rows_of(101));
    EXPECT_EQ(body_of(round_trip(server.port(), post(server.address(), "action=pdf"))),
              "Przerwano ze względów bezpieczeństwa: Raport: maksymalnie 100 plików." + std::string(kHint));
  }
  {
    ServerThread server(fake_pdf, rows_of(100));
    EXPECT_EQ(status_line(round_trip(server.port(), post(server.address(), "action=pdf"))), "HTTP/1.1 200 OK");
  }
}

TEST(ReportServerTest, AClientThatClosesEarlyGetsTheEndOfStreamText) {
  ServerThread server;
  LoopbackConnection connection = connect_to(server.port());
  // 40 bytes end inside the path, which reaches to byte 54 of the request, so the head is still
  // incomplete when the stream ends.
  send_text(connection, post(server.address(), "action=pdf").substr(0, 40));
  // Only the sending side is closed. The client can still read the answer.
  connection.shut_down_sending();
  const std::string answer = read_answer(connection);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
  EXPECT_TRUE(body_of(answer).starts_with("Błąd odczytu/zapisu: połączenie zamknięte przed końcem żądania")) << answer;
}

TEST(ReportServerTest, AQuietClientGetsTheReceiveTimeOut) {
  ServerThread server;
  LoopbackConnection connection = connect_to(server.port());
  const std::string request = post(server.address(), "action=pdf");
  // The head is complete but only "actio" of the body arrives, so the server waits for five more
  // bytes on an open connection.
  send_text(connection, request.substr(0, request.size() - 5));
  const std::string body = body_of(read_answer(connection));
  EXPECT_TRUE(body.starts_with("Błąd odczytu/zapisu: ")) << body;
  // "limit czasu" belongs to the deadline of the whole request, tested next. Its absence shows
  // that the single receive timed out first.
  EXPECT_EQ(body.find("limit czasu"), std::string::npos) << body;
  EXPECT_TRUE(body.ends_with(kHint));
}

TEST(ReportServerTest, ASlowClientGetsTheRequestDeadline) {
  ServerThread server;
  LoopbackConnection connection = connect_to(server.port());
  const std::string request = post(server.address(), "action=pdf");
  // One byte a second keeps each wait short, so the time-out of a single receive does not strike
  // while the bytes flow. The expected text is that of the limit on the request as a whole.
  for (std::size_t at = 0; at < 7; ++at) {
    send_text(connection, request.substr(at, 1));
    std::this_thread::sleep_for(1s);
  }
  EXPECT_EQ(body_of(read_answer(connection)), "Błąd odczytu/zapisu: Raport: limit czasu żądania" + std::string(kHint));
}

Result<std::string> huge_pdf(const CaseForm&, const std::vector<LinkRecord>&) {
  // 64 MiB is far more than the socket buffers usually hold, so the server's send has to wait for
  // the client to read.
  return std::string(64u << 20, 'P');
}

// A client that reads a little now and then holds the one-at-a-time server for the send
// time-out of the whole answer, not for as long as each piece keeps moving.
TEST(ReportServerTest, AClientThatReadsALittleNowAndThenHoldsTheServerOnlyForTheSendTimeOut) {
  ServerThread server(huge_pdf);
  LoopbackConnection slow = connect_to(server.port());
  send_text(slow, post(server.address(), "action=pdf"));
  // Written by the second client's thread and read by the loop below, hence atomic.
  std::atomic<bool> answered = false;
  std::thread next([&] {
    std::this_thread::sleep_for(1s);  // behind the slow client in the queue
    // A request that will be refused is enough, as the test only needs to know that the server got
    // round to this client.
    answered = body_of(round_trip(server.port(), "GET / HTTP/1.1\r\n\r\n")) == std::string(kRefusal) + std::string(kHint);
  });
  const auto started = std::chrono::steady_clock::now();
  std::array<std::byte, 16'384> buffer{};
  // 16 KiB at most every 250 ms is about 64 KiB a second, so reading all 64 MiB would take some
  // 1024 seconds. The second client can be answered within the 40 seconds only if the server gives
  // up on the slow one.
  while (!answered && std::chrono::steady_clock::now() - started < 40s) {
    // An error or the end of the stream means that the server has dropped this client.
    if (const auto got = slow.receive(buffer); !got || *got == 0) break;
    std::this_thread::sleep_for(250ms);  // each send of the server waits well under its time-out
  }
  // The join comes before the check, since the loop may have ended before the second client had
  // its answer.
  next.join();
  EXPECT_TRUE(answered) << "the next client was not served while the slow one kept reading";
}

TEST(ReportServerTest, EndsAfter128ServedFormsNotCountingRefusals) {
  // Every served form fails in the composer here: a form that parsed counts all the same.
  ServerThread server(failing_pdf);
  EXPECT_EQ(body_of(round_trip(server.port(), "GET / HTTP/1.1\r\n\r\n")), std::string(kRefusal) + std::string(kHint));
  // The action is compared with case, so "PDF" is unknown. This form does not parse and, like the
  // refusal above, must not count: otherwise the server would end before the loop below is
  // through.
  EXPECT_EQ(body_of(round_trip(server.port(), post(server.address(), "action=PDF"))),
            "Nieznana czynność raportu." + std::string(kHint));
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(body_of(round_trip(server.port(), post(server.address(), "action=pdf"))),
              "Nieobsługiwane: brak czcionek" + std::string(kHint))
        << i;
  }
  // The stop flag is not set, so this returns only because the 128th form ended the server.
  server.join();
  // The listener is gone with the server, so a new connection is refused.
  EXPECT_FALSE(LoopbackConnection::connect(server.port()).has_value());
}

TEST(ReportServerTest, EndsOnItsStopFlagAndAtTheEndOfItsLifetime) {
  {
    ServerThread server;
    server.stop();
    server.join();
    EXPECT_FALSE(LoopbackConnection::connect(server.port()).has_value());
  }
  {
    ServerThread server(fake_pdf, rows_of(1), 1s);
    // With a lifetime of one second and no client at all, the server has to wake up by itself
    // while it waits for a connection.
    server.join();
    EXPECT_FALSE(LoopbackConnection::connect(server.port()).has_value());
  }
}

TEST(ReportServerTest, StartsADetachedServerOnARandomEndpoint) {
  // No thread is handed back, so the URL and the stop flag are the only hold on a detached server.
  auto first = start_report_server(rows_of(1), fake_pdf);
  auto second = start_report_server(rows_of(1), fake_pdf);
  ASSERT_TRUE(first.has_value() && second.has_value());
  const std::string prefix = "http://127.0.0.1:";
  ASSERT_TRUE(first->url.starts_with(prefix));
  const std::size_t slash = first->url.find('/', prefix.size());
  const std::string address = first->url.substr(7, slash - 7);
  const std::string path = first->url.substr(slash);
  EXPECT_EQ(path.size(), 49u);
  // The search starts at 1 to pass over the leading slash.
  EXPECT_EQ(path.find_first_not_of("0123456789abcdef", 1), std::string::npos);
  EXPECT_NE(first->url, second->url);
  const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(10)));
  const std::string request =
      head_with("POST " + path + " HTTP/1.1", good_headers(address, 10)) + "action=pdf";
  EXPECT_EQ(body_of(round_trip(port, request)), "%PDF-fake  rows=1");
  // Both flags must be set, or the servers would run on behind the tests that follow.
  first->stop->store(true);
  second->stop->store(true);
  bool closed = false;
  // There is no thread to join, so the closed port is polled, 50 times 100 ms or about 5 seconds
  // at most.
  for (int i = 0; i < 50 && !closed; ++i) {
    std::this_thread::sleep_for(100ms);
    closed = !LoopbackConnection::connect(port).has_value();
  }
  EXPECT_TRUE(closed);
}

TEST(ReportServerTest, OnlyLoopbackPeersAreServed) {
  using Family = PeerAddress::Family;
  struct Case {
    PeerAddress peer;
    bool loopback;
  } const cases[] = {
      {{Family::ipv4, {127, 0, 0, 1}}, true},
      {{Family::ipv4, {127, 9, 8, 7}}, true},
      {{Family::ipv4, {10, 0, 0, 1}}, false},
      {{Family::ipv4, {0, 0, 0, 0}}, false},
      {{Family::ipv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, true},
      {{Family::ipv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}}, false},
      {{Family::ipv6, {}}, false},
      {{Family::other, {127, 0, 0, 1}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback_peer(c.peer), c.loopback);
}

}  // namespace
}  // namespace kovra
