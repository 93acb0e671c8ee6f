#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/pipeline.hpp"

namespace kovra {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::uint64_t kBlocksPerRun = 2048;

using Block = std::vector<std::byte>;

// What the pipeline itself costs per block: the blocks are 1 MiB buffers moved from stage to
// stage, the work touches one byte, so the time is the queues, the tokens, the ordering and the
// thread hand-offs. Compare with the per-block cost of real work (compressing or sealing 1 MiB
// takes hundreds of microseconds) to see that the pipeline never sets the pace.
void BM_PipelineOverhead(benchmark::State& state) {
  const auto workers = static_cast<std::uint64_t>(state.range(0));
  // A buffer comes back to its slot when its block is committed. Block i + slots reuses the
  // slot of block i only after taking a token that block i gave back, so 3N + 1 slots suffice.
  std::vector<Block> slots(workers * kPipelineTokensPerWorker + 1, Block(kBlockSize, std::byte{1}));
  const CancelFlag cancel{0};
  std::uint64_t checksum = 0;

  auto reader = [&](Feeder<Block>& feeder) -> Result<std::uint64_t> {
    for (std::uint64_t i = 0; i < kBlocksPerRun; ++i) {
      Block block = std::move(slots[i % slots.size()]);
      block[0] = static_cast<std::byte>(i);
      if (auto fed = feeder.feed(std::move(block)); !fed) return fail(fed.error());
    }
    return kBlocksPerRun;
  };
  auto work = [](std::uint64_t, Block&& block) -> Result<Block> {
    block[kBlockSize - 1] = block[0];
    return std::move(block);
  };
  auto commit = [&](std::uint64_t index, Block&& block) -> Status {
    checksum += static_cast<std::uint64_t>(block[kBlockSize - 1]);
    slots[index % slots.size()] = std::move(block);
    return {};
  };

  for (auto _ : state) {
    auto done = run_pipeline<Block>(workers, cancel, reader, shared_worker(work), commit);
    if (!done) state.SkipWithError("pipeline failed");
  }
  benchmark::DoNotOptimize(checksum);
  const auto blocks = static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlocksPerRun);
  state.SetItemsProcessed(blocks);
  state.SetBytesProcessed(blocks * static_cast<std::int64_t>(kBlockSize));
}
BENCHMARK(BM_PipelineOverhead)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra
