#include "core/archive.hpp"

namespace kovra {

// Files here have no creation time that could be set, so only the last-write time goes on.
std::error_code set_file_times(File& file, std::uint64_t /*created*/, std::uint64_t modified) {
  return modified != 0 ? set_file_write_time(file, modified) : std::error_code{};
}

std::error_code set_folder_times(const std::filesystem::path& folder, std::uint64_t /*created*/,
                                 std::uint64_t modified) {
  return modified != 0 ? set_folder_write_time(folder, modified) : std::error_code{};
}

}  // namespace kovra
