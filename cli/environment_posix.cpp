#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "cli/environment.hpp"
#include "core/base/text.hpp"

extern char** environ;

namespace kovra {

std::optional<SecretBuffer> secret_from_environment(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return secret_from_slice(std::as_bytes(std::span(text.data(), text.size())));
}

std::vector<OsString> child_environment(std::span<const std::string> removed_names) {
  std::vector<OsString> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool removed = std::ranges::any_of(removed_names, [&](const std::string& r) { return r == name; });
    if (!removed) entries.emplace_back(text);
  }
  return entries;
}

bool set_environment_variable(std::string_view name, std::optional<std::string_view> value) {
  const std::string key(name);
  if (!value) return unsetenv(key.c_str()) == 0;
  return setenv(key.c_str(), std::string(*value).c_str(), 1) == 0;
}

}  // namespace kovra
