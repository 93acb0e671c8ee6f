// Which archive format a file holds, told by its content and never by its name, except for a
// few formats that only the system archive tool reads, which are also accepted by extension
// when no signature matched. Compressed streams are decompressed just far enough to tell a
// compressed TAR from a single compressed file.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/names.hpp"

namespace kovra {

// A file named .arj: the system archive tool has no ARJ reader on any system Kovra runs on.
inline constexpr std::string_view kArjNotReadText = "ARJ: tego formatu systemowe narzędzie nie czyta";

// The head of the file that detection reads: 17 sectors of 2048 bytes, enough to reach the
// ISO 9660 volume descriptor at 32768.
inline constexpr std::size_t kDetectHeadBytes = 0x8800;

// What detection asks of other modules about a file that begins with "MZ" (an executable):
// whether an own archive is appended to it, and whether it opens as a ZIP archive located from
// its end (a self-extracting ZIP). An error of the first counts as no appended archive. The ZIP
// test is also asked of a file that matches no signature, before its name is looked at.
struct ExecutableProbes {
  std::function<Result<bool>(const std::filesystem::path&)> has_appended_kovra;
  std::function<bool(const std::filesystem::path&)> opens_as_zip;
  // Whether a 7z archive is appended (a self-extracting 7z); none counts as no.
  std::function<bool(const std::filesystem::path&)> has_appended_sevenz;
};

// The probes of this build: the volume module's probe for an appended own archive, the 7z
// reader's search for a 7z signature whose start header checks out, and a ZIP test
// that finds the end-of-central-directory record and the central directory it points to,
// allowing data in front of the archive.
ExecutableProbes default_executable_probes();

// A later one of numbered parts (name.002) is told by its first part when that part exists.
// Fails with Io when the file cannot be opened, with Unsupported "nierozpoznany format pliku"
// when nothing matches, with Unsupported kArjNotReadText for a file named .arj. Read errors after the open only shorten what is tested.
Result<ArchiveFormat> detect_archive_format(const std::filesystem::path& path);
Result<ArchiveFormat> detect_archive_format(const std::filesystem::path& path, const ExecutableProbes& probes);

// True when the decompressed stream of a gz, bz2, xz or zst file begins with a TAR header:
// "ustar" at 257 within the first 512 bytes, or (a TAR from before POSIX) a first block of 512
// bytes whose header checksum holds. Never fails: every failure answers false. zstd keeps the
// library's default window limit here.
bool sniff_tar_in_stream(const std::filesystem::path& path, ArchiveFormat format);

// The ZIP test of default_executable_probes.
bool zip_directory_found(const std::filesystem::path& path);

// The answer for a detected format this build cannot read yet: Unsupported naming the format.
CoreError format_not_readable(ArchiveFormat format);

}  // namespace kovra
