/*
 * Remembers which names were seen by storing 128 bits of each name's BLAKE3 digest in an
 * open-addressed table, not the names themselves. Insertion and lookup share one probe, which
 * stops at the matching digest or the first free slot.
 */
#include "core/disk/name_set.hpp"

#include <cstring>

#include "core/crypto/blake3.hpp"

namespace kovra {
namespace {

constexpr std::size_t kFirstSlots = 64;

bool is_free(const std::array<std::uint64_t, 2>& slot) { return slot[0] == 0 && slot[1] == 0; }

}  // namespace

NameSet::Digest NameSet::digest_of(std::span<const std::byte> name) {
  const Blake3Digest full = blake3(name);
  Digest digest{};
  std::memcpy(digest.data(), full.data(), sizeof digest);
  // An all-zero slot means free, so this bit keeps every stored digest distinct from one.
  digest[1] |= 1;
  return digest;
}

std::size_t NameSet::slot_of(const Digest& digest) const {
  const std::size_t mask = slots_.size() - 1;
  // The digest is uniform already: its first word is a good start, linear probing keeps the
  // search in one cache line mostly.
  for (std::size_t at = digest[0] & mask;; at = (at + 1) & mask) {
    if (is_free(slots_[at]) || slots_[at] == digest) return at;
  }
}

void NameSet::grow() {
  std::vector<Digest> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Digest{});
  for (const Digest& digest : old) {
    if (!is_free(digest)) slots_[slot_of(digest)] = digest;
  }
}

bool NameSet::insert(std::span<const std::byte> name) {
  // Growing at three quarters full leaves free slots, without which probing for an absent name
  // would never end. With 64 slots the 49th name triggers it: 49 * 4 = 196 exceeds 192. Doubling
  // keeps the size a power of two, as the mask in slot_of requires.
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const Digest digest = digest_of(name);
  Digest& slot = slots_[slot_of(digest)];
  if (!is_free(slot)) return false;
  slot = digest;
  ++count_;
  return true;
}

bool NameSet::contains(std::span<const std::byte> name) const {
  // Before the first insertion there are no slots to probe.
  if (count_ == 0) return false;
  return !is_free(slots_[slot_of(digest_of(name))]);
}

}  // namespace kovra
