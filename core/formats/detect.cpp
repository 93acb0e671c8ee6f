#include "core/formats/detect.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/stream_decoder.hpp"
#include "core/formats/sevenz_read.hpp"
#include "core/formats/stream_read.hpp"
#include "core/formats/tar_header.hpp"
#include "core/kvip/kvip.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

using Bytes = std::span<const unsigned char>;

constexpr std::size_t kTarMagicOffset = 257;
constexpr std::string_view kTarMagic = "ustar";
constexpr std::size_t kIsoMagicOffset = 32769;
constexpr std::string_view kIsoMagic = "CD001";

bool has_at(Bytes head, std::size_t offset, std::initializer_list<unsigned char> magic) {
  if (head.size() < offset + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), head.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool has_text_at(Bytes head, std::size_t offset, std::string_view magic) {
  if (head.size() < offset + magic.size()) return false;
  return std::memcmp(head.data() + offset, magic.data(), magic.size()) == 0;
}

bool begins_with_tar_header(Bytes data) { return has_text_at(data, kTarMagicOffset, kTarMagic); }

// A zstd stream may open with a skippable frame (metadata that decoders pass over): its magic is
// 0x184D2A50 to 0x184D2A5F, low byte first.
bool begins_with_zstd_skippable_frame(Bytes head) {
  constexpr unsigned char kSkippableLowMask = 0xF0;
  constexpr unsigned char kSkippableLow = 0x50;
  return has_at(head, 1, {0x2A, 0x4D, 0x18}) && (head[0] & kSkippableLowMask) == kSkippableLow;
}

// Formats that only the system archive tool reads are taken by their extension; ARJ, which it
// does not read, is named rather than called unrecognised.
Result<ArchiveFormat> by_extension(const std::filesystem::path& path) {
  const std::string name = path_to_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) {
    return fail(CoreError::unsupported("nierozpoznany format pliku"));
  }
  const std::string extension = ascii_lower(std::string_view(name).substr(dot + 1));
  if (extension == "arj") return fail(CoreError::unsupported(std::string(kArjNotReadText)));
  for (const std::string_view known : {"lzh", "lha", "tar", "cpio"}) {
    if (extension == known) return ArchiveFormat::Other;
  }
  return fail(CoreError::unsupported("nierozpoznany format pliku"));
}

ArchiveFormat compressed(const std::filesystem::path& path, ArchiveFormat single, ArchiveFormat tar) {
  return sniff_tar_in_stream(path, single) ? tar : single;
}

Result<ArchiveFormat> executable(const std::filesystem::path& path, const ExecutableProbes& probes) {
  const auto appended = probes.has_appended_kovra(path);
  if (appended && *appended) return ArchiveFormat::Kovra;
  if (probes.opens_as_zip(path)) return ArchiveFormat::Zip;
  if (probes.has_appended_sevenz && probes.has_appended_sevenz(path)) return ArchiveFormat::SevenZ;
  return by_extension(path);
}

std::span<std::byte> as_writable(std::span<unsigned char> bytes) { return std::as_writable_bytes(bytes); }

template <std::unsigned_integral T>
T read_le(Bytes bytes, std::size_t offset) {
  return load_le<T>(std::as_bytes(bytes.subspan(offset, sizeof(T))));
}

// A later one of numbered parts begins anywhere in the archive: its format is the first part's.
std::filesystem::path first_part_of(const std::filesystem::path& path) {
  const auto suffix = split_volume_suffix(path);
  if (!suffix || suffix->number == 1) return path;
  const std::filesystem::path first = volume_part_path(suffix->base, 1);
  std::error_code error;
  return std::filesystem::is_regular_file(first, error) ? first : path;
}

}  // namespace

ExecutableProbes default_executable_probes() {
  return {
      .has_appended_kovra = [](const std::filesystem::path& path) -> Result<bool> {
        const auto probe = probe_embedded_archive(path);
        if (!probe) return std::unexpected(probe.error());
        return probe->embedded;
      },
      .opens_as_zip = zip_directory_found,
      .has_appended_sevenz = sevenz_found_behind_executable,
  };
}

Result<ArchiveFormat> detect_archive_format(const std::filesystem::path& path) {
  return detect_archive_format(path, default_executable_probes());
}

Result<ArchiveFormat> detect_archive_format(const std::filesystem::path& chosen, const ExecutableProbes& probes) {
  const std::filesystem::path path = first_part_of(chosen);
  std::vector<unsigned char> buffer(kDetectHeadBytes, 0);
  std::size_t n = 0;
  {
    auto file = open_file(path, FileOpen::read_existing);
    if (!file) return fail(file.error());
    // A read error only ends the reading: what arrived before it is still tested.
    while (n < buffer.size()) {
      const auto got = file->read(as_writable(std::span(buffer).subspan(n)));
      if (!got || *got == 0) break;
      n += *got;
    }
  }
  const Bytes head(buffer.data(), n);
  if (has_text_at(head, 0, kKvipMagic)) return ArchiveFormat::Kovra;
  if (has_at(head, 0, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C})) return ArchiveFormat::SevenZ;
  // A local header, an empty archive's end record, or the marker of a split archive (or of one
  // that was to be split and came out whole) before the first local header.
  if (has_at(head, 0, {0x50, 0x4B, 0x03, 0x04}) || has_at(head, 0, {0x50, 0x4B, 0x05, 0x06}) ||
      has_at(head, 0, {0x50, 0x4B, 0x07, 0x08}) || has_at(head, 0, {0x50, 0x4B, 0x30, 0x30})) {
    return ArchiveFormat::Zip;
  }
  if (has_at(head, 0, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07})) return ArchiveFormat::Rar;
  if (has_at(head, 0, {0x4D, 0x53, 0x43, 0x46})) return ArchiveFormat::Cab;
  if (has_at(head, 0, {0x1F, 0x8B})) return compressed(path, ArchiveFormat::Gz, ArchiveFormat::TarGz);
  if (has_at(head, 0, {0x42, 0x5A, 0x68})) return compressed(path, ArchiveFormat::Bz2, ArchiveFormat::TarBz2);
  if (has_at(head, 0, {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00})) {
    return compressed(path, ArchiveFormat::Xz, ArchiveFormat::TarXz);
  }
  if (has_at(head, 0, {0x28, 0xB5, 0x2F, 0xFD}) || begins_with_zstd_skippable_frame(head)) {
    return compressed(path, ArchiveFormat::Zst, ArchiveFormat::TarZst);
  }
  if (begins_with_tar_header(head)) return ArchiveFormat::Tar;
  if (has_text_at(head, kIsoMagicOffset, kIsoMagic)) return ArchiveFormat::Iso;
  if (has_at(head, 0, {0x4D, 0x5A})) return executable(path, probes);
  // Data in front of a ZIP archive that is no executable (a header some tool wrote), with the
  // offsets counted from the archive's own start or from the file's: found from its end.
  if (probes.opens_as_zip(path)) return ArchiveFormat::Zip;
  return by_extension(path);
}

bool sniff_tar_in_stream(const std::filesystem::path& path, ArchiveFormat format) {
  const auto codec = stream_codec_of(format);
  if (!codec) return false;
  auto file = File::open_read(path);
  if (!file) return false;
  auto reader = open_decoding_reader(*codec, std::make_unique<File>(std::move(*file)), {});
  if (!reader) return false;
  std::array<std::byte, kTarBlockBytes> output{};
  std::size_t produced = 0;
  // A decoding error ends the sniff; what came out before it still counts.
  while (produced < output.size()) {
    const auto got = (*reader)->read(std::span(output).subspan(produced));
    if (!got || *got == 0) break;
    produced += *got;
  }
  const auto bytes = std::as_bytes(std::span(output)).first(produced);
  if (begins_with_tar_header(Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))) return true;
  // A TAR from before POSIX has no magic: its first header is told by its checksum, as the TAR
  // reader tells every header.
  return produced == kTarBlockBytes && !is_zero_block(TarBlock(output)) && tar_checksum_matches(TarBlock(output));
}

bool zip_directory_found(const std::filesystem::path& path) {
  constexpr std::size_t kEndRecordBytes = 22;
  constexpr std::size_t kLongestComment = 0xFFFF;
  auto file = File::open_read(path);
  if (!file) return false;
  const auto size = file->size();
  if (!size || *size < kEndRecordBytes) return false;
  const std::uint64_t file_size = *size;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndRecordBytes + kLongestComment);
  std::vector<unsigned char> tail(static_cast<std::size_t>(tail_size));
  if (!file->seek(file_size - tail_size)) return false;
  const auto got = file->read_full(as_writable(tail));
  if (!got || *got != tail.size()) return false;
  const Bytes bytes(tail);
  for (std::size_t at = tail.size() - kEndRecordBytes + 1; at-- > 0;) {
    if (!has_at(bytes, at, {0x50, 0x4B, 0x05, 0x06})) continue;
    if (at + kEndRecordBytes + read_le<std::uint16_t>(bytes, at + 20) > tail.size()) continue;
    const std::uint64_t end_record = file_size - tail_size + at;
    const std::uint32_t directory_size = read_le<std::uint32_t>(bytes, at + 12);
    const std::uint16_t entries = read_le<std::uint16_t>(bytes, at + 10);
    if (directory_size == 0xFFFFFFFF || entries == 0xFFFF) {
      // ZIP64: the locator sits right before the end record.
      return at >= 20 && has_at(bytes, at - 20, {0x50, 0x4B, 0x06, 0x07});
    }
    if (entries == 0) return directory_size == 0;
    if (directory_size > end_record) continue;
    // Data in front of the archive (an executable stub) shifts every offset by the same amount,
    // so the directory is found from the end record, not from its stored offset.
    std::array<unsigned char, 4> signature{};
    if (!file->seek(end_record - directory_size)) return false;
    const auto read = file->read_full(as_writable(signature));
    if (!read || *read != signature.size()) return false;
    return signature == std::array<unsigned char, 4>{0x50, 0x4B, 0x01, 0x02};
  }
  return false;
}

CoreError format_not_readable(ArchiveFormat format) {
  return CoreError::unsupported("odczyt formatu " + std::string(archive_format_label(format)) +
                                " nie jest jeszcze dostepny w tej wersji programu");
}

}  // namespace kovra
