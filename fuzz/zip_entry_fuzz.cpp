// The ZIP entry readers over any bytes: every entry of an archive that opens is read through its
// decryption (WinZip AES, ZipCrypto, with a fixed password), its decompression and its checks, as
// far as a budget allows. Nothing may crash, and an entry read to its end without an error gives
// exactly its stated size.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/bytes.hpp"
#include "core/formats/zip_read.hpp"

namespace {

constexpr std::uint64_t kBudgetBytes = 16 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("kovra-zip-entry-fuzz-" + std::to_string(getpid()) + ".zip")).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto archive = kovra::open_zip_archive(path);
  if (!archive) return 0;
  static std::array<std::byte, 65536> piece{};
  std::uint64_t budget = kBudgetBytes;
  for (std::size_t i = 0; i < archive->directory.entries.size() && budget > 0; ++i) {
    auto reader = kovra::open_zip_entry(*archive, i, kovra::bytes_of("fuzz"));
    if (!reader) continue;
    std::uint64_t read = 0;
    for (;;) {
      const auto got = (*reader)->read(piece);
      if (!got) break;
      if (*got == 0) {
        if (read != archive->directory.entries[i].uncompressed_size) __builtin_trap();
        break;
      }
      read += *got;
      budget -= std::min<std::uint64_t>(budget, *got);
      if (budget == 0) break;
    }
  }
  return 0;
}
