// Opening and test-extracting an own archive without any secret. The first byte chooses how the
// rest is used:
// - even: the rest is the archive file as it stands (seeds: small keyless archives), so every
//   check from the header to the footer meets damaged and forged bytes;
// - odd: the rest is a manifest's JSON text, a zero byte and file data; a valid keyless archive
//   is built around them (the second byte chooses the block size), so the fuzzer reaches the
//   manifest's consistency checks and the extraction's commit step, which a forged archive
//   cannot pass authentication to reach.
// Whatever the input, nothing may crash, and a run that succeeds must account for every file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kvip/extract.hpp"
#include "core/system/file.hpp"
#include "fuzz/keyless_archive.hpp"

namespace {

using kovra::fuzzing::Bytes;

const std::filesystem::path& archive_path() {
  static const std::filesystem::path path = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("kovra-archive-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / "a.kvip";
  }();
  return path;
}

void write_file(std::span<const std::byte> bytes) {
  auto file = kovra::File::open(archive_path(), kovra::FileOpen::create_or_truncate);
  if (!file || !file->write(bytes)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto input = std::as_bytes(std::span(data, size));
  if ((data[0] & 1) == 0) {
    write_file(input.subspan(1));
  } else {
    const auto rest = input.subspan(2);
    std::size_t split = 0;
    while (split < rest.size() && rest[split] != std::byte{0}) ++split;
    const auto json = rest.first(split);
    const auto content = rest.subspan(std::min(split + 1, rest.size()));
    write_file(kovra::fuzzing::build_keyless(content, 1 + std::uint32_t{data[1]} * 4,
                                             [&](std::span<const std::uint64_t>) { return Bytes(json.begin(), json.end()); }));
  }

  auto opened = kovra::kvip_open_archive(archive_path(), kovra::SecretBuffer{}, {});
  if (!opened) return 0;
  const kovra::CancelFlag cancel{0};
  const auto report =
      kovra::kvip_extract_parallel(*opened, std::nullopt, 2, kovra::ConflictMode::rename, {}, cancel);
  if (!report) return 0;
  // Every file is counted once, as verified or mismatched, with exactly the bytes the manifest gives.
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t bytes = 0;
  for (const auto& entry : opened->manifest.entries) {
    ++(entry.kind == kovra::EntryKind::File ? files : dirs);
    if (entry.kind == kovra::EntryKind::File) bytes += entry.size;
  }
  if (report->files != files || report->dirs != dirs || report->verified + report->mismatched.size() != files ||
      report->bytes != bytes) {
    __builtin_trap();
  }
  return 0;
}
