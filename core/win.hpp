// The system helpers: every call into the operating system that the portable core needs goes
// through here. Natively the functions are implemented in win_posix.cpp, on Windows in
// win_windows.cpp.
#pragma once

#include <cstddef>
#include <span>

#include "core/error.hpp"

namespace kovra {

// Fills the buffer from the operating system's random generator in one call (getrandom
// natively, BCryptGenRandom on Windows). Buffers are shorter than 4 GiB.
// Failure: InvalidInput "Systemowy generator losowy zwrocil blad 0x" + 8 hex digits + ".".
Status fill_random(std::span<std::byte> buffer);

}  // namespace kovra
