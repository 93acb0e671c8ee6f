// Format detection on files made from the input, with every stream decoder of the TAR sniff run
// over it. The first byte chooses the file's name (for the extension fallback) and whether the
// rest lies at the ISO descriptor's sector, so short inputs reach every test. Nothing may crash;
// a file that exists is never an I/O error; and what detection says about a compressed stream
// must agree with the sniff of that stream.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "core/formats/detect.hpp"
#include "core/system/file.hpp"

namespace {

constexpr std::size_t kIsoSectorOffset = 32768;

const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("kovra-detect-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

// Bits 1-2 of the first byte: no known extension, two the fallback knows (in any case), none.
std::filesystem::path file_for(std::uint8_t mode) {
  static constexpr std::array<const char*, 4> kNames = {"a.bin", "a.cpio", "a.LZH", "a"};
  return work_dir() / kNames[(mode >> 1) & 3];
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::remove_all(work_dir());
  std::filesystem::create_directories(work_dir());
  auto file = kovra::File::open(path, kovra::FileOpen::create_or_truncate);
  if (!file || !file->write(std::as_bytes(std::span(content.data(), content.size())))) __builtin_trap();
}

// Each stream format with the format that a TAR inside it makes.
constexpr std::array<std::pair<kovra::ArchiveFormat, kovra::ArchiveFormat>, 4> kStreams = {{
    {kovra::ArchiveFormat::Gz, kovra::ArchiveFormat::TarGz},
    {kovra::ArchiveFormat::Bz2, kovra::ArchiveFormat::TarBz2},
    {kovra::ArchiveFormat::Xz, kovra::ArchiveFormat::TarXz},
    {kovra::ArchiveFormat::Zst, kovra::ArchiveFormat::TarZst},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 0x01) content.insert(0, kIsoSectorOffset, '\0');
  const auto path = file_for(mode);
  write_file(path, content);

  const auto format = kovra::detect_archive_format(path);
  if (!format && format.error() != kovra::CoreError::unsupported("nierozpoznany format pliku")) __builtin_trap();
  for (const auto& [single, tar] : kStreams) {
    const bool holds_tar = kovra::sniff_tar_in_stream(path, single);
    if (format && *format == single && holds_tar) __builtin_trap();
    if (format && *format == tar && !holds_tar) __builtin_trap();
  }
  return 0;
}
