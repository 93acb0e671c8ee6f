/*
 * Implements the loopback TCP sockets on Winsock. A SOCKET is kept as an integer in handle_, with
 * -1 for none, and is converted back at each system call. Sockets made here go through
 * new_stream_socket, which starts Winsock first; the later calls rely on that. As the listener is
 * non-blocking, try_accept returns at once, and the connection it yields may need set_blocking
 * before its owner can wait on it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/system/loopback_socket.hpp"

namespace kovra {
namespace {

constexpr int kListenBacklog = 128;

// Winsock is started once per process and left running until it ends.
bool start_winsock() {
  // A function-local static is initialised once even when threads arrive together. A failed start
  // is remembered too, so later calls do not try again.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::error_code last_socket_error() { return {WSAGetLastError(), std::system_category()}; }

SOCKET socket_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
// INVALID_SOCKET is an unsigned value, so it is mapped explicitly to the -1 that close, connect
// and open test for.
std::intptr_t handle_of(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(socket); }

SOCKET new_stream_socket() {
  if (!start_winsock()) return INVALID_SOCKET;
  // Winsock's send and receive timeouts work properly only on a socket made with the overlapped
  // flag. The no-inherit flag keeps the socket out of child processes from the moment it exists.
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool set_non_blocking(SOCKET socket, bool non_blocking) {
  u_long mode = non_blocking ? 1 : 0;
  // FIONBIO is an unsigned constant that ioctlsocket takes as a signed long.
  return ioctlsocket(socket, static_cast<long>(FIONBIO), &mode) == 0;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Picks the layout by the stored family and copies the raw address, 4 bytes for IPv4 or 16 for
// IPv6, in network order. Another family leaves the PeerAddress as constructed.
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

void set_timeout(SOCKET socket, int option, std::chrono::milliseconds time) {
  // Winsock takes the timeout as a DWORD of milliseconds, not as a timeval; 0 means no timeout.
  const DWORD value = static_cast<DWORD>(time.count());
  setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

void LoopbackConnection::close() {
  if (handle_ != -1) closesocket(socket_of(handle_));
  // Marks the object closed, so closing again does nothing.
  handle_ = -1;
}

SocketResult<LoopbackConnection> LoopbackConnection::connect(std::uint16_t port) {
  LoopbackConnection connection(handle_of(new_stream_socket()));
  if (connection.handle_ == -1) return std::unexpected(last_socket_error());
  const sockaddr_in address = loopback_address(port);
  if (::connect(socket_of(connection.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The error code is read before the local connection is destroyed and its cleanup can replace
    // it.
    return std::unexpected(last_socket_error());
  }
  return connection;
}

// In Winsock an accepted socket takes on the listener's non-blocking mode, so a connection from
// try_accept needs this before calls that should wait.
bool LoopbackConnection::set_blocking() { return set_non_blocking(socket_of(handle_), false); }

void LoopbackConnection::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  set_timeout(socket_of(handle_), SO_RCVTIMEO, receive);
  set_timeout(socket_of(handle_), SO_SNDTIMEO, send);
}

SocketResult<std::size_t> LoopbackConnection::receive(std::span<std::byte> buffer) { return receive_with(buffer, 0); }

// Peeked bytes stay queued and are returned again by the next receive.
SocketResult<std::size_t> LoopbackConnection::peek(std::span<std::byte> buffer) { return receive_with(buffer, MSG_PEEK); }

SocketResult<std::size_t> LoopbackConnection::receive_with(std::span<std::byte> buffer, int flags) {
  // recv takes its length as an int, so a larger buffer is offered only up to INT_MAX; the caller
  // sees the count actually read.
  const int asked = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  for (;;) {
    const int got = ::recv(socket_of(handle_), reinterpret_cast<char*>(buffer.data()), asked, flags);
    if (got >= 0) return static_cast<std::size_t>(got);
    const int error = WSAGetLastError();
    // Receiving on a side that was already shut down is reported as the end of the stream, the
    // same 0 a peer's orderly close gives.
    if (error == WSAESHUTDOWN) return 0;
    if (error != WSAEINTR) return std::unexpected(std::error_code(error, std::system_category()));
  }
}

SocketResult<void> LoopbackConnection::send_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // send also takes an int length, so a 3 GiB span is offered as 2147483647 bytes first, and the
    // loop sends what is left.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = ::send(socket_of(handle_), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
    if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) continue;
    // Giving up on 0 as well keeps the loop from spinning without progress. Earlier chunks may
    // already have been sent when an error is returned.
    if (sent <= 0) return std::unexpected(last_socket_error());
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

// Ends only the outgoing direction: the peer reads the end of the stream, while this side can
// still receive its answer.
void LoopbackConnection::shut_down_sending() { ::shutdown(socket_of(handle_), SD_SEND); }

void LoopbackListener::close() {
  if (handle_ != -1) closesocket(socket_of(handle_));
  handle_ = -1;
}

SocketResult<LoopbackListener> LoopbackListener::open() {
  LoopbackListener listener;
  listener.handle_ = handle_of(new_stream_socket());
  if (listener.handle_ == -1) return std::unexpected(last_socket_error());
  const SOCKET socket = socket_of(listener.handle_);
  sockaddr_in address = loopback_address(0);
  int length = sizeof address;
  // The steps run left to right and stop at the first failure. getsockname comes after bind, as it
  // replaces the 0 in address with the port the system chose.
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, kListenBacklog) != 0 || !set_non_blocking(socket, true) ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

std::optional<AcceptedConnection> LoopbackListener::try_accept() {
  sockaddr_storage storage{};
  int length = sizeof storage;
  const SOCKET accepted = ::accept(socket_of(handle_), reinterpret_cast<sockaddr*>(&storage), &length);
  // Nothing waiting and a real failure both give an empty result.
  if (accepted == INVALID_SOCKET) return std::nullopt;
  // accept has no flag against inheritance, so the inherit bit is cleared in a separate step.
  SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  return AcceptedConnection{LoopbackConnection(handle_of(accepted)), peer_of(storage)};
}

}  // namespace kovra
