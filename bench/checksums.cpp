// Checksums of a 2 GiB file and of the 1 GiB corpus (20,028 files), measured beside the tools
// people use for them, in one run on one machine: BLAKE3 beside b3sum with its own thread count
// and with --num-threads 1, SHA-256 beside sha256sum, and libgcrypt's SHA-256 over a buffer in
// memory, the speed its SHA-NI code reaches without any file around it.
//
// Every operation runs once to warm the page cache (its time is dropped), then --runs times; the
// best run counts. Everything is read from the page cache.
//
//   kovra_checksums [--corpus DIR] [--runs N]
//
// --corpus keeps the corpus and the 2 GiB file in DIR (made when missing) for the next run.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/job_corpus.hpp"
#include "bench/xorshift.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "core/services/checksums.hpp"
#include "core/services/file_list.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

using namespace job_bench;
namespace fs = std::filesystem;

constexpr std::uint64_t kLargeFileBytes = 2 * kGiB;
constexpr std::uint64_t kInMemoryBytes = 512 * kMiB;

// Writes 2,048 blocks of 1 MiB, each filled with 131,072 fresh random words, so only one block is
// held in memory. The fixed seed gives the same bytes whenever the file has to be made again.
void make_large_file(const fs::path& path) {
  std::printf("writing the 2 GiB file %s ...\n", path.c_str());
  std::fflush(stdout);
  Xorshift random(0x626C616B6533ull);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
  for (std::uint64_t written = 0; written < kLargeFileBytes; written += kMiB) {
    for (std::uint64_t& word : block) word = random.next();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kMiB));
  }
  // A failed write leaves the stream in its failed state, so a failure at an earlier block is
  // still seen here after the loop.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// One measured line of the table. The pair of input and what is the key by which find() looks a
// row up, so changing either text where a row is made means changing it in print_table too.
struct Row {
  std::string input;
  std::string what;
  double seconds = 0;
  std::uint64_t bytes = 0;
};

// The same files in two forms: a list for digest_files and a shell command for a tool. The tool
// text may carry options, as "b3sum --num-threads 1" does, so the commands insert it unquoted and
// let the shell split it.
struct Input {
  std::string name;
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
  std::function<std::string(const std::string& tool)> command;  // the tool run over the files
};

// With threads at 0 the label shows the number that pipeline_worker_count(0) gives. On a single
// worker that reads "1 threads", which still differs from the "1 thread" row, so the two keys
// never collide.
Row measure_ours(const Input& input, int runs, HashAlgorithm algorithm, std::uint64_t threads) {
  const std::array<HashAlgorithm, 1> algorithms = {algorithm};
  const std::string what = "kovra " + std::string(hash_algorithm_label(algorithm)) + ", " +
                           (threads == 0 ? std::to_string(pipeline_worker_count(0)) + " threads" : "1 thread");
  const double seconds = best_seconds(runs, nothing, [&] {
    const auto digests = digest_files(input.files, algorithms, threads);
    // An error on a single file makes the whole pass return false, so a pass that could not read
    // everything is not reported as a good one.
    return std::none_of(digests.begin(), digests.end(), [](const FileDigests& d) { return d.error.has_value(); });
  }, nothing);
  return {input.name, what, seconds, input.bytes};
}

// Output goes to /dev/null so that printing is not timed. The time does include starting the tool,
// which the rows of measure_ours do not have.
Row measure_tool(const Input& input, int runs, const std::string& tool) {
  const std::string command = input.command(tool) + " > /dev/null";
  return {input.name, tool, best_seconds(runs, nothing, [&] { return shell(command); }, nothing), input.bytes};
}

// The buffer is filled before the timing starts, which keeps the first touch of its pages out of
// the result. Each run hashes all of it with a new Hasher.
Row measure_in_memory(int runs) {
  std::vector<std::byte> buffer(kInMemoryBytes, std::byte{0x5A});
  const double seconds = best_seconds(runs, nothing, [&] {
    Hasher hasher(HashFunction::sha256);
    hasher.update(buffer);
    (void)hasher.finish<kSha256Size>();
    return true;
  }, nothing);
  return {"512 MiB in memory", "libgcrypt SHA-256", seconds, kInMemoryBytes};
}

// For example, 2 GiB in 4 seconds is 2,048 / 4 = 512 MiB/s.
double mib_per_second(const Row& row) {
  return static_cast<double>(row.bytes) / static_cast<double>(kMiB) / row.seconds;
}

// The result refers into `rows`, so it holds only while the vector is unchanged. A missing row
// ends the program, because no ratio can be formed without it.
const Row& find(const std::vector<Row>& rows, const std::string& input, const std::string& what) {
  for (const Row& row : rows) {
    if (row.input == input && row.what == what) return row;
  }
  std::fprintf(stderr, "no row %s / %s\n", input.c_str(), what.c_str());
  std::exit(1);
}

// Compares speeds and not seconds, which lets the 2 GiB file stand beside the 512 MiB buffer.
// 1,500 against 1,000 MiB/s prints 1.50x.
void print_ratio(const Row& ours, const Row& theirs) {
  std::printf("  %-14s %-24s %7.0f MiB/s  vs  %-24s %7.0f MiB/s  = %.2fx\n", ours.input.c_str(), ours.what.c_str(),
              mib_per_second(ours), theirs.what.c_str(), mib_per_second(theirs),
              mib_per_second(ours) / mib_per_second(theirs));
}

void print_table(const std::vector<Row>& rows) {
  std::printf("\nbest of the measured runs after one warm-up, page cache warm\n");
  std::printf("%-20s %-28s %9s %10s\n", "input", "what", "seconds", "MiB/s");
  for (const Row& row : rows) {
    std::printf("%-20s %-28s %9.3f %10.0f\n", row.input.c_str(), row.what.c_str(), row.seconds, mib_per_second(row));
  }
  // Must give the same text as the label in measure_ours, or find() will not match the rows.
  const std::string threads = std::to_string(pipeline_worker_count(0)) + " threads";
  std::printf("\nratios (higher is faster for kovra):\n");
  for (const std::string input : {"2 GiB file", "1 GiB corpus"}) {
    print_ratio(find(rows, input, "kovra BLAKE3, " + threads), find(rows, input, "b3sum"));
    print_ratio(find(rows, input, "kovra BLAKE3, 1 thread"), find(rows, input, "b3sum --num-threads 1"));
    print_ratio(find(rows, input, "kovra SHA-256, 1 thread"), find(rows, input, "sha256sum"));
    print_ratio(find(rows, input, "kovra SHA-256, " + threads), find(rows, input, "sha256sum"));
  }
  print_ratio(find(rows, "2 GiB file", "kovra SHA-256, 1 thread"), find(rows, "512 MiB in memory", "libgcrypt SHA-256"));
}

int run(int argc, char** argv) {
  JobOptions options;
  // This program has no options of its own, so each one offered to this callback is turned down.
  const auto no_other = [](std::string_view, const char*) { return false; };
  if (!read_job_options(argc, argv, options, no_other)) {
    std::fprintf(stderr, "usage: %s [--corpus DIR] [--runs N]\n", argv[0]);
    return 2;
  }
  // The tools are looked for before start_job and the large file, so a missing one ends the run
  // before the slow preparation.
  for (const char* tool : {"b3sum", "sha256sum"}) {
    if (!shell(std::string("command -v ") + tool + " >/dev/null")) {
      std::fprintf(stderr, "%s is missing (scripts/setup.sh installs it)\n", tool);
      return 1;
    }
  }
  const Setup setup = start_job("kovra-checksums", options);
  const int runs = setup.runs;
  const CorpusFigures& corpus = setup.figures;
  // The large file is kept beside a kept corpus, like the corpus itself.
  const fs::path folder = options.kept_corpus ? *options.kept_corpus : setup.scratch;
  const fs::path large = folder / "duzy.bin";
  // A kept file of another size, such as one cut short by an interrupted run, is written again.
  // The size is the only thing compared; it also makes kLargeFileBytes the right byte count for
  // the input below.
  if (!fs::exists(large) || fs::file_size(large) != kLargeFileBytes) make_large_file(large);

  // The command lambdas hold references to `large` and `setup`, so both must outlive this list.
  // For the corpus, -print0 and -0 keep names with spaces whole, and xargs may start the tool
  // several times when the names do not fit one command line.
  const std::vector<Input> inputs = {
      {"2 GiB file", {large}, kLargeFileBytes, [&](const std::string& tool) { return tool + " " + quoted(large); }},
      {"1 GiB corpus", expand_to_file_list({setup.corpus}), corpus.bytes,
       [&](const std::string& tool) { return "find " + quoted(setup.corpus) + " -type f -print0 | xargs -0 " + tool; }},
  };
  std::vector<Row> rows;
  for (const Input& input : inputs) {
    const auto tool_row = [&](const std::string& tool) { return measure_tool(input, runs, tool); };
    std::printf("measuring the %s ...\n", input.name.c_str());
    std::fflush(stdout);
    rows.push_back(measure_ours(input, runs, HashAlgorithm::Blake3, 0));
    rows.push_back(tool_row("b3sum"));
    rows.push_back(measure_ours(input, runs, HashAlgorithm::Blake3, 1));
    rows.push_back(tool_row("b3sum --num-threads 1"));
    rows.push_back(measure_ours(input, runs, HashAlgorithm::Sha256, 0));
    rows.push_back(measure_ours(input, runs, HashAlgorithm::Sha256, 1));
    rows.push_back(tool_row("sha256sum"));
  }
  rows.push_back(measure_in_memory(runs));
  // Needs the rows of both inputs and the in-memory row, since its ratios look all of them up.
  print_table(rows);
  // Without a kept corpus the large file lies in the scratch folder and goes with it; with one it
  // lies in the kept folder.
  remove_tree(setup.scratch);
  return 0;
}

}  // namespace
}  // namespace kovra

int main(int argc, char** argv) { return kovra::run(argc, argv); }
