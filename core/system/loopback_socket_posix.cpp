/*
 * Implements loopback TCP sockets on POSIX: a connection that connects, peeks, receives and sends,
 * and a listener on a port the system picks. Both keep their descriptor as an integer in handle_,
 * where -1 means closed, and connect and open hand back an object only after their setup steps
 * have succeeded. The listener does not block, so a caller has to ask try_accept again until a
 * connection is there. What it accepts comes with the address of the peer.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/system/loopback_socket.hpp"

namespace kovra {
namespace {

constexpr int kListenBacklog = 128;

std::error_code last_socket_error() { return {errno, std::system_category()}; }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Reads the current flags first and changes only O_NONBLOCK, so the descriptor's other status
// flags survive.
bool set_non_blocking(int fd, bool non_blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

PeerAddress peer_of(const sockaddr_storage& storage) {
  PeerAddress peer;
  if (storage.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &storage, sizeof in);
    peer.family = PeerAddress::Family::ipv4;
    std::memcpy(peer.bytes.data(), &in.sin_addr, 4);
  } else if (storage.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &storage, sizeof in6);
    peer.family = PeerAddress::Family::ipv6;
    std::memcpy(peer.bytes.data(), &in6.sin6_addr, 16);
  }
  return peer;
}

void set_timeout(int fd, int option, std::chrono::milliseconds time) {
  timeval value{};
  // Whole seconds and the remainder go in separate fields: 1500 ms becomes 1 s and 500000 us. Zero
  // in both means no timeout.
  value.tv_sec = static_cast<time_t>(time.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((time.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

void LoopbackConnection::close() {
  if (handle_ >= 0) ::close(fd_of(handle_));
  // Marks the object closed, so a second close does not touch a descriptor number the system may
  // have reused.
  handle_ = -1;
}

SocketResult<LoopbackConnection> LoopbackConnection::connect(std::uint16_t port) {
  LoopbackConnection connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.handle_ < 0) return std::unexpected(last_socket_error());
  const sockaddr_in address = loopback_address(port);
  if (::connect(fd_of(connection.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The error is read before the local connection is destroyed, so its cleanup cannot change
    // errno first.
    return std::unexpected(last_socket_error());
  }
  return connection;
}

bool LoopbackConnection::set_blocking() { return set_non_blocking(fd_of(handle_), false); }

void LoopbackConnection::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  set_timeout(fd_of(handle_), SO_RCVTIMEO, receive);
  set_timeout(fd_of(handle_), SO_SNDTIMEO, send);
}

SocketResult<std::size_t> LoopbackConnection::receive(std::span<std::byte> buffer) { return receive_with(buffer, 0); }

// MSG_PEEK leaves the bytes queued, so the next receive returns them again.
SocketResult<std::size_t> LoopbackConnection::peek(std::span<std::byte> buffer) { return receive_with(buffer, MSG_PEEK); }

SocketResult<std::size_t> LoopbackConnection::receive_with(std::span<std::byte> buffer, int flags) {
  const std::size_t asked = std::min<std::size_t>(buffer.size(), INT_MAX);
  for (;;) {
    const ssize_t got = ::recv(fd_of(handle_), buffer.data(), asked, flags);
    // Zero is a success here: the peer has finished sending, or the buffer was empty.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(last_socket_error());
  }
}

// Loops because send may take only part of the data: if 4 of 10 bytes go out, the span shrinks to
// the last 6. After an error, some of the bytes may already have been sent.
SocketResult<void> LoopbackConnection::send_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would
    // end the process by default.
    const ssize_t sent = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return std::unexpected(last_socket_error());
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

void LoopbackConnection::shut_down_sending() { ::shutdown(fd_of(handle_), SHUT_WR); }

void LoopbackListener::close() {
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

SocketResult<LoopbackListener> LoopbackListener::open() {
  LoopbackListener listener;
  listener.handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int fd = fd_of(listener.handle_);
  if (fd < 0) return std::unexpected(last_socket_error());
  sockaddr_in address = loopback_address(0);
  socklen_t length = sizeof address;
  // The order matters: bind to port 0 makes the system choose a port, and only then can
  // getsockname write the real one over the 0 in address.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kListenBacklog) != 0 ||
      !set_non_blocking(fd, true) || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

std::optional<AcceptedConnection> LoopbackListener::try_accept() {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const int fd = ::accept4(fd_of(handle_), reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
  // An empty queue and a failed accept look the same to the caller.
  if (fd < 0) return std::nullopt;
  return AcceptedConnection{LoopbackConnection(fd), peer_of(storage)};
}

}  // namespace kovra
