/*
 * Produces secret random bytes by hashing several inputs together, so that the result does not
 * rest on the system generator alone. A request draws fresh bytes, takes the next counter value
 * and the current pool under the pool's mutex, adds time and process id, and expands the lot into
 * the caller's buffer. User entropy enters through the pool, which is shared by all threads and
 * absent until the first mix. The testing hooks replace the first input or observe the assembled
 * one.
 */
#include "core/crypto/random.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

static_assert(secret_rng_salt_label.size() == 19);
static_assert(secret_rng_info_label.size() == 12);
static_assert(secret_pool_ratchet_label.size() == 21);
static_assert(user_entropy_label.size() == 21);

constexpr std::size_t fresh_size = 32;
constexpr std::size_t counter_size = 8;
constexpr std::size_t time_size = 16;
constexpr std::size_t process_id_size = 4;
// 32 + 32 + 8 + 16 + 4 = 92 bytes with a pool, of which 60 are used without one. Ikm::append does
// not check bounds, so any new input must be added to this sum.
constexpr std::size_t max_ikm_size =
    fresh_size + secret_pool_size + counter_size + time_size + process_id_size;
constexpr std::size_t sha512_size = kSha512Size;

using Block64 = Wiped<std::array<std::byte, sha512_size>>;

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  std::abort();
}

std::span<const std::byte> label_bytes(std::string_view label) {
  return std::as_bytes(std::span(label.data(), label.size()));
}

// HKDF-SHA-512 of one request; an absent salt is a hash-length string of zeros (RFC 5869).
void derive_output(std::span<const std::byte> ikm, std::span<std::byte> out) {
  Wiped<Sha512Digest> prk;
  *prk = hkdf_sha512_extract(label_bytes(secret_rng_salt_label), ikm);
  // The caller has already limited the output to 255 * 64 = 16,320 bytes. A refusal here is
  // therefore a broken invariant, and the process ends rather than hand out an unfilled buffer.
  if (!hkdf_sha512_expand(*prk, label_bytes(secret_rng_info_label), out)) {
    fatal("HKDF: zla dlugosc klucza");
  }
}

// The mutex guards the other three fields. The counter runs even while no pool is present.
struct SecretPool {
  std::mutex mutex;
  bool present = false;
  std::array<std::byte, secret_pool_size> pool{};
  std::uint64_t counter = 0;
};

// Never freed: a request may come from a static's destructor late in the process's life.
SecretPool& secret_pool() {
  static SecretPool* const pool = new SecretPool;
  return *pool;
}

// The one-way step every request takes: a later pool reveals nothing of an earlier one.
void ratchet(std::array<std::byte, secret_pool_size>& pool) {
  Block64 mac;
  // The old pool is the HMAC key and the label is the message. The first 32 of the 64 output bytes
  // become the new pool, and the rest is wiped with the block.
  Hmac(HashFunction::sha512, pool).update(label_bytes(secret_pool_ratchet_label)).finish(*mac);
  std::memcpy(pool.data(), mac->data(), pool.size());
}

std::atomic<random_testing::SystemRandom> system_random_override{nullptr};
std::atomic<random_testing::IkmObserver> ikm_observer{nullptr};

Status draw_system_random(std::span<std::byte> buffer) {
  const auto source = system_random_override.load();
  return source != nullptr ? source(buffer) : fill_random(buffer);
}

// The input keying material of one request, in its fixed order, wiped when done.
class Ikm {
 public:
  void append(std::span<const std::byte> part) {
    std::memcpy(bytes_->data() + size_, part.data(), part.size());
    size_ += part.size();
  }

  void append_le(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      // Little-endian with zero padding: 0x1234 in width 4 becomes 34 12 00 00. The test for i < 8
      // matters for the 16-byte time field, because shifting a 64-bit value by 64 or more is
      // undefined.
      bytes_->at(size_ + i) = static_cast<std::byte>(i < 8 ? value >> (8 * i) : 0);
    }
    size_ += width;
  }

  std::span<const std::byte> bytes() const { return {bytes_->data(), size_}; }

 private:
  Wiped<std::array<std::byte, max_ikm_size>> bytes_;
  std::size_t size_ = 0;
};

std::uint64_t unix_time_ns() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which is taken as 0.
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace

Status secret_random_bytes(std::span<std::byte> out) {
  Wiped<std::array<std::byte, fresh_size>> fresh;
  // Drawn before the pool is touched, so a failing generator leaves both counter and pool as they
  // were.
  if (auto status = draw_system_random(fresh.bytes()); !status) return status;

  Ikm ikm;
  ikm.append(*fresh);
  std::uint64_t counter = 0;
  {
    SecretPool& state = secret_pool();
    const std::lock_guard guard(state.mutex);
    // Counter and pool are taken under one lock, so two simultaneous requests get different
    // counter values.
    counter = ++state.counter;
    if (state.present) {
      // The pool is copied before the ratchet replaces it: this request uses the old value and the
      // next one sees the new.
      ikm.append(state.pool);
      ratchet(state.pool);
    }
  }
  if (out.size() > secret_random_max_bytes) {
    return fail(CoreError::invalid_input("za duzo bajtow z generatora sekretow"));
  }
  ikm.append_le(counter, counter_size);
  ikm.append_le(unix_time_ns(), time_size);
  ikm.append_le(detail::current_process_id(), process_id_size);
  if (const auto observer = ikm_observer.load()) observer(ikm.bytes());

  // An empty request succeeds without deriving anything, though it has still advanced the counter
  // and any pool.
  if (!out.empty()) derive_output(ikm.bytes(), out);
  return {};
}

// The new pool is the first half of SHA-512 over label, old pool and digest. Including the old
// pool means that a poor later digest does not throw away what earlier ones contributed. On the
// first call there is no old pool, and its zero bytes are left out of the hash.
void mix_user_entropy(std::span<const std::byte, user_entropy_digest_size> digest) {
  Block64 hash;
  SecretPool& state = secret_pool();
  const std::lock_guard guard(state.mutex);
  Hasher mix(HashFunction::sha512);
  mix.update(label_bytes(user_entropy_label));
  if (state.present) mix.update(state.pool);
  mix.update(digest).finish(*hash);
  std::memcpy(state.pool.data(), hash->data(), state.pool.size());
  state.present = true;
}

bool has_user_entropy() {
  SecretPool& state = secret_pool();
  const std::lock_guard guard(state.mutex);
  return state.present;
}

namespace random_testing {

void set_system_random(SystemRandom source) { system_random_override.store(source); }

void set_ikm_observer(IkmObserver observer) { ikm_observer.store(observer); }

PoolState pool_state() {
  SecretPool& state = secret_pool();
  const std::lock_guard guard(state.mutex);
  return {state.present, state.pool, state.counter};
}

// Only the pool state is reset; an installed system generator or observer stays in place.
void reset_pool() {
  SecretPool& state = secret_pool();
  const std::lock_guard guard(state.mutex);
  wipe(state.pool);
  state.present = false;
  state.counter = 0;
}

}  // namespace random_testing
}  // namespace kovra
