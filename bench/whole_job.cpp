// The whole job, measured beside the tools people compare us with: pack, test and extract a
// generated corpus of more than 1 GiB (text, already-compressed files, random data and 20,000
// small files) into an own archive at levels fast and normal with suites aes256 and cascade3,
// and the same corpus with `tar -cf - | zstd -T0` at the matching zstd level (1, 6) and with
// `7z a -mhe=on -p…` (-mx=1, -mx=5), in one run on one machine.
//
// Every operation runs once to warm the page cache and the allocator (its time is dropped), then
// --runs times; the best of those is reported, so what another process on the machine does
// during one run counts as little as possible. Before every run the dirty pages of earlier runs
// are written out (sync) and the archive a pack is about to write is deleted, neither timed, so
// that no run pays for its predecessor. Everything reads from and writes to the page cache of the
// same file system; the own pack includes its flush of the archive to the device,
// as every pack job does. Argon2id runs at its smallest (8 KiB, 1 pass, 1 lane), so that key
// derivation is not what is measured: the figures are the data path's. For the own rows the
// most memory the process held at once during each operation is given as well.
//
//   kovra_whole_job [--corpus DIR] [--runs N] [--only kovra,zstd,7z,kovra-fast-aes256,...]
//
// --corpus keeps the generated corpus in DIR (made when missing) for the next run; without it
// the corpus lives in a temporary folder that is removed at the end.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/xorshift.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/jobs/pack.hpp"
#include "core/kvip/extract.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr int kSmallFiles = 20'000;
constexpr int kSmallPerFolder = 100;
constexpr std::string_view kPassword = "haslo do pomiaru";

// ---- The corpus ----------------------------------------------------------------------------------

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Prose and log lines from a vocabulary of a few thousand made-up words, common words far more
// often than rare ones: it compresses about as well as documents and logs do (3 to 4 times at
// zstd level 1), not as well as a repeated phrase would.
class TextMaker {
 public:
  explicit TextMaker(Xorshift& random) : random_(random) {
    constexpr std::string_view kLetters = "aaabcdeeefghiiijklmnooopqrstuuuvwyz";
    for (int i = 0; i < 4096; ++i) {
      std::string word;
      const std::uint64_t length = 2 + random_.next() % 9;
      for (std::uint64_t c = 0; c < length; ++c) word += kLetters[random_.next() % kLetters.size()];
      words_.push_back(std::move(word));
    }
  }

  std::string make(std::uint64_t size) {
    std::string out;
    out.reserve(size + 64);
    std::uint64_t line = 0;
    while (out.size() < size) {
      const std::uint64_t draw = random_.next();
      // Skewed: the square of a uniform draw favours low word numbers.
      const std::uint64_t pick = ((draw & 0xFFFF) * ((draw >> 16) & 0xFFFF)) >> 20;
      out += words_[pick % words_.size()];
      if ((draw >> 40) % 23 == 0) out += std::to_string((draw >> 44) % 100'000);
      out += (++line % 14 == 0) ? '\n' : ' ';
    }
    out.resize(size);
    return out;
  }

 private:
  Xorshift& random_;
  std::vector<std::string> words_;
};

std::string random_bytes(Xorshift& random, std::uint64_t size) {
  std::string out(size, '\0');
  for (std::uint64_t at = 0; at < size; at += 8) {
    const std::uint64_t value = random.next();
    for (std::uint64_t i = 0; i < 8 && at + i < size; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  }
  return out;
}

// A .zst file of about `size` bytes: text compressed in 4 MiB pieces, one zstd frame each, as
// the zstd tool writes them.
std::string zstd_file(TextMaker& text, std::uint64_t size) {
  auto compressor = ZstdCompressor::create(3);
  const CancelFlag never{0};
  std::string out;
  while (out.size() < size) {
    const std::string piece = text.make(4 * kMiB);
    auto frame = zstd_compress_cancellable(*compressor, std::as_bytes(std::span(piece)), never);
    if (!frame) {
      std::fprintf(stderr, "zstd: %s\n", frame.error().message().c_str());
      std::exit(1);
    }
    out.append(reinterpret_cast<const char*>(frame->data()), frame->size());
  }
  return out;
}

struct CorpusFigures {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// The same bytes on every machine and every run.
CorpusFigures make_corpus(const fs::path& root) {
  Xorshift random(0x6B6F7672615F6A6Full);
  TextMaker text(random);
  CorpusFigures figures;
  auto put = [&](const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    write_file(path, content);
    figures.bytes += content.size();
    ++figures.files;
  };
  for (int i = 0; i < 12; ++i) put(root / "dokumenty" / ("raport" + std::to_string(i) + ".txt"), text.make(32 * kMiB));
  for (int i = 0; i < 8; ++i) put(root / "skompresowane" / ("zrzut" + std::to_string(i) + ".log.zst"), zstd_file(text, 16 * kMiB));
  for (int i = 0; i < 4; ++i) put(root / "media" / ("nagranie" + std::to_string(i) + ".mp4"), random_bytes(random, 32 * kMiB));
  for (int i = 0; i < 4; ++i) put(root / "losowe" / ("obraz" + std::to_string(i) + ".bin"), random_bytes(random, 64 * kMiB));
  for (int i = 0; i < kSmallFiles; ++i) {
    const std::uint64_t size = 256 + random.next() % 16'128;
    const fs::path name = root / "male" / std::to_string(i / kSmallPerFolder) / ("plik" + std::to_string(i) + (i % 4 == 0 ? ".dat" : ".txt"));
    put(name, i % 4 == 0 ? random_bytes(random, size) : text.make(size));
  }
  return figures;
}

CorpusFigures measure_corpus(const fs::path& root) {
  CorpusFigures figures;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    figures.bytes += item.file_size();
    ++figures.files;
  }
  return figures;
}

// ---- Timing ----------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Every run starts with no dirty pages waiting for the device, so that one run does not pay for
// the writes of the one before it.
double seconds_of(const std::function<bool()>& operation) {
  ::sync();
  const auto start = Clock::now();
  if (!operation()) {
    std::fprintf(stderr, "an operation failed; stopping\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One warm-up run, then the best of `runs`; `before` and `after` (not timed) run before and
// after every run.
double best_seconds(int runs, const std::function<void()>& before, const std::function<bool()>& operation,
                    const std::function<void()>& after) {
  double best = 0;
  for (int run = 0; run <= runs; ++run) {
    before();
    const double taken = seconds_of(operation);
    after();
    if (run == 1 || (run > 1 && taken < best)) best = taken;
  }
  return best;
}

void nothing() {}

// The most memory the process held at once (resident, MiB) while an operation ran. Freed heap is
// handed back and the kernel's high-water mark reset first, so an earlier operation does not
// count; what the process holds anyway (the program, the corpus list) does.
class PeakMemory {
 public:
  std::function<bool()> around(const std::function<bool()>& operation) {
    return [this, operation] {
      ::malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      const bool done = operation();
      mib_ = std::max(mib_, high_water_mib());
      return done;
    };
  }
  std::uint64_t mib() const { return mib_; }

 private:
  static std::uint64_t high_water_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) / 1024;
    }
    return 0;
  }

  std::uint64_t mib_ = 0;
};

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// ---- The contenders ----------------------------------------------------------------------------

struct Row {
  Row(std::string tool_name, std::string level_name) : tool(std::move(tool_name)), level(std::move(level_name)) {}
  std::string tool;
  std::string level;  // "fast" or "normal", the level the comparison is made at
  double pack = 0, test = 0, extract = 0;
  std::uint64_t archive_bytes = 0;
  std::string detail;  // where the own pack's time went, in its best run
  PeakMemory pack_memory, test_memory, extract_memory;  // own rows only
};

struct Setup {
  fs::path corpus;
  fs::path work;
  int runs = 1;
};

SecretBuffer password() { return secret_from_slice(std::as_bytes(std::span(kPassword))); }

std::uint64_t file_bytes(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

std::string kovra_name(CompressionLevel level, CipherSuite suite) {
  return "kovra-" + std::string(compression_level_name(level)) + "-" + std::string(cipher_suite_name(suite));
}

Row measure_kovra(const Setup& setup, CompressionLevel level, CipherSuite suite) {
  Row row("kovra " + std::string(cipher_suite_name(suite)), std::string(compression_level_name(level)));
  const fs::path archive = setup.work / "korpus.kvip";
  const fs::path destination = setup.work / "kovra-out";
  const CancelFlag cancel{0};
  PackOptions options;
  options.level = level;
  options.suite = suite;
  options.password = password();
  options.kdf = {8, 1, 1};
  options.overwrite = true;
  const auto report = [](const char* what, const CoreError& error) {
    std::fprintf(stderr, "%s: %s\n", what, error.message().c_str());
    return false;
  };
  // Where the time of a pack goes: collecting and keys, the data frames, then the manifest, the
  // flush to the device and the commit.
  Clock::time_point first_frame, finishing;
  auto phases = [&](const Progress& progress) {
    if (progress.phase == ProgressPhase::Packing && first_frame == Clock::time_point{}) first_frame = Clock::now();
    if (progress.phase == ProgressPhase::Finishing) finishing = Clock::now();
  };
  double best = -1;
  row.pack = best_seconds(setup.runs, [&] { remove_tree(archive); }, row.pack_memory.around([&] {
    first_frame = {};
    const auto start = Clock::now();
    auto packed = run_pack_job({setup.corpus}, archive, options, phases, cancel);
    if (!packed) return report("pack", packed.error());
    const auto end = Clock::now();
    const double taken = std::chrono::duration<double>(end - start).count();
    if (best < 0 || taken < best) {
      best = taken;
      char text[128];
      std::snprintf(text, sizeof text, "setup %.2f s, frames %.2f s, manifest+flush+commit %.2f s",
                    std::chrono::duration<double>(first_frame - start).count(),
                    std::chrono::duration<double>(finishing - first_frame).count(),
                    std::chrono::duration<double>(end - finishing).count());
      row.detail = text;
    }
    return true;
  }), nothing);
  row.archive_bytes = file_bytes(archive);
  const SecretBuffer key = password();
  auto extract = [&](const std::optional<fs::path>& into) {
    auto opened = kvip_open_archive(archive, key, {});
    if (!opened) return report("open", opened.error());
    auto done = kvip_extract_parallel(*opened, into, 0, ConflictMode::rename, ignore_progress(), cancel);
    if (!done) return report(into ? "extract" : "test", done.error());
    if (done->verified != done->files || !done->mismatched.empty()) {
      std::fprintf(stderr, "extraction verified %llu of %llu files\n", static_cast<unsigned long long>(done->verified),
                   static_cast<unsigned long long>(done->files));
      return false;
    }
    return true;
  };
  row.test = best_seconds(setup.runs, nothing, row.test_memory.around([&] { return extract(std::nullopt); }), nothing);
  row.extract = best_seconds(setup.runs, nothing, row.extract_memory.around([&] { return extract(destination); }),
                             [&] { remove_tree(destination); });
  remove_tree(archive);
  return row;
}

// The shell commands that pack the corpus into `archive`, test it and extract it into
// `destination`, for a tool measured beside ours.
struct ToolCommands {
  std::string pack, test, extract;
};

Row measure_tool(const Setup& setup, Row row, const fs::path& archive, const fs::path& destination,
                 const ToolCommands& commands) {
  row.pack = best_seconds(setup.runs, [&] { remove_tree(archive); }, [&] { return shell(commands.pack); }, nothing);
  row.archive_bytes = file_bytes(archive);
  row.test = best_seconds(setup.runs, nothing, [&] { return shell(commands.test); }, nothing);
  row.extract = best_seconds(setup.runs, nothing, [&] { return shell(commands.extract); },
                             [&] { remove_tree(destination); });
  remove_tree(archive);
  return row;
}

Row measure_tar_zstd(const Setup& setup, int zstd_level, std::string level_name) {
  const fs::path archive = setup.work / "korpus.tar.zst";
  const fs::path destination = setup.work / "zstd-out";
  const std::string source = "-C " + quoted(setup.corpus.parent_path()) + " " + quoted(setup.corpus.filename());
  const std::string level = std::to_string(zstd_level);
  return measure_tool(setup, Row("tar | zstd -T0 -" + level, std::move(level_name)), archive, destination,
                      {"tar -cf - " + source + " | zstd -q -f -T0 -" + level + " -o " + quoted(archive),
                       "zstd -q -dc " + quoted(archive) + " | tar -tf - >/dev/null",
                       "mkdir -p " + quoted(destination) + " && zstd -q -dc " + quoted(archive) + " | tar -xf - -C " +
                           quoted(destination)});
}

Row measure_7z(const Setup& setup, int mx, std::string level_name) {
  const fs::path archive = setup.work / "korpus.7z";
  const fs::path destination = setup.work / "7z-out";
  const std::string quiet = " -bd -bso0 -bsp0 -p'" + std::string(kPassword) + "'";
  const std::string level = std::to_string(mx);
  return measure_tool(setup, Row("7z -mhe=on -p -mx=" + level, std::move(level_name)), archive, destination,
                      {"cd " + quoted(setup.corpus.parent_path()) + " && 7z a" + quiet + " -mhe=on -mx=" + level + " " +
                           quoted(archive) + " " + quoted(setup.corpus.filename()),
                       "7z t" + quiet + " " + quoted(archive),
                       "7z x" + quiet + " -y -o" + quoted(destination) + " " + quoted(archive)});
}

// ---- The table ---------------------------------------------------------------------------------

void print_table(const std::vector<Row>& rows, const CorpusFigures& corpus) {
  const double mib = static_cast<double>(corpus.bytes) / static_cast<double>(kMiB);
  std::printf("\ncorpus: %.1f MiB in %llu files; best of the measured runs after one warm-up\n", mib,
              static_cast<unsigned long long>(corpus.files));
  std::printf("%-28s %-6s %8s %8s %8s %8s %8s %8s %8s %6s  %-22s\n", "tool", "level", "pack s", "MiB/s", "test s",
              "MiB/s", "extr s", "MiB/s", "size MiB", "size", "vs tar|zstd pack/test/extr");
  for (const Row& row : rows) {
    const Row* base = nullptr;
    for (const Row& other : rows) {
      if (other.level == row.level && other.tool.starts_with("tar")) base = &other;
    }
    std::string versus = "-";
    if (base != nullptr) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2fx %.2fx %.2fx", row.pack / base->pack, row.test / base->test,
                    row.extract / base->extract);
      versus = text;
    }
    std::printf("%-28s %-6s %8.2f %8.0f %8.2f %8.0f %8.2f %8.0f %8.1f %5.1f%%  %-22s\n", row.tool.c_str(), row.level.c_str(),
                row.pack, mib / row.pack, row.test, mib / row.test, row.extract, mib / row.extract,
                static_cast<double>(row.archive_bytes) / static_cast<double>(kMiB),
                100.0 * static_cast<double>(row.archive_bytes) / static_cast<double>(corpus.bytes), versus.c_str());
  }
  for (const Row& row : rows) {
    if (row.detail.empty()) continue;
    std::printf("%s %s pack: %s; peak resident MiB: pack %llu, test %llu, extract %llu\n", row.tool.c_str(),
                row.level.c_str(), row.detail.c_str(), static_cast<unsigned long long>(row.pack_memory.mib()),
                static_cast<unsigned long long>(row.test_memory.mib()),
                static_cast<unsigned long long>(row.extract_memory.mib()));
  }
}

int run(int argc, char** argv) {
  Setup setup;
  std::optional<fs::path> kept_corpus;
  std::set<std::string> only = {"kovra", "zstd", "7z"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--corpus" && i + 1 < argc) {
      kept_corpus = fs::absolute(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      setup.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only.clear();
      std::stringstream list{std::string(argv[++i])};
      for (std::string name; std::getline(list, name, ',');) only.insert(name);
    } else {
      std::fprintf(stderr, "usage: %s [--corpus DIR] [--runs N] [--only kovra,zstd,7z]\n", argv[0]);
      return 2;
    }
  }
  std::array<std::byte, 8> random{};
  (void)fill_random(random);
  const fs::path scratch = fs::temp_directory_path() / ("kovra-whole-job-" + hex_lower(bytes_text(random)));
  fs::create_directories(scratch);
  setup.work = scratch / "praca";
  fs::create_directories(setup.work);
  setup.corpus = kept_corpus ? *kept_corpus / "korpus" : scratch / "korpus";

  CorpusFigures corpus;
  if (fs::exists(setup.corpus)) {
    corpus = measure_corpus(setup.corpus);
  } else {
    std::printf("generating the corpus in %s ...\n", setup.corpus.c_str());
    std::fflush(stdout);
    corpus = make_corpus(setup.corpus);
  }
  if (corpus.bytes < kGiB) {
    std::fprintf(stderr, "the corpus holds less than 1 GiB\n");
    return 1;
  }

  std::vector<Row> rows;
  auto step = [&](const char* name, const std::function<Row()>& measure) {
    std::printf("measuring %s ...\n", name);
    std::fflush(stdout);
    rows.push_back(measure());
  };
  if (only.contains("zstd")) {
    step("tar|zstd -1", [&] { return measure_tar_zstd(setup, 1, "fast"); });
    step("tar|zstd -6", [&] { return measure_tar_zstd(setup, 6, "normal"); });
  }
  {
    for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Normal}) {
      for (const CipherSuite suite : {CipherSuite::Aes256, CipherSuite::Cascade3}) {
        if (only.contains("kovra") || only.contains(kovra_name(level, suite))) {
          step("kovra", [&] { return measure_kovra(setup, level, suite); });
        }
      }
    }
  }
  if (only.contains("7z")) {
    step("7z -mx=1", [&] { return measure_7z(setup, 1, "fast"); });
    step("7z -mx=5", [&] { return measure_7z(setup, 5, "normal"); });
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.level < b.level; });
  print_table(rows, corpus);
  remove_tree(scratch);
  return 0;
}

}  // namespace
}  // namespace kovra

int main(int argc, char** argv) { return kovra::run(argc, argv); }
