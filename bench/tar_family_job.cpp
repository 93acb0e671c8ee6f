// Packing the whole-job corpus (bench/job_corpus.hpp, more than 1 GiB) into .tar.gz, .tar.xz and
// .tar.zst with the pack job, beside the pipelines people use for the same, at the matching
// levels, in one run on one machine:
//
//   level    ours            beside
//   fast     tar.gz, fast    tar -cf - | pigz -1      tar.xz  | xz -T0 -1    tar.zst | zstd -T0 -1
//   normal   ...             tar -cf - | pigz -6      ...     | xz -T0 -6    ...     | zstd -T0 -6
//   max      ...             tar -cf - | pigz -9      ...     | xz -T0 -9    ...     | zstd -T0 -19
//
// Every pack runs once to warm the page cache (its time is dropped), then --runs times, and the
// best is reported; the dirty pages of earlier runs are written out before each run, untimed.
// Our pack includes its flush of the archive to the device, as every pack job does; the
// pipelines leave their output in the page cache. The table gives, per format and level, the
// time and size of both and ours divided by theirs (the target: time at most 1.00x, size at
// most 1.03x), and the most memory our pack held at once.
//
//   kovra_tar_job [--corpus DIR] [--runs N] [--levels fast,normal,max] [--formats gz,xz,zst]
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/job_corpus.hpp"
#include "core/jobs/pack.hpp"
#include "core/system/memory.hpp"

namespace kovra {
namespace {

using namespace job_bench;

struct Contender {
  std::string format;  // "gz", "xz", "zst"
  ArchiveFormat archive_format;
  std::string compressor;  // the command after "tar -cf - ... |", without its level
  std::string output;      // how the compressor names its output
};

const std::vector<Contender>& contenders() {
  static const std::vector<Contender> list = {
      {"gz", ArchiveFormat::TarGz, "pigz", ">"},
      {"xz", ArchiveFormat::TarXz, "xz -T0", ">"},
      {"zst", ArchiveFormat::TarZst, "zstd -q -f -T0", "-o"},
  };
  return list;
}

// The tool's level for ours: the table at the top.
int tool_level(const std::string& format, CompressionLevel level) {
  if (level == CompressionLevel::Fast) return 1;
  if (level == CompressionLevel::Normal) return 6;
  return format == "zst" ? 19 : 9;
}

struct Measured {
  double seconds = 0;
  std::uint64_t bytes = 0;
};

struct Row {
  std::string format;
  CompressionLevel level;
  std::string tool;
  Measured ours, theirs;
  std::uint64_t peak_mib = 0;
};

Measured measure_ours(const Setup& setup, ArchiveFormat format, CompressionLevel level, PeakMemory& memory) {
  const fs::path archive = setup.work / ("ours." + std::string(archive_format_extension(format)));
  PackOptions options;
  options.format = format;
  options.level = level;
  options.overwrite = true;
  const CancelFlag cancel{0};
  Measured measured;
  measured.seconds = best_seconds(setup.runs, [&] { remove_tree(archive); }, memory.around([&] {
    auto packed = run_pack_job({setup.corpus}, archive, options, ignore_progress(), cancel);
    if (!packed) std::fprintf(stderr, "pack: %s\n", packed.error().message().c_str());
    return packed.has_value();
  }), nothing);
  measured.bytes = file_bytes(archive);
  remove_tree(archive);
  return measured;
}

Measured measure_theirs(const Setup& setup, const std::string& command, const fs::path& archive) {
  Measured measured;
  measured.seconds = best_seconds(setup.runs, [&] { remove_tree(archive); }, [&] { return shell(command); }, nothing);
  measured.bytes = file_bytes(archive);
  remove_tree(archive);
  return measured;
}

Row measure(const Setup& setup, const Contender& contender, CompressionLevel level) {
  const std::string number = std::to_string(tool_level(contender.format, level));
  const fs::path archive = setup.work / ("theirs.tar." + contender.format);
  const std::string tool = "tar | " + contender.compressor + " -" + number;
  const std::string command = "tar -cf - -C " + quoted(setup.corpus.parent_path()) + " " +
                              quoted(setup.corpus.filename()) + " | " + contender.compressor + " -" + number + " " +
                              contender.output + " " + quoted(archive);
  Row row{contender.format, level, tool, {}, {}, 0};
  PeakMemory memory;
  row.ours = measure_ours(setup, contender.archive_format, level, memory);
  row.peak_mib = memory.mib();
  row.theirs = measure_theirs(setup, command, archive);
  return row;
}

void print_table(const std::vector<Row>& rows, const CorpusFigures& corpus, int runs) {
  const double mib = static_cast<double>(corpus.bytes) / static_cast<double>(kMiB);
  std::printf("\ncorpus: %.1f MiB in %llu files; %s\n", mib,
              static_cast<unsigned long long>(corpus.files), timing_rule(runs));
  std::printf("%-8s %-6s | %8s %8s %8s %6s %8s | %-22s %8s %8s %8s %6s | %6s %6s\n", "format", "level", "pack s",
              "MiB/s", "size MiB", "size", "peak MiB", "beside", "pack s", "MiB/s", "size MiB", "size", "time x",
              "size x");
  for (const Row& row : rows) {
    auto size_mib = [](const Measured& m) { return static_cast<double>(m.bytes) / static_cast<double>(kMiB); };
    auto ratio = [&](const Measured& m) { return 100.0 * static_cast<double>(m.bytes) / static_cast<double>(corpus.bytes); };
    std::printf("%-8s %-6s | %8.2f %8.0f %8.1f %5.1f%% %8llu | %-22s %8.2f %8.0f %8.1f %5.1f%% | %5.2fx %5.3fx\n",
                ("tar." + row.format).c_str(), std::string(compression_level_name(row.level)).c_str(), row.ours.seconds,
                mib / row.ours.seconds, size_mib(row.ours), ratio(row.ours),
                static_cast<unsigned long long>(row.peak_mib), row.tool.c_str(), row.theirs.seconds,
                mib / row.theirs.seconds, size_mib(row.theirs), ratio(row.theirs), row.ours.seconds / row.theirs.seconds,
                static_cast<double>(row.ours.bytes) / static_cast<double>(row.theirs.bytes));
  }
}

int run(int argc, char** argv) {
  JobOptions options;
  std::set<std::string> levels = {"fast", "normal"};
  std::set<std::string> formats = {"gz", "xz", "zst"};
  auto read_lists = [&](std::string_view arg, const char* value) {
    if (arg == "--levels") levels = comma_list(value);
    if (arg == "--formats") formats = comma_list(value);
    return arg == "--levels" || arg == "--formats";
  };
  if (!read_job_options(argc, argv, options, read_lists)) {
    std::fprintf(stderr, "usage: %s [--corpus DIR] [--runs N] [--levels fast,normal,max] [--formats gz,xz,zst]\n",
                 argv[0]);
    return 2;
  }
  const Setup setup = start_job("kovra-tar-job", options);

  std::vector<Row> rows;
  for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Normal, CompressionLevel::Max}) {
    if (!levels.contains(std::string(compression_level_name(level)))) continue;
    for (const Contender& contender : contenders()) {
      if (!formats.contains(contender.format)) continue;
      std::printf("measuring tar.%s %s ...\n", contender.format.c_str(), std::string(compression_level_name(level)).c_str());
      std::fflush(stdout);
      rows.push_back(measure(setup, contender, level));
    }
  }
  print_table(rows, setup.figures, setup.runs);
  remove_tree(setup.scratch);
  return 0;
}

}  // namespace
}  // namespace kovra

int main(int argc, char** argv) {
  // The jobs run in this process, so they get the allocator kovra-cli gives them.
  kovra::keep_freed_memory_for_reuse();
  return kovra::run(argc, argv);
}
