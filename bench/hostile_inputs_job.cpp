// The peak memory and time of kovra-cli on small hostile inputs that once cost gigabytes or many
// minutes: an entry name thousands of folders deep (ZIP, TAR with a pax path, own format), an own
// archive of millions of empty files (list, verify, unpack), and a .tar.bz2 whose member headers
// alone are a bomb. Each command runs in a child process, whose peak resident memory the system
// reports when it ends (getrusage of the child).
//
//   kovra_hostile_inputs [--cli PATH] [--work DIR] [--only deep,many,headers]
//
// Default: kovra-cli of this build, a temporary folder removed at the end, every group. With
// --work the inputs are kept there and reused, so that two builds can be measured on the same files.
// Each command on the archive of millions of files must end well within kManyFilesPeakBound of
// peak memory: a row over it, or one that fails, is marked and makes the exit code 1.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_run.hpp"
#include "core/formats/tar_compress.hpp"
#include "core/kvip/manifest.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using kovra::bench::ChildRun;
using kovra::bench::run_child;
using kovra::bench::run_forked;

// 15,900 folders: 31,808 bytes, just under the 32,000-byte limit of an entry name.
constexpr std::size_t kDeepLevels = 15'900;
constexpr std::uint64_t kManyFiles = 2'500'000;
constexpr std::uint64_t kFilesPerFolder = 1'000;
constexpr std::uint64_t kBombMembers = 2'000'001;
constexpr std::uint64_t kManyFilesPeakBound = 512 * 1024;  // KiB, as the child's peak is measured

std::string deep_name() {
  std::string name;
  for (std::size_t level = 0; level < kDeepLevels; ++level) name += "a/";
  return name + "deep.txt";
}

template <class Byte>
void write_bytes(const fs::path& path, const std::vector<Byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_deep_inputs(const fs::path& work) {
  const std::string name = deep_name();
  if (!fs::exists(work / "deep.zip")) {
    write_bytes(work / "deep.zip", kovra::testing::build_zip({{.name = name, .data = "deep"}, {.name = "ok.txt", .data = "ok"}}));
  }
  if (!fs::exists(work / "deep.tar")) {
    kovra::testing::TarBuilder tar;
    tar.pax({{"path", name}}).file("placeholder", "deep").file("ok.txt", "ok").end();
    write_bytes(work / "deep.tar", tar.bytes());
  }
  if (!fs::exists(work / "deep.kvip")) {
    const auto bytes = kovra::testing::build_test_archive(
        {{name, "deep"}, {"ok.txt", "ok"}}, {.protection = kovra::testing::Protection::unprotected});
    kovra::testing::write_archive_file(work / "deep.kvip", bytes);
  }
}

// The entries as arrays of their values, the shortest form a manifest may take: what fits
// millions of entries under the manifest's length limit.
std::string compact_manifest(const kovra::Manifest& manifest) {
  kovra::Manifest bare = manifest;
  bare.entries.clear();
  std::string json = kovra::serialize_manifest_json(bare).value();
  std::string entries = "[";
  for (const kovra::Entry& entry : manifest.entries) {
    if (entries.size() > 1) entries += ',';
    const bool file = entry.kind == kovra::EntryKind::File;
    entries += "[\"" + entry.path + "\",\"" + (file ? "file" : "dir") + "\",0," + std::to_string(entry.attributes) +
               ",0,0," + (file ? "\"" + kovra::sha256_text(*entry.sha256) + "\"" : std::string("null")) + ",0,0," +
               std::to_string(entry.offset) + "]";
  }
  entries += "]";
  const std::string empty = "\"entries\":[]";
  json.replace(json.find(empty), empty.size(), "\"entries\":" + entries);
  return json;
}

void write_many_input(const fs::path& path) {
  if (fs::exists(path)) return;
  std::vector<kovra::testing::ArchiveItem> items;
  items.reserve(kManyFiles + kManyFiles / kFilesPerFolder + 1);
  char name[64];
  for (std::uint64_t at = 0; at < kManyFiles; ++at) {
    const std::uint64_t folder = at / kFilesPerFolder;
    if (at % kFilesPerFolder == 0) {
      std::snprintf(name, sizeof name, "d%04llu", static_cast<unsigned long long>(folder));
      items.push_back({.path = name, .folder = true});
    }
    std::snprintf(name, sizeof name, "d%04llu/%07llu", static_cast<unsigned long long>(folder),
                  static_cast<unsigned long long>(at));
    items.push_back({.path = name});
  }
  const auto bytes = kovra::testing::build_test_archive(
      items, {.protection = kovra::testing::Protection::unprotected, .manifest_json = compact_manifest});
  kovra::testing::write_archive_file(path, bytes);
}

// One empty file's header over and over, bzip2 by bzip2 stream: a few dozen KiB.
void write_header_bomb(const fs::path& path) {
  if (fs::exists(path)) return;
  std::ofstream out(path, std::ios::binary);
  const kovra::CancelFlag never{0};
  const auto header = kovra::testing::tar_header("x", kovra::kTarTypeFile, 0);
  kovra::BlockBytes block;
  const auto flush = [&] {
    auto unit = kovra::compress_tar_block(kovra::ArchiveFormat::TarBz2, kovra::CompressionLevel::Max, std::move(block), never);
    block.clear();
    out.write(reinterpret_cast<const char*>(unit->data()), static_cast<std::streamsize>(unit->size()));
  };
  for (std::uint64_t at = 0; at < kBombMembers; ++at) {
    block.insert(block.end(), header.begin(), header.end());
    if (block.size() >= kovra::kTarBlockSize) flush();
  }
  block.resize(block.size() + 2 * header.size());
  flush();
}

void print_row(const char* input, const char* command, const ChildRun& run) {
  std::printf("%-14s %-8s %10.1f %9.2f %5d\n", input, command, static_cast<double>(run.peak_kib) / 1024.0, run.seconds,
              run.exit_code);
  std::fflush(stdout);
}

ChildRun unpack_row(const std::string& cli, const fs::path& work, const char* input) {
  const fs::path out = work / "out";
  const ChildRun run = run_child({cli, "unpack", "-d", out.string(), (work / input).string()});
  print_row(input, "unpack", run);
  std::error_code ignored;
  fs::remove_all(out, ignored);
  return run;
}

// Whether the command ended well within the bound, saying so beside its row when it did not.
bool within_bound(const ChildRun& run) {
  if (run.exit_code == 0 && run.peak_kib <= kManyFilesPeakBound) return true;
  std::printf("  ^ over the bound: peak above %llu MiB or a failed command\n",
              static_cast<unsigned long long>(kManyFilesPeakBound / 1024));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli = KOVRA_CLI_PATH;
  std::string only = "deep,many,headers";
  fs::path work;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--cli") cli = argv[i + 1];
    if (option == "--work") work = argv[i + 1];
    if (option == "--only") only = argv[i + 1];
  }
  const bool temporary = work.empty();
  if (temporary) work = fs::temp_directory_path() / ("kovra-hostile-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::printf("%-14s %-8s %10s %9s %5s\n", "input", "command", "peak MiB", "seconds", "exit");
  bool bounded = true;
  if (only.find("deep") != std::string::npos) {
    write_deep_inputs(work);
    for (const char* input : {"deep.zip", "deep.tar", "deep.kvip"}) unpack_row(cli, work, input);
  }
  if (only.find("many") != std::string::npos) {
    // Made in a child of its own: the children measured later start as copies of this process.
    run_forked([&] {
      write_many_input(work / "many.kvip");
      return 0;
    });
    const std::string archive = (work / "many.kvip").string();
    for (const char* command : {"list", "verify"}) {
      const ChildRun run = run_child({cli, command, archive});
      print_row("many.kvip", command, run);
      bounded = within_bound(run) && bounded;
    }
    bounded = within_bound(unpack_row(cli, work, "many.kvip")) && bounded;
  }
  if (only.find("headers") != std::string::npos) {
    run_forked([&] {
      write_header_bomb(work / "headers.tar.bz2");
      return 0;
    });
    unpack_row(cli, work, "headers.tar.bz2");
  }
  if (temporary) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return bounded ? 0 : 1;
}
