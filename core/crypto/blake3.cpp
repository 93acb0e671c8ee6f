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
constexpr std::size_t kGroupChunks = kBlake3GroupBytes / kChunkBytes;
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

Blake3::Cv Blake3::Output::chaining_value() const {
  std::uint32_t words[16];
  compress(input_cv.data(), block.data(), counter, length, flags, words);
  Cv cv;
  std::copy_n(words, kCvWords, cv.begin());
  return cv;
}

void Blake3::Output::root_bytes(std::span<std::byte> out) const {
  for (std::uint64_t index = 0; !out.empty(); ++index) {
    std::uint32_t words[16];
    compress(input_cv.data(), block.data(), index, length, static_cast<std::uint8_t>(flags | kRoot), words);
    const std::size_t take = std::min(out.size(), kBlockBytes);
    std::memcpy(out.data(), words, take);
    out = out.subspan(take);
  }
}

Blake3::Output Blake3::parent(const Cv& left, const Cv& right) const {
  Output out{key_, {}, 0, static_cast<std::uint8_t>(kBlockBytes), static_cast<std::uint8_t>(mode_ | kParent)};
  std::memcpy(out.block.data(), left.data(), kCvBytes);
  std::memcpy(out.block.data() + kCvBytes, right.data(), kCvBytes);
  return out;
}

// The top node of a complete subtree of `chunks` whole chunks (a power of two, 2 to
// kGroupChunks) whose first chunk has the given counter: its chunks side by side, then each
// level of parents side by side, down to the two halves.
Blake3::Output Blake3::subtree_output(const std::byte* input, std::size_t chunks, std::uint64_t counter) const {
  assert(std::has_single_bit(chunks) && chunks >= 2 && chunks <= kGroupChunks);
  std::byte cvs[kGroupChunks * kCvBytes];
  hash_batch(key_, {input, kChunkBytes, kBlocksPerChunk, counter, true, mode_, kChunkStart, kChunkEnd}, chunks, cvs);
  // Parent i reads bytes 64i to 64i + 63 and writes 32i to 32i + 31, which no later parent reads.
  for (std::size_t n = chunks; n > 2; n /= 2) {
    hash_batch(key_, {cvs, kBlockBytes, 1, 0, false, static_cast<std::uint8_t>(mode_ | kParent), 0, 0}, n / 2, cvs);
  }
  const Output top = parent(load_cv(cvs), load_cv(cvs + kCvBytes));
  wipe(cvs);
  return top;
}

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
  wipe(std::as_writable_bytes(std::span(&last_top_, 1)));
}

void Blake3::reset() {
  chunk_cv_ = key_;
  block_.fill(std::byte{0});
  block_length_ = 0;
  blocks_done_ = 0;
  chunks_done_ = 0;
  depth_ = 0;
  last_top_ = {};
}

std::size_t Blake3::chunk_length() const { return std::size_t{blocks_done_} * kBlockBytes + block_length_; }

bool Blake3::at_group_boundary() const { return chunk_length() == 0 && chunks_done_ % kGroupChunks == 0; }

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
  const std::size_t chunks = chunk_length() == 0 && data.size() > kChunkBytes
                                 ? aligned_power(chunks_done_, std::min((data.size() - 1) / kChunkBytes, kGroupChunks))
                                 : 1;
  if (chunks == 1) {
    const std::size_t take = std::min(kChunkBytes - chunk_length(), data.size());
    absorb(data.first(take));
    return data.subspan(take);
  }
  push_subtree(subtree_output(data.data(), chunks, chunks_done_), static_cast<unsigned>(std::countr_zero(chunks)));
  return data.subspan(chunks * kChunkBytes);
}

// Whole groups side by side on the team once the tree stands at a group boundary; the
// sequential step gets it there.
std::span<const std::byte> Blake3::step_parallel(std::span<const std::byte> data, TaskTeam& team) {
  const std::size_t groups = data.size() > kChunkBytes ? (data.size() - 1) / kBlake3GroupBytes : 0;
  if (!at_group_boundary() || groups < 2) return step(data);
  std::vector<Output> tops(groups);
  const std::size_t pieces = std::min(groups, team.size() * kPiecesPerThread);
  team.run(pieces, [&](std::size_t piece) {
    for (std::size_t group = groups * piece / pieces; group < groups * (piece + 1) / pieces; ++group) {
      tops[group] = subtree_output(data.data() + group * kBlake3GroupBytes, kGroupChunks,
                                   chunks_done_ + group * kGroupChunks);
    }
  });
  for (const Output& top : tops) push_subtree(top, kGroupLevel);
  wipe(std::as_writable_bytes(std::span(tops)));
  return data.subspan(groups * kBlake3GroupBytes);
}

std::size_t Blake3::update_filled(std::span<std::byte> buffer, std::size_t piece_bytes, TaskTeam& team,
                                  const Fill& fill) {
  assert(piece_bytes % kBlake3GroupBytes == 0 && buffer.size() % piece_bytes == 0);
  const std::size_t pieces = buffer.size() / piece_bytes;
  const std::size_t groups_per_piece = piece_bytes / kBlake3GroupBytes;
  const bool aligned = at_group_boundary();
  std::vector<std::size_t> got(pieces);
  std::vector<Output> tops(aligned ? pieces * groups_per_piece : 0);
  team.run(pieces, [&](std::size_t piece) {
    const auto bytes = buffer.subspan(piece * piece_bytes, piece_bytes);
    got[piece] = fill(piece * piece_bytes, bytes);
    for (std::size_t group = 0; aligned && group < got[piece] / kBlake3GroupBytes; ++group) {
      const std::size_t index = piece * groups_per_piece + group;
      tops[index] = subtree_output(bytes.data() + group * kBlake3GroupBytes, kGroupChunks,
                                   chunks_done_ + index * kGroupChunks);
    }
  });
  std::size_t taken = 0;
  for (std::size_t piece = 0; piece < pieces && (piece == 0 || got[piece - 1] == piece_bytes); ++piece) {
    taken += got[piece];
  }
  // Every piece before the last one taken is full, so the groups it hashed are the first ones.
  const std::size_t whole_groups = aligned ? taken / kBlake3GroupBytes : 0;
  for (std::size_t group = 0; group < whole_groups; ++group) push_subtree(tops[group], kGroupLevel);
  wipe(std::as_writable_bytes(std::span(tops)));
  update(std::span<const std::byte>(buffer).subspan(whole_groups * kBlake3GroupBytes, taken - whole_groups * kBlake3GroupBytes), team);
  return taken;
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

// Joins the top two subtrees while the stack holds more of them than the chunks so far have set
// bits; returns the new depth.
std::size_t Blake3::join_complete_pairs(std::array<Cv, kMaxDepth>& stack, std::size_t depth) const {
  while (depth > static_cast<std::size_t>(std::popcount(chunks_done_))) {
    --depth;
    stack[depth - 1] = parent(stack[depth - 1], stack[depth]).chaining_value();
  }
  return depth;
}

// Adds a complete subtree of 2^level chunks, given by its top node. The pairs that the subtrees
// before it complete are joined first: the chunks before it, written in binary, have one
// subtree per set bit. The new subtree itself is joined only when another one follows, since
// input may end with it.
void Blake3::push_subtree(const Output& top, unsigned level) {
  assert(chunks_done_ % (std::uint64_t{1} << level) == 0);
  depth_ = join_complete_pairs(stack_, depth_);
  assert(depth_ < kMaxDepth);
  stack_[depth_++] = top.chaining_value();
  last_top_ = top;
  chunks_done_ += std::uint64_t{1} << level;
}

void Blake3::end_chunk() {
  const Output top = chunk_output();
  chunk_cv_ = key_;
  block_.fill(std::byte{0});
  block_length_ = 0;
  blocks_done_ = 0;
  push_subtree(top, 0);
}

Blake3::Output Blake3::chunk_output() const {
  const auto flags = static_cast<std::uint8_t>(mode_ | kChunkEnd | (blocks_done_ == 0 ? kChunkStart : 0));
  return {chunk_cv_, block_, chunks_done_, block_length_, flags};
}

// The root is the current chunk joined with every subtree on the stack, once the pairs that the
// chunk's arrival completes are joined, as the next push would join them. When the input ended
// with a whole subtree (the chunk is empty), that subtree's own top node takes the chunk's place;
// the subtrees below it were joined when it was pushed.
void Blake3::finish(std::span<std::byte> out) const {
  const bool ends_in_chunk = chunk_length() > 0 || depth_ == 0;
  std::array<Cv, kMaxDepth> stack = stack_;
  const std::size_t depth = ends_in_chunk ? join_complete_pairs(stack, depth_) : depth_;
  Output output = ends_in_chunk ? chunk_output() : last_top_;
  for (std::size_t level = ends_in_chunk ? depth : depth - 1; level-- > 0;) {
    output = parent(stack[level], output.chaining_value());
  }
  wipe(std::as_writable_bytes(std::span(stack)));
  output.root_bytes(out);
}

Blake3Digest Blake3::finish() const {
  Blake3Digest digest;
  finish(digest);
  return digest;
}

// An input of one chunk at most (a name, a key) is the root chunk itself: its blocks are
// compressed straight away. The hasher's tree state, a stack of 1.7 KiB cleared, copied and
// wiped for every input, cost more than the compressions of a short name.
Blake3Digest blake3(std::span<const std::byte> data) {
  if (data.size() > kChunkBytes) return Blake3().update(data).finish();
  std::uint32_t words[16];
  std::copy_n(kIv, kCvWords, words);
  std::uint8_t flags = kChunkStart;
  for (; data.size() > kBlockBytes; data = data.subspan(kBlockBytes)) {
    compress(words, data.data(), 0, kBlockBytes, flags, words);
    flags = 0;
  }
  std::array<std::byte, kBlockBytes> last{};
  std::ranges::copy(data, last.begin());
  compress(words, last.data(), 0, static_cast<std::uint32_t>(data.size()),
           static_cast<std::uint8_t>(flags | kChunkEnd | kRoot), words);
  Blake3Digest digest;
  std::memcpy(digest.data(), words, digest.size());  // little endian: both builds run on x86-64
  wipe(last);
  wipe(std::as_writable_bytes(std::span(words)));
  return digest;
}

}  // namespace kovra
