// The memory of listing and extracting archives of millions of entries: a .tar.zst of empty
// folders and files (tests/support/many_entries_tar.hpp) is listed as text and as JSON and
// unpacked by kovra-cli, each in a child process, whose peak resident memory the system reports
// when it ends (getrusage of the child). The unpack of more entries than the extraction limit
// (2,000,000) stops at that limit, as it should; its row shows what the entries up to it cost.
//
//   kovra_many_entries [--cli PATH] [--work DIR] [--entries N,N,...]
//
// Default: kovra-cli of this build, a temporary folder removed at the end, 2,100,000 and
// 10,000,000 entries (the second listed only: unpacking stops at the limit either way).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_run.hpp"
#include "tests/support/many_entries_tar.hpp"

namespace {

namespace fs = std::filesystem;
using kovra::bench::ChildRun;
using kovra::bench::run_child;

// Unpacking writes one file per entry up to the extraction limit, so archives larger than this
// stop where this one does: only listed.
constexpr std::uint64_t kLargestUnpacked = 2'100'000;

void print_row(const char* operation, std::uint64_t entries, const ChildRun& run) {
  const double mib = static_cast<double>(run.peak_kib) / 1024.0;
  const double per_entry = static_cast<double>(run.peak_kib) * 1024.0 / static_cast<double>(entries);
  std::printf("%-14s %12llu %10.1f %12.1f %9.2f %5d\n", operation, static_cast<unsigned long long>(entries), mib,
              per_entry, run.seconds, run.exit_code);
  std::fflush(stdout);
}

std::vector<std::uint64_t> parse_counts(const std::string& text) {
  std::vector<std::uint64_t> counts;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    counts.push_back(std::strtoull(text.substr(at, comma - at).c_str(), nullptr, 10));
    at = comma + 1;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli = KOVRA_CLI_PATH;
  std::vector<std::uint64_t> counts = {2'100'000, 10'000'000};
  fs::path work;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--cli") cli = argv[i + 1];
    if (option == "--work") work = argv[i + 1];
    if (option == "--entries") counts = parse_counts(argv[i + 1]);
  }
  const bool temporary = work.empty();
  if (temporary) work = fs::temp_directory_path() / ("kovra-many-entries-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::printf("%-14s %12s %10s %12s %9s %5s\n", "operation", "entries", "peak MiB", "bytes/entry", "seconds", "exit");
  for (const std::uint64_t count : counts) {
    const fs::path archive = work / ("many-" + std::to_string(count) + ".tar.zst");
    if (!fs::exists(archive) && !kovra::testing::write_many_entries_tar_zst(archive, count)) {
      std::fprintf(stderr, "cannot write %s\n", archive.c_str());
      return 1;
    }
    print_row("list", count, run_child({cli, "list", archive.string()}));
    print_row("list --json", count, run_child({cli, "list", "--json", archive.string()}));
    if (count > kLargestUnpacked) continue;
    const fs::path out = work / "out";
    print_row("unpack", count, run_child({cli, "unpack", "-d", out.string(), archive.string()}));
    std::error_code ignored;
    fs::remove_all(out, ignored);
  }
  if (temporary) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return 0;
}
