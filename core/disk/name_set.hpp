// The set of names an extraction remembers: every output path it handed out, every file it made
// and every folder it met. An archive may hold millions of entries, so a name is kept as its
// 128-bit BLAKE3 digest in one open-addressed table (about 30 bytes a name, whatever its
// length) instead of as text. Two different names sharing a digest would take 2^64 names to
// expect once, and nobody can make one on purpose.
//
//   NameSet taken;
//   if (!taken.insert(key)) ...           // the key was there already
//   if (taken.contains(key)) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kovra {

class NameSet {
 public:
  // Adds the name; false when it was there already.
  bool insert(std::span<const std::byte> name);
  bool insert(std::string_view name) { return insert(std::as_bytes(std::span(name))); }
  bool contains(std::span<const std::byte> name) const;
  bool contains(std::string_view name) const { return contains(std::as_bytes(std::span(name))); }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  // Never all zero: that marks a free slot.
  using Digest = std::array<std::uint64_t, 2>;

  static Digest digest_of(std::span<const std::byte> name);
  // The slot holding the digest, or the free slot where it belongs.
  std::size_t slot_of(const Digest& digest) const;
  void grow();

  std::vector<Digest> slots_;  // a power of two, at most three quarters taken
  std::size_t count_ = 0;
};

}  // namespace kovra
