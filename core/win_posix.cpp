#include <cerrno>

#include "core/win.hpp"

namespace kovra {

std::error_code last_system_error() { return {errno, std::system_category()}; }
std::error_code system_error_code(int code) { return {code, std::system_category()}; }

}  // namespace kovra
