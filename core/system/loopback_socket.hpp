// TCP on the loopback address for the local report server: a non-blocking listener on
// 127.0.0.1 with a port the system chooses, and the connections it accepts, which the caller
// switches to blocking mode with time-outs. Sockets are never inherited by child processes.
// Errors are the system's own codes; a receive that was interrupted is repeated here, and a
// peer that shut its side down reads as the end of the stream.
//
//   auto listener = LoopbackListener::open();
//   if (auto accepted = listener->try_accept(); accepted && is_loopback_peer(accepted->peer)) {
//     ... receive, send_all ...
//     accepted->connection.finish(linger);   // then the destructor closes it
//   }
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <system_error>

namespace kovra {

template <class T>
using SocketResult = std::expected<T, std::error_code>;

// The address a connection came from, as the system reported it.
struct PeerAddress {
  enum class Family : std::uint8_t { ipv4, ipv6, other };
  Family family = Family::other;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four, IPv6 in all sixteen
};

class LoopbackConnection {
 public:
  LoopbackConnection() = default;
  explicit LoopbackConnection(std::intptr_t handle) : handle_(handle) {}
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  ~LoopbackConnection();

  // A blocking connection to 127.0.0.1 at the port (the tests' client side).
  static SocketResult<LoopbackConnection> connect(std::uint16_t port);

  bool set_blocking();
  // Failures are ignored: the caller's own deadline still bounds the exchange.
  void set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send);
  // Bytes received into the buffer, 0 at the end of the stream.
  SocketResult<std::size_t> receive(std::span<std::byte> buffer);
  // Like receive, but the bytes stay waiting: the next receive gets them again.
  SocketResult<std::size_t> peek(std::span<std::byte> buffer);
  SocketResult<void> send_all(std::span<const std::byte> bytes);
  // No more sends from this side; the peer reads the end of the stream.
  void shut_down_sending();
  // Ends the exchange without a reset: shuts down sending, then reads and drops what the peer
  // still sends until it closes its side, a receive fails or `linger` has passed. A socket
  // closed with unread bytes resets the connection, and on Windows a reset makes the peer drop
  // the answer it has received but not yet read.
  void finish(std::chrono::milliseconds linger);

 private:
  SocketResult<std::size_t> receive_with(std::span<std::byte> buffer, bool peek);
  void close();
  std::intptr_t handle_ = -1;
};

struct AcceptedConnection {
  LoopbackConnection connection;
  PeerAddress peer;
};

class LoopbackListener {
 public:
  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  ~LoopbackListener();

  // Bound to 127.0.0.1 with a port the system chose, listening with a backlog of 128, in
  // non-blocking mode.
  static SocketResult<LoopbackListener> open();

  std::uint16_t port() const { return port_; }
  // A waiting connection, or none when there is none now or the attempt failed.
  std::optional<AcceptedConnection> try_accept();

 private:
  void close();
  std::intptr_t handle_ = -1;
  std::uint16_t port_ = 0;
};

// 127.0.0.0/8 for IPv4, exactly ::1 for IPv6; never for another family.
bool is_loopback_peer(const PeerAddress& peer);

}  // namespace kovra
