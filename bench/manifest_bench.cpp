#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/corpus_names.hpp"
#include "core/kvip/manifest.hpp"

namespace kovra {
namespace {

// A manifest like the small whole-job corpus's: 13,020 files of a few folders deep, each with its
// SHA-256, so that the text is about 3.6 MB.
std::string corpus_like_manifest_json(std::size_t files) {
  Manifest manifest;
  manifest.tool = "kovra bench";
  std::uint64_t frame = 0;
  std::uint64_t offset = 4096;
  for (std::size_t at = 0; at < files; ++at) {
    Entry entry;
    entry.path = bench_names::corpus_like_name(at);
    entry.size = 1000 + at * 37 % 262'144;
    entry.attributes = 0x20;
    entry.created = 133'000'000'000'000'000 + at;
    entry.modified = entry.created + 17;
    entry.sha256.emplace().fill(static_cast<std::byte>(at % 16 * 0x11));
    entry.first_frame = frame++;
    entry.frames = 1;
    entry.offset = offset;
    offset += entry.size / 2 + 64;
    manifest.entries.push_back(std::move(entry));
  }
  manifest.data_frames = frame;
  return serialize_manifest_json(manifest, std::string::npos).value();
}

// Opening an archive parses its whole manifest on one core before anything else can start.
void BM_ParseManifest(benchmark::State& state) {
  const std::string json = corpus_like_manifest_json(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto manifest = parse_manifest_json(json);
    if (!manifest) state.SkipWithError("manifest refused");
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}

}  // namespace

BENCHMARK(BM_ParseManifest)->Arg(13'020)->Unit(benchmark::kMillisecond);

}  // namespace kovra
