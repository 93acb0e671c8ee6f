// A .tar.zst of very many members without data, written block by block straight to a file: a
// folder entry, then up to kManyEntriesPerFolder empty files in it, again and again. Millions of
// entries cost a few seconds and a file of a few hundred KiB, the shape of an archive that makes
// listing and extraction keep something per entry. Shared by the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/formats/tar_compress.hpp"
#include "tests/support/tar_builder.hpp"

namespace kovra::testing {

inline constexpr std::uint64_t kManyEntriesPerFolder = 1000;

// The name of entry `index` (from 0): "d000000" for a folder, "d000000/e0000001" for a file.
inline std::string many_entries_name(std::uint64_t index) {
  const std::uint64_t folder = index / (kManyEntriesPerFolder + 1);
  const std::uint64_t within = index % (kManyEntriesPerFolder + 1);
  char name[64];
  if (within == 0) {
    std::snprintf(name, sizeof name, "d%06llu", static_cast<unsigned long long>(folder));
  } else {
    std::snprintf(name, sizeof name, "d%06llu/e%07llu", static_cast<unsigned long long>(folder),
                  static_cast<unsigned long long>(index));
  }
  return name;
}

// Writes `entries` members (folders included) and the end of the archive; false when the file
// cannot be written.
inline bool write_many_entries_tar_zst(const std::filesystem::path& path, std::uint64_t entries) {
  std::ofstream out(path, std::ios::binary);
  const CancelFlag never{0};
  BlockBytes block;
  const auto compress_block = [&] {
    auto unit = compress_tar_block(ArchiveFormat::TarZst, CompressionLevel::Fast, std::move(block), never);
    block.clear();
    if (!unit) return false;
    out.write(reinterpret_cast<const char*>(unit->data()), static_cast<std::streamsize>(unit->size()));
    return static_cast<bool>(out);
  };
  const auto append = [&](const TarHeaderBlock& header) {
    block.insert(block.end(), header.begin(), header.end());
    return block.size() < kTarBlockSize || compress_block();
  };
  for (std::uint64_t index = 0; index < entries; ++index) {
    const std::string name = many_entries_name(index);
    const bool folder = index % (kManyEntriesPerFolder + 1) == 0;
    if (!append(tar_header(folder ? name + "/" : name, folder ? kTarTypeDirectory : kTarTypeFile, 0))) return false;
  }
  const TarHeaderBlock zero{};
  return append(zero) && append(zero) && compress_block();
}

}  // namespace kovra::testing
