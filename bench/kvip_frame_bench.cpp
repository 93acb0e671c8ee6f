/*
 * Times the encryption of 1 MiB frames alone, and a full build and decode round trip, for cipher
 * suites picked by number. Keys, buffers and codecs are set up before each timed loop, so the
 * figure covers the frame work. A running index numbers the frames of a run, and an acquired
 * cipher stack is released with the same keys after the loop.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "core/kvip/frame.hpp"

namespace kovra {
namespace {

constexpr std::int64_t kFrameSize = 1 << 20;

// Fixed key material gives a suite the same keys in every run.
SharedArchiveKeys bench_keys(CipherSuite suite) {
  std::vector<std::byte> master_bytes(kMasterKeySize, std::byte{0x11});
  const SecretBuffer master = secret_take_bytes(master_bytes);
  return clone_archive_keys(static_cast<std::uint8_t>(suite),
                            derive_suite_keys(master, HkdfSalt{}).value());
}

// Encrypting one 1 MiB frame through the suite's layers: range(1) = 1 with the stack acquired
// (the pool's layer ciphers are reused), 0 with a temporary stack built, used and wiped for
// every frame.
void BM_CipherStackEncrypt(benchmark::State& state) {
  const auto suite = static_cast<CipherSuite>(state.range(0));
  const SharedArchiveKeys keys = bench_keys(suite);
  const bool acquired = state.range(1) != 0;
  if (acquired) cipher_stack_acquire(keys);
  std::vector<std::byte> buffer(std::size_t{kFrameSize} + cipher_suite_overhead(suite), std::byte{1});
  const FrameAssociatedData associated{};
  std::uint64_t index = 0;
  for (auto _ : state) {
    // The index advances each time so that no nonce repeats under these keys.
    cipher_stack_encrypt(keys, frame_nonce(index++, kFrameKindData), associated, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (acquired) cipher_stack_release(keys);
  // Counts plaintext only, without the suite's overhead.
  state.SetBytesProcessed(state.iterations() * kFrameSize);
}

// A whole frame, built (incompressible block, compressor given) and decoded, stack acquired.
void BM_FrameBuildAndDecode(benchmark::State& state) {
  const auto suite = static_cast<CipherSuite>(state.range(0));
  const SharedArchiveKeys keys = bench_keys(suite);
  cipher_stack_acquire(keys);
  CancelFlag cancel{0};
  const FrameContext context{keys, cancel, {}};
  auto compressor = ZstdCompressor::create(1).value();
  auto decompressor = ZstdDecompressor::create().value();
  std::vector<std::byte> block(std::size_t{kFrameSize});
  std::uint32_t x = 1;
  // Takes the top byte because the low byte of such a generator repeats within 256 steps, which
  // zstd could compress. From x = 1 the first state is 1015568748, giving byte 60.
  for (std::byte& b : block) b = static_cast<std::byte>((x = x * 1664525 + 1013904223) >> 24);
  std::uint64_t index = 0;
  for (auto _ : state) {
    auto frame = kvip_build_frame(context, &compressor, index++, kFrameKindData, block).value();
    const auto header = kvip_parse_frame_header(std::span(frame).first<kFrameHeaderSize>());
    // The header is parsed before this removes it; shifting the rest down is part of the timed
    // work.
    frame.erase(frame.begin(), frame.begin() + kFrameHeaderSize);
    auto plain = kvip_decode_frame(context, 1 << 20, decompressor, header, std::move(frame));
    if (!plain) state.SkipWithError("frame refused");
    benchmark::DoNotOptimize(plain);
  }
  cipher_stack_release(keys);
  state.SetBytesProcessed(state.iterations() * kFrameSize);
}

// Ten runs: {3, 0} is suite 3 with a temporary stack.
BENCHMARK(BM_CipherStackEncrypt)->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameBuildAndDecode)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kovra
