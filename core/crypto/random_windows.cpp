/*
 * Supplies the Windows process id that each request mixes in.
 */
#include <windows.h>

#include "core/crypto/random.hpp"

namespace kovra::detail {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace kovra::detail
