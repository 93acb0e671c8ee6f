// BLAKE3: the hash of the checksum tool beside SHA-2 and SHA-3, in its three modes (hash, keyed
// hash, key derivation) with output of any length. No package serves it to both builds, so it is
// ours, written from the published design: a compression function with seven rounds, 1 KiB
// chunks hashed independently and joined by parent nodes into a binary tree.
//
//   Blake3 hasher;                     // or Blake3::keyed(key), Blake3::derive_key(context)
//   hasher.update(part1).update(part2);
//   Blake3Digest digest = hasher.finish();
//
// The independence of the chunks is what makes it fast: the vector paths compress 4, 8 or 16
// chunks side by side (SSE4.1, AVX2, AVX-512), chosen once at start-up as the widest the
// processor and the system support; tests force each path with blake3_use. Given a TaskTeam,
// update() also spreads large inputs over its threads. Every path and thread count gives the
// same digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/base/task_team.hpp"

namespace kovra {

inline constexpr std::size_t kBlake3KeySize = 32;
inline constexpr std::size_t kBlake3DigestSize = 32;
// The subtrees a parallel update hashes side by side: 64 chunks of 1 KiB.
inline constexpr std::size_t kBlake3GroupBytes = 64 * 1024;

using Blake3Digest = std::array<std::byte, kBlake3DigestSize>;

// Ordered by width: a path also uses the narrower ones for the inputs its own width leaves over.
enum class Blake3Path : std::uint8_t { portable, sse41, avx2, avx512 };

bool blake3_path_available(Blake3Path path);
Blake3Path blake3_path();
// False (and nothing changed) when the processor or the system lacks the path.
bool blake3_use(Blake3Path path);

class Blake3 {
 public:
  // Plain hashing.
  Blake3();
  // A keyed hash (a MAC or PRF) under a 32-byte key.
  static Blake3 keyed(std::span<const std::byte, kBlake3KeySize> key);
  // Key derivation: the context names the purpose (a fixed, application-wide text); the key
  // material is then fed with update().
  static Blake3 derive_key(std::string_view context);

  // The state, which may hold a key, is wiped.
  ~Blake3();
  Blake3(const Blake3&) = default;
  Blake3& operator=(const Blake3&) = default;

  Blake3& update(std::span<const std::byte> data);
  // The same, with large inputs spread over the team's threads.
  Blake3& update(std::span<const std::byte> data, TaskTeam& team);

  // The first out.size() bytes of the output (any length; 32 is the standard digest). The
  // hasher is not changed: more input may follow.
  void finish(std::span<std::byte> out) const;
  Blake3Digest finish() const;

  // Back to the state right after construction, same key and mode.
  void reset();

  // Input that the team's threads make themselves (reading a file at offsets), hashed where it is
  // made while it is still in the thread's cache. The buffer is cut into pieces of
  // `piece_bytes` (a multiple of kBlake3GroupBytes); fill(offset, piece) writes bytes
  // offset ... offset + piece.size() - 1 of the stretch into the piece and returns how many it
  // wrote, fewer only where the input ends. Returns the bytes taken: the stretch up to the end
  // of the first short piece. A fill that fails should say so to its caller and return 0.
  using Fill = std::function<std::size_t(std::uint64_t offset, std::span<std::byte> piece)>;
  std::size_t update_filled(std::span<std::byte> buffer, std::size_t piece_bytes, TaskTeam& team, const Fill& fill);

  // Chaining values are eight words. The stack holds the complete subtrees so far, at most one
  // per level of the tree and one more (a 2^64-byte input has 54 levels of 1 KiB chunks).
  using Cv = std::array<std::uint32_t, 8>;
  static constexpr std::size_t kMaxDepth = 55;

 private:
  // A compression whose result is not needed yet: the root of the tree is compressed again with
  // the root flag, once per 64 bytes of output.
  struct Output {
    Cv input_cv{};
    std::array<std::byte, 64> block{};
    std::uint64_t counter = 0;
    std::uint8_t length = 0;
    std::uint8_t flags = 0;

    Cv chaining_value() const;
    void root_bytes(std::span<std::byte> out) const;
  };

  Blake3(const Cv& key, std::uint8_t mode);

  Output parent(const Cv& left, const Cv& right) const;
  Output subtree_output(const std::byte* input, std::size_t chunks, std::uint64_t counter) const;
  std::span<const std::byte> step(std::span<const std::byte> data);
  std::span<const std::byte> step_parallel(std::span<const std::byte> data, TaskTeam& team);
  void absorb(std::span<const std::byte> data);
  void push_subtree(const Output& top, unsigned level);
  std::size_t join_complete_pairs(std::array<Cv, kMaxDepth>& stack, std::size_t depth) const;
  void end_chunk();
  Output chunk_output() const;
  std::size_t chunk_length() const;
  bool at_group_boundary() const;

  Cv key_{};
  std::uint8_t mode_ = 0;
  // The chunk being filled: its chaining value so far, the block not yet compressed (kept back
  // until more input shows that it is not the last), and the blocks compressed before it.
  Cv chunk_cv_{};
  std::array<std::byte, 64> block_{};
  std::uint8_t block_length_ = 0;
  std::uint8_t blocks_done_ = 0;
  // Whole chunks before the current one: the current chunk's counter.
  std::uint64_t chunks_done_ = 0;
  // The roots of the complete subtrees so far, largest first. Pairs are joined only when the
  // next subtree arrives, so that the last one can still turn out to be the whole tree; its
  // own top node is kept for that case.
  std::array<Cv, kMaxDepth> stack_{};
  std::size_t depth_ = 0;
  Output last_top_{};
};

// The 32-byte BLAKE3 hash of `data`.
Blake3Digest blake3(std::span<const std::byte> data);

}  // namespace kovra
