/*
 * Measures the cryptographic building blocks with Google Benchmark: authenticated encryption,
 * checksums and hashes, password derivation, signatures and key agreement. Inputs are prepared
 * before each timed loop, and DoNotOptimize keeps the results from being dropped as unused. The
 * encryption, checksum and hash loops work on 1 MiB frames and, apart from key setup, report bytes
 * per second. The Argon2id benchmarks use the same password, salt and output length, so kovra's
 * own function, the reference library and libgcrypt can be compared at equal memory, passes and
 * lanes.
 */
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "core/base/crc32c.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/gcry.hpp"
#include "core/crypto/primitives.hpp"

namespace kovra {
namespace {

constexpr std::int64_t kFrameSize = 1 << 20;

// Call it after the timed loop, when the iteration count is final. 500 iterations count as 500
// MiB.
void set_frame_bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kFrameSize);
}

// One 1 MiB frame sealed per iteration with a context whose key was set once, as the frame
// writer uses it; the nonce changes every frame.
void BM_AeadSeal(benchmark::State& state) {
  const auto algorithm = static_cast<AeadAlgorithm>(state.range(0));
  const std::vector<std::byte> key(kAeadKeySize, std::byte{7});
  // The span has a fixed length, so the vector behind it must hold exactly kAeadKeySize bytes.
  AeadCipher cipher(algorithm, std::span<const std::byte, kAeadKeySize>(key.data(), key.size()));
  // Sealed in place, so from the second iteration on the input is the previous ciphertext; the
  // length stays the same.
  std::vector<std::byte> frame(std::size_t{kFrameSize}, std::byte{1});
  std::array<std::byte, kAeadNonceSize> nonce{};
  const std::array<std::byte, 52> associated{};
  std::array<std::byte, kAeadTagSize> tag;
  std::uint64_t index = 0;
  for (auto _ : state) {
    nonce[0] = static_cast<std::byte>(index++);
    cipher.seal_in_place(nonce, associated, frame, tag);
    benchmark::DoNotOptimize(tag);
  }
  set_frame_bytes(state);
}

void BM_AeadOpen(benchmark::State& state) {
  const auto algorithm = static_cast<AeadAlgorithm>(state.range(0));
  const std::vector<std::byte> key(kAeadKeySize, std::byte{7});
  AeadCipher cipher(algorithm, std::span<const std::byte, kAeadKeySize>(key.data(), key.size()));
  const std::array<std::byte, kAeadNonceSize> nonce{};
  const std::array<std::byte, 52> associated{};
  // Room for the frame and its tag. The first 1 MiB serves as the plaintext, and the sealed result
  // is written over the same buffer.
  std::vector<std::byte> sealed(std::size_t{kFrameSize} + kAeadTagSize, std::byte{1});
  cipher.seal(nonce, associated, std::span(sealed).first(std::size_t{kFrameSize}), sealed);
  // A separate output leaves the sealed bytes untouched, so each iteration can open the same frame
  // under the same nonce.
  std::vector<std::byte> plain(std::size_t{kFrameSize});
  for (auto _ : state) {
    if (!cipher.open(nonce, associated, sealed, plain)) state.SkipWithError("tag refused");
    benchmark::DoNotOptimize(plain.data());
  }
  set_frame_bytes(state);
}

// The cost a frame would pay if it made its own context instead of sharing one per thread.
void BM_AeadKeySetup(benchmark::State& state) {
  const auto algorithm = static_cast<AeadAlgorithm>(state.range(0));
  const std::vector<std::byte> key(kAeadKeySize, std::byte{7});
  for (auto _ : state) {
    // The context is also destroyed within the iteration, so its release is part of the measured
    // time.
    AeadCipher cipher(algorithm, std::span<const std::byte, kAeadKeySize>(key.data(), key.size()));
    benchmark::DoNotOptimize(&cipher);
  }
}

// Runs a benchmark once for each code from 0 to 3. The benchmarks cast the code straight to
// AeadAlgorithm, so this range has to follow that enum's values.
void aead_arguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("layer");
  for (int code = 0; code < 4; ++code) benchmark->Arg(code);
}

BENCHMARK(BM_AeadSeal)->Apply(aead_arguments);
BENCHMARK(BM_AeadOpen)->Apply(aead_arguments);
BENCHMARK(BM_AeadKeySetup)->Apply(aead_arguments);

void BM_Crc32c(benchmark::State& state) {
  const auto path = static_cast<Crc32cPath>(state.range(0));
  // The chosen path is shared state that crc32c() reads by itself, so the current one is
  // remembered here and put back after the loop. Otherwise code that runs later would use the path
  // measured last.
  const Crc32cPath chosen = crc32c_path();
  // A refused path ends the benchmark before the loop, so no figure for another path appears under
  // its name.
  if (!crc32c_use(path)) {
    state.SkipWithError("no CRC32 instruction");
    return;
  }
  const std::vector<std::byte> frame(std::size_t{kFrameSize}, std::byte{3});
  for (auto _ : state) benchmark::DoNotOptimize(crc32c(frame));
  set_frame_bytes(state);
  crc32c_use(chosen);
}
BENCHMARK(BM_Crc32c)
    ->ArgName("hardware")
    ->Arg(static_cast<int>(Crc32cPath::table))
    ->Arg(static_cast<int>(Crc32cPath::hardware));

void BM_Sha256(benchmark::State& state) {
  const std::vector<std::byte> frame(std::size_t{kFrameSize}, std::byte{5});
  for (auto _ : state) benchmark::DoNotOptimize(sha256(frame));
  set_frame_bytes(state);
}
BENCHMARK(BM_Sha256);

void BM_Sha512(benchmark::State& state) {
  const std::vector<std::byte> frame(std::size_t{kFrameSize}, std::byte{5});
  for (auto _ : state) benchmark::DoNotOptimize(sha512(frame));
  set_frame_bytes(state);
}
BENCHMARK(BM_Sha512);

// Argon2id at memory (MiB) / passes / lanes; the last argument picks the threading.
void BM_Argon2id(benchmark::State& state) {
  // The memory argument is in MiB and the parameter in KiB: 64 becomes 65,536.
  const Argon2Params params{static_cast<std::uint32_t>(state.range(0)) * 1024,
                            static_cast<std::uint32_t>(state.range(1)),
                            static_cast<std::uint32_t>(state.range(2))};
  const auto threading = static_cast<Argon2Threading>(state.range(3));
  const std::vector<std::byte> password(16, std::byte{'p'});
  const std::vector<std::byte> salt(32, std::byte{'s'});
  std::array<std::byte, 64> out;
  for (auto _ : state) {
    if (!argon2id(password, salt, params, out, {}, {}, threading)) {
      state.SkipWithError("Argon2id failed");
    }
    benchmark::DoNotOptimize(out);
  }
}
// Benchmark arguments are plain integers, so the enum values are turned into numbers here and cast
// back inside BM_Argon2id.
constexpr int kParallel = static_cast<int>(Argon2Threading::parallel);
constexpr int kSequential = static_cast<int>(Argon2Threading::sequential);
// Wall-clock time is used because lanes may run on other threads, whose work the main thread's CPU
// time would miss. The two rows differ only in the threading, so they show what parallel lanes
// gain.
BENCHMARK(BM_Argon2id)
    ->ArgNames({"MiB", "passes", "lanes", "sequential"})
    ->Args({64, 3, 4, kParallel})
    ->Args({64, 3, 4, kSequential})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The identity-file and archive sizes; slow, so run them on request with --benchmark_filter.
BENCHMARK(BM_Argon2id)
    ->Name("BM_Argon2id_large")
    ->ArgNames({"MiB", "passes", "lanes", "sequential"})
    ->Args({256, 3, 4, kParallel})
    ->Args({256, 3, 4, kSequential})
    ->Args({1024, 3, 4, kParallel})
    ->Args({1024, 3, 4, kSequential})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The reference library called plainly (its lane threads, its own heap blocks) at the archive
// size, beside BM_Argon2id_large/MiB:256/passes:3/lanes:4/sequential:0.
void BM_Argon2idReferenceLibrary(benchmark::State& state) {
  // Converted to KiB as in BM_Argon2id: 256 becomes 262,144.
  const auto memory_kib = static_cast<std::uint32_t>(state.range(0)) * 1024;
  const auto lanes = static_cast<std::uint32_t>(state.range(2));
  const std::vector<std::byte> password(16, std::byte{'p'});
  const std::vector<std::byte> salt(32, std::byte{'s'});
  std::array<std::byte, 64> out;
  for (auto _ : state) {
    // The library takes passes first, then memory, then lanes, unlike the order of the benchmark's
    // arguments.
    if (argon2id_hash_raw(static_cast<std::uint32_t>(state.range(1)), memory_kib, lanes,
                          password.data(), password.size(), salt.data(), salt.size(), out.data(),
                          out.size()) != ARGON2_OK) {
      state.SkipWithError("argon2id_hash_raw failed");
    }
    benchmark::DoNotOptimize(out);
  }
}
// Three fixed iterations, as in the large runs above, keep the two comparable and the total time
// bounded.
BENCHMARK(BM_Argon2idReferenceLibrary)
    ->ArgNames({"MiB", "passes", "lanes"})
    ->Args({256, 3, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// libgcrypt's Argon2id at the archive size with one thread per lane job of each slice (what the
// Windows build derived through before it linked the reference library), beside
// BM_Argon2idReferenceLibrary.
class SliceThreads {
 public:
  // Hands libgcrypt this object as the context of both callbacks. The object must stay where it is
  // until gcry_kdf_compute has returned.
  gcry_kdf_thread_ops_t ops() { return {this, &SliceThreads::dispatch, &SliceThreads::wait_all}; }

 private:
  // Starts a thread at once for each job; 0 tells libgcrypt that the job was accepted.
  static int dispatch(void* context, gcry_kdf_job_fn_t function, void* job) {
    static_cast<SliceThreads*>(context)->threads_.emplace_back(function, job);
    return 0;
  }
  // Waits for the jobs of one slice before the next may start. The list is then emptied, because
  // joining a finished std::thread a second time would throw.
  static int wait_all(void* context) {
    auto& threads = static_cast<SliceThreads*>(context)->threads_;
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    return 0;
  }
  std::vector<std::thread> threads_;
};

void BM_Argon2idLibgcrypt(benchmark::State& state) {
  // Prepares libgcrypt before the first gcry_kdf call, outside the timed loop.
  gcrypt_init();
  // libgcrypt expects output length, passes, memory in KiB and lanes, in this order: 64, 3,
  // 262,144 and 4 for the registered run. The first must equal the size of `out`.
  const unsigned long settings[4] = {64, static_cast<unsigned long>(state.range(1)),
                                     static_cast<unsigned long>(state.range(0)) * 1024,
                                     static_cast<unsigned long>(state.range(2))};
  const std::vector<std::byte> password(16, std::byte{'p'});
  const std::vector<std::byte> salt(32, std::byte{'s'});
  std::array<std::byte, 64> out;
  for (auto _ : state) {
    gcry_kdf_hd_t handle = nullptr;
    SliceThreads threads;
    const gcry_kdf_thread_ops_t ops = threads.ops();
    // The steps are chained, so a failure in one keeps the later ones from running on a handle
    // that is not ready.
    if (gcry_kdf_open(&handle, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, settings, 4, password.data(), password.size(),
                      salt.data(), salt.size(), nullptr, 0, nullptr, 0) != 0 ||
        gcry_kdf_compute(handle, &ops) != 0 || gcry_kdf_final(handle, out.size(), out.data()) != 0) {
      state.SkipWithError("gcry_kdf failed");
    }
    // Each iteration opens its own handle, so it is closed here and its memory does not pile up
    // over the runs.
    gcry_kdf_close(handle);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Argon2idLibgcrypt)
    ->ArgNames({"MiB", "passes", "lanes"})
    ->Args({256, 3, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Ed25519Sign(benchmark::State& state) {
  const std::array<std::byte, kEd25519SeedSize> seed{};
  const std::array<std::byte, 64> digest{};
  // The seed is passed each time, so whatever ed25519_sign derives from it is part of the figure.
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_sign(seed, digest));
}
BENCHMARK(BM_Ed25519Sign);

void BM_X25519(benchmark::State& state) {
  std::array<std::byte, kX25519KeySize> secret{};
  secret[0] = std::byte{9};
  // The peer key is made once before the loop, from the same secret, so only the key agreement
  // itself is timed.
  const X25519Key peer = x25519_public_key(secret);
  for (auto _ : state) benchmark::DoNotOptimize(x25519(secret, peer));
}
BENCHMARK(BM_X25519);

}  // namespace
}  // namespace kovra
