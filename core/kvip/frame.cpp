/*
 * Builds, seals, reads and opens the frames of an archive, manages the layered ciphers behind
 * them, and writes and checks the random padding at its end. A block is first placed in a frame
 * buffer, compressed or raw, with room left for the header and one tag per cipher layer; sealing
 * then encrypts it in place and writes the header last. Decoding runs the other way: CRC32C,
 * authentication, size check, decompression. The keys object carries a shared cipher stack that
 * cipher_stack_acquire and cipher_stack_release count in and out; a frame operation outside such a
 * pair builds a temporary stack. Header encoding, nonce and associated data must stay the same on
 * both sides, or existing frames no longer open.
 */
#include "core/kvip/frame.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "core/base/bytes.hpp"
#include "core/base/crc32c.hpp"
#include "core/base/json_writer.hpp"
#include "core/crypto/random.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// Used where a caller broke a precondition and going on would mean wrong keys or lengths. It never
// returns, so the code after a check can rely on the condition, and abort runs no destructors.
[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  std::abort();
}

constexpr AeadAlgorithm kAes = AeadAlgorithm::aes256_gcm;
constexpr AeadAlgorithm kChaCha = AeadAlgorithm::chacha20_poly1305;
constexpr AeadAlgorithm kTwofish = AeadAlgorithm::twofish256_gcm;
constexpr AeadAlgorithm kSerpent = AeadAlgorithm::serpent256_gcm;

constexpr AeadAlgorithm kAesLayers[] = {kAes};
// The order is the order of encryption: ChaCha20-Poly1305 seals the plain payload and AES-GCM
// seals that result with its tag. Decryption walks the list backwards, so reordering a list makes
// frames already written with it unreadable.
constexpr AeadAlgorithm kCascadeLayers[] = {kChaCha, kAes};
constexpr AeadAlgorithm kTwofishLayers[] = {kTwofish};
constexpr AeadAlgorithm kSerpentLayers[] = {kSerpent};
constexpr AeadAlgorithm kCascade3Layers[] = {kSerpent, kTwofish, kAes};

// Byte offsets in the encoded header. The index takes 8 bytes (4 to 11), the two lengths and the
// CRC 4 bytes each, so the layout ends at byte 24; bytes 2 and 3 belong to no field and are
// written as zero.
constexpr std::size_t kKindAt = 0;
constexpr std::size_t kFrameFlagsAt = 1;
constexpr std::size_t kIndexAt = 4;
constexpr std::size_t kPlainLenAt = 12;
constexpr std::size_t kStoredLenAt = 16;
constexpr std::size_t kCrcAt = 20;

CipherSuite suite_of(const SharedArchiveKeys& keys) {
  // The range is tested before the cast, so the switch in cipher_suite_layers gets a known
  // enumerator.
  if (keys.suite() >= kCipherSuiteCount) fatal("nieznany tryb szyfrowania kluczy archiwum");
  return static_cast<CipherSuite>(keys.suite());
}

std::string with_index(std::string_view before, std::uint64_t index, std::string_view after) {
  return std::string(before) + std::to_string(index) + std::string(after);
}

CoreError size_error(std::uint64_t index) {
  return CoreError::corrupted(with_index("ramka ", index, " ma niedozwolony rozmiar"));
}
CoreError length_error(std::uint64_t index) {
  return CoreError::corrupted(with_index("ramka ", index, " ma zla dlugosc"));
}
CoreError tampered_frame_error() {
  return CoreError::tampered("ramka nie przeszla uwierzytelnienia (zmieniona zawartosc)");
}

// The stack a frame operation works with: the cached one, or a temporary one built for it.
struct StackUse {
  std::shared_ptr<const CipherStack> stack;
  // Tells the caller to run scrub_stack once this use, and with it the last reference to the
  // stack, is gone.
  bool temporary = false;
};

StackUse cipher_stack_get(const SharedArchiveKeys& keys) {
  auto& cache = keys.stack_cache();
  {
    const std::lock_guard lock(cache.mutex);
    // The shared_ptr is copied under the lock, so a release on another thread cannot destroy the
    // stack while this operation still works with it.
    if (cache.stack) return {cache.stack, false};
  }
  // Built after the lock is let go, so setting up keys does not hold up other threads. The result
  // is not put in the cache; only cipher_stack_acquire fills it.
  return {build_cipher_stack(keys), true};
}

}  // namespace

CoreError truncated_archive_error() { return CoreError::corrupted("archiwum jest uciete"); }

// ---- Cipher suites ----------------------------------------------------------------------------

std::span<const AeadAlgorithm> cipher_suite_layers(CipherSuite suite) {
  switch (suite) {
    case CipherSuite::None: return {};
    case CipherSuite::Aes256: return kAesLayers;
    case CipherSuite::Cascade: return kCascadeLayers;
    case CipherSuite::Twofish: return kTwofishLayers;
    case CipherSuite::Serpent: return kSerpentLayers;
    case CipherSuite::Cascade3: return kCascade3Layers;
  }
  fatal("nieznany tryb szyfrowania");
}

std::size_t cipher_suite_overhead(CipherSuite suite) {
  // One tag per layer: nothing for None, one for a single cipher, three for Cascade3, which is 48
  // bytes with 16-byte tags.
  return cipher_suite_layers(suite).size() * kAeadTagSize;
}

// ---- Frame format -----------------------------------------------------------------------------

FrameHeaderBytes kvip_encode_frame_header(const FrameHeader& header) {
  FrameHeaderBytes out{};
  out[kKindAt] = std::byte{header.kind};
  out[kFrameFlagsAt] = std::byte{header.flags};
  store_le(std::span(out).subspan(kIndexAt), header.index);
  store_le(std::span(out).subspan(kPlainLenAt), header.plain_len);
  store_le(std::span(out).subspan(kStoredLenAt), header.stored_len);
  store_le(std::span(out).subspan(kCrcAt), header.crc32c);
  return out;
}

FrameHeader kvip_parse_frame_header(std::span<const std::byte, kFrameHeaderSize> bytes) {
  return FrameHeader{std::to_integer<std::uint8_t>(bytes[kKindAt]),
                     std::to_integer<std::uint8_t>(bytes[kFrameFlagsAt]),
                     load_le<std::uint64_t>(bytes.subspan(kIndexAt)),
                     load_le<std::uint32_t>(bytes.subspan(kPlainLenAt)),
                     load_le<std::uint32_t>(bytes.subspan(kStoredLenAt)),
                     load_le<std::uint32_t>(bytes.subspan(kCrcAt))};
}

std::uint32_t frame_crc32c(const FrameHeader& header, std::span<const std::byte> payload) {
  // Only a prefix of the header is summed, and its checksum then seeds the one over the payload.
  // The prefix must end before the CRC field, because the writer calls this with that field at
  // zero and the reader with it filled in.
  const FrameHeaderBytes bytes = kvip_encode_frame_header(header);
  return crc32c(payload, crc32c(std::span(bytes).first(kFrameAuthenticatedSize)));
}

// Bytes 0 to 7 hold the index in little-endian order, byte 8 the kind, and the rest stays zero.
// GCM and ChaCha20-Poly1305 break down when a nonce repeats under one key, so a pair of index and
// kind must not be used twice with the same archive keys.
FrameNonce frame_nonce(std::uint64_t index, std::uint8_t kind) {
  FrameNonce nonce{};
  store_le(std::span(nonce), index);
  nonce[8] = std::byte{kind};
  return nonce;
}

// Binds a frame to its archive context and to its own header: a frame moved to another archive, or
// given another kind, flag, index or length, fails to open even though its ciphertext is
// untouched.
FrameAssociatedData frame_associated_data(std::span<const std::byte, kSha256Size> context_hash,
                                          const FrameHeader& header) {
  FrameAssociatedData out{};
  std::ranges::copy(context_hash, out.begin());
  const FrameHeaderBytes bytes = kvip_encode_frame_header(header);
  std::ranges::copy(std::span(bytes).first(kFrameAuthenticatedSize), out.begin() + kSha256Size);
  return out;
}

// ---- Cipher stack -----------------------------------------------------------------------------

// One set of layer ciphers, borrowed from the stack's pool for one frame operation and given
// back afterwards; a set is built from the stack's keys when none is idle.
class CipherStack::Lease {
 public:
  explicit Lease(const CipherStack& stack) : stack_(stack) {
    {
      // The lock covers only the pool. If no set is idle, the new one is built outside it, which
      // works because algorithms_ and keys_ do not change after the stack's constructor.
      const std::lock_guard lock(stack_.mutex_);
      if (!stack_.idle_.empty()) {
        layers_ = std::move(stack_.idle_.back());
        stack_.idle_.pop_back();
        return;
      }
    }
    layers_ = std::make_unique<Layers>();
    layers_->reserve(stack_.algorithms_.size());
    for (std::size_t i = 0; i < stack_.algorithms_.size(); ++i) {
      // The key is exposed for one pass of the loop only, just long enough to set up its cipher.
      const ExposedSecret key(stack_.keys_[i]);
      layers_->emplace_back(stack_.algorithms_[i], key.bytes().first<kAeadKeySize>());
    }
  }
  ~Lease() {
    const std::lock_guard lock(stack_.mutex_);
    // Runs on every way out, a failed authentication included. The pool therefore grows to the
    // largest number of operations that ran at once and keeps those sets until the stack is
    // destroyed, so the stack must outlive its leases.
    stack_.idle_.push_back(std::move(layers_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Layers& layers() { return *layers_; }

 private:
  const CipherStack& stack_;
  std::unique_ptr<Layers> layers_;
};

CipherStack::CipherStack(CipherSuite suite, const ArchiveKeys* keys) {
  // An unencrypted archive gets a stack without layers, and only then may the keys be null.
  if (suite == CipherSuite::None) return;
  if (keys == nullptr) fatal("brak kluczy dla szyfrowanego archiwum");
  for (const AeadAlgorithm algorithm : cipher_suite_layers(suite)) {
    const SecretBuffer& key = keys->layer_key(algorithm);
    if (key.size() != kAeadKeySize) fatal("klucz warstwy szyfru ma zla dlugosc");
    algorithms_.push_back(algorithm);
    // The stack keeps its own copy, so it does not depend on the lifetime of the ArchiveKeys.
    // keys_ and algorithms_ are filled in step, and Lease pairs them by position.
    keys_.push_back(secret_clone(key));
  }
}

// The layer ciphers wipe their schedules and the key buffers their bytes when they go.
CipherStack::~CipherStack() = default;

void CipherStack::encrypt(const FrameNonce& nonce, std::span<const std::byte> associated,
                          std::span<std::byte> buffer) const {
  // Must come before the subtraction below, which would wrap around for a buffer shorter than its
  // tags.
  if (buffer.size() < overhead()) fatal("brak miejsca na znaczniki uwierzytelnienia");
  if (algorithms_.empty()) return;
  Lease lease(*this);
  std::size_t length = buffer.size() - overhead();
  // Each layer encrypts the payload and the tags of the layers before it, then puts its own tag
  // right behind. With 100 plain bytes, two layers and 16-byte tags, the first seals 100 bytes and
  // the second 116, which fills the buffer of 132.
  for (AeadCipher& layer : lease.layers()) {
    layer.seal_in_place(nonce, associated, buffer.first(length),
                        buffer.subspan(length).first<kAeadTagSize>());
    length += kAeadTagSize;
  }
}

std::optional<std::size_t> CipherStack::decrypt(const FrameNonce& nonce, std::span<const std::byte> associated,
                                                std::span<std::byte> payload) const {
  if (algorithms_.empty()) return payload.size();
  Lease lease(*this);
  auto& layers = lease.layers();
  // The last layer applied is opened first, and each step cuts its tag off the end. When an inner
  // layer fails, the outer ones have already been decrypted in place, so after nullopt the payload
  // is neither the ciphertext nor usable plaintext and has to be dropped.
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    if (payload.size() < kAeadTagSize) return std::nullopt;
    const std::size_t length = payload.size() - kAeadTagSize;
    if (!layer->open_in_place(nonce, associated, payload.first(length),
                              payload.subspan(length).first<kAeadTagSize>())) {
      return std::nullopt;
    }
    payload = payload.first(length);
  }
  return payload.size();
}

std::shared_ptr<const CipherStack> build_cipher_stack(const SharedArchiveKeys& keys) {
  return std::make_shared<const CipherStack>(suite_of(keys), keys.keys());
}

void cipher_stack_acquire(const SharedArchiveKeys& keys) {
  {
    auto& cache = keys.stack_cache();
    const std::lock_guard lock(cache.mutex);
    ++cache.uses;
    // Built while the lock is held, so threads that acquire at the same time wait for one stack
    // instead of each making their own.
    if (!cache.stack) cache.stack = build_cipher_stack(keys);
  }
  scrub_stack();
}

void cipher_stack_release(const SharedArchiveKeys& keys) {
  // The last reference may go here; frame operations still at work hold their own.
  std::shared_ptr<const CipherStack> dropped;
  {
    auto& cache = keys.stack_cache();
    const std::lock_guard lock(cache.mutex);
    if (cache.uses == 0) fatal("zwolnienie stosu szyfrow bez pobrania");
    // The last user moves the stack out of the cache, which leaves it empty for the next acquire
    // to rebuild. It is destroyed below, after the lock is released.
    if (--cache.uses == 0) dropped = std::move(cache.stack);
  }
  dropped.reset();
  scrub_stack();
}

void cipher_stack_encrypt(const SharedArchiveKeys& keys, const FrameNonce& nonce,
                          std::span<const std::byte> associated, std::span<std::byte> buffer) {
  bool temporary = false;
  {
    StackUse use = cipher_stack_get(keys);
    temporary = use.temporary;
    use.stack->encrypt(nonce, associated, buffer);
  }
  // Comes after the block on purpose: by then the StackUse is gone, and a temporary stack with it.
  if (temporary) scrub_stack();
}

Result<std::size_t> cipher_stack_decrypt(const SharedArchiveKeys& keys, const FrameNonce& nonce,
                                         std::span<const std::byte> associated, std::span<std::byte> payload) {
  bool temporary = false;
  std::optional<std::size_t> plain;
  {
    StackUse use = cipher_stack_get(keys);
    temporary = use.temporary;
    plain = use.stack->decrypt(nonce, associated, payload);
  }
  if (temporary) scrub_stack();
  if (!plain) return fail(tampered_frame_error());
  return *plain;
}

// ---- Building, reading and decoding frames ------------------------------------------------

std::size_t kvip_frame_room(CipherSuite suite, bool compressed, std::size_t block_bytes) {
  // Room for the compressed form, which may come out longer than the block, and the tags.
  const std::size_t room = compressed ? std::max(zstd_compress_bound(block_bytes), block_bytes) : block_bytes;
  return kFrameHeaderSize + room + cipher_suite_overhead(suite);
}

Result<FrameFill> kvip_fill_frame(CipherSuite suite, const CancelFlag& cancel, ZstdCompressor* compressor,
                                  std::span<const std::byte> block, BlockBytes& frame) {
  const std::size_t overhead = cipher_suite_overhead(suite);
  // Callers bound their blocks (block size, manifest limit) far below this.
  if (block.size() > std::numeric_limits<std::uint32_t>::max() - overhead) {
    fatal("blok za duzy na ramke");
  }
  // Sized for the worst case; kvip_seal_frame later cuts the frame to its real length. The resize
  // may move the buffer, so block must not point into frame.
  frame.resize(kvip_frame_room(suite, compressor != nullptr, block.size()));
  const std::size_t room = frame.size() - kFrameHeaderSize - overhead;
  FrameFill fill{static_cast<std::uint32_t>(block.size()), block.size(), true};
  if (compressor != nullptr) {
    const auto out = std::span(frame).subspan(kFrameHeaderSize, room);
    auto made = zstd_compress_into(*compressor, block, out, cancel);
    if (!made) return fail(made.error());
    // The compressed form is kept only when it is strictly smaller. For a block of 4096 bytes a
    // result of 4095 is used, while 4096 or more is overwritten below by the raw bytes and the
    // frame is marked as stored.
    if (*made < block.size()) {
      fill.payload_len = *made;
      fill.stored = false;
    }
  }
  // memcpy: the ranges algorithm copies byte by byte here.
  if (fill.stored && !block.empty()) std::memcpy(frame.data() + kFrameHeaderSize, block.data(), block.size());
  return fill;
}

std::size_t kvip_sealed_frame_size(CipherSuite suite, const FrameFill& fill) {
  return kFrameHeaderSize + fill.payload_len + cipher_suite_overhead(suite);
}

void kvip_seal_frame(const FrameContext& context, std::uint64_t index, std::uint8_t kind, FrameFill fill,
                     BlockBytes& frame) {
  // The resize puts the end of the frame exactly one set of tags behind the payload, where the
  // cipher layers write them. stored_len comes from this size and so counts the tags.
  frame.resize(kvip_sealed_frame_size(suite_of(context.keys), fill));
  FrameHeader header{kind, fill.stored ? kFrameFlagStored : std::uint8_t{0}, index, fill.plain_len,
                     static_cast<std::uint32_t>(frame.size() - kFrameHeaderSize), 0};
  const std::span<std::byte> body = std::span(frame).subspan(kFrameHeaderSize);
  // The order matters. The lengths and flags must be final before encryption, as they are
  // authenticated with it; the CRC is taken over the ciphertext, so that damage can be found
  // without the keys, and the header goes in last because it holds the CRC.
  cipher_stack_encrypt(context.keys, frame_nonce(index, kind),
                       frame_associated_data(context.context_hash, header), body);
  header.crc32c = frame_crc32c(header, body);
  const FrameHeaderBytes header_bytes = kvip_encode_frame_header(header);
  std::ranges::copy(header_bytes, frame.begin());
}

Status kvip_build_frame_into(const FrameContext& context, ZstdCompressor* compressor,
                             std::uint64_t index, std::uint8_t kind,
                             std::span<const std::byte> block, BlockBytes& frame) {
  auto fill = kvip_fill_frame(suite_of(context.keys), context.cancel, compressor, block, frame);
  if (!fill) return fail(fill.error());
  kvip_seal_frame(context, index, kind, *fill, frame);
  return {};
}

Result<std::vector<std::byte>> kvip_build_frame(const FrameContext& context,
                                                ZstdCompressor* compressor, std::uint64_t index,
                                                std::uint8_t kind, std::span<const std::byte> block) {
  BlockBytes frame;
  if (auto built = kvip_build_frame_into(context, compressor, index, kind, block, frame); !built) {
    return fail(built.error());
  }
  return std::vector<std::byte>(frame.begin(), frame.end());
}

Result<RawFrame> kvip_read_frame(ByteReader& stream, std::uint64_t limit) {
  FrameHeaderBytes bytes;
  if (!read_exact(stream, bytes)) return fail(truncated_archive_error());
  RawFrame frame{kvip_parse_frame_header(bytes), {}};
  // Tested before the allocation, so a damaged length field, which can claim almost 4 GiB, cannot
  // ask for more memory than the caller's limit.
  if (frame.header.stored_len > limit) return fail(size_error(frame.header.index));
  frame.payload = zeroed_byte_vec(frame.header.stored_len);
  if (!read_exact(stream, frame.payload)) return fail(truncated_archive_error());
  return frame;
}

template <class Bytes>
Status decrypt_frame_payload(const SharedArchiveKeys& keys, std::span<const std::byte, kSha256Size> context_hash,
                             const FrameHeader& header, Bytes& payload) {
  auto plain = cipher_stack_decrypt(keys, frame_nonce(header.index, header.kind),
                                    frame_associated_data(context_hash, header), payload);
  if (!plain) return fail(plain.error());
  // Drops the tags, leaving just the stored or compressed content.
  payload.resize(*plain);
  return {};
}

template <class Bytes>
Status kvip_decode_frame_into(const FrameContext& context, std::uint32_t block_size, ZstdDecompressor& decompressor,
                              const FrameHeader& header, Bytes& payload, Bytes& block) {
  // Checked before any decryption so that a damaged medium is reported as corrupted; a frame with
  // a matching CRC that still fails to open is reported as tampered.
  if (frame_crc32c(header, payload) != header.crc32c) {
    return fail(CoreError::corrupted(
        with_index("suma CRC32C ramki ", header.index, " sie nie zgadza (uszkodzony nosnik?)")));
  }
  if (auto opened = decrypt_frame_payload(context.keys, context.context_hash, header, payload);
      !opened) {
    return fail(opened.error());
  }
  // plain_len bounds the output of the decompressor below, so it has to be held to the block size
  // first.
  if (header.plain_len > block_size) return fail(size_error(header.index));
  if (header.stored()) {
    if (payload.size() != header.plain_len) return fail(length_error(header.index));
    // The swap hands over the content without a copy and leaves the block's old buffer in payload
    // for reuse; payload no longer holds this frame afterwards.
    std::swap(payload, block);
    return {};
  }
  if (auto decoded = zstd_decompress_bounded_into(decompressor, payload, header.plain_len, block); !decoded) {
    return fail(CoreError::corrupted(with_index("nie mozna rozpakowac ramki ", header.index, "")));
  }
  if (block.size() != header.plain_len) return fail(length_error(header.index));
  return {};
}

// The template bodies exist only in this source file, so a caller elsewhere that uses another
// buffer type needs its own instantiation here, or it will not link.
template Status decrypt_frame_payload(const SharedArchiveKeys&, std::span<const std::byte, kSha256Size>,
                                      const FrameHeader&, std::vector<std::byte>&);
template Status kvip_decode_frame_into(const FrameContext&, std::uint32_t, ZstdDecompressor&, const FrameHeader&,
                                       BlockBytes&, BlockBytes&);

Result<std::vector<std::byte>> kvip_decode_frame(const FrameContext& context,
                                                 std::uint32_t block_size,
                                                 ZstdDecompressor& decompressor,
                                                 const FrameHeader& header,
                                                 std::vector<std::byte> payload) {
  std::vector<std::byte> block;
  if (auto decoded = kvip_decode_frame_into(context, block_size, decompressor, header, payload, block); !decoded) {
    return fail(decoded.error());
  }
  return block;
}

// ---- Padding ----------------------------------------------------------------------------------

std::uint64_t kvip_padding_gap(std::uint64_t archive_len, std::uint64_t random) {
  // Gives 3 to 12 percent. A random value of 27 gives 27 % 10 + 3 = 10, which for an archive of
  // 1,000,000 bytes is a pad of 100,000 before the minimum and the rounding.
  const std::uint64_t percent = random % 10 + 3;
  // The product is taken modulo 2^64, as the format fixes it.
  std::uint64_t pad = archive_len * percent / 100;
  if (pad <= kPaddingMinimum) pad = kPaddingMinimum;
  const std::uint64_t granule =
      archive_len < kPaddingLargeFrom ? kPaddingSmallGranule : kPaddingLargeGranule;
  // Rounds the padded length up to a whole granule. With a length of 1000, a pad of 100 and a
  // granule of 256, the target is 1280 and the gap 280, so the gap is never smaller than the pad.
  const std::uint64_t target = (archive_len + pad + granule - 1) / granule * granule;
  return target - archive_len;
}

Status kvip_write_padding_frames(const FrameContext& context, std::uint64_t first_index,
                                 std::uint64_t gap, const FrameSink& sink) {
  const std::uint64_t fixed = kFrameHeaderSize + cipher_suite_overhead(suite_of(context.keys));
  BlockBytes frame;
  // A frame is written only while it can carry at least one byte of payload. A remainder no larger
  // than the header and tags stays unfilled, so the archive can end that much short of the target.
  for (std::uint64_t index = first_index; gap > fixed; ++index) {
    std::vector<std::byte> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(gap - fixed, kPaddingMaxPayload)));
    if (auto filled = fill_random(block); !filled) return fail(filled.error());
    // Without a compressor the block is stored as it is, so the frame takes exactly its planned
    // size, and kvip_check_padding accepts only stored frames.
    if (auto built = kvip_build_frame_into(context, nullptr, index, kFrameKindPadding, block, frame); !built) {
      return fail(built.error());
    }
    if (auto written = sink(frame); !written) return fail(written.error());
    gap = frame.size() > gap ? 0 : gap - frame.size();
  }
  return {};
}

Status kvip_write_padding(const FrameContext& context, std::uint64_t first_index,
                          std::uint64_t archive_len, const FrameSink& sink) {
  std::array<std::byte, sizeof(std::uint64_t)> draw{};
  // The draw picks the percentage, so archives of equal length can end up with different amounts
  // of padding.
  if (auto drawn = secret_random_bytes(draw); !drawn) return fail(drawn.error());
  return kvip_write_padding_frames(context, first_index,
                                   kvip_padding_gap(archive_len, load_le<std::uint64_t>(draw)),
                                   sink);
}

// Walks the frames from start to end and accepts them only if they fill the range exactly.
// first_index must be the value the padding was written with, since each frame has to carry the
// next index in turn.
Status kvip_check_padding(ByteReader& stream, std::uint64_t start, std::uint64_t end,
                          const SharedArchiveKeys& keys,
                          std::span<const std::byte, kSha256Size> context_hash,
                          std::uint64_t first_index) {
  const CoreError overrun = CoreError::tampered("wypelnienie nie konczy sie przed stopka");
  if (start > end) return fail(overrun);
  const std::size_t overhead = cipher_suite_overhead(suite_of(keys));
  for (std::uint64_t expected = first_index; start < end; ++expected) {
    const std::uint64_t left = end - start;
    // The limit is what remains after the header: with 100 bytes left and a 24-byte header, at
    // most 76. If not even a header fits, the limit is 0 and the read may run past end, which the
    // comparison after the loop catches.
    auto frame = kvip_read_frame(stream, left < kFrameHeaderSize ? 0 : left - kFrameHeaderSize);
    if (!frame) return fail(frame.error());
    const FrameHeader& header = frame->header;
    if (header.kind != kFrameKindPadding) {
      return fail(CoreError::tampered("miedzy spisem plikow a stopka sa obce bajty"));
    }
    if (frame_crc32c(header, frame->payload) != header.crc32c) {
      return fail(
          CoreError::corrupted("suma CRC32C wypelnienia sie nie zgadza (uszkodzony nosnik?)"));
    }
    const bool in_sequence =
        header.index == expected && header.stored() &&
        std::uint64_t{header.stored_len} == std::uint64_t{header.plain_len} + overhead;
    if (!in_sequence || !decrypt_frame_payload(keys, context_hash, header, frame->payload)) {
      return fail(CoreError::tampered(
          with_index("ramka wypełniająca ", header.index, " nie przechodzi uwierzytelnienia")));
    }
    // Counts with the header's stored_len, as the payload has already been shortened by its tags
    // at this point.
    start += kFrameHeaderSize + header.stored_len;
  }
  if (start != end) return fail(overrun);
  return {};
}

}  // namespace kovra
