// Repairing a damaged archive. The first byte chooses how the rest is used:
// - even: the rest is the archive file as it stands (seeds: a small keyless archive and ZIP
//   archives with and without their central directory), so the opening, the fragment scan, the
//   frame search and the local-header search meet arbitrary bytes;
// - odd: byte 1 sets the block size, byte 2 the number of files (1 to 4), byte 3 the number of
//   damages (0 to 7), then four bytes per damage (kind, position as a fraction of the archive,
//   length), then the data of the files. A valid keyless archive is built around the files and
//   damaged: bytes flipped, runs zeroed, garbage put in, the end cut off. This reaches the
//   tolerant reading of files by their manifest, which forged bytes cannot authenticate to.
// Whatever the input, nothing may crash, and what the repair writes must be true: a file listed
// as recovered holds exactly its data, every file of an intact manifest is listed once, and each
// fragment is a stretch of the archive's data.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "core/jobs/repair.hpp"
#include "core/kvip/manifest.hpp"
#include "core/system/file.hpp"
#include "fuzz/keyless_archive.hpp"

namespace {

using kovra::fuzzing::Bytes;

constexpr std::size_t kDamageBytes = 4;

const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    const auto made = std::filesystem::temp_directory_path() / ("kovra-repair-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    return made;
  }();
  return dir;
}

void write_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  auto file = kovra::File::open(path, kovra::FileOpen::create_or_truncate);
  if (!file || !file->write(bytes)) __builtin_trap();
}

std::string read_file(const std::filesystem::path& path) {
  auto file = kovra::File::open(path, kovra::FileOpen::read_existing);
  if (!file) __builtin_trap();
  std::string text;
  std::vector<std::byte> buffer(65'536);
  for (;;) {
    auto got = file->read(buffer);
    if (!got) __builtin_trap();
    if (*got == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

struct Built {
  Bytes archive;
  std::vector<std::string> names;
  std::vector<std::string> contents;
};

// The files split the data evenly; each starts a frame of its own.
Built build_archive(std::span<const std::byte> data, std::uint32_t block_size, std::size_t files) {
  Built built;
  std::vector<Bytes> blocks;
  std::vector<std::uint64_t> first_frames;
  const std::size_t share = data.size() / files;
  for (std::size_t i = 0; i < files; ++i) {
    const auto piece = data.subspan(i * share, i + 1 == files ? data.size() - i * share : share);
    built.names.push_back("f" + std::to_string(i));
    built.contents.emplace_back(reinterpret_cast<const char*>(piece.data()), piece.size());
    first_frames.push_back(blocks.size());
    for (std::size_t at = 0; at < piece.size(); at += block_size) {
      const auto block = piece.subspan(at, std::min<std::size_t>(block_size, piece.size() - at));
      blocks.emplace_back(block.begin(), block.end());
    }
  }
  first_frames.push_back(blocks.size());
  const auto manifest_text = [&](std::span<const std::uint64_t> offsets) {
    kovra::Manifest manifest;
    manifest.tool = "kovra-fuzz";
    manifest.data_frames = blocks.size();
    for (std::size_t i = 0; i < files; ++i) {
      kovra::Entry entry;
      entry.path = built.names[i];
      entry.size = built.contents[i].size();
      entry.sha256 = kovra::sha256(std::as_bytes(std::span(built.contents[i])));
      entry.first_frame = first_frames[i];
      entry.frames = first_frames[i + 1] - first_frames[i];
      entry.offset = entry.frames == 0 ? 0 : offsets[first_frames[i]];
      manifest.total_size += entry.size;
      manifest.entries.push_back(std::move(entry));
    }
    const std::string json = kovra::serialize_manifest_json(manifest).value();
    const auto bytes = std::as_bytes(std::span(json));
    return Bytes(bytes.begin(), bytes.end());
  };
  built.archive = kovra::fuzzing::build_keyless_blocks(blocks, block_size, manifest_text);
  return built;
}

void apply_damage(Bytes& archive, std::span<const std::byte> damage) {
  const std::uint8_t kind = std::to_integer<std::uint8_t>(damage[0]) % 4;
  const std::size_t fraction = std::to_integer<std::size_t>(damage[1]) << 8 | std::to_integer<std::size_t>(damage[2]);
  const std::size_t at = archive.size() * fraction / 65'536;
  const std::size_t length = 1 + std::to_integer<std::size_t>(damage[3]) * 4;
  const auto end = std::min(archive.size(), at + length);
  switch (kind) {
    case 0:
      if (at < archive.size()) archive[at] ^= std::byte{static_cast<unsigned char>(1 + std::to_integer<unsigned>(damage[3]))};
      break;
    case 1: std::fill(archive.begin() + static_cast<std::ptrdiff_t>(at), archive.begin() + static_cast<std::ptrdiff_t>(end), std::byte{0}); break;
    case 2: archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(at), length, damage[3]); break;
    default: archive.resize(at); break;
  }
}

void check_report(const kovra::RepairReport& report, const Built& built, const std::filesystem::path& output) {
  std::string all;
  for (const std::string& content : built.contents) all += content;
  for (const auto& fragment : report.fragments) {
    if (all.find(read_file(fragment)) == std::string::npos) __builtin_trap();
  }
  for (const std::string& name : report.recovered) {
    const auto found = std::find(built.names.begin(), built.names.end(), name);
    if (found == built.names.end()) __builtin_trap();
    if (read_file(output / name) != built.contents[static_cast<std::size_t>(found - built.names.begin())]) __builtin_trap();
  }
  if (report.notes.empty() &&
      report.recovered.size() + report.damaged.size() + report.lost.size() != built.names.size()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto input = std::as_bytes(std::span(data, size));
  const auto archive = work_dir() / "a.kvip";
  const auto output = work_dir() / "out";
  std::error_code ignored;
  std::filesystem::remove_all(output, ignored);
  Built built;
  if ((data[0] & 1) == 0) {
    write_file(archive, input.subspan(1));
  } else {
    const std::size_t damages = data[3] % 8;
    if (size < 4 + damages * kDamageBytes) return 0;
    const auto rest = input.subspan(4 + damages * kDamageBytes);
    built = build_archive(rest, 16 + std::uint32_t{data[1]}, 1 + std::size_t{data[2]} % 4);
    for (std::size_t i = 0; i < damages; ++i) apply_damage(built.archive, input.subspan(4 + i * kDamageBytes, kDamageBytes));
    write_file(archive, built.archive);
  }
  const kovra::CancelFlag cancel{0};
  const auto report = kovra::repair_archive(archive, {}, output, {}, cancel);
  if (report && (data[0] & 1) != 0) check_report(*report, built, output);
  return 0;
}
