// The ZIP central-directory reader over any bytes: the end records, ZIP64 records, central and
// local headers and extra fields are parsed, every entry's listing fields are derived, and the
// layout checks run. Nothing may crash or allocate beyond what the file can hold.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/formats/zip_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("kovra-zip-directory-fuzz-" + std::to_string(getpid()) + ".zip")).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto archive = kovra::open_zip_archive(path);
  if (!archive) return 0;
  for (const auto& entry : archive->directory.entries) {
    (void)entry.modified();
    (void)entry.is_symlink();
    (void)entry.is_directory();
    if (entry.name.empty() && !entry.raw_name.empty()) __builtin_trap();
  }
  return 0;
}
