// Protected secrets. Every password, key-file digest, derived key and identity secret lives in
// a SecretBuffer: a heap block rounded up to 16 bytes, locked into physical memory where the
// system allows it, encrypted in place while nobody uses it, and wiped before it is freed.
//
// Reading a secret:   ExposedSecret use(secret); ... use.bytes() ...   (any thread, shared)
// Filling a secret:   auto out = secret_new_zeroed(64);
//                     { UnprotectedSecret fill(out); derive_into(fill.bytes()); }
// The guards pair secret_expose/secret_conceal and secret_unprotect_view/secret_reconceal, so
// no path out of a scope leaves the bytes decrypted. Copies that outlive a use go into a new
// SecretBuffer (secret_clone); plain temporaries are wiped (wipe, Wiped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>

namespace kovra {

// The unit of the system's in-memory encryption; every block is a whole number of them.
inline constexpr std::size_t secret_block_unit = 16;

// The block size a secret of `length` bytes occupies.
constexpr std::size_t secret_block_size_for(std::size_t length) {
  return (length + secret_block_unit - 1) / secret_block_unit * secret_block_unit;
}

// One owner at a time: the buffer moves, and the only way to copy the secret is secret_clone.
// Threads that use one buffer at once share it by reference (or through a
// std::shared_ptr<const SecretBuffer>, whose last owner then wipes and frees the block).
class SecretBuffer {
 public:
  // The empty secret: no block, counted as protected, not locked.
  SecretBuffer() noexcept = default;
  ~SecretBuffer();
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  // The number of secret bytes.
  std::size_t size() const noexcept { return length_; }
  bool empty() const noexcept { return length_ == 0; }
  std::size_t block_size() const noexcept { return block_size_; }
  // Whether the block is pinned in physical memory.
  bool is_locked() const noexcept { return locked_; }
  // Whether the block is encrypted right now (false while in use, or after a failed protect).
  bool is_protected() const;

 private:
  friend class SecretAccess;

  std::byte* data_ = nullptr;
  std::size_t block_size_ = 0;
  std::size_t length_ = 0;
  // Guards uses_ and protected_: several threads may expose one buffer at once.
  mutable std::mutex mutex_;
  mutable std::uint64_t uses_ = 0;
  mutable bool protected_ = true;
  bool locked_ = false;
};

// n zero bytes, concealed; the output buffer of derivations (fill it with UnprotectedSecret).
SecretBuffer secret_new_zeroed(std::size_t length);
// Copies the bytes into a new buffer, then overwrites every byte of the source with zero.
SecretBuffer secret_take_bytes(std::span<std::byte> bytes);
// Copies the bytes into a new buffer and leaves the source as it was: the caller wipes it.
SecretBuffer secret_from_slice(std::span<const std::byte> bytes);
// A new buffer with the same bytes; the source is exposed only for the copy.
SecretBuffer secret_clone(const SecretBuffer& source);

// Begins one use; the first of overlapping uses decrypts the block. Prefer ExposedSecret.
const SecretBuffer& secret_expose(const SecretBuffer& secret);
// The plain bytes, valid only between secret_expose and the matching secret_conceal.
std::span<const std::byte> secret_bytes(const SecretBuffer& secret);
// Ends one use; the last of overlapping uses encrypts the block again.
void secret_conceal(const SecretBuffer& secret);

// Decrypts for an owner that holds the only reference, so it may write the bytes in place.
// The partner is secret_reconceal. Prefer UnprotectedSecret.
std::span<std::byte> secret_unprotect_view(SecretBuffer& secret);
void secret_reconceal(SecretBuffer& secret);

// Wipes, unlocks and frees the block now; the buffer becomes empty. The destructor does the
// same. No use may be in progress.
void secret_drop(SecretBuffer& secret);

// One shared, read-only use of a secret for the life of the guard.
class ExposedSecret {
 public:
  explicit ExposedSecret(const SecretBuffer& secret) : secret_(secret_expose(secret)) {}
  ~ExposedSecret() { secret_conceal(secret_); }
  ExposedSecret(const ExposedSecret&) = delete;
  ExposedSecret& operator=(const ExposedSecret&) = delete;

  std::span<const std::byte> bytes() const { return secret_bytes(secret_); }

 private:
  const SecretBuffer& secret_;
};

// Exclusive, writable access to a secret for the life of the guard.
class UnprotectedSecret {
 public:
  explicit UnprotectedSecret(SecretBuffer& secret)
      : secret_(secret), bytes_(secret_unprotect_view(secret)) {}
  ~UnprotectedSecret() { secret_reconceal(secret_); }
  UnprotectedSecret(const UnprotectedSecret&) = delete;
  UnprotectedSecret& operator=(const UnprotectedSecret&) = delete;

  std::span<std::byte> bytes() const { return bytes_; }

 private:
  SecretBuffer& secret_;
  std::span<std::byte> bytes_;
};

// Overwrites the bytes with zero in a way the compiler cannot leave out.
void wipe(std::span<std::byte> bytes) noexcept;

// A plain temporary (std::array or std::vector of trivially copyable elements) that is wiped
// when it goes out of scope and when it is moved from. Size a vector once: growing it would
// leave unwiped copies of the old storage behind.
template <class T>
class Wiped {
 public:
  Wiped() = default;
  template <class... Args>
  explicit Wiped(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  Wiped(Wiped&& other) noexcept : value_(std::move(other.value_)) { other.clear(); }
  Wiped& operator=(Wiped&& other) noexcept {
    if (this != &other) {
      clear();
      value_ = std::move(other.value_);
      other.clear();
    }
    return *this;
  }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { clear(); }

  T& operator*() noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }
  std::span<std::byte> bytes() noexcept { return std::as_writable_bytes(std::span(value_)); }

 private:
  static_assert(std::is_trivially_copyable_v<typename T::value_type>);
  void clear() noexcept { wipe(bytes()); }

  T value_{};
};

// Test seams: let tests see the raw block and force the failure paths the system rarely takes.
namespace secret_testing {

struct Faults {
  bool fail_lock = false;
  bool fail_protect = false;
};
void set_faults(Faults faults);

// Called by every drop with the whole block after it was wiped and before it is freed.
using DropObserver = void (*)(std::span<const std::byte> block);
void set_drop_observer(DropObserver observer);

// The block as it sits in memory (ciphertext while idle).
std::span<const std::byte> raw_block(const SecretBuffer& secret);

// How many live locked buffers hold the memory page that contains `address`.
std::size_t page_lock_count(const void* address);

}  // namespace secret_testing

// The platform half, in secret_posix.cpp and secret_windows.cpp.
namespace detail {

// Zero-filled block from the process heap; nullptr when the heap is exhausted.
std::byte* secret_heap_alloc(std::size_t size);
void secret_heap_free(std::byte* block);
std::size_t memory_page_size();
bool memory_lock(void* address, std::size_t size);
void memory_unlock(void* address, std::size_t size);
// Encrypts the block in place for this process; false when the system refuses.
bool memory_protect(std::byte* block, std::size_t size);
// Decrypts the block in place; 0 on success, else the system error as an HRESULT.
std::uint32_t memory_unprotect(std::byte* block, std::size_t size);

}  // namespace detail

}  // namespace kovra
