// The system's socket calls that the loopback sockets (loopback_socket.hpp) are made of, one small
// function each, in the socket_calls_posix.cpp / socket_calls_windows.cpp pair; everything the two
// systems share (repeating an interrupted call, sending all, the order of the steps) is in
// loopback_socket.cpp. A socket is the system's handle as an integer, kNoSocket for none; a call
// that fails leaves its cause for last_error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "core/system/loopback_socket.hpp"

namespace kovra::socket_calls {

inline constexpr std::intptr_t kNoSocket = -1;

// A TCP socket over IPv4 that child processes do not inherit; kNoSocket when it could not be made.
std::intptr_t open_stream();
void close(std::intptr_t socket);
std::error_code last_error();
// A call cut short by a signal, to be made again.
bool interrupted(std::error_code error);

bool set_non_blocking(std::intptr_t socket, bool non_blocking);
enum class Direction : std::uint8_t { receive, send };
void set_timeout(std::intptr_t socket, Direction direction, std::chrono::milliseconds time);

bool connect_loopback(std::intptr_t socket, std::uint16_t port);
// Binds to 127.0.0.1 at a port the system chooses and listens.
bool listen_loopback(std::intptr_t socket, int backlog);
std::optional<std::uint16_t> local_port(std::intptr_t socket);
// A waiting connection, which child processes do not inherit, and the address it came from.
std::optional<std::pair<std::intptr_t, PeerAddress>> accept(std::intptr_t listener);

// One call each: the bytes moved, or the system's error. A receive on a side already shut down
// reads as the end of the stream.
SocketResult<std::size_t> receive(std::intptr_t socket, std::span<std::byte> buffer, bool peek);
SocketResult<std::size_t> send(std::intptr_t socket, std::span<const std::byte> bytes);
void shut_down_sending(std::intptr_t socket);

}  // namespace kovra::socket_calls
