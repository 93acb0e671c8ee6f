// Frames of the own archive format and the cipher stack that protects them. After the header an
// archive is a run of frames: data frames, one manifest frame, then optional padding frames.
// A frame is a 24-byte frame header and a payload: the block, zstd-compressed when that makes it
// smaller, encrypted by every layer of the archive's cipher suite. Each layer's nonce is the
// frame's index and kind; its associated data is the header context hash and the frame header's
// first 20 bytes, so a frame cannot be moved to another archive, position or kind. A CRC-32C
// over the frame header and the payload finds damage on the medium before anything is
// decrypted.
//
// Frame header (little endian): kind (1), flags (1, bit 0 = stored), reserved (2, written 0 and
// ignored), index (8), plain_len (4), stored_len (4), crc32c (4; over bytes 0..19 with the
// reserved bytes taken as zero, then the payload).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/primitives.hpp"

namespace kovra {

// ---- Cipher suites ----------------------------------------------------------------------------

// CipherSuite (core/base/names.hpp) is the header's suite byte; every byte below this count is one.
inline constexpr std::uint8_t kCipherSuiteCount = 6;
static_assert(static_cast<std::uint8_t>(CipherSuite::Cascade3) + 1 == kCipherSuiteCount);

// The layers in the order they are applied when encrypting (the first is the innermost).
std::span<const AeadAlgorithm> cipher_suite_layers(CipherSuite suite);
// Bytes the layers add to a payload: one tag per layer.
std::size_t cipher_suite_overhead(CipherSuite suite);

// ---- Frame format -----------------------------------------------------------------------------

inline constexpr std::size_t kFrameHeaderSize = 24;
// The frame header's bytes that the CRC and the associated data cover before the payload.
inline constexpr std::size_t kFrameAuthenticatedSize = 20;
inline constexpr std::size_t kFrameAssociatedSize = kSha256Size + kFrameAuthenticatedSize;

inline constexpr std::uint8_t kFrameKindData = 1;
inline constexpr std::uint8_t kFrameKindManifest = 2;
inline constexpr std::uint8_t kFrameKindPadding = 3;
inline constexpr std::uint8_t kFrameFlagStored = 0x01;

struct FrameHeader {
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;  // kept as read: every bit takes part in the associated data
  std::uint64_t index = 0;
  std::uint32_t plain_len = 0;
  std::uint32_t stored_len = 0;
  std::uint32_t crc32c = 0;

  bool stored() const { return (flags & kFrameFlagStored) != 0; }
  bool operator==(const FrameHeader&) const = default;
};

using FrameHeaderBytes = std::array<std::byte, kFrameHeaderSize>;
using FrameNonce = std::array<std::byte, kAeadNonceSize>;
using FrameAssociatedData = std::array<std::byte, kFrameAssociatedSize>;

// The 24 bytes as written: reserved bytes zero.
FrameHeaderBytes kvip_encode_frame_header(const FrameHeader& header);
// The reserved bytes are ignored.
FrameHeader kvip_parse_frame_header(std::span<const std::byte, kFrameHeaderSize> bytes);

std::uint32_t frame_crc32c(const FrameHeader& header, std::span<const std::byte> payload);
FrameNonce frame_nonce(std::uint64_t index, std::uint8_t kind);
FrameAssociatedData frame_associated_data(std::span<const std::byte, kSha256Size> context_hash,
                                          const FrameHeader& header);

// ---- Cipher stack -----------------------------------------------------------------------------

// The layers of one archive, immutable and shared by any number of threads. It holds its own
// protected copies of the layer keys; the expanded key schedules live in sets of layer ciphers
// that one frame operation at a time borrows from a small pool, so concurrent frames never
// share a cipher handle and a long job expands the keys once per worker, not once per frame.
// Dropping the last reference wipes the keys and every schedule.
class CipherStack {
 public:
  CipherStack(CipherSuite suite, const ArchiveKeys* keys);
  ~CipherStack();
  CipherStack(const CipherStack&) = delete;
  CipherStack& operator=(const CipherStack&) = delete;

  std::size_t overhead() const { return algorithms_.size() * kAeadTagSize; }

  // `buffer` holds the payload followed by overhead() bytes of room for the tags.
  void encrypt(const FrameNonce& nonce, std::span<const std::byte> associated,
               std::span<std::byte> buffer) const;
  // Removes the layers in reverse order, each from the payload's start up to the previous
  // layer's tag; the plaintext's length, or none when a layer does not authenticate or the
  // payload is shorter than a tag.
  [[nodiscard]] std::optional<std::size_t> decrypt(const FrameNonce& nonce, std::span<const std::byte> associated,
                                                   std::span<std::byte> payload) const;

 private:
  using Layers = std::vector<AeadCipher>;
  class Lease;

  std::vector<AeadAlgorithm> algorithms_;
  std::vector<SecretBuffer> keys_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<Layers>> idle_;
};

std::shared_ptr<const CipherStack> build_cipher_stack(const SharedArchiveKeys& keys);

// Bracket a long operation (packing, extraction, repair) so that all its threads share one
// stack. A release without a matching acquire is a programming error and stops the process.
void cipher_stack_acquire(const SharedArchiveKeys& keys);
void cipher_stack_release(const SharedArchiveKeys& keys);

// Acquires the stack for its lifetime and releases it on every path out.
class CipherStackHold {
 public:
  explicit CipherStackHold(const SharedArchiveKeys& keys) : keys_(keys) { cipher_stack_acquire(keys_); }
  ~CipherStackHold() { cipher_stack_release(keys_); }
  CipherStackHold(const CipherStackHold&) = delete;
  CipherStackHold& operator=(const CipherStackHold&) = delete;

 private:
  const SharedArchiveKeys& keys_;
};

// Encrypts in place through every layer; `buffer` is the payload followed by the suite's
// overhead of room. Without an acquired stack a temporary one is built, used and wiped, and the
// stack is scrubbed.
void cipher_stack_encrypt(const SharedArchiveKeys& keys, const FrameNonce& nonce,
                          std::span<const std::byte> associated, std::span<std::byte> buffer);
// Decrypts in place; the plaintext is the payload's first bytes, as many as the result says.
// Failure: Tampered "ramka nie przeszla uwierzytelnienia (zmieniona zawartosc)"; the payload
// then holds no plaintext.
Result<std::size_t> cipher_stack_decrypt(const SharedArchiveKeys& keys, const FrameNonce& nonce,
                                         std::span<const std::byte> associated, std::span<std::byte> payload);

// ---- Building, reading and decoding frames ------------------------------------------------

// What the frame builder and decoder need of an archive and its job.
struct FrameContext {
  const SharedArchiveKeys& keys;
  const CancelFlag& cancel;
  Sha256Digest context_hash;
};

// The bytes kvip_build_frame_into needs for a frame of a block of `block_bytes`, compressed or not.
std::size_t kvip_frame_room(CipherSuite suite, bool compressed, std::size_t block_bytes);

// Makes the whole frame (frame header and payload) in `frame`, replacing what it held. With a
// compressor the block is zstd-compressed and kept so only when strictly shorter; otherwise, or
// without a compressor, it is stored. The block is compressed or copied straight into the frame
// and encrypted there, so the frame is the only buffer the block's bytes pass through.
// Failure: Cancelled when the cancel flag is seen during compression, else zstd's error.
Status kvip_build_frame_into(const FrameContext& context, ZstdCompressor* compressor,
                             std::uint64_t index, std::uint8_t kind,
                             std::span<const std::byte> block, BlockBytes& frame);

// kvip_build_frame_into in its two halves, for a writer that compresses before the key exists.
// The first needs no key: it puts the block, compressed or stored, behind room for the frame
// header. The second encrypts it in place and writes the frame header.
struct FrameFill {
  std::uint32_t plain_len = 0;
  std::size_t payload_len = 0;
  bool stored = true;
};
Result<FrameFill> kvip_fill_frame(CipherSuite suite, const CancelFlag& cancel, ZstdCompressor* compressor,
                                  std::span<const std::byte> block, BlockBytes& frame);
void kvip_seal_frame(const FrameContext& context, std::uint64_t index, std::uint8_t kind, FrameFill fill,
                     BlockBytes& frame);
// The length of the frame kvip_seal_frame makes of `fill`.
std::size_t kvip_sealed_frame_size(CipherSuite suite, const FrameFill& fill);

// kvip_build_frame_into a byte string of its own.
Result<std::vector<std::byte>> kvip_build_frame(const FrameContext& context,
                                                ZstdCompressor* compressor, std::uint64_t index,
                                                std::uint8_t kind, std::span<const std::byte> block);

// Corrupted "archiwum jest uciete": the archive ends inside a frame or before one it must hold.
CoreError truncated_archive_error();

struct RawFrame {
  FrameHeader header;
  std::vector<std::byte> payload;
};

// Reads one frame at the stream's position; stored_len is checked against `limit` before the
// payload is allocated. The kind is not checked. Failures: Corrupted "archiwum jest uciete",
// "ramka {} ma niedozwolony rozmiar".
Result<RawFrame> kvip_read_frame(ByteReader& stream, std::uint64_t limit);

// Decrypts the payload in place with the nonce and associated data made from the frame header
// as read (no CRC check here), and shortens it to the plaintext.
template <class Bytes>
Status decrypt_frame_payload(const SharedArchiveKeys& keys, std::span<const std::byte, kSha256Size> context_hash,
                             const FrameHeader& header, Bytes& payload);

// CRC, authentication, the block-size limit, then the stored or decompressed length; the plain
// block. Failures in that order: Corrupted "suma CRC32C ramki {} sie nie zgadza (uszkodzony
// nosnik?)", Tampered (as cipher_stack_decrypt), Corrupted "ramka {} ma niedozwolony rozmiar",
// "ramka {} ma zla dlugosc", "nie mozna rozpakowac ramki {}".
Result<std::vector<std::byte>> kvip_decode_frame(const FrameContext& context,
                                                 std::uint32_t block_size,
                                                 ZstdDecompressor& decompressor,
                                                 const FrameHeader& header,
                                                 std::vector<std::byte> payload);
// The same with the caller's buffers: `payload` is authenticated and decrypted in place and the
// plain block put into `block`, whose capacity is reused; afterwards `payload` holds a buffer
// the caller may reuse (a stored frame's block is the payload itself, so the two trade places).
// For std::vector<std::byte> and BlockBytes.
template <class Bytes>
Status kvip_decode_frame_into(const FrameContext& context, std::uint32_t block_size, ZstdDecompressor& decompressor,
                              const FrameHeader& header, Bytes& payload, Bytes& block);

// ---- Padding ----------------------------------------------------------------------------------

inline constexpr std::size_t kPaddingMaxPayload = 1'048'576;
inline constexpr std::uint64_t kPaddingMinimum = 32'768;
inline constexpr std::uint64_t kPaddingSmallGranule = 65'536;
inline constexpr std::uint64_t kPaddingLargeGranule = 1'048'576;
// Archives from this length on are rounded to the large granule.
inline constexpr std::uint64_t kPaddingLargeFrom = 8'388'608;

// Receives each padding frame (frame header and payload) in order; the frame's bytes are valid
// only during the call.
using FrameSink = std::function<Status(std::span<const std::byte> frame)>;

// How many bytes to add to an archive that would be `archive_len` bytes long (footer included,
// no padding) for the random draw `random`: 3 to 12 percent, at least 32 KiB, so that the
// total becomes a multiple of 64 KiB (below 8 MiB) or of 1 MiB.
std::uint64_t kvip_padding_gap(std::uint64_t archive_len, std::uint64_t random);

// Fills `gap` bytes with padding frames of random content, built and handed to the sink one at
// a time, so the memory used is one frame of at most 1 MiB whatever the gap. Nothing is made
// when the gap is no larger than the suite's fixed frame size; after a full 1 MiB frame a
// remainder of at most that size stays unfilled.
Status kvip_write_padding_frames(const FrameContext& context, std::uint64_t first_index,
                                 std::uint64_t gap, const FrameSink& sink);

// Draws the size from the secret random generator and writes the padding frames.
Status kvip_write_padding(const FrameContext& context, std::uint64_t first_index,
                          std::uint64_t archive_len, const FrameSink& sink);

// Checks that [start, end) of the archive (end of the manifest frame to the footer) is exactly
// a run of authentic padding frames numbered from first_index. The stream must be positioned at
// `start`.
Status kvip_check_padding(ByteReader& stream, std::uint64_t start, std::uint64_t end,
                          const SharedArchiveKeys& keys,
                          std::span<const std::byte, kSha256Size> context_hash,
                          std::uint64_t first_index);

}  // namespace kovra
