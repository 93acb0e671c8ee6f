/*
 * Reports every lookup as missing and every request as refused, without touching the system or
 * reading its arguments.
 */
#include "core/system/installation.hpp"

namespace kovra {

std::optional<std::string> read_install_location(InstallScope) { return std::nullopt; }

bool write_install_version(InstallScope, std::string_view) { return false; }

std::optional<std::filesystem::path> program_files_folder() { return std::nullopt; }

bool delete_at_restart(const std::filesystem::path&) { return false; }

}  // namespace kovra
