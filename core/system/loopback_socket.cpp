#include "core/system/loopback_socket.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kovra {
namespace {

constexpr std::size_t kDrainChunkBytes = 16'384;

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
    : handle_(std::exchange(other.handle_, -1)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::finish(std::chrono::milliseconds linger) {
  using Clock = std::chrono::steady_clock;
  shut_down_sending();
  const Clock::time_point end = Clock::now() + linger;
  std::array<std::byte, kDrainChunkBytes> dropped{};
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    // Each wait is cut to what is left of the linger time (at least 1 ms: 0 would wait forever).
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    set_timeouts(left, left);
    const auto got = receive(dropped);
    if (!got || *got == 0) return;
  }
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

}  // namespace kovra
