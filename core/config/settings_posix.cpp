/*
 * Answers the platform questions of the settings code on Linux through /proc, the environment and
 * file status; a lookup that fails gives none or false, not an error.
 */
#include <cstdlib>

#include "core/base/text.hpp"
#include "core/config/settings.hpp"

namespace kovra {
namespace {

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return path_from_utf8(value);
}

}  // namespace

std::optional<std::filesystem::path> running_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// The XDG base-directory rule: $XDG_CONFIG_HOME, or $HOME/.config when that is not usable.
std::optional<std::filesystem::path> user_config_root() {
  if (auto xdg = usable_config_root(environment_path("XDG_CONFIG_HOME"))) return xdg;
  // HOME is checked before the suffix is added, because an empty one would otherwise give the
  // relative path `.config`.
  if (auto home = usable_config_root(environment_path("HOME"))) return *home / ".config";
  return std::nullopt;
}

bool is_portable_marker(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular && !error;
}

Status set_hidden_attribute(const std::filesystem::path&) { return {}; }

bool is_hidden_file(const std::filesystem::path& path) {
  const auto name = path.filename().native();
  // A path ending in a slash has an empty file name, on which front() would be undefined.
  return !name.empty() && name.front() == '.';
}

}  // namespace kovra
