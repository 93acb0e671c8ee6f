#include <sys/stat.h>

#include "core/disk/source_removal.hpp"
#include "core/system/win.hpp"

namespace kovra {

// No system call here tells a rotating disk from flash storage for any path: unknown.
bool storage_may_keep_wiped_data(const std::filesystem::path&) { return true; }

IoResult<void> clear_read_only(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_system_error());
  if (::chmod(path.c_str(), st.st_mode | S_IWUSR) != 0) return std::unexpected(last_system_error());
  return {};
}

}  // namespace kovra
