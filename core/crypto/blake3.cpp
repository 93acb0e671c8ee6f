#include "core/crypto/blake3.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

#include "core/base/cpu.hpp"
#include "core/crypto/blake3_kernels.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

using namespace blake3_detail;

namespace {

// The most chunks hashed into one subtree at a time: large enough that the parent levels run
// in full vectors, small enough that their chaining values stay on the stack.
constexpr std::size_t kGroupChunks = 64;
constexpr unsigned kGroupLevel = 6;
static_assert(std::size_t{1} << kGroupLevel == kGroupChunks);
// Subtrees a parallel step deals out per thread, so that a thread slowed by the system does
// not hold up the step for long.
constexpr std::size_t kPiecesPerThread = 4;

using Cv = Blake3::Cv;

// ---- Paths -----------------------------------------------------------------------------------

Blake3Path widest_path() {
  for (const Blake3Path path : {Blake3Path::avx512, Blake3Path::avx2, Blake3Path::sse41}) {
    if (blake3_path_available(path)) return path;
  }
  return Blake3Path::portable;
}

std::atomic<Blake3Path>& active_path() {
  static std::atomic<Blake3Path> path{widest_path()};
  return path;
}

using Kernel = void (*)(const std::uint32_t*, const Batch&, std::byte*);

// Runs the kernel over as many whole groups of `lanes` inputs as the batch has left.
void run_kernel(Kernel kernel, std::size_t lanes, const std::uint32_t* key, Batch& batch, std::size_t& count,
                std::byte*& out) {
  for (; count >= lanes; count -= lanes) {
    kernel(key, batch, out);
    batch.input += lanes * batch.stride;
    if (batch.counter_steps) batch.counter += lanes;
    out += lanes * kCvBytes;
  }
}

// The chaining values of `count` inputs, with the widest kernel the active path allows and
// narrower ones for what is left over.
void hash_batch(const Cv& key, Batch batch, std::size_t count, std::byte* out) {
  const Blake3Path path = active_path().load(std::memory_order_relaxed);
  if (path >= Blake3Path::avx512) run_kernel(hash_batch_avx512, kAvx512Lanes, key.data(), batch, count, out);
  if (path >= Blake3Path::avx2) run_kernel(hash_batch_avx2, kAvx2Lanes, key.data(), batch, count, out);
  if (path >= Blake3Path::sse41) run_kernel(hash_batch_sse41, kSse41Lanes, key.data(), batch, count, out);
  hash_batch_portable(key.data(), batch, count, out);
}

Cv load_cv(const std::byte* bytes) {
  Cv cv;
  std::memcpy(cv.data(), bytes, kCvBytes);  // little endian: both builds run on x86-64
  return cv;
}

// A complete subtree of `chunks` whole chunks (a power of two, at most kGroupChunks) whose first
// chunk has the given counter: its chunks side by side, then each level of parents side by side.
Cv subtree_cv(const Cv& key, std::uint8_t mode, const std::byte* input, std::size_t chunks, std::uint64_t counter) {
  assert(std::has_single_bit(chunks) && chunks <= kGroupChunks);
  std::byte cvs[kGroupChunks * kCvBytes];
  hash_batch(key, {input, kChunkBytes, kBlocksPerChunk, counter, true, mode, kChunkStart, kChunkEnd}, chunks, cvs);
  // Parent i reads bytes 64i to 64i + 63 and writes 32i to 32i + 31, which no later parent reads.
  for (std::size_t n = chunks; n > 1; n /= 2) {
    hash_batch(key, {cvs, kBlockBytes, 1, 0, false, static_cast<std::uint8_t>(mode | kParent), 0, 0}, n / 2, cvs);
  }
  return load_cv(cvs);
}

// The largest power of two that is at most `limit` and divides `counter` (any, for 0).
std::size_t aligned_power(std::uint64_t counter, std::size_t limit) {
  std::size_t chunks = std::bit_floor(limit);
  if (counter != 0) chunks = std::min<std::size_t>(chunks, std::size_t{1} << std::countr_zero(counter));
  return chunks;
}

}  // namespace

// ---- Paths -------------------------------------------------------------------------------------

bool blake3_path_available(Blake3Path path) {
  const CpuInfo& cpu = cpu_info();
  switch (path) {
    case Blake3Path::portable:
      return true;
    case Blake3Path::sse41:
      return cpu.sse41;
    case Blake3Path::avx2:
      return cpu.sse41 && cpu.avx2;
    case Blake3Path::avx512:
      return cpu.sse41 && cpu.avx2 && cpu.avx512f;
  }
  return false;
}

Blake3Path blake3_path() { return active_path().load(); }

bool blake3_use(Blake3Path path) {
  if (!blake3_path_available(path)) return false;
  active_path().store(path);
  return true;
}

// ---- The tree ----------------------------------------------------------------------------------

// A compression whose result is not needed yet: the root of the tree is compressed again with
// the root flag, once per 64 bytes of output.
struct Blake3::Output {
  Cv input_cv{};
  std::array<std::byte, kBlockBytes> block{};
  std::uint64_t counter = 0;
  std::uint8_t length = 0;
  std::uint8_t flags = 0;

  Cv chaining_value() const {
    std::uint32_t words[16];
    compress(input_cv.data(), block.data(), counter, length, flags, words);
    Cv cv;
    std::copy_n(words, kCvWords, cv.begin());
    return cv;
  }

  static Output parent(const Cv& key, std::uint8_t mode, const Cv& left, const Cv& right) {
    Output out{key, {}, 0, static_cast<std::uint8_t>(kBlockBytes), static_cast<std::uint8_t>(mode | kParent)};
    std::memcpy(out.block.data(), left.data(), kCvBytes);
    std::memcpy(out.block.data() + kCvBytes, right.data(), kCvBytes);
    return out;
  }

  void root_bytes(std::span<std::byte> out) const {
    for (std::uint64_t index = 0; !out.empty(); ++index) {
      std::uint32_t words[16];
      compress(input_cv.data(), block.data(), index, length, static_cast<std::uint8_t>(flags | kRoot), words);
      const std::size_t take = std::min(out.size(), kBlockBytes);
      std::memcpy(out.data(), words, take);
      out = out.subspan(take);
    }
  }
};

Blake3::Blake3() : Blake3(Cv{kIv[0], kIv[1], kIv[2], kIv[3], kIv[4], kIv[5], kIv[6], kIv[7]}, 0) {}

Blake3::Blake3(const Cv& key, std::uint8_t mode) : key_(key), mode_(mode), chunk_cv_(key) {}

Blake3 Blake3::keyed(std::span<const std::byte, kBlake3KeySize> key) {
  Blake3 hasher(load_cv(key.data()), kKeyedHash);
  return hasher;
}

Blake3 Blake3::derive_key(std::string_view context) {
  Blake3 context_hasher(Blake3().key_, kDeriveKeyContext);
  context_hasher.update(std::as_bytes(std::span(context.data(), context.size())));
  std::array<std::byte, kBlake3KeySize> context_key;
  context_hasher.finish(context_key);
  Blake3 hasher(load_cv(context_key.data()), kDeriveKeyMaterial);
  wipe(context_key);
  return hasher;
}

Blake3::~Blake3() {
  wipe(std::as_writable_bytes(std::span(key_)));
  wipe(std::as_writable_bytes(std::span(chunk_cv_)));
  wipe(block_);
  wipe(std::as_writable_bytes(std::span(stack_)));
}

void Blake3::reset() {
  chunk_cv_ = key_;
  block_.fill(std::byte{0});
  block_length_ = 0;
  blocks_done_ = 0;
  chunks_done_ = 0;
  depth_ = 0;
}

std::size_t Blake3::chunk_length() const { return std::size_t{blocks_done_} * kBlockBytes + block_length_; }

Blake3& Blake3::update(std::span<const std::byte> data) {
  while (!data.empty()) data = step(data);
  return *this;
}

Blake3& Blake3::update(std::span<const std::byte> data, TaskTeam& team) {
  while (!data.empty()) data = team.size() > 1 ? step_parallel(data, team) : step(data);
  return *this;
}

// One move of the sequential hasher: into the current chunk, or one whole subtree past it. The
// input's last byte always stays in the chunk, which only finish() ends.
std::span<const std::byte> Blake3::step(std::span<const std::byte> data) {
  if (chunk_length() == kChunkBytes) end_chunk();
  if (chunk_length() > 0 || data.size() <= kChunkBytes) {
    const std::size_t take = std::min(kChunkBytes - chunk_length(), data.size());
    absorb(data.first(take));
    return data.subspan(take);
  }
  const std::size_t chunks = aligned_power(chunks_done_, std::min((data.size() - 1) / kChunkBytes, kGroupChunks));
  push_subtree(subtree_cv(key_, mode_, data.data(), chunks, chunks_done_),
               static_cast<unsigned>(std::countr_zero(chunks)));
  return data.subspan(chunks * kChunkBytes);
}

// Whole groups side by side on the team once the tree stands at a group boundary; the
// sequential step gets it there.
std::span<const std::byte> Blake3::step_parallel(std::span<const std::byte> data, TaskTeam& team) {
  const std::size_t groups = data.size() > kChunkBytes ? (data.size() - 1) / kChunkBytes / kGroupChunks : 0;
  if (chunk_length() > 0 || chunks_done_ % kGroupChunks != 0 || groups < 2) return step(data);
  constexpr std::size_t kGroupBytes = kGroupChunks * kChunkBytes;
  std::vector<Cv> cvs(groups);
  const std::size_t pieces = std::min(groups, team.size() * kPiecesPerThread);
  team.run(pieces, [&](std::size_t piece) {
    for (std::size_t group = groups * piece / pieces; group < groups * (piece + 1) / pieces; ++group) {
      cvs[group] = subtree_cv(key_, mode_, data.data() + group * kGroupBytes, kGroupChunks,
                              chunks_done_ + group * kGroupChunks);
    }
  });
  for (const Cv& cv : cvs) push_subtree(cv, kGroupLevel);
  wipe(std::as_writable_bytes(std::span(cvs)));
  return data.subspan(groups * kGroupBytes);
}

// Feeds bytes of the current chunk, which they do not overfill. A full block is compressed only
// when a byte after it arrives.
void Blake3::absorb(std::span<const std::byte> data) {
  while (!data.empty()) {
    if (block_length_ == kBlockBytes) {
      const auto flags = static_cast<std::uint8_t>(mode_ | (blocks_done_ == 0 ? kChunkStart : 0));
      std::uint32_t words[16];
      compress(chunk_cv_.data(), block_.data(), chunks_done_, kBlockBytes, flags, words);
      std::copy_n(words, kCvWords, chunk_cv_.begin());
      ++blocks_done_;
      block_.fill(std::byte{0});
      block_length_ = 0;
    }
    const std::size_t take = std::min(kBlockBytes - block_length_, data.size());
    std::memcpy(block_.data() + block_length_, data.data(), take);
    block_length_ = static_cast<std::uint8_t>(block_length_ + take);
    data = data.subspan(take);
  }
}

// Adds the root of a complete subtree of 2^level chunks and joins every pair of subtrees that is
// now complete. Their parents are never the root of the whole tree: input always follows.
void Blake3::push_subtree(Cv cv, unsigned level) {
  assert(chunks_done_ % (std::uint64_t{1} << level) == 0);
  chunks_done_ += std::uint64_t{1} << level;
  for (std::uint64_t total = chunks_done_ >> level; (total & 1) == 0; total >>= 1) {
    assert(depth_ > 0);
    cv = Output::parent(key_, mode_, stack_[--depth_], cv).chaining_value();
  }
  assert(depth_ < kMaxDepth);
  stack_[depth_++] = cv;
}

void Blake3::end_chunk() {
  const Cv cv = chunk_output().chaining_value();
  chunk_cv_ = key_;
  block_.fill(std::byte{0});
  block_length_ = 0;
  blocks_done_ = 0;
  push_subtree(cv, 0);
}

Blake3::Output Blake3::chunk_output() const {
  const auto flags = static_cast<std::uint8_t>(mode_ | kChunkEnd | (blocks_done_ == 0 ? kChunkStart : 0));
  return {chunk_cv_, block_, chunks_done_, block_length_, flags};
}

void Blake3::finish(std::span<std::byte> out) const {
  Output output = chunk_output();
  for (std::size_t level = depth_; level-- > 0;) {
    output = Output::parent(key_, mode_, stack_[level], output.chaining_value());
  }
  output.root_bytes(out);
}

Blake3Digest Blake3::finish() const {
  Blake3Digest digest;
  finish(digest);
  return digest;
}

Blake3Digest blake3(std::span<const std::byte> data) { return Blake3().update(data).finish(); }

}  // namespace kovra
