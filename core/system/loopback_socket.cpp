#include "core/system/loopback_socket.hpp"

#include <algorithm>
#include <utility>

namespace kovra {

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
