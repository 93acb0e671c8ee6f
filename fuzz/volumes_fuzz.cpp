// The part finder, the joined stream and the probe for an archive behind an executable, on
// files made from the input: the first byte chooses how many numbered parts the content is cut
// into, whether it begins with "MZ" and whether an archive with a valid footer is planted in it.
// The stream must show exactly the bytes an independent reading of the same rules expects.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/kvip/kvip.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/file.hpp"

namespace {

using Bytes = std::string;

const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("kovra-volumes-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

void write_file(const std::filesystem::path& path, const Bytes& content) {
  auto file = kovra::File::open(path, kovra::FileOpen::create_or_truncate);
  if (!file || !file->write(std::as_bytes(std::span(content.data(), content.size())))) __builtin_trap();
}

std::uint64_t load_u64(const Bytes& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// The probe's rules, read straight off the bytes of the named file.
std::uint64_t expected_start(const Bytes& named) {
  if (named.size() < kovra::kFooterSize || named.compare(0, 2, "MZ") != 0) return 0;
  const auto footer_at = named.size() - kovra::kFooterSize;
  const auto footer = kovra::kvip_parse_footer(std::as_bytes(std::span(named.data() + footer_at, kovra::kFooterSize)));
  if (!footer || footer->total_len >= named.size() || footer->total_len < kovra::kKvipMagic.size()) return 0;
  const std::uint64_t start = named.size() - footer->total_len;
  if (named.compare(start, kovra::kKvipMagic.size(), kovra::kKvipMagic) != 0) return 0;
  return start;
}

void check_suffix_rule(const Bytes& name) {
  if (name.empty() || name.find('/') != Bytes::npos || name.find('\0') != Bytes::npos) return;
  const auto path = work_dir() / kovra::path_from_utf8(name);
  const auto split = kovra::split_volume_suffix(path);
  if (split && kovra::volume_part_path(split->base, split->number) != path) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t cut = data[1];
  const std::uint8_t where = data[2];
  Bytes content(reinterpret_cast<const char*>(data + 3), size - 3);
  check_suffix_rule(content.substr(0, 16));

  if (mode & 0x04) {
    // Plant an archive: its magic at a chosen place and a footer at the end that counts from it.
    const std::size_t start = where % (content.size() + 1);
    content.insert(start, kovra::kKvipMagic);
    std::uint64_t total = content.size() - start + kovra::kFooterSize;
    if ((mode & 0x08) && content.size() >= 8) total = load_u64(content, 0);
    const auto footer = kovra::kvip_build_footer(8, total);
    content.append(reinterpret_cast<const char*>(footer.data()), footer.size());
  }
  if (mode & 0x10) content.insert(0, "MZ");

  // Cut into 1 to 3 numbered parts, or keep one plain file.
  std::filesystem::remove_all(work_dir());
  std::filesystem::create_directories(work_dir());
  const std::size_t parts = mode & 0x03;
  std::vector<Bytes> pieces;
  if (parts == 0) {
    pieces.push_back(content);
  } else {
    std::size_t rest = content.size();
    std::size_t offset = 0;
    for (std::size_t i = 0; i < parts; ++i) {
      // Each cut keeps 0 to 3 quarters of what is left; the last part takes the rest.
      const std::size_t length = i + 1 == parts ? rest : rest * ((cut >> (2 * i)) & 3) / 4;
      pieces.push_back(content.substr(offset, length));
      offset += length;
      rest -= length;
    }
  }
  const auto base = work_dir() / "a.kvip";
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    paths.push_back(parts == 0 ? base : kovra::volume_part_path(base, static_cast<std::uint32_t>(i + 1)));
    write_file(paths.back(), pieces[i]);
  }
  const std::size_t named = (mode >> 5) % pieces.size();

  auto reader = kovra::open_volume_stream(paths[named]);
  if (!reader) __builtin_trap();
  const std::uint64_t start = std::min<std::uint64_t>(expected_start(pieces[named]), content.size());
  if (reader->start() != start || reader->length() != content.size() - start) __builtin_trap();

  // Read everything in steps of varying size, then once more from a position inside.
  Bytes seen;
  std::vector<std::byte> buffer(256);
  for (std::size_t step = 0;; ++step) {
    const std::size_t want = 1 + data[step % size] % buffer.size();
    const auto got = reader->read(std::span(buffer).first(want));
    if (!got) __builtin_trap();
    if (*got == 0) break;
    seen.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  if (seen != content.substr(start)) __builtin_trap();
  const std::uint64_t middle = where % (seen.size() + 1);
  reader->seek(middle);
  const auto got = reader->read(buffer);
  if (!got || Bytes(reinterpret_cast<const char*>(buffer.data()), *got) != seen.substr(middle, *got)) __builtin_trap();
  if (*got == 0 && middle < seen.size()) __builtin_trap();
  return 0;
}
