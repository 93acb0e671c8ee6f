/*
 * Reads a secret from an environment variable and sets or removes variables through the C library,
 * passing on only valid UTF-8.
 */
#include <stdlib.h>

#include <cstring>

#include "cli/environment.hpp"
#include "core/base/text.hpp"

namespace kovra {

std::optional<SecretBuffer> secret_from_environment(std::string_view name) {
  // The C functions need a closing NUL, which a string_view does not promise.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return secret_from_slice(std::as_bytes(std::span(text.data(), text.size())));
}

bool set_environment_variable(std::string_view name, std::optional<std::string_view> value) {
  const std::string key(name);
  if (!value) return unsetenv(key.c_str()) == 0;
  return setenv(key.c_str(), std::string(*value).c_str(), 1) == 0;
}

}  // namespace kovra
