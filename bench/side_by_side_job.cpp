// Whole commands as a person types them, kovra-cli beside the tool that person would pick
// instead, on the mixed corpus (a random file, a .tar.gz of the system's documentation, a copy of
// /usr/include, small and large text files), pinned to a few cores (`taskset -c 0-3` unless
// --cores says otherwise). The two sides of a row run in turn, ours then theirs, --runs times
// after one warm-up pair (--runs 0: one pair, no warm-up), so that both see the same load of a
// busy machine; each pair gives one ratio (ours / theirs), and the row reports the median ratio
// and its spread (the lowest and highest ratio), the median times, the peak resident memory of
// each side (the largest process of the command) and how much larger or smaller our archive is.
//
//   kovra_side_by_side [--corpus DIR] [--runs N] [--cores LIST] [--only ROW,ROW,...] [--cli PATH]
//
// --cli measures another kovra-cli than the one built beside this program (a copy of an earlier
// build, for a before-and-after table).
//
// Rows: kvip-fast, kvip-normal, kvip-unpack, zip-pack, zip-extract, 7z-pack, 7z-extract,
// targz-pack, targz-extract, tarxz-pack, blake3, and kvip-key: the floor under the .kvip rows,
// `verify` of an archive of one small file (the derivation, the opening, the process) beside the
// peer of kvip-fast, which tells what share of that peer's time the key alone takes before a
// single byte of the corpus is read. The .kvip rows include the default Argon2id (256 MiB) and
// the flush of the archive to the device, as every pack does. Every run starts with no dirty
// pages (sync, not timed) and without what the run before it wrote.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bench/child_run.hpp"
#include "bench/job_corpus.hpp"

namespace kovra {
namespace {

using namespace job_bench;

constexpr const char* kPasswordVariable = "KOVRA_BENCH_HASLO";
constexpr const char* kPassword = "haslo do pomiaru";

// One side of a row: the shell command, and what to remove before each run (not timed).
struct Side {
  std::string command;
  std::vector<fs::path> outputs;
};

struct Pair {
  std::string name;
  Side ours, theirs;
  std::string peer;  // the peer's command as the table names it
};

struct Timed {
  double seconds = 0;
  std::uint64_t peak_kib = 0;
};

struct Outcome {
  std::vector<double> ours, theirs, ratios;
  std::uint64_t ours_peak_kib = 0, theirs_peak_kib = 0;
  std::uint64_t ours_bytes = 0, theirs_bytes = 0;
};

Timed run_side(const Side& side, const std::string& cores) {
  for (const fs::path& output : side.outputs) remove_tree(output);
  ::sync();
  const bench::ChildRun run = bench::run_child({"/usr/bin/taskset", "-c", cores, "/bin/sh", "-c", side.command});
  if (run.exit_code != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", run.exit_code, side.command.c_str());
    std::exit(1);
  }
  return {run.seconds, run.peak_kib};
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The first output of a side that is a file: the archive a pack wrote.
std::uint64_t written_bytes(const Side& side) {
  for (const fs::path& output : side.outputs) {
    if (fs::is_regular_file(output)) return file_bytes(output);
  }
  return 0;
}

// With `runs` 0, one pair without the warm-up: for the rows that take minutes a side.
Outcome measure_pair(const Pair& pair, int runs, const std::string& cores) {
  Outcome outcome;
  for (int run = runs == 0 ? 1 : 0; run <= std::max(runs, 1); ++run) {
    const Timed ours = run_side(pair.ours, cores);
    const Timed theirs = run_side(pair.theirs, cores);
    if (run == 0) continue;  // the warm-up pair: page cache and the tools' own files
    outcome.ours.push_back(ours.seconds);
    outcome.theirs.push_back(theirs.seconds);
    outcome.ratios.push_back(ours.seconds / theirs.seconds);
    outcome.ours_peak_kib = std::max(outcome.ours_peak_kib, ours.peak_kib);
    outcome.theirs_peak_kib = std::max(outcome.theirs_peak_kib, theirs.peak_kib);
  }
  outcome.ours_bytes = written_bytes(pair.ours);
  outcome.theirs_bytes = written_bytes(pair.theirs);
  for (const Side* side : {&pair.ours, &pair.theirs}) {
    for (const fs::path& output : side->outputs) remove_tree(output);
  }
  return outcome;
}

void print_heading(const CorpusFigures& corpus, int runs, const std::string& cores) {
  std::printf("\ncorpus: %.1f MB in %llu files; cores %s; %d pairs in turn %s\n",
              static_cast<double>(corpus.bytes) / 1e6, static_cast<unsigned long long>(corpus.files), cores.c_str(),
              std::max(runs, 1), runs == 0 ? "without a warm-up" : "after one warm-up pair");
  std::printf("%-14s %-34s %8s %8s %8s %-15s %14s %8s\n", "row", "peer", "ours s", "peer s", "ratio", "spread",
              "MiB ours/peer", "size");
}

void print_row(const Pair& pair, const Outcome& outcome) {
  const auto [low, high] = std::ranges::minmax(outcome.ratios);
  char spread[32], size[16] = "";
  std::snprintf(spread, sizeof spread, "%.2f-%.2fx", low, high);
  if (outcome.ours_bytes > 0 && outcome.theirs_bytes > 0) {
    std::snprintf(size, sizeof size, "%+.1f%%",
                  100.0 * (static_cast<double>(outcome.ours_bytes) / static_cast<double>(outcome.theirs_bytes) - 1));
  }
  std::printf("%-14s %-34s %8.2f %8.2f %7.2fx %-15s %7llu/%-6llu %8s\n", pair.name.c_str(), pair.peer.c_str(),
              median(outcome.ours), median(outcome.theirs), median(outcome.ratios), spread,
              static_cast<unsigned long long>(outcome.ours_peak_kib / 1024),
              static_cast<unsigned long long>(outcome.theirs_peak_kib / 1024), size);
  std::fflush(stdout);
}

// ---- The rows ----------------------------------------------------------------------------------

// Where the commands of the rows read and write.
struct Places {
  fs::path corpus, work;
  std::string cli;
  std::string tar_source() const {
    return "tar -cf - -C " + quoted(corpus.parent_path()) + " " + quoted(corpus.filename());
  }
  fs::path at(const std::string& name) const { return work / name; }
  std::string password_env() const { return std::string(" --password-env ") + kPasswordVariable; }
  std::string pack(const fs::path& archive, const std::string& options) const {
    return cli + " pack " + quoted(corpus) + " -o " + quoted(archive) + " " + options + " --overwrite";
  }
  std::string unpack(const fs::path& archive, const fs::path& into, const std::string& options) const {
    return cli + " unpack " + quoted(archive) + " -d " + quoted(into) + options;
  }
  std::string seven_zip(const std::string& arguments) const {
    return "cd " + quoted(corpus.parent_path()) + " && 7z " + arguments + " -bd -bso0 -bsp0";
  }
};

// The archives the extracting rows read, each made once.
struct Inputs {
  fs::path kvip, tar_zst, zip, sevenz, tar_gz, key_only;
};

Pair kvip_pack(const Places& at, const char* level, int zstd_level) {
  const fs::path archive = at.at("ours.kvip"), theirs = at.at("theirs.tar.zst");
  const std::string zstd = "zstd -q -f -T4 -" + std::to_string(zstd_level);
  return {std::string("kvip-") + level,
          {at.pack(archive, std::string("--level ") + level + " --encrypt aes" + at.password_env()), {archive}},
          {at.tar_source() + " | " + zstd + " -o " + quoted(theirs), {theirs}},
          "tar | " + zstd};
}

Pair kvip_unpack(const Places& at, const Inputs& in) {
  const fs::path ours = at.at("ours-out"), theirs = at.at("theirs-out");
  return {"kvip-unpack",
          {at.unpack(in.kvip, ours, at.password_env()), {ours}},
          {"mkdir -p " + quoted(theirs) + " && zstd -q -dc " + quoted(in.tar_zst) + " | tar -xf - -C " + quoted(theirs),
           {theirs}},
          "zstd -d | tar -x"};
}

std::string seven_zip_password() { return std::string(" -p'") + kPassword + "'"; }

// Our pack at level normal with AES-256 beside `7z a` at -mx=5 with AES-256, in one format.
Pair aes_pack_beside_7z(const Places& at, const std::string& format, const std::string& switches) {
  const fs::path ours = at.at("ours." + format), theirs = at.at("theirs." + format);
  return {format + "-pack",
          {at.pack(ours, "--format " + format + " --level normal --encrypt aes" + at.password_env()), {ours}},
          {at.seven_zip("a -t" + format + " -mx=5 " + switches + seven_zip_password() + " " + quoted(theirs) + " " +
                        quoted(at.corpus.filename())),
           {theirs}},
          "7z a -t" + format + " -mx5 " + switches};
}

Pair extract_pair(const Places& at, const std::string& name, const fs::path& archive, bool password) {
  const fs::path ours = at.at("ours-out"), theirs = at.at("theirs-out");
  return {name,
          {at.unpack(archive, ours, password ? at.password_env() : ""), {ours}},
          // -snld20: 7-Zip stops with an error at the corpus's links into a parent folder and at links
          // through them (those of /usr/include) unless told to make them.
          {"7z x -bd -bso0 -bsp0 -y -snld20" + (password ? seven_zip_password() : "") + " -o" + quoted(theirs) + " " +
               quoted(archive),
           {theirs}},
          "7z x"};
}

Pair tar_pack(const Places& at, const std::string& name, const char* format, const std::string& filter) {
  const fs::path ours = at.at(std::string("ours.") + format), theirs = at.at(std::string("theirs.") + format);
  return {name,
          {at.pack(ours, std::string("--format ") + format + " --level normal"), {ours}},
          {at.tar_source() + " | " + filter + " > " + quoted(theirs), {theirs}},
          "tar | " + filter};
}

Pair targz_extract(const Places& at, const Inputs& in) {
  const fs::path ours = at.at("ours-out"), theirs = at.at("theirs-out");
  return {"targz-extract",
          {at.unpack(in.tar_gz, ours, ""), {ours}},
          {"mkdir -p " + quoted(theirs) + " && pigz -dc " + quoted(in.tar_gz) + " | tar -xf - -C " + quoted(theirs),
           {theirs}},
          "pigz -d | tar -x"};
}

Pair kvip_key(const Places& at, const Inputs& in) {
  Pair pair = kvip_pack(at, "fast", 1);
  pair.name = "kvip-key";
  pair.ours = {at.cli + " verify " + quoted(in.key_only) + at.password_env() + " >/dev/null", {}};
  return pair;
}

Pair blake3_tree(const Places& at) {
  return {"blake3",
          {at.cli + " hash " + quoted(at.corpus) + " --algo blake3 >/dev/null", {}},
          {"find " + quoted(at.corpus) + " -type f -print0 | xargs -0 b3sum >/dev/null", {}},
          "find | xargs b3sum"};
}

// Makes the archives the extracting rows read: ours with kovra-cli, the others with the tools.
Inputs make_inputs(const Places& at, const std::set<std::string>& only) {
  Inputs in{at.at("in.kvip"),   at.at("in.tar.zst"), at.at("in.zip"),
            at.at("in.7z"),     at.at("in.tar.gz"),  at.at("klucz.kvip")};
  std::vector<std::string> commands;
  if (only.contains("kvip-unpack")) {
    commands.push_back(at.pack(in.kvip, "--level fast --encrypt aes" + at.password_env()) + " >/dev/null 2>&1");
    commands.push_back(at.tar_source() + " | zstd -q -f -T4 -1 -o " + quoted(in.tar_zst));
  }
  if (only.contains("zip-extract")) {
    commands.push_back(at.seven_zip("a -tzip -mx=5 -mem=AES256" + seven_zip_password() + " " + quoted(in.zip) + " " +
                                    quoted(at.corpus.filename())));
  }
  if (only.contains("7z-extract")) {
    commands.push_back(at.seven_zip("a -t7z -mx=5 " + quoted(in.sevenz) + " " + quoted(at.corpus.filename())));
  }
  if (only.contains("kvip-key")) {
    write_file(at.at("jeden.txt"), "jeden maly plik\n");
    commands.push_back(at.cli + " pack " + quoted(at.at("jeden.txt")) + " -o " + quoted(in.key_only) +
                       " --level fast --encrypt aes --overwrite" + at.password_env() + " >/dev/null 2>&1");
  }
  if (only.contains("targz-extract")) commands.push_back(at.tar_source() + " | pigz -6 > " + quoted(in.tar_gz));
  for (const std::string& command : commands) {
    if (!shell(command)) {
      std::fprintf(stderr, "cannot make an input: %s\n", command.c_str());
      std::exit(1);
    }
  }
  return in;
}

std::vector<Pair> rows(const Places& at, const Inputs& in) {
  return {kvip_pack(at, "fast", 1),
          kvip_pack(at, "normal", 6),
          kvip_unpack(at, in),
          aes_pack_beside_7z(at, "zip", "-mem=AES256"),
          extract_pair(at, "zip-extract", in.zip, true),
          aes_pack_beside_7z(at, "7z", "-mhe=on"),
          extract_pair(at, "7z-extract", in.sevenz, false),
          tar_pack(at, "targz-pack", "tar.gz", "pigz -p 4 -6"),
          targz_extract(at, in),
          tar_pack(at, "tarxz-pack", "tar.xz", "xz -T4 -6"),
          blake3_tree(at),
          kvip_key(at, in)};
}

int run(int argc, char** argv) {
  JobOptions options;
  options.kind = CorpusKind::mixed;
  options.runs = 5;
  std::string cores = "0-3";
  std::string cli = KOVRA_CLI_PATH;
  std::set<std::string> only = {"kvip-fast", "kvip-normal", "kvip-unpack", "zip-pack", "zip-extract", "7z-pack",
                                "7z-extract", "targz-pack", "targz-extract", "tarxz-pack", "blake3", "kvip-key"};
  auto read_own = [&](std::string_view arg, const char* value) {
    if (arg == "--cores") cores = value;
    if (arg == "--only") only = comma_list(value);
    if (arg == "--cli") cli = value;
    return arg == "--cores" || arg == "--only" || arg == "--cli";
  };
  if (!read_job_options(argc, argv, options, read_own)) {
    std::fprintf(stderr, "usage: %s [--corpus DIR] [--runs N] [--cores LIST] [--only ROW,...] [--cli PATH]\n", argv[0]);
    return 2;
  }
  const Setup setup = start_job("kovra-side-by-side", options);
  ::setenv(kPasswordVariable, kPassword, 1);
  const Places at{setup.corpus, setup.work, job_bench::quoted(fs::path(cli))};
  const Inputs in = make_inputs(at, only);
  print_heading(setup.figures, setup.runs, cores);
  for (const Pair& pair : rows(at, in)) {
    if (only.contains(pair.name)) print_row(pair, measure_pair(pair, setup.runs, cores));
  }
  remove_tree(setup.scratch);
  return 0;
}

}  // namespace
}  // namespace kovra

int main(int argc, char** argv) { return kovra::run(argc, argv); }
