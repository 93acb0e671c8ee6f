/*
 * Keeps secrets in heap blocks that are locked in memory, encrypted while idle and wiped before
 * release. SecretAccess creates a block, decrypts it for the first reader, encrypts it again after
 * the last one and finally drops it; the free functions and SecretBuffer members forward to it.
 * Readers are counted per buffer, whereas exclusive writers need a count of zero. Page locks are
 * counted across all buffers, since several can share a page. Misuse and failed decryption end the
 * process, but a failed lock or encryption is tolerated and recorded in the buffer.
 */
#include "core/crypto/secret.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "core/base/text.hpp"

namespace kovra {
namespace {

std::atomic<bool> fault_lock{false};
std::atomic<bool> fault_protect{false};
std::atomic<secret_testing::DropObserver> drop_observer{nullptr};

// A secret buffer that misbehaves is never left for a caller to continue with.
[[noreturn]] void fatal(std::string_view text) {
  // A string_view need not end in a zero byte, so the length is passed along with the pointer.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

// Small secrets share heap pages, and the system does not count locks per page: unlocking one
// buffer's pages would silently unpin every other live secret on them. So the pages of locked
// buffers are counted here, and a page is unlocked only when its last locked buffer goes.
class PageLocks {
 public:
  bool lock(std::byte* block, std::size_t size) {
    const std::lock_guard guard(mutex_);
    // The mutex covers the system call as well as the counting, so another thread cannot unlock a
    // shared page between the two. A failed lock leaves the counts untouched, and the buffer must
    // then not be unlocked.
    if (!detail::memory_lock(block, size)) return false;
    for_each_page(block, size, [&](std::uintptr_t page) { ++counts_[page]; });
    return true;
  }

  void unlock(std::byte* block, std::size_t size) {
    const std::lock_guard guard(mutex_);
    for_each_page(block, size, [&](std::uintptr_t page) {
      const auto it = counts_.find(page);
      if (it == counts_.end()) fatal("licznik blokad stron bufora tajnego jest niespojny");
      // Leaves only the lambda, and the loop goes on to the next page. With two buffers on one
      // page the count goes from 2 to 1 here, and the second unlock takes it to 0 and releases the
      // page.
      if (--it->second > 0) return;
      counts_.erase(it);
      detail::memory_unlock(reinterpret_cast<void*>(page), page_size_);
    });
  }

  std::size_t count(const void* address) {
    const std::lock_guard guard(mutex_);
    const auto it = counts_.find(page_of(reinterpret_cast<std::uintptr_t>(address)));
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  // With 4096-byte pages, 0x12345 - 0x345 gives 0x12000.
  std::uintptr_t page_of(std::uintptr_t address) const { return address - address % page_size_; }

  template <class F>
  void for_each_page(std::byte* block, std::size_t size, F&& visit) {
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    // The end is the page of the last byte, not of the one after it. With 4096-byte pages, 32
    // bytes at 0x1FF0 end at 0x200F and visit pages 0x1000 and 0x2000. The size must not be zero,
    // or there would be no last byte.
    for (std::uintptr_t page = page_of(first); page <= page_of(first + size - 1);
         page += page_size_) {
      visit(page);
    }
  }

  std::mutex mutex_;
  std::map<std::uintptr_t, std::size_t> counts_;
  const std::size_t page_size_ = detail::memory_page_size();
};

// Never destroyed: secrets held in statics may be dropped after every other static is gone.
PageLocks& page_locks() {
  static PageLocks* const locks = new PageLocks;
  return *locks;
}

// Returns whether the block is now encrypted, and callers store that in protected_. After a
// failure the block stays readable, and the flag keeps the next expose from decrypting plain
// bytes.
bool protect_block(std::byte* block, std::size_t size) {
  if (size == 0) return true;
  if (fault_protect.load()) return false;
  return detail::memory_protect(block, size);
}

void unprotect_block(std::byte* block, std::size_t size) {
  if (size == 0) return;
  const std::uint32_t error = detail::memory_unprotect(block, size);
  // Going on after a failed decryption would hand out encrypted bytes as the secret.
  if (error != 0) {
    fatal("odszyfrowanie bufora tajnego w pamieci: 0x" + hex_upper(error, 8));
  }
}

}  // namespace

// The one place that touches a buffer's fields; every operation below goes through it.
class SecretAccess {
 public:
  // Either `source` is empty or it has exactly `length` bytes. A zero length gives a secret
  // without a block, which the other operations accept.
  static SecretBuffer make(std::size_t length, std::span<const std::byte> source) {
    SecretBuffer secret;
    if (length == 0) return secret;
    // Tested before the size is rounded up to the block unit, where the sum could otherwise wrap
    // around to a small block.
    if (length > std::numeric_limits<std::size_t>::max() - secret_block_unit) {
      fatal("brak pamieci na bufor tajny");
    }
    const std::size_t block_size = secret_block_size_for(length);
    std::byte* const block = detail::secret_heap_alloc(block_size);
    if (block == nullptr) fatal("brak pamieci na bufor tajny");
    secret.data_ = block;
    secret.block_size_ = block_size;
    secret.length_ = length;
    // Locking comes before the copy, so the plain bytes are first written into pages that are
    // already pinned, if the lock succeeded. The result is kept because drop may release only page
    // locks that were counted.
    secret.locked_ = !fault_lock.load() && page_locks().lock(block, block_size);
    if (!source.empty()) std::memcpy(block, source.data(), source.size());
    // The whole block is encrypted, padding included, so the later decryption must cover
    // block_size_ and not length_.
    secret.protected_ = protect_block(block, block_size);
    return secret;
  }

  // Uses nest: two exposes decrypt once and raise the count to 2, and only the second conceal
  // encrypts again. The mutex makes the count and the change of state one step for concurrent
  // readers.
  static void expose(const SecretBuffer& secret) {
    const std::lock_guard guard(secret.mutex_);
    if (secret.uses_ > 0) {
      ++secret.uses_;
      return;
    }
    if (secret.protected_) {
      unprotect_block(secret.data_, secret.block_size_);
      secret.protected_ = false;
    }
    secret.uses_ = 1;
  }

  static void conceal(const SecretBuffer& secret) {
    const std::lock_guard guard(secret.mutex_);
    if (secret.uses_ == 0) fatal("ukrycie bufora tajnego bez odsloniecia");
    if (--secret.uses_ > 0 || secret.protected_) return;
    // If encryption fails, protected_ stays false and the next expose simply uses the plain block.
    secret.protected_ = protect_block(secret.data_, secret.block_size_);
  }

  static std::span<const std::byte> bytes(const SecretBuffer& secret) {
    const std::lock_guard guard(secret.mutex_);
    if (secret.uses_ == 0) fatal("odczyt bufora tajnego bez odsloniecia");
    check_length(secret);
    // The span points into the block itself and is readable only until the last matching conceal,
    // after which the same memory holds encrypted bytes.
    return {secret.data_, secret.length_};
  }

  // Gives writable access without counting a use: uses_ stays 0 while the view is open. The caller
  // must therefore keep the buffer to itself until secret_reconceal, since an expose and conceal
  // in between would encrypt the block under the writer.
  static std::span<std::byte> unprotect_view(SecretBuffer& secret) {
    const std::lock_guard guard(secret.mutex_);
    if (secret.uses_ != 0) fatal("wylaczny dostep do bufora tajnego w uzyciu");
    check_length(secret);
    if (secret.protected_) {
      unprotect_block(secret.data_, secret.block_size_);
      secret.protected_ = false;
    }
    return {secret.data_, secret.length_};
  }

  static void reconceal(SecretBuffer& secret) {
    const std::lock_guard guard(secret.mutex_);
    if (secret.uses_ != 0) fatal("wylaczny dostep do bufora tajnego w uzyciu");
    // Encrypting an already encrypted block twice would garble it for the next decrypt.
    if (!secret.protected_) secret.protected_ = protect_block(secret.data_, secret.block_size_);
  }

  // Takes no lock on the buffer, so the caller must be its only user.
  static void drop(SecretBuffer& secret) noexcept {
    if (secret.uses_ != 0) fatal("zwolnienie bufora tajnego w uzyciu");
    if (secret.block_size_ > 0) {
      // The order matters: wiping comes first, while the pages are still locked, then the observer
      // sees the wiped block, and only then are the pages unlocked and the memory freed. No
      // decryption is needed, as the bytes are overwritten in either state.
      wipe({secret.data_, secret.block_size_});
      if (const auto observer = drop_observer.load()) observer({secret.data_, secret.block_size_});
      if (secret.locked_) page_locks().unlock(secret.data_, secret.block_size_);
      detail::secret_heap_free(secret.data_);
    }
    // Leaves an empty secret, so a later drop, such as the destructor's after secret_drop, finds
    // nothing to release.
    reset(secret);
  }

  // Takes the block of `from`, which must be idle; `from` becomes the empty secret.
  static void move(SecretBuffer& to, SecretBuffer& from) noexcept {
    if (from.uses_ != 0) fatal("przeniesienie bufora tajnego w uzyciu");
    // Whatever `to` held is overwritten without being released, which is why the move assignment
    // drops it first. Each buffer keeps its own mutex, and page locks stay valid because the block
    // does not change its address.
    to.data_ = from.data_;
    to.block_size_ = from.block_size_;
    to.length_ = from.length_;
    to.protected_ = from.protected_;
    to.locked_ = from.locked_;
    reset(from);
  }

  // Shows the block in its current state, encrypted or not, at full block size and without an
  // expose.
  static std::span<const std::byte> raw(const SecretBuffer& secret) {
    return {secret.data_, secret.block_size_};
  }

 private:
  static void check_length(const SecretBuffer& secret) {
    if (secret.length_ > secret.block_size_) fatal("dlugosc bufora tajnego przekracza blok");
  }

  static void reset(SecretBuffer& secret) noexcept {
    secret.data_ = nullptr;
    secret.block_size_ = 0;
    secret.length_ = 0;
    secret.uses_ = 0;
    // Without a block there is nothing to encrypt, so an empty secret counts as protected.
    secret.protected_ = true;
    secret.locked_ = false;
  }
};

SecretBuffer::~SecretBuffer() { SecretAccess::drop(*this); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept { SecretAccess::move(*this, other); }

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  // Without this test a self-move would wipe and free the very block it is about to take over.
  if (this != &other) {
    SecretAccess::drop(*this);
    SecretAccess::move(*this, other);
  }
  return *this;
}

bool SecretBuffer::is_protected() const {
  const std::lock_guard guard(mutex_);
  return protected_;
}

SecretBuffer secret_new_zeroed(std::size_t length) { return SecretAccess::make(length, {}); }

SecretBuffer secret_take_bytes(std::span<std::byte> bytes) {
  SecretBuffer secret = SecretAccess::make(bytes.size(), bytes);
  // Runs after the copy, so the caller's plain bytes are gone once the secret exists.
  // secret_from_slice leaves its source as it is.
  wipe(bytes);
  return secret;
}

SecretBuffer secret_from_slice(std::span<const std::byte> bytes) {
  return SecretAccess::make(bytes.size(), bytes);
}

SecretBuffer secret_clone(const SecretBuffer& source) {
  // Keeps the source exposed while make copies from it; the clone gets a block, page locks and
  // encryption of its own.
  const ExposedSecret use(source);
  return SecretAccess::make(source.size(), use.bytes());
}

const SecretBuffer& secret_expose(const SecretBuffer& secret) {
  SecretAccess::expose(secret);
  return secret;
}

std::span<const std::byte> secret_bytes(const SecretBuffer& secret) {
  return SecretAccess::bytes(secret);
}

void secret_conceal(const SecretBuffer& secret) { SecretAccess::conceal(secret); }

std::span<std::byte> secret_unprotect_view(SecretBuffer& secret) {
  return SecretAccess::unprotect_view(secret);
}

void secret_reconceal(SecretBuffer& secret) { SecretAccess::reconceal(secret); }

void secret_drop(SecretBuffer& secret) { SecretAccess::drop(secret); }

namespace secret_testing {

void set_faults(Faults faults) {
  fault_lock.store(faults.fail_lock);
  fault_protect.store(faults.fail_protect);
}

void set_drop_observer(DropObserver observer) { drop_observer.store(observer); }

std::span<const std::byte> raw_block(const SecretBuffer& secret) { return SecretAccess::raw(secret); }

// Counts the locked buffers that touch the page of `address`; 0 means that none does.
std::size_t page_lock_count(const void* address) { return page_locks().count(address); }

}  // namespace secret_testing

}  // namespace kovra
