#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/corpus_names.hpp"
#include "core/disk/name_set.hpp"

namespace kovra {
namespace {

// Output paths as an extraction of the small whole-job corpus plans them: a destination, a few
// folders, a file name; each is 70 to 80 bytes, two BLAKE3 blocks.
std::vector<std::string> corpus_like_paths(std::size_t files) {
  std::vector<std::string> paths;
  paths.reserve(files);
  for (std::size_t at = 0; at < files; ++at) {
    paths.push_back("/home/anna/rozpakowane/" + bench_names::corpus_like_name(at));
  }
  return paths;
}

// Planning an extraction asks the set about every output name several times, on one core.
void BM_NameSetInsertAndAsk(benchmark::State& state) {
  const std::vector<std::string> paths = corpus_like_paths(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    NameSet names;
    for (const std::string& path : paths) {
      if (!names.contains(path)) names.insert(path);
    }
    benchmark::DoNotOptimize(names.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_NameSetInsertAndAsk)->Arg(13'020)->Unit(benchmark::kMillisecond);

}  // namespace kovra
