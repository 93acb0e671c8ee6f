/*
 * Tests the archive frame format: building, encrypting, reading and decoding single frames, and
 * the padding frames that round an archive up to a granule. Most tests build a frame, split it
 * into header and payload, change one thing, fix up the CRC where a later check is the target, and
 * compare the exact error. Because the checks run in a fixed order (CRC, authentication, lengths,
 * decompression), each test has to get past the earlier ones to reach its own. Keys, salts and
 * contents are deterministic, so two fixed frames can be compared byte for byte. The later tests
 * cover the reference-counted cipher stack shared through the keys, and the padding writer
 * together with its checker.
 */
#include "core/kvip/frame.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <thread>

#include "core/base/bytes.hpp"
#include "core/base/crc32c.hpp"
#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::from_hex;
using testing::from_text;

// The list is written by hand, so a new suite gets round-trip coverage only once it is added here.
// The table in LayersAndOverheads needs its own entry as well.
constexpr CipherSuite kAllSuites[] = {CipherSuite::None,    CipherSuite::Aes256,
                                      CipherSuite::Cascade, CipherSuite::Twofish,
                                      CipherSuite::Serpent, CipherSuite::Cascade3};

HkdfSalt test_hkdf_salt() {
  HkdfSalt salt;
  // std::byte has no increment, so std::iota has to work on the same storage as unsigned char. The
  // salt becomes 0xA0, 0xA1, 0xA2 and so on.
  std::iota(reinterpret_cast<unsigned char*>(salt.data()),
            reinterpret_cast<unsigned char*>(salt.data() + salt.size()), 0xA0);
  return salt;
}

// The same suite and fill give the same keys on each call, because the salt is fixed too. A test
// that needs keys which do not match passes another fill, such as 0x12.
SharedArchiveKeys make_keys(CipherSuite suite, std::byte fill = std::byte{0x11}) {
  Bytes master_bytes(kMasterKeySize, fill);
  const SecretBuffer master = secret_take_bytes(master_bytes);
  return clone_archive_keys(static_cast<std::uint8_t>(suite),
                            derive_suite_keys(master, test_hkdf_salt()).value());
}

Sha256Digest test_context_hash() { return sha256(from_text("kontekst naglowka")); }

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// Each draw supplies one byte, its lowest 8 bits. zstd cannot shrink such data, which is how tests
// get a stored frame even with a compressor.
Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (std::byte& b : out) b = static_cast<std::byte>(random());
  return out;
}

// Repeats a 12-byte phrase, so zstd shrinks all but very short blocks. The content depends only on
// the size, which lets a test call this again for the expected value instead of keeping a copy.
Bytes compressible(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::byte>("kovra frame "[i % 12]);
  return out;
}

// Passing the full frame size as the limit never refuses a well-formed frame, because the limit
// covers the payload alone and that is 24 bytes shorter. Bytes after the first frame are ignored.
// The result holds its own payload, so a temporary may be passed in.
RawFrame split(const Bytes& frame) {
  SpanReader reader(frame);
  return kvip_read_frame(reader, frame.size()).value();
}

// Inverse of split, except that the header is encoded afresh and its reserved bytes therefore come
// out as zero. The header's stored_len is written as it stands, even if it differs from the
// payload size.
Bytes join(const RawFrame& frame) {
  Bytes out(kFrameHeaderSize + frame.payload.size());
  std::ranges::copy(kvip_encode_frame_header(frame.header), out.begin());
  std::ranges::copy(frame.payload, out.begin() + kFrameHeaderSize);
  return out;
}

// Encrypts `payload` under a frame header the test chooses (the builder would never write some
// of them) and fixes up the CRC.
RawFrame seal(const SharedArchiveKeys& keys, FrameHeader header, const Bytes& payload) {
  // Room for the tags has to be in the buffer before encryption, which works in place: 100 payload
  // bytes under a one-layer suite need 116.
  const std::size_t overhead = cipher_suite_overhead(static_cast<CipherSuite>(keys.suite()));
  Bytes buffer = payload;
  buffer.resize(payload.size() + overhead);
  // The header goes into the nonce and the associated data exactly as given, including a wrong
  // plain_len. Such a frame therefore authenticates, and the decoder's later checks can be
  // reached. The caller must fill in stored_len, tags included.
  cipher_stack_encrypt(keys, frame_nonce(header.index, header.kind),
                       frame_associated_data(test_context_hash(), header), buffer);
  // This has to follow encryption, because the CRC covers the ciphertext and tags. It can change
  // the header this late since the associated data stops at stored_len and does not contain the
  // CRC.
  header.crc32c = frame_crc32c(header, buffer);
  return {header, buffer};
}

// Recomputes the CRC after a test has changed the frame, so that decoding gets as far as
// authentication. The CRC covers the header fields as well as the payload, but not its own field,
// or the stored value could not match on decoding.
void fix_crc(RawFrame& frame) { frame.header.crc32c = frame_crc32c(frame.header, frame.payload); }

// googletest creates a new fixture object for each test, so a raised cancel flag or a used
// compressor does not carry over into the next one.
class FrameTest : public ::testing::Test {
 protected:
  // With compress false the builder gets a null compressor and stores the block as it is. Tests
  // use that when the payload must have a known length or content.
  Result<Bytes> build(const SharedArchiveKeys& keys, std::uint64_t index, std::uint8_t kind,
                      Bytes block, bool compress = true) {
    const FrameContext context{keys, cancel_, test_context_hash()};
    return kvip_build_frame(context, compress ? &compressor_ : nullptr, index, kind,
                            std::move(block));
  }

  // Header and payload are passed on separately, so a test can decode pairs that reading would not
  // yield, such as a payload shorter than stored_len. block_size is the largest plain_len
  // accepted, 1 MiB by default.
  Result<Bytes> decode(const SharedArchiveKeys& keys, const RawFrame& frame,
                       std::uint32_t block_size = 1 << 20) {
    const FrameContext context{keys, cancel_, test_context_hash()};
    return kvip_decode_frame(context, block_size, decompressor_, frame.header, frame.payload);
  }

  CancelFlag cancel_{0};
  ZstdCompressor compressor_ = ZstdCompressor::create(6).value();
  ZstdDecompressor decompressor_ = ZstdDecompressor::create().value();
};

TEST(CipherSuiteTest, LayersAndOverheads) {
  struct Expected {
    CipherSuite suite;
    std::vector<AeadAlgorithm> layers;
    std::size_t fixed_frame_size;
    std::string_view name;
  };
  using A = AeadAlgorithm;
  // Each layer adds a 16-byte tag to the 24-byte header. Cascade3 with three layers comes to 24 +
  // 3 * 16 = 72, which is also the smallest possible frame of that suite. The names only label
  // failures.
  const Expected table[] = {
      {CipherSuite::None, {}, 24, "none"},
      {CipherSuite::Aes256, {A::aes256_gcm}, 40, "aes256"},
      {CipherSuite::Cascade, {A::chacha20_poly1305, A::aes256_gcm}, 56, "cascade"},
      {CipherSuite::Twofish, {A::twofish256_gcm}, 40, "twofish"},
      {CipherSuite::Serpent, {A::serpent256_gcm}, 40, "serpent"},
      {CipherSuite::Cascade3, {A::serpent256_gcm, A::twofish256_gcm, A::aes256_gcm}, 72, "cascade3"},
  };
  for (const Expected& e : table) {
    const auto layers = cipher_suite_layers(e.suite);
    EXPECT_EQ(std::vector(layers.begin(), layers.end()), e.layers) << e.name;
    EXPECT_EQ(kFrameHeaderSize + cipher_suite_overhead(e.suite), e.fixed_frame_size) << e.name;
  }
}

TEST(FrameFormatTest, NonceAssociatedDataAndReservedBytes) {
  // The nonce is the index in little-endian order, then the kind, then three zero bytes. Each
  // index byte differs here, so a wrong byte order would show.
  const FrameNonce nonce = frame_nonce(0x0102030405060708, 3);
  EXPECT_EQ(Bytes(nonce.begin(), nonce.end()),
            from_hex("080706050403020103000000"));
  const FrameHeader header{2, 1, 9, 100, 116, 0xDEADBEEF};
  const FrameAssociatedData ad = frame_associated_data(test_context_hash(), header);
  const Sha256Digest context = test_context_hash();
  EXPECT_TRUE(std::equal(context.begin(), context.end(), ad.begin()));
  // After the 32-byte context hash come the header fields in their encoded order: kind, flags, two
  // zero bytes, index 9, plain_len 100 (0x64) and stored_len 116 (0x74). The CRC is left out.
  EXPECT_EQ(Bytes(ad.begin() + 32, ad.end()),
            from_hex("0201000009000000000000006400000074000000"));

  FrameHeaderBytes bytes = kvip_encode_frame_header(header);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
            from_hex("0201" "0000" "0900000000000000" "64000000" "74000000" "efbeadde"));
  // Offsets 2 and 3 are the reserved bytes. Encoding writes zeros there and parsing ignores them,
  // so the header must still compare equal.
  bytes[2] = std::byte{0xAA};
  bytes[3] = std::byte{0x55};
  EXPECT_EQ(kvip_parse_frame_header(bytes), header);
}

// The expected frames were computed with an independent implementation (Python: hashlib, hmac,
// the cryptography package's Argon2id, ChaCha20-Poly1305 and AES-GCM, a bitwise CRC-32C).
TEST_F(FrameTest, GoldenCascadeFrame) {
  ArchiveSalt salt;
  std::iota(reinterpret_cast<unsigned char*>(salt.data()),
            reinterpret_cast<unsigned char*>(salt.data() + salt.size()), 0);
  const auto derived = password_archive_keys(from_text("hasło-testowe"), salt, test_hkdf_salt(),
                                             Argon2Params{64, 1, 1}, {});
  ASSERT_TRUE(derived);
  // Suite 2 is the two-layer cascade, hence the 32 bytes of tags in the size expected below.
  const SharedArchiveKeys keys = clone_archive_keys(2, *derived);
  const auto context_bytes =
      from_hex("076754cf98f8c878b51bfcba18aec96345263f89a7f0b9cc2eeffafda7cd3815");
  Sha256Digest context;
  std::ranges::copy(context_bytes, context.begin());

  std::string text;
  for (int i = 0; i < 3; ++i) text += "Kovra frame golden test block\n";
  const FrameContext frame_context{keys, cancel_, context};
  // Without a compressor the expected bytes do not depend on the zstd release, whose output may
  // change between versions. The text is 3 * 30 = 90 bytes, so plain_len is 0x5a and stored_len is
  // 90 + 32 = 122, or 0x7a.
  const auto frame = kvip_build_frame(frame_context, nullptr, 7, kFrameKindData, from_text(text));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), 24U + 90U + 32U);
  EXPECT_EQ(*frame,
            from_hex("01" "01" "0000" "0700000000000000" "5a000000" "7a000000" "13a3fa47"
                     "998cf770e3b2de67c08b194e431a4476c0cdf81f1288e1c5318772eaef8b2b94f960723c95"
                     "df1860c93372c2a239775a731d7b6146f89966a06e8326c719dfe604a5968bcd99f5903515"
                     "7205f1d1a1a64e36b5421ca0b714672177573ead77887a5c9cda0d5cb5b0a411f30a6674"
                     "64c6258e9ea47e9c5a7fb1fe"));
  const RawFrame raw = split(*frame);
  const auto block =
      kvip_decode_frame(frame_context, 1024, decompressor_, raw.header, raw.payload);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(*block, from_text(text));
}

TEST_F(FrameTest, GoldenUnencryptedFrame) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::None);
  // A compressor is passed, but zstd's own framing makes 8 bytes longer, so the block is stored
  // and the flags byte is 01. The frame is 24 + 8 = 32 bytes.
  const auto frame = build(keys, 0, kFrameKindManifest, from_text("manifest"));
  ASSERT_TRUE(frame);
  // Suite none: the payload is the block itself, and the CRC still covers it.
  EXPECT_EQ(*frame, from_hex("020100000000000000000000080000000800000080e286366d616e6966657374"));
}

TEST_F(FrameTest, EverySuiteRoundTripsCompressedAndStored) {
  for (const CipherSuite suite : kAllSuites) {
    const SharedArchiveKeys keys = make_keys(suite);
    const std::size_t overhead = cipher_suite_overhead(suite);
    const Bytes text = compressible(100'000);
    const Bytes noise = random_bytes(5'000, 1);
    // Frames must come out right both with a stack already held in the keys' cache and without
    // one.
    for (const bool acquired : {false, true}) {
      if (acquired) cipher_stack_acquire(keys);
      const RawFrame packed = split(build(keys, 4, kFrameKindData, text).value());
      EXPECT_FALSE(packed.header.stored());
      EXPECT_LT(packed.payload.size(), text.size() / 10);
      EXPECT_EQ(packed.header.plain_len, text.size());
      EXPECT_EQ(decode(keys, packed).value(), text);

      const RawFrame stored = split(build(keys, 5, kFrameKindData, noise).value());
      EXPECT_TRUE(stored.header.stored());
      EXPECT_EQ(stored.header.stored_len, noise.size() + overhead);
      EXPECT_EQ(decode(keys, stored).value(), noise);
      if (suite == CipherSuite::None) {
        EXPECT_EQ(stored.payload, noise);
      } else {
        // Only the first 100 bytes are compared. The stored payload is longer than the noise by
        // its tags, so comparing the whole would succeed even if nothing had been encrypted.
        EXPECT_NE(Bytes(stored.payload.begin(), stored.payload.begin() + 100),
                  Bytes(noise.begin(), noise.begin() + 100));
      }
      if (acquired) cipher_stack_release(keys);
    }
    // An empty block makes a valid frame too.
    EXPECT_EQ(decode(keys, split(build(keys, 6, kFrameKindData, {}).value())).value(), Bytes{});
  }
}

TEST_F(FrameTest, ZstdOutputAsLongAsTheBlockIsNotUsed) {
  // Find a block whose zstd frame is exactly as long as the block itself.
  Bytes block;
  // Starting at size 1 lets an empty block mean that nothing was found yet, which also ends the
  // loop at the first match.
  for (std::size_t size = 1; size < 200 && block.empty(); ++size) {
    const Bytes candidate = compressible(size);
    // The builder later uses the same compressor on the same block and so meets the same tie. On a
    // tie it has to store the block: compression must save at least one byte to be used.
    if (zstd_compress_cancellable(compressor_, candidate, cancel_)->size() == size) {
      block = candidate;
    }
  }
  ASSERT_FALSE(block.empty());
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  const RawFrame frame = split(build(keys, 0, kFrameKindData, block).value());
  EXPECT_TRUE(frame.header.stored());
  EXPECT_EQ(frame.header.stored_len, block.size() + 16);
}

TEST_F(FrameTest, CancelDuringCompression) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  cancel_ = 1;
  EXPECT_EQ(build(keys, 0, kFrameKindData, compressible(1000)).error(), CoreError::cancelled());
  // Without a compressor nothing looks at the flag.
  EXPECT_TRUE(build(keys, 0, kFrameKindData, compressible(1000), false));
}

TEST_F(FrameTest, EveryAuthenticatedFieldIsBound) {
  const CoreError tampered =
      CoreError::tampered("ramka nie przeszla uwierzytelnienia (zmieniona zawartosc)");
  // A cascade frame has to pass two authentication layers, so this also shows that a change is
  // caught with more than one layer in play.
  const SharedArchiveKeys keys = make_keys(CipherSuite::Cascade);
  const RawFrame good = split(build(keys, 11, kFrameKindData, compressible(5000)).value());
  ASSERT_TRUE(decode(keys, good));

  // Kind and index enter both the nonce and the associated data, while flags and the two lengths
  // are bound by the associated data alone. Flipping 0x80 shows that a flag bit other than the
  // stored one is covered too.
  const std::vector<std::pair<std::string, std::function<void(RawFrame&)>>> changes = {
      {"kind", [](RawFrame& f) { f.header.kind = kFrameKindPadding; }},
      {"flags", [](RawFrame& f) { f.header.flags ^= 0x80; }},
      {"index", [](RawFrame& f) { f.header.index += 1; }},
      {"plain_len", [](RawFrame& f) { f.header.plain_len -= 1; }},
      {"stored_len", [](RawFrame& f) { f.header.stored_len += 1; }},
      {"payload", [](RawFrame& f) { f.payload[3] ^= std::byte{1}; }},
      {"tag", [](RawFrame& f) { f.payload.back() ^= std::byte{1}; }},
  };
  for (const auto& [name, change] : changes) {
    RawFrame frame = good;
    change(frame);
    // Damage is found by the CRC first ...
    EXPECT_EQ(decode(keys, frame).error().detail(),
              "suma CRC32C ramki " + std::to_string(frame.header.index) +
                  " sie nie zgadza (uszkodzony nosnik?)")
        << name;
    // ... and a change made with the CRC fixed up by authentication.
    fix_crc(frame);
    EXPECT_EQ(decode(keys, frame).error(), tampered) << name;
  }

  // Another archive's context or keys fail the same way.
  const FrameContext other{keys, cancel_, sha256(from_text("inny naglowek"))};
  EXPECT_EQ(kvip_decode_frame(other, 1 << 20, decompressor_, good.header, good.payload).error(),
            tampered);
  EXPECT_EQ(decode(make_keys(CipherSuite::Cascade, std::byte{0x12}), good).error(), tampered);

  // The reserved bytes take no part in anything.
  Bytes with_reserved = join(good);
  with_reserved[2] = std::byte{0x7F};
  with_reserved[3] = std::byte{0x01};
  // The reserved bytes are gone once the header is parsed, so neither the CRC nor the associated
  // data can depend on them.
  EXPECT_EQ(decode(keys, split(with_reserved)).value(), compressible(5000));
}

TEST_F(FrameTest, PayloadMovedBetweenKindsFailsAuthentication) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  const Bytes block = random_bytes(300, 2);
  // Compression is off, and both frames share key, index and content. Only the kind differs, and
  // as it is part of the nonce, the ciphertexts differ as well.
  const RawFrame data = split(build(keys, 3, kFrameKindData, block, false).value());
  const RawFrame padding = split(build(keys, 3, kFrameKindPadding, block, false).value());
  EXPECT_NE(data.payload, padding.payload);

  RawFrame moved = padding;
  moved.payload = data.payload;
  // The frame now has a valid CRC and a plausible length, which leaves authentication as the check
  // that must refuse it.
  fix_crc(moved);
  EXPECT_EQ(decode(keys, moved).error().kind(), ErrorKind::Tampered);
}

TEST_F(FrameTest, Cascade3TruncationFailsAuthenticationNotTheLength) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Cascade3);
  const Bytes block = random_bytes(1000, 3);
  RawFrame frame = split(build(keys, 0, kFrameKindData, block).value());
  EXPECT_EQ(frame.payload.size(), block.size() + 48);
  // Three tags need 48 bytes. The cases leave less than one tag, nothing at all, and two tags with
  // part of a third, so removing the layers must fail cleanly at any of these lengths. The header
  // still says 1048.
  for (const std::size_t keep : {std::size_t{15}, std::size_t{0}, std::size_t{40}}) {
    RawFrame cut = frame;
    cut.payload.resize(keep);
    fix_crc(cut);
    EXPECT_EQ(decode(keys, cut).error(),
              CoreError::tampered("ramka nie przeszla uwierzytelnienia (zmieniona zawartosc)"))
        << keep;
  }
}

TEST_F(FrameTest, LengthChecksAfterAuthentication) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Twofish);
  const std::uint32_t block_size = 4096;

  const RawFrame full = split(build(keys, 1, kFrameKindData, random_bytes(block_size, 4)).value());
  // The limit is inclusive: 4096 bytes pass and 4097 do not. The builder does not know the block
  // size and writes the larger frame without complaint, so the limit is enforced on decoding.
  EXPECT_TRUE(decode(keys, full, block_size));
  const RawFrame over = split(build(keys, 2, kFrameKindData, random_bytes(block_size + 1, 5)).value());
  EXPECT_EQ(decode(keys, over, block_size).error(),
            CoreError::corrupted("ramka 2 ma niedozwolony rozmiar"));
  // Authentication comes first: a forged oversized frame is Tampered.
  RawFrame forged = over;
  forged.payload[0] ^= std::byte{1};
  fix_crc(forged);
  EXPECT_EQ(decode(keys, forged, block_size).error().kind(), ErrorKind::Tampered);

  // A stored payload whose length differs from plain_len.
  const Bytes noise = random_bytes(100, 6);
  const RawFrame short_stored =
      seal(keys, {kFrameKindData, kFrameFlagStored, 7, 101, 116, 0}, noise);
  EXPECT_EQ(decode(keys, short_stored).error(), CoreError::corrupted("ramka 7 ma zla dlugosc"));
}

TEST_F(FrameTest, ZstdDataThatDoesNotFitPlainLen) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  const Bytes zstd_data = zstd_compress_cancellable(compressor_, compressible(3000), cancel_).value();
  // Always encrypts the same 3000-byte zstd data and varies only the claimed length, which stays
  // authentic. Flags of 0 tell the decoder to decompress.
  const auto frame_with_plain_len = [&](std::uint32_t plain_len) {
    return seal(keys,
                {kFrameKindData, 0, 8, plain_len,
                 static_cast<std::uint32_t>(zstd_data.size() + 16), 0},
                zstd_data);
  };
  EXPECT_EQ(decode(keys, frame_with_plain_len(3000)).value(), compressible(3000));
  // One byte too few makes decompression itself fail, because the output does not fit. One byte
  // too many lets it finish with 3000 bytes, and the comparison with 3001 fails afterwards, hence
  // the two different messages.
  EXPECT_EQ(decode(keys, frame_with_plain_len(2999)).error(),
            CoreError::corrupted("nie mozna rozpakowac ramki 8"));
  EXPECT_EQ(decode(keys, frame_with_plain_len(3001)).error(),
            CoreError::corrupted("ramka 8 ma zla dlugosc"));

  // A bomb: a few hundred bytes that claim 256 MiB never get past the block size, and within
  // it nothing larger than plain_len is produced.
  const Bytes bomb = zstd_compress_cancellable(compressor_, Bytes(256 << 20), cancel_).value();
  ASSERT_LT(bomb.size(), 20'000U);
  // plain_len is exactly the default block size of 1 MiB, so the size check passes and the output
  // limit during decompression has to stop it.
  const RawFrame big = seal(
      keys, {kFrameKindData, 0, 9, 1 << 20, static_cast<std::uint32_t>(bomb.size() + 16), 0},
      bomb);
  EXPECT_EQ(decode(keys, big).error(), CoreError::corrupted("nie mozna rozpakowac ramki 9"));

  // Bytes that are no zstd frame at all.
  const RawFrame garbage =
      seal(keys, {kFrameKindData, 0, 10, 100, 16 + 50, 0}, random_bytes(50, 7));
  EXPECT_EQ(decode(keys, garbage).error(), CoreError::corrupted("nie mozna rozpakowac ramki 10"));
}

TEST(FrameReadTest, ErrorsAndLimits) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  CancelFlag cancel{0};
  const FrameContext context{keys, cancel, test_context_hash()};
  // The frame is 24 + 100 + 16 = 140 bytes with a stored_len of 116. The cuts and limits below are
  // set around these numbers.
  const Bytes frame = kvip_build_frame(context, nullptr, 12, kFrameKindData, Bytes(100)).value();
  const auto read = [](const Bytes& bytes, std::uint64_t limit) {
    SpanReader reader(bytes);
    return kvip_read_frame(reader, limit);
  };
  const CoreError cut = CoreError::corrupted("archiwum jest uciete");

  EXPECT_EQ(read({}, 1000).error(), cut);
  // 23 bytes is one short of a header, and the next case is one byte short of the payload. Both
  // give the same error as empty input.
  EXPECT_EQ(read(Bytes(frame.begin(), frame.begin() + 23), 1000).error(), cut);
  EXPECT_EQ(read(Bytes(frame.begin(), frame.end() - 1), 1000).error(), cut);
  // The limit applies to stored_len alone, without the header: 115 is refused and 116 is accepted.
  EXPECT_EQ(read(frame, 115).error(), CoreError::corrupted("ramka 12 ma niedozwolony rozmiar"));
  const auto exact = read(frame, 116);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->payload.size(), 116U);

  // A forged length is refused before anything is allocated for it.
  Bytes huge = frame;
  // Offset 16 is stored_len. Only 116 bytes follow the header, so checking the available data
  // first would report a truncated archive; the size error shows that the limit is checked before
  // that.
  store_le(std::span(huge).subspan(16), std::uint32_t{0xFFFFFFFF});
  EXPECT_EQ(read(huge, 64 << 20).error(), CoreError::corrupted("ramka 12 ma niedozwolony rozmiar"));

  // Frames follow one another directly.
  Bytes two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  SpanReader reader(two);
  EXPECT_TRUE(kvip_read_frame(reader, 1000));
  EXPECT_TRUE(kvip_read_frame(reader, 1000));
  // The end of the input right after a whole frame is an error too. A caller must know from
  // elsewhere where the frames stop.
  EXPECT_EQ(kvip_read_frame(reader, 1000).error(), cut);
}

TEST(CipherStackTest, AcquireAndReleaseManageTheCache) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Serpent);
  // Held by reference, so the checks below see the state after each call.
  auto& cache = keys.stack_cache();
  // The first acquire creates the stack and the second only raises the count. Uses therefore go 1,
  // 2, 1, 0, and the stack is dropped only at 0, so each acquire needs exactly one release.
  cipher_stack_acquire(keys);
  const auto first = cache.stack;
  ASSERT_NE(first, nullptr);
  cipher_stack_acquire(keys);
  EXPECT_EQ(cache.stack, first);
  cipher_stack_release(keys);
  EXPECT_EQ(cache.stack, first);
  EXPECT_EQ(cache.uses, 1U);
  cipher_stack_release(keys);
  EXPECT_EQ(cache.stack, nullptr);
  EXPECT_EQ(cache.uses, 0U);
}

TEST(CipherStackDeathTest, ReleaseWithoutAcquireStopsTheProcess) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  // EXPECT_DEATH runs the statement in a child process and matches the text against its stderr, so
  // the test run itself goes on.
  EXPECT_DEATH(cipher_stack_release(keys), "zwolnienie stosu szyfrow bez pobrania");
}

TEST(CipherStackTest, ConcurrentFramesShareOneStack) {
  for (const bool acquired : {true, false}) {
    const SharedArchiveKeys keys = make_keys(CipherSuite::Cascade3);
    if (acquired) cipher_stack_acquire(keys);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 6; ++t) {
      // t is captured by value because the loop changes it while earlier threads are running. The
      // other captures are references, so the threads must be joined before this iteration's
      // variables go away.
      threads.emplace_back([&, t] {
        // Each thread has its own flag, context and decompressor. Only the keys, with the stack
        // cached in them, and the atomic failure count are shared.
        CancelFlag cancel{0};
        const FrameContext context{keys, cancel, test_context_hash()};
        auto decompressor = ZstdDecompressor::create().value();
        for (unsigned i = 0; i < 20; ++i) {
          // i stays below 20, so t * 100 + i gives each block its own seed. Data mixed up between
          // threads would show in the comparison.
          const Bytes block = random_bytes(20'000 + i, t * 100 + i);
          const auto frame = kvip_build_frame(context, nullptr, i, kFrameKindData, block);
          const RawFrame raw = split(frame.value());
          const auto back =
              kvip_decode_frame(context, 1 << 20, decompressor, raw.header, raw.payload);
          if (!back || *back != block) ++failures;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // Released only after the join, since the threads may use the stack until then.
    if (acquired) cipher_stack_release(keys);
  }
}

// ---- Padding ----------------------------------------------------------------------------------

TEST(PaddingTest, GapFollowsThePercentMinimumAndGranule) {
  // The worked example: 100,000 bytes, draw 0 → 3 % = 3,000, raised to 32 KiB, rounded to
  // 196,608.
  EXPECT_EQ(kvip_padding_gap(100'000, 0), 96'608U);
  // At this size even 12 % is only 12,000 bytes, below the 32 KiB minimum, so the draw makes no
  // difference.
  EXPECT_EQ(kvip_padding_gap(100'000, 10), 96'608U);
  // Below 8 MiB the granule is 64 KiB, from 8 MiB on 1 MiB.
  EXPECT_EQ(8'388'607 + kvip_padding_gap(8'388'607, 0), 8'650'752U);
  EXPECT_EQ(8'388'608 + kvip_padding_gap(8'388'608, 0), 9'437'184U);
  // 12 % at most.
  EXPECT_EQ(100'000'000 + kvip_padding_gap(100'000'000, 9), 112'197'632U);
  EXPECT_EQ(kvip_padding_gap(0, 0), 65'536U);
}

class PaddingWriteTest : public ::testing::Test {
 protected:
  // Writes the padding for `gap` after a notional manifest frame of index 4 and collects it
  // frame by frame.
  Status write(const SharedArchiveKeys& keys, std::uint64_t gap) {
    const FrameContext context{keys, cancel_, test_context_hash()};
    return kvip_write_padding_frames(context, 5, gap, [this](std::span<const std::byte> frame) {
      frame_sizes_.push_back(frame.size());
      written_.insert(written_.end(), frame.begin(), frame.end());
      return Status{};
    });
  }

  // start and end are positions within bytes, and the reader is moved to start so that both agree.
  // first_index is the index the first padding frame must carry; 5 matches what write uses.
  Status check(const SharedArchiveKeys& keys, const Bytes& bytes, std::uint64_t start,
               std::uint64_t end, std::uint64_t first_index = 5) {
    SpanReader reader(std::span<const std::byte>(bytes).subspan(start));
    return kvip_check_padding(reader, start, end, keys, test_context_hash(), first_index);
  }

  CancelFlag cancel_{0};
  std::vector<std::size_t> frame_sizes_;
  Bytes written_;
};

TEST_F(PaddingWriteTest, WorkedExampleFillsTheGapWithOneFrame) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  ASSERT_TRUE(write(keys, kvip_padding_gap(100'000, 0)));
  ASSERT_EQ(frame_sizes_, std::vector<std::size_t>{96'608});
  const RawFrame frame = split(written_);
  EXPECT_EQ(frame.header.kind, kFrameKindPadding);
  EXPECT_EQ(frame.header.flags, kFrameFlagStored);
  EXPECT_EQ(frame.header.index, 5U);
  // The gap of 96,608 less the 24-byte header and one 16-byte tag.
  EXPECT_EQ(frame.header.plain_len, 96'568U);
  EXPECT_TRUE(check(keys, written_, 0, written_.size()));
}

TEST_F(PaddingWriteTest, FramesAreHandedOverOneMegabyteAtATime) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Cascade3);
  const std::uint64_t mib = kPaddingMaxPayload;
  // Three full frames and a part; the sink sees every frame on its own.
  ASSERT_TRUE(write(keys, 3 * (mib + 72) + 5000));
  EXPECT_EQ(frame_sizes_, (std::vector<std::size_t>{mib + 72, mib + 72, mib + 72, 5000}));
  EXPECT_TRUE(check(keys, written_, 0, written_.size()));

  // Just above one full frame: the remainder of at most the fixed size stays unfilled.
  frame_sizes_.clear();
  written_.clear();
  // After one full frame 72 bytes remain, enough for a header and tags but for no content, so the
  // writer leaves them out.
  ASSERT_TRUE(write(keys, mib + 72 + 72));
  EXPECT_EQ(frame_sizes_, std::vector<std::size_t>{mib + 72});

  // No room for a frame with content: nothing at all.
  frame_sizes_.clear();
  ASSERT_TRUE(write(keys, 72));
  EXPECT_TRUE(frame_sizes_.empty());
}

TEST_F(PaddingWriteTest, SinkFailureStopsTheWriter) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  const FrameContext context{keys, cancel_, test_context_hash()};
  int calls = 0;
  // 5 MiB needs several frames, so a single call shows that the writer stops at the first error
  // and hands it back.
  const auto status = kvip_write_padding_frames(context, 0, 5 << 20, [&](std::span<const std::byte>) {
    ++calls;
    return Status(fail(CoreError::io(std::make_error_code(std::errc::no_space_on_device))));
  });
  EXPECT_EQ(status.error().kind(), ErrorKind::Io);
  EXPECT_EQ(calls, 1);
}

TEST_F(PaddingWriteTest, RandomSizeLandsOnTheGranule) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Twofish);
  const FrameContext context{keys, cancel_, test_context_hash()};
  std::uint64_t total = 0;
  ASSERT_TRUE(kvip_write_padding(context, 1, 200'000, [&](std::span<const std::byte> frame) {
    total += frame.size();
    return Status{};
  }));
  // For 200,000 bytes 12 % is 24,000, still below the minimum, so each draw leads to 262,144 and a
  // total of 62,144. That is one frame with no unfilled remainder, which is why the granule is met
  // exactly.
  EXPECT_EQ((200'000 + total) % 65'536, 0U);
  EXPECT_GE(total, 32'768U);
  EXPECT_LE(total, 200'000U * 12 / 100 + 65'536);
}

TEST_F(PaddingWriteTest, CheckErrorsInOrder) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  ASSERT_TRUE(write(keys, 3000));
  ASSERT_TRUE(write(keys, 2000));  // indexes 5 again: a second run is out of sequence
  const std::uint64_t first_end = 3000;
  ASSERT_EQ(written_.size(), 5000U);

  EXPECT_TRUE(check(keys, written_, 0, first_end));
  // An empty range is valid, as an archive may have no padding. A start beyond the end is an
  // overrun.
  EXPECT_TRUE(check(keys, written_, 10, 10));
  const CoreError overrun = CoreError::tampered("wypelnienie nie konczy sie przed stopka");
  EXPECT_EQ(check(keys, written_, 11, 10).error(), overrun);
  // After the first frame the checker expects index 6 and finds 5 again. The message names the
  // index found in the frame.
  EXPECT_EQ(check(keys, written_, 0, 5000).error(),
            CoreError::tampered("ramka wypełniająca 5 nie przechodzi uwierzytelnienia"));
  // The frame runs past the end: too large for the space left.
  EXPECT_EQ(check(keys, written_, 0, first_end - 1).error(),
            CoreError::corrupted("ramka 5 ma niedozwolony rozmiar"));
}

TEST_F(PaddingWriteTest, CheckRefusesForeignDamagedAndMisfitFrames) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::Aes256);
  ASSERT_TRUE(write(keys, 3000));
  const RawFrame good = split(written_);
  const auto check_frame = [&](const RawFrame& frame) {
    const Bytes bytes = join(frame);
    return check(keys, bytes, 0, bytes.size());
  };
  const auto auth = [](std::uint64_t index) {
    return CoreError::tampered("ramka wypełniająca " + std::to_string(index) +
                               " nie przechodzi uwierzytelnienia");
  };

  RawFrame data = good;
  // The CRC is left stale on purpose. The expected error shows that the kind is checked before the
  // CRC.
  data.header.kind = kFrameKindData;
  EXPECT_EQ(check_frame(data).error(),
            CoreError::tampered("miedzy spisem plikow a stopka sa obce bajty"));

  RawFrame damaged = good;
  damaged.payload[10] ^= std::byte{1};
  EXPECT_EQ(check_frame(damaged).error(),
            CoreError::corrupted("suma CRC32C wypelnienia sie nie zgadza (uszkodzony nosnik?)"));
  fix_crc(damaged);
  EXPECT_EQ(check_frame(damaged).error(), auth(5));

  // Authentic frames that break the rules: not stored, out of sequence, wrong size.
  const Bytes content = random_bytes(100, 8);
  // Each of the three breaks one rule and has a valid CRC and tag: flags 0, index 6 instead of 5,
  // and plain_len 99 although 116 less the tag is 100. They report the same error as a failed
  // authentication. The last frame obeys all three and passes.
  EXPECT_EQ(check_frame(seal(keys, {kFrameKindPadding, 0, 5, 100, 116, 0}, content)).error(),
            auth(5));
  EXPECT_EQ(check_frame(seal(keys, {kFrameKindPadding, 1, 6, 100, 116, 0}, content)).error(),
            auth(6));
  EXPECT_EQ(check_frame(seal(keys, {kFrameKindPadding, 1, 5, 99, 116, 0}, content)).error(),
            auth(5));
  EXPECT_TRUE(check_frame(seal(keys, {kFrameKindPadding, 1, 5, 100, 116, 0}, content)));
}

TEST_F(PaddingWriteTest, SuiteNoneChecksSequenceSizeAndCrcOnly) {
  const SharedArchiveKeys keys = make_keys(CipherSuite::None);
  ASSERT_TRUE(write(keys, 70'000));
  EXPECT_EQ(frame_sizes_, std::vector<std::size_t>{70'000});
  const RawFrame frame = split(written_);
  // Without tags the two lengths must be equal, here 70,000 - 24 = 69,976.
  EXPECT_EQ(frame.header.stored_len, frame.header.plain_len);
  EXPECT_TRUE(check(keys, written_, 0, written_.size()));
  EXPECT_EQ(check(keys, written_, 0, written_.size(), 6).error(),
            CoreError::tampered("ramka wypełniająca 5 nie przechodzi uwierzytelnienia"));

  // An empty padding frame is 24 bytes; with fewer left it overruns the footer.
  const RawFrame empty = seal(keys, {kFrameKindPadding, kFrameFlagStored, 6, 0, 0, 0}, {});
  const Bytes empty_bytes = join(empty);
  written_.insert(written_.end(), empty_bytes.begin(), empty_bytes.end());
  EXPECT_TRUE(check(keys, written_, 0, written_.size()));
  // The data is now 70,024 bytes long. Ending 14 earlier leaves 10 bytes after the first frame,
  // too few for a header.
  EXPECT_EQ(check(keys, written_, 0, written_.size() - 14).error(),
            CoreError::tampered("wypelnienie nie konczy sie przed stopka"));
}

}  // namespace
}  // namespace kovra
