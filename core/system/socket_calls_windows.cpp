/*
 * Wraps the Winsock calls in small functions on integer handles, converting to SOCKET and back at
 * the edge. open_stream starts Winsock, so it has to come before the other socket calls. Results
 * that only say failure leave the cause for last_error, while receive and send return the error
 * themselves. Calls are made once: repeating an interrupted one and sending the remainder of a
 * partial send are left to the caller.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/system/socket_calls.hpp"

namespace kovra::socket_calls {
namespace {

// Winsock is started once per process and left running until it ends.
bool start_winsock() {
  // The static's initialiser runs once even if several threads get here together, and its result,
  // success or failure, is kept for later calls.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET socket_of(std::intptr_t socket) { return static_cast<SOCKET>(socket); }
// Translates Winsock's unsigned INVALID_SOCKET to kNoSocket, so callers test one value for a
// missing socket.
std::intptr_t handle_of(SOCKET socket) { return socket == INVALID_SOCKET ? kNoSocket : static_cast<std::intptr_t>(socket); }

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

}  // namespace

std::intptr_t open_stream() {
  if (!start_winsock()) return kNoSocket;
  // The overlapped flag is needed for the timeouts set by set_timeout to work properly; the other
  // flag keeps child processes from inheriting the socket.
  return handle_of(
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

void close(std::intptr_t socket) { closesocket(socket_of(socket)); }

// Winsock keeps its error per thread, so this has to run on the thread whose call failed, before
// that thread makes another one.
std::error_code last_error() { return {WSAGetLastError(), std::system_category()}; }

bool interrupted(std::error_code error) { return error == std::error_code(WSAEINTR, std::system_category()); }

bool set_non_blocking(std::intptr_t socket, bool non_blocking) {
  u_long mode = non_blocking ? 1 : 0;
  // FIONBIO is an unsigned constant that ioctlsocket takes as a signed long.
  return ioctlsocket(socket_of(socket), static_cast<long>(FIONBIO), &mode) == 0;
}

void set_timeout(std::intptr_t socket, Direction direction, std::chrono::milliseconds time) {
  // The option is a DWORD of milliseconds here, where POSIX takes a timeval; 0 turns the timeout
  // off.
  const DWORD value = static_cast<DWORD>(time.count());
  const int option = direction == Direction::receive ? SO_RCVTIMEO : SO_SNDTIMEO;
  setsockopt(socket_of(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value);
}

bool connect_loopback(std::intptr_t socket, std::uint16_t port) {
  const sockaddr_in address = loopback_address(port);
  return ::connect(socket_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Binding to port 0 has the system pick the port, which local_port reads back afterwards. A failed
// bind skips listen and so keeps its own error code.
bool listen_loopback(std::intptr_t socket, int backlog) {
  const sockaddr_in address = loopback_address(0);
  return ::bind(socket_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(socket_of(socket), backlog) == 0;
}

std::optional<std::uint16_t> local_port(std::intptr_t socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(socket_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return ntohs(address.sin_port);
}

std::optional<std::pair<std::intptr_t, PeerAddress>> accept(std::intptr_t listener) {
  sockaddr_storage storage{};
  int length = sizeof storage;
  const SOCKET accepted = ::accept(socket_of(listener), reinterpret_cast<sockaddr*>(&storage), &length);
  // Also the ordinary outcome on a non-blocking listener with no connection waiting.
  if (accepted == INVALID_SOCKET) return std::nullopt;
  // The mask selects the inherit bit and the 0 clears it, since accept itself cannot ask for a
  // socket that is not inherited.
  SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  return std::pair{handle_of(accepted), peer_of(storage)};
}

SocketResult<std::size_t> receive(std::intptr_t socket, std::span<std::byte> buffer, bool peek) {
  // recv takes an int length, so the request is capped at INT_MAX before the cast, which could
  // otherwise turn a large size negative.
  const int asked = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  const int got = ::recv(socket_of(socket), reinterpret_cast<char*>(buffer.data()), asked, peek ? MSG_PEEK : 0);
  if (got >= 0) return static_cast<std::size_t>(got);
  // A receive after that side was shut down counts as the end of the stream, not as an error.
  if (WSAGetLastError() == WSAESHUTDOWN) return 0;
  return std::unexpected(last_error());
}

SocketResult<std::size_t> send(std::intptr_t socket, std::span<const std::byte> bytes) {
  // Capped for the int length, so a span over INT_MAX bytes needs further calls; the returned
  // count tells the caller where to go on.
  const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  const int sent = ::send(socket_of(socket), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
  if (sent == SOCKET_ERROR) return std::unexpected(last_error());
  return static_cast<std::size_t>(sent);
}

// The peer sees the end of the stream, but its own data can still be received here.
void shut_down_sending(std::intptr_t socket) { ::shutdown(socket_of(socket), SD_SEND); }

}  // namespace kovra::socket_calls
