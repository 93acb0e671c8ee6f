// The update client's one network operation: GET one https URL of the built-in update host and
// stream its body into a sink, refusing anything but status 200 from that host on port 443 over
// TLS 1.2 or 1.3, with no redirects and a cap on the body. The portable half (update_http.cpp)
// checks the URL, the status and the sizes; the transport behind HttpsTransport opens the
// connection: WinHTTP on Windows (update_http_windows.cpp), a small client over OpenSSL natively
// (update_http_posix.cpp). Both map their failures to one NetworkFailure, so the user reads the
// same texts on both systems.
//
//   std::string body;
//   auto got = https_get(url, kMaxManifestBytes, [&](std::span<const std::byte> chunk) -> Status {...});
//
// Every refusal is InvalidInput "Aktualizacja: " followed by its text; a sink's error is passed
// on unchanged. Calls block for up to the timeouts below per network operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"

namespace kovra {

inline constexpr std::string_view kUpdateUserAgent = "Kovra-Update";
inline constexpr std::uint16_t kHttpsPort = 443;
inline constexpr std::uint32_t kResolveTimeoutMs = 10'000;
inline constexpr std::uint32_t kConnectTimeoutMs = 10'000;
inline constexpr std::uint32_t kSendTimeoutMs = 15'000;
inline constexpr std::uint32_t kReceiveTimeoutMs = 30'000;
inline constexpr std::size_t kHttpsReadBufferBytes = 262'144;
inline constexpr std::uint64_t kMaxManifestBytes = 65'536;
inline constexpr std::uint64_t kMaxSignatureBytes = 1'024;

using BodySink = std::function<Status(std::span<const std::byte> chunk)>;

// What a transport failed at; network_failure_text words it.
enum class NetworkFailure : std::uint8_t {
  session,      // "nie mozna otworzyc sesji WinHTTP"
  connection,   // "nie mozna polaczyc sie z serwerem" (the connection object, not the network)
  request,      // "nie mozna utworzyc zapytania"
  timeout,      // "przekroczono czas oczekiwania na serwer"
  name,         // the host name did not resolve
  unreachable,  // nothing answers at the host
  certificate,  // the server's certificate does not hold
  tls,          // no secure connection could be agreed
  other,        // the system's own text
};

struct NetworkError {
  NetworkFailure failure = NetworkFailure::other;
  std::string system_text;  // for `other`: the system's message
};

template <class T>
using NetworkResult = std::expected<T, NetworkError>;

// The text of a failure, without the "Aktualizacja: " in front.
std::string network_failure_text(const NetworkError& error);
// A refusal of the update's steps: InvalidInput "Aktualizacja: " and the text.
CoreError update_refusal(std::string_view text);

// One GET request after it was sent and its answer received.
class HttpsExchange {
 public:
  virtual ~HttpsExchange() = default;
  virtual NetworkResult<std::uint32_t> status() = 0;
  // The next piece of the body; 0 at its end.
  virtual NetworkResult<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// Opens a session with the timeouts above and TLS 1.2/1.3 only (TLS 1.2 alone where the system
// cannot offer both; no connection at all where it cannot restrict the versions), connects to
// the host on port 443, and sends a GET for the path without following redirects.
class HttpsTransport {
 public:
  virtual ~HttpsTransport() = default;
  virtual NetworkResult<std::unique_ptr<HttpsExchange>> get(std::string_view host, std::string_view path) = 0;
};

// Where the system transport really connects and whom it trusts. A release build always uses
// the default: the URL's host, port 443, the system's trust store.
struct HttpsRoute {
  bool direct = false;                   // no proxy; otherwise the system's automatic proxy
  std::optional<std::string> address;    // connect here instead of resolving the host
  std::uint16_t port = kHttpsPort;
  std::optional<std::filesystem::path> trust_file;  // PEM certificates trusted instead of the system's
};

// The platform half.
std::unique_ptr<HttpsTransport> system_https_transport(const HttpsRoute& route);

// The direct-connection switch, set once by start-up from the workstation policy.
void set_update_proxy_direct(bool direct);
bool update_proxy_direct();

// The URL's parts after the refusals of the scheme, the port and the host.
struct UpdateUrl {
  std::string host;  // as written in the URL
  std::string path;  // "/" and everything after the authority
};
Result<UpdateUrl> parse_update_url(std::string_view url);

Status https_get(std::string_view url, std::uint64_t max_bytes, const BodySink& sink);

struct ManifestFiles {
  std::string manifest;
  std::string signature;
};
// The manifest (at most 64 KiB) and then the URL with ".sig" appended (at most 1 KiB).
Result<ManifestFiles> fetch_update_manifest(std::string_view url);

namespace update_testing {
// Every request goes through this transport instead of the system's (nullptr restores it).
void set_transport(std::shared_ptr<HttpsTransport> transport);
// The system transport connects to 127.0.0.1 on this port and trusts only the certificates in
// the file (none restores the built-in route). The host checked in the certificate stays the
// built-in update host.
struct LoopbackRoute {
  std::uint16_t port = 0;
  std::filesystem::path trust_file;
};
void set_loopback_route(std::optional<LoopbackRoute> route);
}  // namespace update_testing

}  // namespace kovra
