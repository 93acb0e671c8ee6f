/*
 * Checks the HTTPS download used for updates: which addresses are accepted, how status codes and
 * network failures turn into messages, and how size limits hold. fetch runs https_get with a sink
 * that gathers the body and reduces the outcome to text. The first group of tests answers from a
 * scripted transport by path, which also records the requests made. The loopback group sends the
 * same calls through the system transport to a local TLS server.
 */
#include "core/services/update_http.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/update_server.hpp"
#include "tests/support/update_transport.hpp"

namespace kovra {
namespace {

using testing::ScriptedAnswer;
using testing::ScriptedTransportGuard;

// Recorded requests read as host, space, path, so this is also the first half of the expected
// entries.
const std::string kHost = "kovra.invalid";

// Both fields can be filled at once: the body keeps the chunks that were accepted before the
// error.
struct Fetched {
  std::string body;
  std::string error;  // empty on success
};

// The default cap is 1 MiB, 1,048,576 bytes, enough for the largest body served here, 700,000. The
// sink accepts each chunk, so any error comes from https_get itself.
Fetched fetch(std::string_view url, std::uint64_t max_bytes = 1 << 20) {
  Fetched out;
  const auto got = https_get(url, max_bytes, [&](std::span<const std::byte> chunk) -> Status {
    out.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
  if (!got) out.error = got.error().message();
  return out;
}

TEST(UpdateHttp, UrlRefusalsAndAcceptedForms) {
  ScriptedTransportGuard guard;
  guard.transport->answers["/"] = ScriptedAnswer(200, {"root"});
  // The query contains a slash, which shows that it is passed on whole and not taken for part of
  // the path.
  guard.transport->answers["/m.json?x=1/2"] = ScriptedAnswer(200, {"m"});
  struct Case {
    std::string url;
    std::string error;
  };
  const std::string only_https = "Aktualizacja: dozwolony jest tylko adres https://";
  const std::string bad_port = "Aktualizacja: zly port";
  // The scheme must match exactly, so capitals or a leading space are refused. The port is read as
  // a number that must be 443, which lets 0443 and +443 through but neither an empty port nor a
  // lone plus sign. The host is compared as a whole, ignoring case: a longer name that begins with
  // it is refused, and so is one with a user part in front.
  const std::vector<Case> cases = {
      {"http://kovra.invalid/m.json", only_https},
      {"HTTPS://kovra.invalid/m.json", only_https},
      {" https://kovra.invalid/m.json", only_https},
      {"https://kovra.invalid:8443/m.json", bad_port},
      {"https://kovra.invalid:/m.json", bad_port},
      {"https://kovra.invalid:+/m.json", bad_port},
      {"https://kovra.invalid:44x/m.json", bad_port},
      {"https://kovra.invalid:65979/m.json", bad_port},  // 443 + 65536 must not wrap
      {"https://evil.example/m.json",
       "Aktualizacja: niedozwolony serwer evil.example - aktualizacje pobieram tylko z kovra.invalid"},
      {"https://kovra.invalid.evil.example/m.json",
       "Aktualizacja: niedozwolony serwer kovra.invalid.evil.example - aktualizacje pobieram tylko z kovra.invalid"},
      {"https://user@kovra.invalid/m.json",
       "Aktualizacja: niedozwolony serwer user@kovra.invalid - aktualizacje pobieram tylko z kovra.invalid"},
      {"https://kovra.invalid:443/m.json?x=1/2", ""},
      {"https://kovra.invalid:0443/m.json?x=1/2", ""},
      {"https://kovra.invalid:+443/m.json?x=1/2", ""},
      {"https://KOVRA.Invalid/m.json?x=1/2", ""},
      {"https://kovra.invalid", ""},
  };
  // An accepted address has a scripted answer and must give an empty error; one whose path came
  // out wrong would end in code 404.
  for (const auto& c : cases) EXPECT_EQ(fetch(c.url).error, c.error) << c.url;
  // Refused URLs never reach the transport; the host goes out as written.
  EXPECT_EQ(guard.transport->requests,
            (std::vector<std::string>{kHost + " /m.json?x=1/2", kHost + " /m.json?x=1/2", kHost + " /m.json?x=1/2",
                                      "KOVRA.Invalid /m.json?x=1/2", kHost + " /"}));
}

TEST(UpdateHttp, StatusAndTransportFailures) {
  ScriptedTransportGuard guard;
  auto& answers = guard.transport->answers;
  // Redirects are reported and not followed. Code 304 gets the same message as 302.
  answers["/moved"] = ScriptedAnswer(302, {"elsewhere"});
  answers["/other"] = ScriptedAnswer(304, {});
  answers["/broken"] = ScriptedAnswer(500, {});
  answers["/timeout"] = ScriptedAnswer(200, {"a"}, NetworkError{NetworkFailure::timeout, {}});
  answers["/dns"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::name, {}});
  answers["/cert"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::certificate, {}});
  answers["/tls"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::tls, {}});
  answers["/refused"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::unreachable, {}});
  answers["/session"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::session, {}});
  answers["/connection"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::connection, {}});
  answers["/request"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::request, {}});
  // The failure kind "other" brings its own text, which is passed on after the usual prefix. The
  // kinds above it carry no text and get a fixed message.
  answers["/other-error"] = ScriptedAnswer(200, {}, NetworkError{NetworkFailure::other, "blad sieci WinHTTP 12345"});
  // Here the timeout comes with the body, after "ab", and must read the same as the one scripted
  // for /timeout.
  answers["/cut"] = ScriptedAnswer(200, {"ab"}, {}, NetworkError{NetworkFailure::timeout, {}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"moved", "serwer przekierowuje zapytanie (kod 302) - sprawdz konfiguracje kovra.invalid"},
      {"other", "serwer przekierowuje zapytanie (kod 304) - sprawdz konfiguracje kovra.invalid"},
      {"broken", "serwer zwrocil kod 500"},
      {"missing", "serwer zwrocil kod 404"},
      {"timeout", "przekroczono czas oczekiwania na serwer"},
      {"dns", "nie mozna odnalezc serwera kovra.invalid (DNS) - sprawdz polaczenie z internetem"},
      {"cert", "certyfikat HTTPS serwera kovra.invalid jest nieprawidlowy - polaczenie odrzucone"},
      {"tls", "nie udalo sie nawiazac bezpiecznego polaczenia (TLS)"},
      {"refused", "nie mozna polaczyc sie z kovra.invalid"},
      {"session", "nie mozna otworzyc sesji WinHTTP"},
      {"connection", "nie mozna polaczyc sie z serwerem"},
      {"request", "nie mozna utworzyc zapytania"},
      {"other-error", "blad sieci WinHTTP 12345"},
      {"cut", "przekroczono czas oczekiwania na serwer"},
  };
  // The path "missing" has no scripted answer, which the transport treats as code 404.
  for (const auto& [path, text] : cases) {
    EXPECT_EQ(fetch("https://kovra.invalid/" + path).error, "Aktualizacja: " + text) << path;
  }
}

// The cap counts every byte of the body, across chunks; the chunk that crosses it never reaches
// the sink.
TEST(UpdateHttp, BodyCapAndSinkErrors) {
  ScriptedTransportGuard guard;
  guard.transport->answers["/b"] = ScriptedAnswer(200, {"abc", "def", "g"});
  // The chunks add up to 3 + 3 + 1 = 7 bytes, so a cap of 7 is just enough: the limit itself is
  // allowed.
  const auto exact = fetch("https://kovra.invalid/b", 7);
  EXPECT_EQ(exact.error, "");
  EXPECT_EQ(exact.body, "abcdefg");
  // With a cap of 6 the first two chunks fit exactly, and the single byte of the third is refused
  // before the sink sees it.
  const auto over = fetch("https://kovra.invalid/b", 6);
  EXPECT_EQ(over.error, "Aktualizacja: plik wiekszy niz dozwolony");
  EXPECT_EQ(over.body, "abcdef");

  int calls = 0;
  // An error from the sink ends the transfer and comes back unchanged, without the update prefix.
  // One call out of three possible chunks shows that it stopped at once.
  const auto refused = https_get("https://kovra.invalid/b", 100, [&](std::span<const std::byte>) -> Status {
    ++calls;
    return fail(CoreError::cancelled());
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::cancelled());
  EXPECT_EQ(calls, 1);
}

TEST(UpdateHttp, ManifestAndSignatureLimits) {
  ScriptedTransportGuard guard;
  auto& answers = guard.transport->answers;
  // Manifest and signature are tested at exactly their limits and one byte above. The signature is
  // requested at the manifest's address with .sig added.
  answers["/ok.json"] = ScriptedAnswer(200, {std::string(kMaxManifestBytes, 'm')});
  answers["/ok.json.sig"] = ScriptedAnswer(200, {std::string(kMaxSignatureBytes, 's')});
  answers["/big.json"] = ScriptedAnswer(200, {std::string(kMaxManifestBytes + 1, 'm')});
  // The manifest is small and valid in size here, so the refusal can only come from the signature.
  answers["/bigsig.json"] = ScriptedAnswer(200, {"m"});
  answers["/bigsig.json.sig"] = ScriptedAnswer(200, {std::string(kMaxSignatureBytes + 1, 's')});
  const auto ok = fetch_update_manifest("https://kovra.invalid/ok.json");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->manifest.size(), kMaxManifestBytes);
  EXPECT_EQ(ok->signature.size(), kMaxSignatureBytes);
  for (const std::string name : {"big.json", "bigsig.json"}) {
    const auto refused = fetch_update_manifest("https://kovra.invalid/" + name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message(), "Aktualizacja: plik wiekszy niz dozwolony");
  }
  // The signature is not asked for when the manifest failed.
  guard.transport->requests.clear();
  EXPECT_FALSE(fetch_update_manifest("https://kovra.invalid/none.json"));
  // A request for the signature would appear as a second entry, /none.json.sig.
  EXPECT_EQ(guard.transport->requests, std::vector<std::string>{kHost + " /none.json"});
}

// ---- The system transport against the loopback server ----

TEST(UpdateHttpLoopback, FetchesFilesOverTls) {
  testing::UpdateServer server;
  KOVRA_REQUIRE_UPDATE_SERVER(server);
  std::string big(700'000, '\0');
  // The pattern repeats after 251 bytes, an odd length, so blocks lost, repeated or swapped
  // between buffers show up.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  server.put("big.bin", big);
  server.put("empty", "");
  // Capitals in the host and an explicit port must work through real TLS too, where the
  // certificate is checked against the name.
  const auto got = fetch("https://KOVRA.invalid:443/big.bin");
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(got.body == big);
  // An empty body is a success and not a broken transfer.
  EXPECT_EQ(fetch("https://kovra.invalid/empty").error, "");
  // One byte less than the file, so the cap is crossed only at the end of the transfer.
  EXPECT_EQ(fetch("https://kovra.invalid/big.bin", big.size() - 1).error, "Aktualizacja: plik wiekszy niz dozwolony");
}

TEST(UpdateHttpLoopback, ServerAnswersThatAreRefused) {
  testing::UpdateServer server;
  KOVRA_REQUIRE_UPDATE_SERVER(server);
  server.put("short.bin", "12345");
  EXPECT_EQ(fetch("https://kovra.invalid/redirect").error,
            "Aktualizacja: serwer przekierowuje zapytanie (kod 302) - sprawdz konfiguracje kovra.invalid");
  EXPECT_EQ(fetch("https://kovra.invalid/nothing-here").error, "Aktualizacja: serwer zwrocil kod 404");
  // The server announces more than it sends. Only some error is required, since its wording
  // depends on how the transport notices the early close.
  EXPECT_NE(fetch("https://kovra.invalid/liar/short.bin").error, "");
}

TEST(UpdateHttpLoopback, UntrustedCertificateIsRefused) {
  testing::UpdateServer server;
  KOVRA_REQUIRE_UPDATE_SERVER(server);
  // The file exists, so with the right certificate this fetch would succeed and the refusal can
  // only come from trust.
  server.put("a", "a");
  // The same route, trusting another certificate than the server's, for the same host (a
  // shared server beside Wine made one; natively openssl makes it here).
  testing::TempTree other("update-other-ca");
  auto other_certificate = server.work() / "other-cert.pem";
  if (!std::filesystem::exists(other_certificate)) {
    other_certificate = other.at("c.pem");
    // The certificate is self-signed for the same host name, so the name matches and only the
    // trust differs. The -nodes option leaves the key without a passphrase, so the command does
    // not stop to ask for one.
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
                             "/CN=kovra.invalid -addext subjectAltName=DNS:kovra.invalid -keyout " +
                             testing::quoted(other.at("k.pem")) + " -out " + testing::quoted(other_certificate) +
                             " > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  // The server's own port is used again, so the connection still reaches it and fails no earlier
  // than at the certificate.
  const std::string port = testing::read_whole_file(server.work() / "port");
  // Only the trusted certificate differs from the working route. The call must come before the
  // fetch, which connects through the route set here.
  update_testing::set_loopback_route(update_testing::LoopbackRoute{
      static_cast<std::uint16_t>(std::stoi(port)), other_certificate});
  EXPECT_EQ(fetch("https://kovra.invalid/a").error,
            "Aktualizacja: certyfikat HTTPS serwera kovra.invalid jest nieprawidlowy - polaczenie odrzucone");
}

}  // namespace
}  // namespace kovra
