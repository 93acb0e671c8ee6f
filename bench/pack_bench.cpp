// Packing a 256 MiB corpus of mixed data (text, incompressible media, structured binary and many
// small files) into an own archive through the whole pack job: collecting, the parallel writer,
// the manifest, the flush to the device and the commit. Argon2id is kept at its smallest so the
// figure is the writer's. The corpus is written once per run of the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/xorshift.hpp"
#include "core/base/text.hpp"
#include "core/jobs/pack.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kCorpusBytes = 256 * kMiB;

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Words drawn from a small vocabulary: compresses about as well as documents and logs do.
std::string text_bytes(Xorshift& random, std::uint64_t size) {
  constexpr std::array<std::string_view, 16> kWords = {
      "protokol ", "zabezpieczenie ", "dowod ", "material ", "2024-05-17 ", "sprawa ", "nr ", "akta ",
      "podpis ", "ERROR ", "INFO ", "kopia\n", "archiwum ", "sygnatura ", "0x7f3a ", "wezwanie\n"};
  std::string out;
  out.reserve(size);
  while (out.size() < size) out += kWords[random.next() % kWords.size()];
  out.resize(size);
  return out;
}

// Incompressible, like photos, video and already compressed files.
std::string random_bytes(Xorshift& random, std::uint64_t size) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random.next() >> 56);
  return out;
}

// Records with counters and runs of zeros, like databases and disk images.
std::string structured_bytes(Xorshift& random, std::uint64_t size) {
  std::string out(size, '\0');
  for (std::uint64_t at = 0; at + 64 <= size; at += 512) {
    const std::uint64_t value = random.next();
    for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<char>(at >> (8 * i));
    for (std::size_t i = 0; i < 8; ++i) out[at + 8 + i] = static_cast<char>(value >> (8 * i));
  }
  return out;
}

// The corpus folder, removed when the program ends.
class Corpus {
 public:
  Corpus() {
    std::array<std::byte, 8> random{};
    (void)fill_random(random);
    root_ = fs::temp_directory_path() /
            ("kovra-pack-bench-" + hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size())));
    Xorshift rng(0x9E3779B97F4A7C15ull);
    for (int i = 0; i < 6; ++i) write_file(root_ / "dane" / ("raport" + std::to_string(i) + ".txt"), text_bytes(rng, 16 * kMiB));
    for (int i = 0; i < 4; ++i) write_file(root_ / "dane" / ("film" + std::to_string(i) + ".mp4"), random_bytes(rng, 16 * kMiB));
    for (int i = 0; i < 2; ++i) write_file(root_ / "dane" / ("obraz" + std::to_string(i) + ".img"), structured_bytes(rng, 32 * kMiB));
    std::uint64_t small = 0;
    for (int i = 0; small < 32 * kMiB; ++i) {
      const std::uint64_t size = std::min<std::uint64_t>(4096 + rng.next() % 61'440, 32 * kMiB - small);
      const fs::path name = root_ / "dane" / "male" / std::to_string(i / 100) / ("plik" + std::to_string(i) + ".txt");
      write_file(name, i % 4 == 0 ? random_bytes(rng, size) : text_bytes(rng, size));
      small += size;
    }
  }
  ~Corpus() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Corpus(const Corpus&) = delete;
  Corpus& operator=(const Corpus&) = delete;

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const fs::path& corpus() {
  static const Corpus instance;
  return instance.root();
}

// range(0): CompressionLevel, range(1): CipherSuite.
void BM_PackCorpus(benchmark::State& state) {
  const fs::path& source = corpus();
  PackOptions options;
  options.level = static_cast<CompressionLevel>(state.range(0));
  options.suite = static_cast<CipherSuite>(state.range(1));
  options.password = secret_from_slice(std::as_bytes(std::span(std::string_view("haslo do testu"))));
  options.kdf = {8, 1, 1};
  options.overwrite = true;
  const fs::path target = source / "wynik.kvip";
  const CancelFlag cancel{0};
  std::uint64_t out_bytes = 0;
  std::uint64_t threads = 0;
  // Where the time goes: collecting and keys, the data frames, then manifest, flush and commit.
  using Clock = std::chrono::steady_clock;
  Clock::time_point start, first_frame, finishing;
  double setup_ms = 0, frames_ms = 0, tail_ms = 0;
  auto phases = [&](const Progress& progress) {
    if (progress.phase == ProgressPhase::Packing && first_frame == Clock::time_point{}) first_frame = Clock::now();
    if (progress.phase == ProgressPhase::Finishing) finishing = Clock::now();
  };
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    start = Clock::now();
    first_frame = {};
    auto result = pack_kvip_archive({source / "dane"}, target, options, phases, cancel);
    setup_ms += ms(first_frame - start);
    frames_ms += ms(finishing - first_frame);
    tail_ms += ms(Clock::now() - finishing);
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      break;
    }
    out_bytes = result->bytes_out;
    threads = result->threads;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kCorpusBytes));
  state.counters["ratio"] = static_cast<double>(out_bytes) / static_cast<double>(kCorpusBytes);
  state.counters["threads"] = static_cast<double>(threads);
  const auto runs = static_cast<double>(state.iterations());
  state.counters["setup_ms"] = setup_ms / runs;
  state.counters["frames_ms"] = frames_ms / runs;
  state.counters["tail_ms"] = tail_ms / runs;
  state.SetLabel(std::string(compression_level_name(options.level)) + " " + std::string(cipher_suite_name(options.suite)));
}

// Level fast with AES-256-GCM first: the quick figure.
BENCHMARK(BM_PackCorpus)
    ->Args({static_cast<int>(CompressionLevel::Fast), static_cast<int>(CipherSuite::Aes256)})
    ->Args({static_cast<int>(CompressionLevel::Normal), static_cast<int>(CipherSuite::Aes256)})
    ->Args({static_cast<int>(CompressionLevel::Fast), static_cast<int>(CipherSuite::Cascade3)})
    ->Args({static_cast<int>(CompressionLevel::Normal), static_cast<int>(CipherSuite::Cascade3)})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra
