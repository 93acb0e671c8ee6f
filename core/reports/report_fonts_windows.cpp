/*
 * Derives the font folder as a sibling of the system folder: C:\Windows\System32 gives
 * C:\Windows\Fonts, while a root, being its own parent, is refused.
 */
#include "core/reports/report_fonts.hpp"

#include "core/system/win.hpp"

namespace kovra {

Result<std::filesystem::path> report_fonts_folder() {
  const auto system = system_directory();
  if (!system) return fail(system.error());
  if (!system->has_parent_path() || system->parent_path() == *system) {
    return fail(CoreError::invalid_input("Brak katalogu Fonts."));
  }
  return system->parent_path() / "Fonts";
}

}  // namespace kovra
