// The secret random generator behind every random value that ends up in a secret the user sees
// or keeps (generated passwords and passphrases, key files, PDF protection, padding sizes).
// Each request mixes 32 fresh bytes of the system generator with a process-wide pool that the
// user can feed with mouse entropy, a request counter, the time and the process id, through
// HKDF-SHA-512; every request first moves the pool forward through a one-way ratchet, so the
// output never is the system generator's bytes as they are and an earlier pool cannot be
// recovered from a later one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/error.hpp"

namespace kovra {

// HKDF-SHA-512 yields at most 255 blocks of 64 bytes per request.
inline constexpr std::size_t secret_random_max_bytes = 255 * 64;
inline constexpr std::size_t secret_pool_size = 32;
inline constexpr std::size_t user_entropy_digest_size = 32;

// Domain separation. These never change: they keep the generator's hashes apart from every
// other use of the same functions.
inline constexpr std::string_view secret_rng_salt_label = "Kovra secret rng v1";
inline constexpr std::string_view secret_rng_info_label = "secret bytes";
inline constexpr std::string_view secret_pool_ratchet_label = "Kovra pool ratchet v1";
inline constexpr std::string_view user_entropy_label = "Kovra user entropy v1";

// Fills `out` with secret random bytes; any thread may call it. Failure: InvalidInput, either
// the system generator's own error text (nothing else has happened then) or
// "za duzo bajtow z generatora sekretow" for more than secret_random_max_bytes (the request
// still counted and ratcheted the pool; `out` is untouched).
Status secret_random_bytes(std::span<std::byte> out);

// Mixes the digest of collected user entropy (the entropy pad's SHA-256 of its mouse samples)
// into the pool; the pool exists from the first call on.
void mix_user_entropy(std::span<const std::byte, user_entropy_digest_size> digest);

// Whether user entropy was mixed in at least once in this process.
bool has_user_entropy();

namespace random_testing {

// Replaces the system generator (nullptr restores it).
using SystemRandom = Status (*)(std::span<std::byte> buffer);
void set_system_random(SystemRandom source);

// Sees each request's input keying material just before the output is derived from it.
using IkmObserver = void (*)(std::span<const std::byte> ikm);
void set_ikm_observer(IkmObserver observer);

struct PoolState {
  bool present = false;
  std::array<std::byte, secret_pool_size> pool{};
  std::uint64_t counter = 0;
};
PoolState pool_state();
// Back to the state of a fresh process: no pool, counter 0.
void reset_pool();

}  // namespace random_testing

// The platform half, in random_posix.cpp and random_windows.cpp.
namespace detail {
std::uint32_t current_process_id();
}  // namespace detail

}  // namespace kovra
