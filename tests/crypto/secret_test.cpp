/*
 * Checks a buffer that keeps secret bytes encrypted in memory while idle, shows them in plain form
 * during a use and wipes them on release. Uses are counted: the first decrypts the block, the last
 * encrypts it again, and ExposedSecret or UnprotectedSecret ties a use to a scope. Tests look at
 * the raw block behind that interface, inject failures of encryption and page locking, and have an
 * observer copy blocks as they are dropped. The final test covers the wiping of ordinary
 * temporaries.
 */
#include "core/crypto/secret.hpp"
#include "core/system/win.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

// Bytes that depend on their position (1, 8, 15 and so on, modulo 256), so a shifted or garbled
// copy does not match. The first zero comes at index 73, where 73 * 7 + 1 = 512.
Bytes pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::byte>(i * 7 + 1);
  return bytes;
}

// Copies the whole block as it stands, encrypted or plain, rounding bytes included, without
// starting a use.
Bytes raw_copy(const SecretBuffer& secret) {
  const auto raw = secret_testing::raw_block(secret);
  return {raw.begin(), raw.end()};
}

Bytes raw_prefix(const SecretBuffer& secret) {
  Bytes raw = raw_copy(secret);
  raw.resize(secret.size());
  return raw;
}

// The result is built before the use ends, so the copy is made while the block is plain. The end
// of the use then conceals the block, which also makes this a way to trigger a new attempt at
// encryption.
Bytes plain_copy(const SecretBuffer& secret) {
  const ExposedSecret use(secret);
  return {use.bytes().begin(), use.bytes().end()};
}

bool all_zero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Wine's in-memory encryption succeeds without encrypting, so an idle block there looks plain.
void expect_idle_block_hides(const SecretBuffer& secret, const Bytes& plain) {
  if (running_under_wine()) return;
  EXPECT_NE(raw_prefix(secret), plain);
}

// Every drop reports its block here, after the wipe and before the free.
std::vector<Bytes> dropped_blocks;

void record_drop(std::span<const std::byte> block) { dropped_blocks.emplace_back(block.begin(), block.end()); }

class SecretBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dropped_blocks.clear();
    secret_testing::set_drop_observer(record_drop);
  }
  void TearDown() override {
    secret_testing::set_drop_observer(nullptr);
    // Cleared here too, so that a test which stops early does not pass its fault on to the next
    // one.
    secret_testing::set_faults({});
  }
};

TEST_F(SecretBufferTest, BlockIsTheLengthRoundedUpToSixteen) {
  struct Case {
    std::size_t length;
    std::size_t block;
  };
  // The block is (length + 15) / 16 * 16: 17 gives 32 and 100 gives 112, while 16 needs no extra
  // room and 0 no block.
  for (const Case c : {Case{0, 0}, Case{1, 16}, Case{15, 16}, Case{16, 16}, Case{17, 32},
                       Case{64, 64}, Case{100, 112}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(secret_block_size_for(c.length), c.block);
    const Bytes source = pattern(c.length);
    const SecretBuffer secret = secret_from_slice(source);
    EXPECT_EQ(secret.size(), c.length);
    EXPECT_EQ(secret.empty(), c.length == 0);
    EXPECT_EQ(secret.block_size(), c.block);
    EXPECT_EQ(secret_testing::raw_block(secret).size(), c.block);
    EXPECT_TRUE(secret.is_protected());
    {
      // The raw tail must be read inside this use; in an idle block it is encrypted together with
      // the rest.
      const ExposedSecret use(secret);
      EXPECT_EQ(Bytes(use.bytes().begin(), use.bytes().end()), source);
      // The rounding bytes are never handed out and stay zero.
      const Bytes raw = raw_copy(secret);
      EXPECT_TRUE(all_zero(std::span(raw).subspan(c.length)));
    }
    const SecretBuffer zeroed = secret_new_zeroed(c.length);
    EXPECT_EQ(zeroed.block_size(), c.block);
    EXPECT_EQ(plain_copy(zeroed), Bytes(c.length));
  }
}

TEST_F(SecretBufferTest, EmptySecretHasNoBlockAndStillPairsUses) {
  SecretBuffer secret = secret_from_slice({});
  EXPECT_EQ(secret_testing::raw_block(secret).data(), nullptr);
  EXPECT_FALSE(secret.is_locked());
  {
    // Nested uses must count up and down here as well, although there is nothing to decrypt.
    const ExposedSecret first(secret);
    const ExposedSecret second(secret);
    EXPECT_TRUE(first.bytes().empty());
  }
  EXPECT_TRUE(secret.is_protected());
  secret_drop(secret);
  EXPECT_TRUE(dropped_blocks.empty());
}

TEST_F(SecretBufferTest, IdleBlockIsEncryptedAndAUseShowsThePlainBytes) {
  const Bytes source = pattern(17);
  const SecretBuffer secret = secret_from_slice(source);
  expect_idle_block_hides(secret, source);
  {
    const ExposedSecret use(secret);
    EXPECT_FALSE(secret.is_protected());
    EXPECT_EQ(raw_prefix(secret), source);
  }
  EXPECT_TRUE(secret.is_protected());
  expect_idle_block_hides(secret, source);
  EXPECT_EQ(plain_copy(secret), source);
}

TEST_F(SecretBufferTest, OverlappingUsesDecryptOnceAndReencryptAfterTheLast) {
  const Bytes source = pattern(40);
  const SecretBuffer secret = secret_from_slice(source);
  // Called by hand so that the two uses can end separately: the count goes to 2, then to 1 after
  // the first conceal, and to 0 after the second, which encrypts.
  secret_expose(secret);
  secret_expose(secret);
  // A second decrypt of plain bytes would have garbled them.
  EXPECT_EQ(Bytes(secret_bytes(secret).begin(), secret_bytes(secret).end()), source);
  secret_conceal(secret);
  EXPECT_FALSE(secret.is_protected());
  EXPECT_EQ(raw_prefix(secret), source);
  secret_conceal(secret);
  EXPECT_TRUE(secret.is_protected());
  expect_idle_block_hides(secret, source);
  EXPECT_EQ(plain_copy(secret), source);
}

TEST_F(SecretBufferTest, UnpairedUseStopsTheProcess) {
  // The threadsafe style runs the dying statement in a newly started process, so the test run
  // survives. Both calls start with no open use: one would end a use that never began, the other
  // would hand out encrypted bytes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SecretBuffer secret = secret_from_slice(pattern(8));
  EXPECT_DEATH(secret_conceal(secret), "ukrycie bufora tajnego bez odsloniecia");
  EXPECT_DEATH(secret_bytes(secret), "odczyt bufora tajnego bez odsloniecia");
}

TEST_F(SecretBufferTest, FromSliceKeepsItsSourceAndTakeBytesWipesIt) {
  Bytes kept = pattern(33);
  const SecretBuffer copied = secret_from_slice(kept);
  EXPECT_EQ(kept, pattern(33));
  EXPECT_EQ(plain_copy(copied), pattern(33));

  Bytes taken = pattern(33);
  // Unlike secret_from_slice, this clears the caller's bytes, so no plain copy stays behind there.
  const SecretBuffer moved_in = secret_take_bytes(taken);
  EXPECT_TRUE(all_zero(taken));
  EXPECT_EQ(plain_copy(moved_in), pattern(33));
}

TEST_F(SecretBufferTest, FailedProtectLeavesThePlainBytesUsable) {
  // A failed encryption is not reported as an error. The secret remembers that its block is plain,
  // and the next use must skip decryption, which would garble it.
  secret_testing::set_faults({.fail_protect = true});
  const SecretBuffer secret = secret_from_slice(pattern(20));
  EXPECT_FALSE(secret.is_protected());
  EXPECT_EQ(raw_prefix(secret), pattern(20));
  EXPECT_EQ(plain_copy(secret), pattern(20));
  EXPECT_FALSE(secret.is_protected());

  // Once the system protects again, the next last use encrypts the block.
  secret_testing::set_faults({});
  EXPECT_EQ(plain_copy(secret), pattern(20));
  EXPECT_TRUE(secret.is_protected());
  expect_idle_block_hides(secret, pattern(20));
}

TEST_F(SecretBufferTest, FailedLockIsToleratedAndNeverUnlocked) {
  secret_testing::set_faults({.fail_lock = true});
  SecretBuffer secret = secret_from_slice(pattern(16));
  secret_testing::set_faults({});
  EXPECT_FALSE(secret.is_locked());
  // The address is taken now because a dropped secret has no block. Other secrets may hold locks
  // on the same page, so the count is compared with its earlier value and not with zero; unlocking
  // here would take away a lock that this block never added.
  const void* block = secret_testing::raw_block(secret).data();
  const std::size_t count = secret_testing::page_lock_count(block);
  EXPECT_EQ(plain_copy(secret), pattern(16));
  secret_drop(secret);
  EXPECT_EQ(secret_testing::page_lock_count(block), count);
}

TEST_F(SecretBufferTest, EveryDropWipesTheWholeBlock) {
  {
    const SecretBuffer idle = secret_from_slice(pattern(17));
  }
  {
    secret_testing::set_faults({.fail_protect = true});
    // Dropped while still plain: clearing the fault does not encrypt the block, that would take
    // another use.
    const SecretBuffer plain = secret_from_slice(pattern(17));
    secret_testing::set_faults({});
  }
  {
    SecretBuffer explicit_drop = secret_from_slice(pattern(17));
    // The secret is empty afterwards, so its destructor reports nothing more and the total stays
    // at 3. A length of 17 has a 32-byte block, so the check below covers the 15 rounding bytes
    // too.
    secret_drop(explicit_drop);
    EXPECT_TRUE(explicit_drop.empty());
    EXPECT_EQ(secret_testing::raw_block(explicit_drop).data(), nullptr);
  }
  ASSERT_EQ(dropped_blocks.size(), 3u);
  for (const Bytes& block : dropped_blocks) {
    EXPECT_EQ(block.size(), 32u);
    EXPECT_TRUE(all_zero(block));
  }
}

TEST_F(SecretBufferTest, MovingHandsOverTheBlockWithoutCopyingIt) {
  SecretBuffer first = secret_from_slice(pattern(24));
  const std::byte* block = secret_testing::raw_block(first).data();
  SecretBuffer second(std::move(first));
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): moved-from is the empty secret
  EXPECT_EQ(secret_testing::raw_block(second).data(), block);
  EXPECT_TRUE(dropped_blocks.empty());

  SecretBuffer third = secret_from_slice(pattern(5));
  // The target's old block must be wiped and released here, as nothing refers to it after the
  // assignment.
  third = std::move(second);
  EXPECT_EQ(dropped_blocks.size(), 1u);  // the block third held before
  EXPECT_EQ(plain_copy(third), pattern(24));
}

TEST_F(SecretBufferTest, SharedOwnersWipeOnlyWhenTheLastLetsGo) {
  auto owner = std::make_shared<const SecretBuffer>(secret_from_slice(pattern(30)));
  std::shared_ptr<const SecretBuffer> other = owner;
  // The reference count falls from 2 to 1, which drops nothing; the second reset brings it to 0
  // and destroys the secret.
  owner.reset();
  EXPECT_TRUE(dropped_blocks.empty());
  EXPECT_EQ(plain_copy(*other), pattern(30));
  other.reset();
  ASSERT_EQ(dropped_blocks.size(), 1u);
  EXPECT_TRUE(all_zero(dropped_blocks.front()));
}

TEST_F(SecretBufferTest, CloneIsAnIndependentProtectedCopy) {
  SecretBuffer source = secret_from_slice(pattern(50));
  SecretBuffer clone = secret_clone(source);
  EXPECT_TRUE(source.is_protected());
  EXPECT_TRUE(clone.is_protected());
  EXPECT_NE(secret_testing::raw_block(clone).data(), secret_testing::raw_block(source).data());
  EXPECT_EQ(clone.block_size(), source.block_size());
  EXPECT_EQ(plain_copy(clone), pattern(50));
  // The clone wipes its own block, so the source must still read correctly.
  secret_drop(clone);
  EXPECT_EQ(plain_copy(source), pattern(50));
  EXPECT_TRUE(secret_clone(SecretBuffer{}).empty());
}

TEST_F(SecretBufferTest, UnprotectedViewFillsTheBufferInPlace) {
  SecretBuffer secret = secret_new_zeroed(40);
  {
    // The writable view lets a secret be produced directly in its buffer, with no plain vector
    // left to wipe. The block is encrypted when the view goes out of scope, so the raw check comes
    // after that.
    const UnprotectedSecret fill(secret);
    ASSERT_EQ(fill.bytes().size(), 40u);
    EXPECT_TRUE(all_zero(fill.bytes()));
    const Bytes source = pattern(40);
    std::copy(source.begin(), source.end(), fill.bytes().begin());
  }
  EXPECT_TRUE(secret.is_protected());
  expect_idle_block_hides(secret, pattern(40));
  EXPECT_EQ(plain_copy(secret), pattern(40));
}

TEST_F(SecretBufferTest, ConcurrentUsesAlwaysSeeThePlainBytes) {
  const Bytes source = pattern(100);
  const SecretBuffer secret = secret_from_slice(source);
  std::atomic<int> mismatches{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          // Uses on eight threads overlap in changing ways, so the count keeps reaching zero and
          // rising again. If changing the count and encrypting or decrypting were not one step, a
          // thread could read encrypted bytes.
          const ExposedSecret use(secret);
          if (!std::equal(use.bytes().begin(), use.bytes().end(), source.begin(), source.end())) {
            ++mismatches;
          }
        }
      });
    }
  }
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(secret.is_protected());
  expect_idle_block_hides(secret, source);
}

TEST_F(SecretBufferTest, SharedPagesStayLockedWhileAnyLockedSecretUsesThem) {
  std::vector<SecretBuffer> secrets;
  for (int i = 0; i < 16; ++i) secrets.push_back(secret_from_slice(pattern(16)));
  if (!secrets.front().is_locked()) GTEST_SKIP() << "the system refused to lock memory";
  const std::size_t page = detail::memory_page_size();
  auto page_of = [&](const SecretBuffer& s) {
    // Division gives the page index: with 4096-byte pages, addresses 0x5010 and 0x5FF0 both give
    // 5.
    return reinterpret_cast<std::uintptr_t>(secret_testing::raw_block(s).data()) / page;
  };
  // Small blocks share heap pages: find two that do.
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    for (std::size_t j = i + 1; j < secrets.size(); ++j) {
      if (page_of(secrets[i]) != page_of(secrets[j])) continue;
      const void* address = secret_testing::raw_block(secrets[j]).data();
      // Windows keeps no lock count for a page: one unlock releases it however often it was
      // locked. A count per page is therefore needed; dropping one neighbour lowers it by one, and
      // the page stays locked for the other.
      const std::size_t count = secret_testing::page_lock_count(address);
      EXPECT_GE(count, 2u);
      secret_drop(secrets[i]);
      EXPECT_EQ(secret_testing::page_lock_count(address), count - 1);
      EXPECT_TRUE(secrets[j].is_locked());
      return;
    }
  }
  GTEST_SKIP() << "no two blocks landed on one page";
}

// Counts the deallocations it sees whose storage was not wiped first.
template <class T>
struct CheckingAllocator {
  using value_type = T;
  // Static, because a vector works with its own copy of the allocator; separate for each T, so a
  // rebound allocator for another type does not disturb the counts.
  static inline int unwiped = 0;
  static inline int freed = 0;
  CheckingAllocator() = default;
  template <class U>
  CheckingAllocator(const CheckingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) {
    ++freed;
    // n is the allocated capacity, so spare room past the vector's size is checked as well. The
    // storage must be read before it is released.
    if (!all_zero(std::as_bytes(std::span(p, n)))) ++unwiped;
    std::allocator<T>{}.deallocate(p, n);
  }
  bool operator==(const CheckingAllocator&) const = default;
};

TEST(WipedTest, TemporariesAreWipedWhenDoneOrMovedFrom) {
  Bytes plain = pattern(9);
  wipe(plain);
  EXPECT_TRUE(all_zero(plain));

  Wiped<std::array<std::byte, 8>> source;
  std::fill(source->begin(), source->end(), std::byte{0xAB});
  // Moving a std::array copies its bytes, so without a wipe the source would keep a second
  // readable copy.
  Wiped<std::array<std::byte, 8>> target(std::move(source));
  EXPECT_TRUE(all_zero(*source));  // NOLINT(bugprone-use-after-move): moving wipes the source
  EXPECT_EQ((*target)[0], std::byte{0xAB});

  using Checked = std::vector<std::byte, CheckingAllocator<std::byte>>;
  {
    // The arguments after std::in_place go to the vector, giving 64 bytes of 0xCD. Its storage is
    // freed at the end of the scope, so the counts are read after it; wiping later than the free
    // would show up as unwiped.
    Wiped<Checked> temporary(std::in_place, std::size_t{64}, std::byte{0xCD});
    EXPECT_EQ(temporary.bytes().size(), 64u);
  }
  EXPECT_EQ(CheckingAllocator<std::byte>::freed, 1);
  EXPECT_EQ(CheckingAllocator<std::byte>::unwiped, 0);
}

}  // namespace
}  // namespace kovra
