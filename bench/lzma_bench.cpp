// The parallel LZMA2 encoder on 64 MiB of mixed data (text with runs of incompressible bytes) at
// the normal level's settings (preset 6, 8 MiB dictionary, 8 MiB pieces) on 1, 2, 4 and 8
// threads, into an output that only counts. The figure is wall time: the pieces are independent,
// so it should fall nearly in step with the threads while the packed size stays the same.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/job_corpus.hpp"
#include "core/codecs/lzma_encoder.hpp"

namespace kovra {
namespace {

constexpr std::uint64_t kInputBytes = 64 * job_bench::kMiB;
constexpr std::uint32_t kNormalDictionary = 8 << 20;

// Three parts text to one part random, in runs of 2 MiB, the same bytes in every run.
const std::string& mixed_input() {
  static const std::string input = [] {
    Xorshift random(0x6C7A6D61ull);
    job_bench::TextMaker text(random);
    std::string out;
    for (std::uint64_t run = 0; out.size() < kInputBytes; ++run) {
      out += run % 4 == 3 ? job_bench::random_bytes(random, 2 * job_bench::kMiB) : text.make(2 * job_bench::kMiB);
    }
    return out;
  }();
  return input;
}

class CountingOut final : public ByteWriter {
 public:
  IoResult<void> write(std::span<const std::byte> data) override {
    bytes += data.size();
    return {};
  }
  std::uint64_t bytes = 0;
};

void BM_ParallelLzma2(benchmark::State& state) {
  const std::string& input = mixed_input();
  const auto threads = static_cast<std::uint32_t>(state.range(0));
  std::uint64_t packed = 0;
  for (auto _ : state) {
    CountingOut out;
    auto encoder = make_parallel_lzma2_writer({.lzma = {.preset = 6, .dictionary = kNormalDictionary}, .threads = threads}, out);
    if (!encoder || !(*encoder)->write(std::as_bytes(std::span(input))) || !(*encoder)->finish()) {
      state.SkipWithError("the encoder failed");
      return;
    }
    packed = out.bytes;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.counters["packed_MiB"] = static_cast<double>(packed) / static_cast<double>(job_bench::kMiB);
}
BENCHMARK(BM_ParallelLzma2)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kovra
