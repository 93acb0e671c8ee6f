/*
 * Checks the generator of secret random bytes by capturing the input of each derivation through an
 * observer and recomputing the output and the 32-byte pool from it. A request draws fresh system
 * bytes, takes the next counter value and, once user entropy was mixed in, the current pool, which
 * then moves one step on. This state is shared by the whole process, so the fixture resets it
 * before and after a test and removes the observer and any replaced system generator.
 */
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/gcry.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;
using Pool = std::array<std::byte, secret_pool_size>;

std::span<const std::byte> as_span(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

Bytes concat(std::initializer_list<std::span<const std::byte>> parts) {
  Bytes bytes;
  for (const auto part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Reads a little-endian number from the last byte down: {0x01, 0x02} gives 0x02 << 8 | 0x01 =
// 0x0201. Spans longer than 8 bytes would overflow the result.
std::uint64_t read_le(std::span<const std::byte> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | std::to_integer<std::uint64_t>(bytes[i]);
  return value;
}

// An independent SHA-512 / HMAC-SHA-512 through libgcrypt's one-call interfaces, as the oracle
// for the pool's steps; the first 32 bytes are what the pool keeps.
Pool first_half(const std::array<std::byte, 64>& digest) {
  Pool pool;
  std::copy_n(digest.begin(), pool.size(), pool.begin());
  return pool;
}

Pool sha512_pool(const Bytes& message) {
  // The oracle sets up libgcrypt itself and does not rely on the code under test having done so.
  gcrypt_init();
  std::array<std::byte, 64> digest;
  gcry_md_hash_buffer(GCRY_MD_SHA512, digest.data(), message.data(), message.size());
  return first_half(digest);
}

Pool hmac_sha512_pool(std::span<const std::byte> key, std::span<const std::byte> message) {
  gcrypt_init();
  std::array<std::byte, 64> digest;
  gcry_mac_hd_t mac = nullptr;
  EXPECT_EQ(gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA512, 0, nullptr), 0u);
  gcry_mac_setkey(mac, key.data(), key.size());
  gcry_mac_write(mac, message.data(), message.size());
  std::size_t length = digest.size();
  gcry_mac_read(mac, digest.data(), &length);
  gcry_mac_close(mac);
  return first_half(digest);
}

// Each request's input keying material, collected from any thread.
std::mutex seen_mutex;
std::vector<Bytes> seen_ikm;

// Requests on several threads may get here at once, so the lock guards the vector. Tests read it
// without the lock, once their workers have been joined.
void record_ikm(std::span<const std::byte> ikm) {
  const std::lock_guard guard(seen_mutex);
  seen_ikm.emplace_back(ikm.begin(), ikm.end());
}

constexpr std::byte fixed_fresh_byte{0x5A};

Status fixed_fresh(std::span<std::byte> buffer) {
  std::fill(buffer.begin(), buffer.end(), fixed_fresh_byte);
  return {};
}

const CoreError broken_generator =
    CoreError::invalid_input("Systemowy generator losowy zwrocil blad 0xC0000001.");

Status failing_fresh(std::span<std::byte>) { return fail(broken_generator); }

class SecretRandomTest : public ::testing::Test {
 protected:
  // The record is emptied before the observer goes in, so a test finds its own requests there and
  // counts from zero whatever ran before.
  void SetUp() override {
    random_testing::reset_pool();
    seen_ikm.clear();
    random_testing::set_ikm_observer(record_ikm);
  }
  void TearDown() override {
    random_testing::set_ikm_observer(nullptr);
    random_testing::set_system_random(nullptr);
    random_testing::reset_pool();
  }

  static std::uint64_t counter() { return random_testing::pool_state().counter; }
  static Pool pool() { return random_testing::pool_state().pool; }

  static Pool mix(std::byte fill) {
    std::array<std::byte, user_entropy_digest_size> digest;
    digest.fill(fill);
    mix_user_entropy(digest);
    return pool();
  }
};

TEST_F(SecretRandomTest, FillsEveryRequestedSizeWithFreshBytes) {
  for (const std::size_t n : {0u, 1u, 2u, 31u, 64u, 65u, 1000u, 16320u}) {
    SCOPED_TRACE(n);
    Bytes out(n, std::byte{0xEE});
    const std::uint64_t before = counter();
    ASSERT_TRUE(secret_random_bytes(out).has_value());
    EXPECT_EQ(counter(), before + 1);  // n = 0 counts as a request too
    // Short outputs can equal the filler by chance: a single byte is 0xEE once in 256 draws. From
    // 16 bytes on, a full match has a chance of at most 2^-128.
    if (n >= 16) {
      EXPECT_NE(std::count(out.begin(), out.end(), std::byte{0xEE}), std::ptrdiff_t(n));
    }
  }
  Bytes first(32), second(32);
  ASSERT_TRUE(secret_random_bytes(first).has_value());
  ASSERT_TRUE(secret_random_bytes(second).has_value());
  EXPECT_NE(first, second);
}

TEST_F(SecretRandomTest, OversizeRequestIsRefusedAfterItCounted) {
  const Pool before_pool = mix(std::byte{1});
  // One byte over the limit. The request still uses up counter value 1 and moves the pool on, yet
  // the buffer keeps its filler and the observer sees no input, so the size is refused after the
  // state step and before the derivation.
  Bytes out(secret_random_max_bytes + 1, std::byte{0xEE});
  const auto result = secret_random_bytes(out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), CoreError::invalid_input("za duzo bajtow z generatora sekretow"));
  EXPECT_EQ(std::count(out.begin(), out.end(), std::byte{0xEE}), std::ptrdiff_t(out.size()));
  EXPECT_EQ(counter(), 1u);
  EXPECT_NE(pool(), before_pool);
  EXPECT_TRUE(seen_ikm.empty());
}

TEST_F(SecretRandomTest, FailingSystemGeneratorChangesNothing) {
  const Pool before_pool = mix(std::byte{2});
  // Fresh bytes have to be drawn before the state is touched: when that fails, the counter stays
  // at 0 and the pool is unchanged, unlike after an oversize request.
  random_testing::set_system_random(failing_fresh);
  Bytes out(8, std::byte{0xEE});
  const auto result = secret_random_bytes(out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), broken_generator);
  EXPECT_EQ(out, Bytes(8, std::byte{0xEE}));
  EXPECT_EQ(counter(), 0u);
  EXPECT_EQ(pool(), before_pool);
}

TEST_F(SecretRandomTest, OutputIsHkdfOverFreshBytesCounterTimeAndProcess) {
  random_testing::set_system_random(fixed_fresh);
  // The two clock readings enclose the request, so the time in its input must lie between them.
  const auto start = std::chrono::system_clock::now().time_since_epoch();
  Bytes out(100);
  ASSERT_TRUE(secret_random_bytes(out).has_value());
  const auto end = std::chrono::system_clock::now().time_since_epoch();

  ASSERT_EQ(seen_ikm.size(), 1u);
  const Bytes& ikm = seen_ikm.front();
  // 32 fresh bytes, 8 of counter, 16 of time and 4 for the process make 60; the integers are
  // little-endian.
  ASSERT_EQ(ikm.size(), 60u);  // no pool yet
  const std::span<const std::byte> fields(ikm);
  EXPECT_EQ(std::count(ikm.begin(), ikm.begin() + 32, fixed_fresh_byte), 32);
  EXPECT_EQ(read_le(fields.subspan(32, 8)), 1u);
  const auto ns = [](auto d) { return std::uint64_t(std::chrono::nanoseconds(d).count()); };
  EXPECT_GE(read_le(fields.subspan(40, 8)), ns(start));
  EXPECT_LE(read_le(fields.subspan(40, 8)), ns(end));
  // Nanoseconds since 1970 fit in 64 bits until the year 2554, so these 8 bytes are zero.
  EXPECT_EQ(read_le(fields.subspan(48, 8)), 0u);  // high half of the 128-bit time
  EXPECT_NE(read_le(fields.subspan(56, 4)), 0u);
  EXPECT_FALSE(random_testing::pool_state().present);

  Bytes expected(out.size());
  // One label is the HKDF salt, the other the info. An equal result shows that the output depends
  // on nothing but these labels and the captured input.
  const auto prk = hkdf_sha512_extract(as_span(secret_rng_salt_label), ikm);
  ASSERT_TRUE(hkdf_sha512_expand(prk, as_span(secret_rng_info_label), expected));
  EXPECT_EQ(out, expected);
}

TEST_F(SecretRandomTest, UserEntropyFeedsAPoolThatRatchetsEveryRequest) {
  EXPECT_FALSE(has_user_entropy());
  std::array<std::byte, user_entropy_digest_size> digest;
  digest.fill(std::byte{0x11});
  mix_user_entropy(digest);
  EXPECT_TRUE(has_user_entropy());

  // The first mix has no earlier pool to include, so the hash covers just the label and the
  // digest.
  const Pool mixed = sha512_pool(concat({as_span(user_entropy_label), digest}));
  EXPECT_EQ(pool(), mixed);

  Bytes out(16);
  ASSERT_TRUE(secret_random_bytes(out).has_value());
  ASSERT_EQ(seen_ikm.size(), 1u);
  // The pool goes between the fresh bytes and the counter: 60 + 32 = 92, and the counter moves
  // from offset 32 to 64.
  ASSERT_EQ(seen_ikm.front().size(), 92u);
  EXPECT_TRUE(std::equal(mixed.begin(), mixed.end(), seen_ikm.front().begin() + 32));
  EXPECT_EQ(read_le(std::span(seen_ikm.front()).subspan(64, 8)), 1u);
  // The request used the pool from before the step; the new one is an HMAC keyed with it. HMAC is
  // one-way, so a pool read later does not give back the one that fed an earlier output.
  const Pool ratcheted = hmac_sha512_pool(mixed, as_span(secret_pool_ratchet_label));
  EXPECT_EQ(pool(), ratcheted);

  // A second mix hashes the current pool together with the new digest.
  digest.fill(std::byte{0x22});
  mix_user_entropy(digest);
  EXPECT_EQ(pool(), sha512_pool(concat({as_span(user_entropy_label), ratcheted, digest})));
}

TEST_F(SecretRandomTest, ConcurrentRequestsEachGetTheirOwnCounterAndPool) {
  mix(std::byte{3});
  constexpr int threads = 4, requests = 200;
  {
    // Leaving this scope joins the threads, so the record is complete and no longer written when
    // it is read below.
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([] {
        std::array<std::byte, 2> draw;
        for (int i = 0; i < requests; ++i) ASSERT_TRUE(secret_random_bytes(draw).has_value());
      });
    }
  }
  std::set<std::uint64_t> counters;
  std::set<Bytes> pools;
  for (const Bytes& ikm : seen_ikm) {
    ASSERT_EQ(ikm.size(), 92u);
    counters.insert(read_le(std::span(ikm).subspan(64, 8)));
    pools.emplace(ikm.begin() + 32, ikm.begin() + 64);
  }
  // 4 * 200 = 800 different counters, the lowest 1 and the highest 800, mean that no value was
  // skipped or used twice. As many different pools mean that taking the pool and stepping it is
  // one action; otherwise two requests could share a pool.
  EXPECT_EQ(counters.size(), std::size_t{threads * requests});
  EXPECT_EQ(*counters.begin(), 1u);
  EXPECT_EQ(*counters.rbegin(), std::uint64_t{threads * requests});
  EXPECT_EQ(pools.size(), std::size_t{threads * requests});
}

TEST(SecretRandomLabelsTest, LabelsHaveTheirFixedLengthsAndDiffer) {
  // A set drops duplicates, so four entries prove that the labels differ, which keeps salt, info,
  // ratchet and mixing inputs apart.
  const std::set<std::string_view> labels = {secret_rng_salt_label, secret_rng_info_label,
                                             secret_pool_ratchet_label, user_entropy_label};
  EXPECT_EQ(labels.size(), 4u);
  EXPECT_EQ(secret_rng_salt_label.size(), 19u);
  EXPECT_EQ(secret_rng_info_label.size(), 12u);
  EXPECT_EQ(secret_pool_ratchet_label.size(), 21u);
  EXPECT_EQ(user_entropy_label.size(), 21u);
  for (const auto label : {secret_rng_salt_label, secret_pool_ratchet_label, user_entropy_label}) {
    EXPECT_TRUE(label.starts_with("Kovra"));
  }
}

}  // namespace
}  // namespace kovra
