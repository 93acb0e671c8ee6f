/*
 * Wraps the POSIX socket calls in small functions on integer handles, without keeping any state.
 * Failures are reported as a false, empty or -1 result with the cause left in errno, except that
 * receive and send return the error itself. An interrupted call is not repeated here; the caller
 * recognises it with interrupted and calls again. For a listener the order is open_stream,
 * listen_loopback, then local_port and accept.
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

#include "core/system/socket_calls.hpp"

namespace kovra::socket_calls {
namespace {

int fd_of(std::intptr_t socket) { return static_cast<int>(socket); }

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// memcpy into the matching address type avoids reading the storage through a pointer of another
// type. The address bytes keep network order; a family other than IPv4 or IPv6 leaves the
// PeerAddress as constructed.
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

}  // namespace

// A failed socket call returns -1, which is already kNoSocket, so no mapping is needed.
// SOCK_CLOEXEC closes the descriptor in a child when it runs another program.
std::intptr_t open_stream() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

void close(std::intptr_t socket) { ::close(fd_of(socket)); }

// Has to be called right after the failing call, before another call overwrites errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Category and value both have to match, so codes built by last_error compare correctly here.
bool interrupted(std::error_code error) { return error == std::error_code(EINTR, std::system_category()); }

bool set_non_blocking(std::intptr_t socket, bool non_blocking) {
  // The existing flags are fetched so that only O_NONBLOCK changes.
  const int flags = fcntl(fd_of(socket), F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd_of(socket), F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

void set_timeout(std::intptr_t socket, Direction direction, std::chrono::milliseconds time) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(time.count() / 1000);
  // The part below a second is turned into microseconds: 2250 ms gives 2 s and 250000 us.
  value.tv_usec = static_cast<suseconds_t>((time.count() % 1000) * 1000);
  const int option = direction == Direction::receive ? SO_RCVTIMEO : SO_SNDTIMEO;
  setsockopt(fd_of(socket), SOL_SOCKET, option, &value, sizeof value);
}

bool connect_loopback(std::intptr_t socket, std::uint16_t port) {
  const sockaddr_in address = loopback_address(port);
  return ::connect(fd_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Port 0 lets the system choose a free port; local_port tells which one it was. listen is skipped
// when bind fails, so errno still holds bind's error.
bool listen_loopback(std::intptr_t socket, int backlog) {
  const sockaddr_in address = loopback_address(0);
  return ::bind(fd_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(fd_of(socket), backlog) == 0;
}

std::optional<std::uint16_t> local_port(std::intptr_t socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return ntohs(address.sin_port);
}

std::optional<std::pair<std::intptr_t, PeerAddress>> accept(std::intptr_t listener) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const int fd = ::accept4(fd_of(listener), reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
  // On a non-blocking listener this is also the normal result when no connection is waiting.
  if (fd < 0) return std::nullopt;
  return std::pair{std::intptr_t{fd}, peer_of(storage)};
}

SocketResult<std::size_t> receive(std::intptr_t socket, std::span<std::byte> buffer, bool peek) {
  // A larger buffer is only partly offered; the returned count tells how much was filled.
  const std::size_t asked = std::min<std::size_t>(buffer.size(), INT_MAX);
  const ssize_t got = ::recv(fd_of(socket), buffer.data(), asked, peek ? MSG_PEEK : 0);
  if (got < 0) return std::unexpected(last_error());
  return static_cast<std::size_t>(got);
}

SocketResult<std::size_t> send(std::intptr_t socket, std::span<const std::byte> bytes) {
  // May accept fewer bytes than given, so the caller has to send the rest. MSG_NOSIGNAL makes a
  // closed peer an error instead of a SIGPIPE.
  const ssize_t sent = ::send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (sent < 0) return std::unexpected(last_error());
  return static_cast<std::size_t>(sent);
}

// Closes only the sending direction; data from the peer can still be received.
void shut_down_sending(std::intptr_t socket) { ::shutdown(fd_of(socket), SHUT_WR); }

}  // namespace kovra::socket_calls
