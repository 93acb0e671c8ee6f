// The native build's HTTPS transport: a plain socket, OpenSSL for TLS 1.2/1.3 with the server's
// certificate checked against the trust store and the host name, and an HTTP/1.0 GET (so the
// answer is never chunked). It has no proxy support: the direct-connection switch changes
// nothing here (README: "What the Linux build leaves out").
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>

#include "core/base/text.hpp"
#include "core/services/update_http.hpp"

namespace kovra {

namespace {

// An answer's status line and headers may take at most this much.
constexpr std::size_t kMaxHeaderBytes = 65'536;

NetworkError failure(NetworkFailure kind) { return NetworkError{kind, {}}; }
NetworkError system_failure(std::string text) { return NetworkError{NetworkFailure::other, std::move(text)}; }

// These deleters let unique_ptr own the OpenSSL handles, so the early returns below free them.
struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// Owns one file descriptor, with -1 for none. Moving leaves -1 behind, so the descriptor is closed
// once; the declared move constructor also rules out copies, which would close it twice.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

void set_blocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void set_timeout(int fd, int option, std::uint32_t ms) {
  timeval time{};
  // 15000 ms becomes 15 s and 0 microseconds; 1500 ms would be 1 s and 500000. When the time runs
  // out, the blocked socket call fails with EAGAIN or EWOULDBLOCK, which handshake reports as a
  // timeout.
  time.tv_sec = static_cast<time_t>(ms / 1000);
  time.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, option, &time, sizeof time);
}

// Waits for a non-blocking connect; true when it succeeded in time.
NetworkResult<void> finish_connect(int fd) {
  pollfd watch{fd, POLLOUT, 0};
  const int ready = ::poll(&watch, 1, static_cast<int>(kConnectTimeoutMs));
  if (ready == 0) return std::unexpected(failure(NetworkFailure::timeout));
  int error = 0;
  socklen_t length = sizeof error;
  // poll also reports the socket as ready when the connection was refused, so SO_ERROR decides: 0
  // means connected.
  if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    return std::unexpected(failure(NetworkFailure::unreachable));
  }
  return {};
}

NetworkResult<Socket> connect_one(const addrinfo& address) {
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
  if (socket.fd() < 0) return std::unexpected(failure(NetworkFailure::unreachable));
  // A blocking connect would wait as long as the system chooses, so the socket stays non-blocking
  // until finish_connect has bounded the wait. EINPROGRESS is therefore the usual answer here and
  // not a failure.
  set_blocking(socket.fd(), false);
  if (::connect(socket.fd(), address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    return std::unexpected(failure(NetworkFailure::unreachable));
  }
  if (auto done = finish_connect(socket.fd()); !done) return std::unexpected(done.error());
  // Blocking again, because the code below does not retry a call that would block. The two limits
  // then apply to each socket read or write, not to the whole transfer.
  set_blocking(socket.fd(), true);
  set_timeout(socket.fd(), SO_RCVTIMEO, kReceiveTimeoutMs);
  set_timeout(socket.fd(), SO_SNDTIMEO, kSendTimeoutMs);
  return socket;
}

// Tries the resolved addresses, IPv4 or IPv6, in the resolver's order and returns the first that
// connects. Each address has its own connect timeout, so three silent ones take about 30 s. When
// none connects, the caller gets the last address's failure.
NetworkResult<Socket> connect_to(const std::string& address, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return std::unexpected(failure(NetworkFailure::name));
  }
  NetworkError last = failure(NetworkFailure::unreachable);
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    auto connected = connect_one(*at);
    if (connected) {
      freeaddrinfo(found);
      return connected;
    }
    last = connected.error();
  }
  freeaddrinfo(found);
  return std::unexpected(last);
}

// TLS 1.2 and 1.3; TLS 1.2 alone when the library refuses that range; nothing when it refuses
// both, so an unrestricted connection is never made.
bool restrict_versions(SSL_CTX* ctx) {
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1) {
    return true;
  }
  return SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
         SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1;
}

// With a trust file the system's store is not loaded, so only the certificates in the file can
// vouch for the server.
bool load_trust(SSL_CTX* ctx, const HttpsRoute& route) {
  if (route.trust_file) return SSL_CTX_load_verify_locations(ctx, route.trust_file->c_str(), nullptr) == 1;
  return SSL_CTX_set_default_verify_paths(ctx) == 1;
}

NetworkResult<SslCtxPtr> make_context(const HttpsRoute& route) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return std::unexpected(failure(NetworkFailure::session));
  if (!restrict_versions(ctx.get())) return std::unexpected(failure(NetworkFailure::tls));
  if (!load_trust(ctx.get(), route)) return std::unexpected(failure(NetworkFailure::session));
  // Without this a client handshake would go on even when the certificate does not verify.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // The body's end is the end of the connection for an answer without a length; a cut body is
  // caught by its length, its signature or its digest.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

// SSL_set_tlsext_host_name is a macro with a C cast inside.
bool set_server_name(SSL* ssl, const std::string& host) {
  // This only tells the server which host is wanted; SSL_set1_host in handshake is what makes the
  // name in the certificate count.
  return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) == 1;
}

// Runs the TLS handshake over a connected socket. SSL_set_fd does not take the descriptor over, so
// the Socket must outlive the SSL object and does the closing. The certificate result is looked at
// first, so that a bad certificate is not reported as a general TLS failure.
NetworkResult<SslPtr> handshake(SSL_CTX* ctx, int fd, const std::string& host) {
  SslPtr ssl(SSL_new(ctx));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || !set_server_name(ssl.get(), host) ||
      SSL_set1_host(ssl.get(), host.c_str()) != 1) {
    return std::unexpected(failure(NetworkFailure::request));
  }
  // The error queue belongs to the thread and SSL_get_error consults it, so leftovers from earlier
  // calls must go.
  ERR_clear_error();
  if (SSL_connect(ssl.get()) == 1) return ssl;
  if (SSL_get_verify_result(ssl.get()) != X509_V_OK) return std::unexpected(failure(NetworkFailure::certificate));
  if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(failure(NetworkFailure::timeout));
  return std::unexpected(failure(NetworkFailure::tls));
}

NetworkError io_failure(SSL* ssl, int result) {
  const int kind = SSL_get_error(ssl, result);
  if (kind == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) return failure(NetworkFailure::timeout);
  return system_failure("polaczenie z serwerem zostalo przerwane");
}

NetworkResult<void> send_all(SSL* ssl, std::string_view text) {
  while (!text.empty()) {
    size_t written = 0;
    const int result = SSL_write_ex(ssl, text.data(), text.size(), &written);
    if (result != 1) return std::unexpected(io_failure(ssl, result));
    text.remove_prefix(written);
  }
  return {};
}

// One piece from the connection; 0 at its end.
NetworkResult<std::size_t> receive(SSL* ssl, std::span<std::byte> buffer) {
  size_t got = 0;
  const int result = SSL_read_ex(ssl, buffer.data(), buffer.size(), &got);
  if (result == 1) return got;
  const int kind = SSL_get_error(ssl, result);
  // ZERO_RETURN also covers a connection that ends without TLS's closing message, because
  // make_context sets SSL_OP_IGNORE_UNEXPECTED_EOF.
  if (kind == SSL_ERROR_ZERO_RETURN || (kind == SSL_ERROR_SYSCALL && errno == 0)) return 0;
  return std::unexpected(io_failure(ssl, result));
}

// Finds a header by its name, which must be given in lower case. The CR LF in front ties the match
// to the start of a line, so X-Content-Length does not match. "Content-Length: 1234" gives 1234; a
// value that does not start with a digit or exceeds 64 bits gives none, just like a missing
// header.
std::optional<std::uint64_t> header_number(std::string_view headers, std::string_view name) {
  const std::string lower = ascii_lower(headers);
  const auto at = lower.find("\r\n" + std::string(name) + ":");
  if (at == std::string::npos) return std::nullopt;
  std::string_view value = std::string_view(headers).substr(at + name.size() + 3);
  // status() passes a head that still ends in CR LF, so a character other than a space or tab is
  // found even when the value is empty.
  value = value.substr(value.find_first_not_of(" \t"));
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end == value.data()) return std::nullopt;
  return number;
}

// One answer being read. status() must come first and only once: it reads the head, sets
// remaining_ and leaves in buffered_ the body bytes that arrived with the head. read() then
// empties buffered_ before it turns to the connection.
class PosixExchange final : public HttpsExchange {
 public:
  PosixExchange(SslCtxPtr ctx, Socket socket, SslPtr ssl)
      : ctx_(std::move(ctx)), socket_(std::move(socket)), ssl_(std::move(ssl)) {}
  ~PosixExchange() override {
    if (ssl_) SSL_shutdown(ssl_.get());
  }

  NetworkResult<std::uint32_t> status() override {
    if (auto read = read_head(); !read) return std::unexpected(read.error());
    const std::string_view head = head_;
    const auto space = head.find(' ');
    std::uint32_t code = 0;
    // In "HTTP/1.1 200 OK" the first space is at position 8, so the code is parsed from position
    // 9.
    if (!head.starts_with("HTTP/1.") || space == std::string_view::npos ||
        std::from_chars(head.data() + space + 1, head.data() + head.size(), code).ec != std::errc()) {
      return std::unexpected(system_failure("serwer odpowiedzial niezgodnie z HTTP"));
    }
    remaining_ = header_number(head, "content-length");
    return code;
  }

  NetworkResult<std::size_t> read(std::span<std::byte> buffer) override {
    if (remaining_ && *remaining_ == 0) return 0;
    // With 1000 bytes left, a 262144-byte buffer shrinks to 1000, so got never exceeds remaining_
    // and the subtraction below cannot wrap.
    if (remaining_) buffer = buffer.first(std::min<std::uint64_t>(buffer.size(), *remaining_));
    auto got = take_buffered(buffer);
    if (got == 0) {
      auto received = receive(ssl_.get(), buffer);
      if (!received) return received;
      got = *received;
      // An end with bytes still owed is a cut body; without a length it is the normal end,
      // returned as 0.
      if (got == 0 && remaining_) return std::unexpected(system_failure("polaczenie z serwerem zostalo przerwane"));
    }
    if (remaining_) *remaining_ -= got;
    return got;
  }

 private:
  // Reads until the blank line after the headers; what came after it is the body's start.
  NetworkResult<void> read_head() {
    std::array<std::byte, 4096> piece{};
    // All of head_ is searched each time, since the blank line may be split between two pieces.
    while (head_.find("\r\n\r\n") == std::string::npos) {
      if (head_.size() > kMaxHeaderBytes) return std::unexpected(system_failure("naglowki odpowiedzi sa za dlugie"));
      const auto got = receive(ssl_.get(), piece);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(system_failure("polaczenie z serwerem zostalo przerwane"));
      head_.append(reinterpret_cast<const char*>(piece.data()), *got);
    }
    const auto end = head_.find("\r\n\r\n");
    buffered_ = head_.substr(end + 4);
    head_.resize(end + 2);
    return {};
  }

  std::size_t take_buffered(std::span<std::byte> buffer) {
    const std::size_t count = std::min(buffer.size(), buffered_.size() - buffered_at_);
    std::memcpy(buffer.data(), buffered_.data() + buffered_at_, count);
    buffered_at_ += count;
    return count;
  }

  // Members are destroyed in reverse order, so ssl_ goes before the socket it uses; the
  // destructor's SSL_shutdown runs before either is released.
  SslCtxPtr ctx_;
  Socket socket_;
  SslPtr ssl_;
  std::string head_;
  std::string buffered_;
  std::size_t buffered_at_ = 0;
  std::optional<std::uint64_t> remaining_;
};

class PosixTransport final : public HttpsTransport {
 public:
  explicit PosixTransport(HttpsRoute route) : route_(std::move(route)) {}

  NetworkResult<std::unique_ptr<HttpsExchange>> get(std::string_view host, std::string_view path) override {
    auto ctx = make_context(route_);
    if (!ctx) return std::unexpected(ctx.error());
    // A route's address changes only where the socket connects; the server name, the certificate
    // check and the Host header keep the URL's host.
    auto socket = connect_to(route_.address.value_or(std::string(host)), route_.port);
    if (!socket) return std::unexpected(socket.error());
    const std::string name = ascii_lower(host);
    auto ssl = handshake(ctx->get(), socket->fd(), name);
    if (!ssl) return std::unexpected(ssl.error());
    const std::string request = "GET " + std::string(path) + " HTTP/1.0\r\nHost: " + name +
                                "\r\nUser-Agent: " + std::string(kUpdateUserAgent) +
                                "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    if (auto sent = send_all(ssl->get(), request); !sent) return std::unexpected(sent.error());
    // The exchange takes over the context, socket and SSL object, so it works after the transport
    // is gone. Moving the Socket keeps the descriptor number that the SSL object holds.
    return std::make_unique<PosixExchange>(std::move(*ctx), std::move(*socket), std::move(*ssl));
  }

 private:
  HttpsRoute route_;
};

}  // namespace

std::unique_ptr<HttpsTransport> system_https_transport(const HttpsRoute& route) {
  return std::make_unique<PosixTransport>(route);
}

}  // namespace kovra
