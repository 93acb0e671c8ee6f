/*
 * Carries bytes over loopback TCP by wrapping the socket_calls functions in two move-only owners
 * of a socket handle. The listener is opened non-blocking, and try_accept passes each accepted
 * handle to a LoopbackConnection along with the peer's address. kNoSocket marks an object that
 * owns nothing: moves leave it behind, and close does nothing when it finds it.
 */
#include "core/system/loopback_socket.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/system/socket_calls.hpp"

namespace kovra {
namespace {

namespace calls = socket_calls;

constexpr std::size_t kDrainChunkBytes = 16'384;
constexpr int kListenBacklog = 128;

}  // namespace

bool is_loopback_peer(const PeerAddress& peer) {
  switch (peer.family) {
    case PeerAddress::Family::ipv4: return peer.bytes[0] == 127;
    case PeerAddress::Family::ipv6:
      return std::all_of(peer.bytes.begin(), peer.bytes.end() - 1, [](std::uint8_t byte) { return byte == 0; }) &&
             peer.bytes[15] == 1;
    case PeerAddress::Family::other: return false;
  }
  return false;
}

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, calls::kNoSocket)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed first, or its handle would be lost. The self-check keeps a
    // self-move from closing the socket it should keep.
    close();
    handle_ = std::exchange(other.handle_, calls::kNoSocket);
  }
  return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::close() {
  if (handle_ != calls::kNoSocket) calls::close(handle_);
  handle_ = calls::kNoSocket;
}

SocketResult<LoopbackConnection> LoopbackConnection::connect(std::uint16_t port) {
  LoopbackConnection connection(calls::open_stream());
  if (connection.handle_ == calls::kNoSocket || !calls::connect_loopback(connection.handle_, port)) {
    // The error is read before the connection's destructor runs, so closing the socket cannot
    // replace the code.
    return std::unexpected(calls::last_error());
  }
  return connection;
}

bool LoopbackConnection::set_blocking() { return calls::set_non_blocking(handle_, false); }

void LoopbackConnection::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  calls::set_timeout(handle_, calls::Direction::receive, receive);
  calls::set_timeout(handle_, calls::Direction::send, send);
}

SocketResult<std::size_t> LoopbackConnection::receive(std::span<std::byte> buffer) { return receive_with(buffer, false); }

SocketResult<std::size_t> LoopbackConnection::peek(std::span<std::byte> buffer) { return receive_with(buffer, true); }

SocketResult<std::size_t> LoopbackConnection::receive_with(std::span<std::byte> buffer, bool peek) {
  for (;;) {
    auto got = calls::receive(handle_, buffer, peek);
    if (got || !calls::interrupted(got.error())) return got;
  }
}

SocketResult<void> LoopbackConnection::send_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const auto sent = calls::send(handle_, bytes);
    if (!sent && calls::interrupted(sent.error())) continue;
    if (!sent) return std::unexpected(sent.error());
    // Nothing was taken and no error given, so repeating could loop forever.
    if (*sent == 0) return std::unexpected(calls::last_error());
    // A send may take only part of the bytes: if 4 of 10 went out, the next round starts at the
    // fifth. After an error the caller is not told how much was sent.
    bytes = bytes.subspan(*sent);
  }
  return {};
}

void LoopbackConnection::shut_down_sending() { calls::shut_down_sending(handle_); }

void LoopbackConnection::finish(std::chrono::milliseconds linger) {
  using Clock = std::chrono::steady_clock;
  shut_down_sending();
  // The end is fixed once, so a peer that keeps sending cannot extend it: with a linger of 500 ms
  // and a first receive that took 120 ms, the next wait is at most 380 ms. A linger of zero skips
  // the loop.
  const Clock::time_point end = Clock::now() + linger;
  std::array<std::byte, kDrainChunkBytes> dropped{};
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    // Each wait is cut to what is left of the linger time (at least 1 ms: 0 would wait forever).
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    // Time-outs act only on a blocking socket, so set_blocking belongs before finish.
    set_timeouts(left, left);
    const auto got = receive(dropped);
    if (!got || *got == 0) return;
  }
}

// The port is copied, not cleared, so the moved-from listener still reports it while holding no
// socket.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : handle_(std::exchange(other.handle_, calls::kNoSocket)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, calls::kNoSocket);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
  if (handle_ != calls::kNoSocket) calls::close(handle_);
  handle_ = calls::kNoSocket;
}

SocketResult<LoopbackListener> LoopbackListener::open() {
  LoopbackListener listener;
  listener.handle_ = calls::open_stream();
  const std::intptr_t socket = listener.handle_;
  if (socket == calls::kNoSocket || !calls::listen_loopback(socket, kListenBacklog) ||
      !calls::set_non_blocking(socket, true)) {
    return std::unexpected(calls::last_error());
  }
  // The system picks the port, so it can only be read back from the socket. Each early return
  // destroys the listener, which closes the socket.
  const auto port = calls::local_port(socket);
  if (!port) return std::unexpected(calls::last_error());
  listener.port_ = *port;
  return listener;
}

std::optional<AcceptedConnection> LoopbackListener::try_accept() {
  auto accepted = calls::accept(handle_);
  if (!accepted) return std::nullopt;
  // The new connection owns the handle from here on. The peer is passed on unchecked, so testing
  // it with is_loopback_peer is up to the caller.
  return AcceptedConnection{LoopbackConnection(accepted->first), accepted->second};
}

}  // namespace kovra
