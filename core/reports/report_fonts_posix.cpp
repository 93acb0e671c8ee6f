#include <cstdlib>

#include "core/base/text.hpp"
#include "core/reports/report_fonts.hpp"

namespace kovra {

namespace {

// An absolute path from the environment, as the base-directory rule accepts it.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::filesystem::path path = path_from_utf8(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

// Linux has no Windows folder: the user's own font folder of the XDG base-directory rule
// stands in for it.
Result<std::filesystem::path> report_fonts_folder() {
  if (auto data = absolute_variable("XDG_DATA_HOME")) return *data / "fonts";
  if (auto home = absolute_variable("HOME")) return *home / ".local" / "share" / "fonts";
  return fail(CoreError::invalid_input("Brak katalogu Fonts."));
}

}  // namespace kovra
