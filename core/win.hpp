// The system helpers: every call into the operating system that the portable core needs goes
// through here. Natively the functions are implemented in win_posix.cpp, on Windows in
// win_windows.cpp.
#pragma once

#include "core/error.hpp"

namespace kovra {

}  // namespace kovra
