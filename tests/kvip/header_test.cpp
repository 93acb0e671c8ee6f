/*
 * Checks the archive header format from both sides: headers built in memory are serialised, tagged
 * and compared with fixed hex, then read back, and damaged or inconsistent bytes are matched
 * against the exact error expected. The helpers at the top build deterministic inputs, so an
 * expected tag can be written down as a constant. A header passes through make_header, gets its
 * tag from encoded or from keys derived in the test, and returns through read. Reading settles
 * structure and the SHA-512 of unprotected headers, while a keyed tag is checked in a separate
 * step with verify_header_mac. The tests share no mutable state and can run in any order.
 */
#include "core/kvip/header.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

#include "core/base/bytes.hpp"
#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::from_hex;
using testing::from_text;

// The bytes count up from 00 to 1f, so in the golden hex a shifted or reordered salt shows at
// once.
ArchiveSalt test_salt() {
  ArchiveSalt salt;
  std::iota(reinterpret_cast<unsigned char*>(salt.data()),
            reinterpret_cast<unsigned char*>(salt.data() + salt.size()), 0);
  return salt;
}

// Starts at a0 so that its 16 bytes, a0 to af, cannot be mistaken for part of the archive salt
// that precedes them in the header.
HkdfSalt test_hkdf_salt() {
  HkdfSalt salt;
  std::iota(reinterpret_cast<unsigned char*>(salt.data()),
            reinterpret_cast<unsigned char*>(salt.data() + salt.size()), 0xA0);
  return salt;
}

// Memory 64, one pass, one lane, which keeps key derivation quick. In the header these become the
// little-endian words 40000000, 01000000 and 01000000.
const Argon2Params kSmall{64, 1, 1};

// Performs no consistency check, so callers can also build combinations that the reader must
// reject, such as version 4 with a KDF. The tag stays at its default; encoded or the test itself
// has to set it. Tests that need another level, block size or compression overwrite the fields
// before computing the tag, because the tag covers them.
Header make_header(std::uint16_t version, std::uint16_t flags, CipherSuite suite,
                   std::optional<Argon2Params> kdf, Bytes extension = {}) {
  Header header;
  header.version = version;
  header.flags = flags;
  header.suite = suite;
  header.compression = kCompressionZstd;
  header.zstd_level = 6;
  header.block_size = 1'048'576;
  header.kdf = kdf;
  header.salt = test_salt();
  header.hkdf_salt = test_hkdf_salt();
  header.extension = std::move(extension);
  return header;
}

// An unprotected header carries the SHA-512 of its serialisation; the others whatever tag the
// caller gives, since reading does not check keyed tags.
Bytes encoded(Header header) {
  // The header is a by-value copy, so the tag set here does not reach the caller. The tag can be
  // computed before it is stored because the serialisation leaves it out; encoding then appends it
  // as the last 64 bytes.
  if (!header.keyed() && header.version != kHeaderVersionKeyless) {
    header.tag = unkeyed_header_tag(kvip_serialize_header(header));
  }
  return kvip_encode_header(header);
}

// Bytes left over after the header go unnoticed here, since the reader is local. A test that cares
// about the position afterwards makes its own SpanReader.
Result<Header> read(std::span<const std::byte> bytes) {
  SpanReader reader(bytes);
  return kvip_read_header(reader);
}

// Gives a two-byte kind, a four-byte little-endian body length and then the body. A key-file
// marker with an empty body is therefore the six bytes 0100 00000000.
Bytes descriptor(std::uint16_t kind, const Bytes& body) {
  return serialize_factor_extension(std::vector{FactorDescriptor{kind, body}});
}

// Serialised descriptors have no overall count or terminator, so joining several of them yields a
// valid longer extension.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Every entry is the same 0x5A filler: reading checks the number and length of entries but accepts
// repeated ones. The entry_size parameter exists for the case with a wrong length.
Bytes recipients(std::size_t count, std::size_t entry_size = kRecipientEntrySize) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes one = descriptor(kDescriptorRecipient, Bytes(entry_size, std::byte{0x5A}));
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// Serialises to 65 bytes: 2 for a length and 13 for the name, 2 for a length and 16 for the
// credential (01 to 10), then the 32-byte salt (60 to 7f), which has no length of its own.
Fido2Descriptor test_fido2() {
  Fido2Descriptor fido2{"kovra.example", Bytes(16), {}};
  std::iota(reinterpret_cast<unsigned char*>(fido2.credential_id.data()),
            reinterpret_cast<unsigned char*>(fido2.credential_id.data() + 16), 1);
  std::iota(reinterpret_cast<unsigned char*>(fido2.hmac_salt.data()),
            reinterpret_cast<unsigned char*>(fido2.hmac_salt.data() + kFido2SaltSize), 0x60);
  return fido2;
}

// The order, key file before FIDO2, is part of the golden bytes. The size is 6 for the empty
// marker plus 6 + 65 for the FIDO2 descriptor, 77 in total.
Bytes password_keyed_extension() {
  const std::vector<FactorDescriptor> descriptors = {
      {kDescriptorKeyFile, {}}, {kDescriptorFido2, serialize_fido2_descriptor(test_fido2())}};
  return serialize_factor_extension(descriptors);
}


// The expected bytes were computed with an independent implementation (Python).
TEST(KvipHeaderTest, GoldenPasswordHeaderOf148Bytes) {
  const Bytes password = from_text("hasło-testowe");
  const auto keys = password_archive_keys(password, test_salt(), test_hkdf_salt(), kSmall, {});
  ASSERT_TRUE(keys);
  // The order of the steps matters from here on: all fields must be final before the tag is
  // computed, and the tag must be set before encoding.
  Header header = make_header(1, kHeaderFlagKeyed, CipherSuite::Cascade, kSmall);
  header.zstd_level = 19;
  header.block_size = 4 * 1'048'576;
  header.tag = compute_header_tag(keys->header_mac, kvip_serialize_header(header));

  const Bytes bytes = kvip_encode_header(header);
  // Integers are little-endian: the block size 4 * 1,048,576 = 0x00400000 appears as 00004000, and
  // level 19 as 13. The parts add up to 20 bytes through the block size, 16 for the KDF words, 32
  // + 16 for the salts and 64 for the tag, which makes 148.
  EXPECT_EQ(bytes,
            from_hex("4b4f5652411a0d0a"  // magic
                     "0100" "0100" "02" "01" "13" "00" "00004000"  // version .. block size
                     "01000000" "40000000" "01000000" "01000000"   // KDF, memory, passes, lanes
                     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                     "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
                     "572f23ac8c4d5ee1c291a7743f927f724c62ef4eb785f445d51c303d3f0768845eb32e0"
                     "6340d2c93313afde3c7d137e3b586e882fb8e137ae7ccdf1a938b80bf"));
  EXPECT_EQ(bytes.size(), 148U);
  EXPECT_EQ(kvip_header_size(header), 148U);
  const Sha256Digest context = kvip_header_context_hash(header);
  EXPECT_EQ(Bytes(context.begin(), context.end()),
            from_hex("076754cf98f8c878b51bfcba18aec96345263f89a7f0b9cc2eeffafda7cd3815"));

  const auto back = read(bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, header);
  // Verifies over a fresh serialisation of the parsed header, not over the bytes read, so it also
  // proves that parsing lost nothing the tag covers.
  EXPECT_TRUE(verify_header_mac(keys->header_mac, kvip_serialize_header(*back), back->tag));
}

// Version 2 puts a four-byte extension length at offset 84, between the salts and the tag. That
// turns the 148 bytes of version 1 into 152 plus the extension, here 152 + 77 = 229.
TEST(KvipHeaderTest, GoldenFactorHeaderIs152PlusExtension) {
  const Bytes password = from_text("hasło-testowe");
  const Sha512Digest digest = sha512(from_text("klucz"));
  Bytes digest_bytes(digest.begin(), digest.end());
  std::array<std::byte, kHmacSecretSize> hmac_secret;
  // std::byte cannot be assigned from an integer, so iota writes through unsigned char.
  std::iota(reinterpret_cast<unsigned char*>(hmac_secret.data()),
            reinterpret_cast<unsigned char*>(hmac_secret.data() + kHmacSecretSize), 0x40);
  // The digest of the key file and the HMAC secret enter the key derivation together with the
  // password. The expected tag below therefore also pins how these factors are encoded, although
  // neither value is stored in the header.
  const SecretBuffer factors = encode_extra_factors(secret_take_bytes(digest_bytes), hmac_secret);
  const auto keys = password_archive_keys(password, test_salt(), test_hkdf_salt(), kSmall, factors);
  ASSERT_TRUE(keys);

  Header header = make_header(2, kHeaderFlagKeyed, CipherSuite::Cascade3, kSmall,
                              password_keyed_extension());
  header.compression = kCompressionNone;
  header.zstd_level = 0;
  header.block_size = 65'536;
  header.tag = compute_header_tag(keys->header_mac, kvip_serialize_header(header));

  const Bytes bytes = kvip_encode_header(header);
  // Asserted before the sizes and hex below, which all rest on this length; 77 is also the
  // 4d000000 in the expected bytes.
  ASSERT_EQ(header.extension.size(), 77U);
  EXPECT_EQ(bytes.size(), 152U + 77U);
  EXPECT_EQ(kvip_header_size(header), bytes.size());
  EXPECT_EQ(bytes,
            from_hex("4b4f5652411a0d0a020001000500000000000100"
                     "01000000400000000100000001000000"
                     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                     "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
                     "4d000000"                      // extension length 77
                     "0100" "00000000"               // key-file marker, empty body
                     "0200" "41000000"               // FIDO2 descriptor, 65 bytes
                     "0d00" "6b6f7672612e6578616d706c65"
                     "1000" "0102030405060708090a0b0c0d0e0f10"
                     "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
                     "0f337f4029804caf3cd2a2e6c917e9b82b3aba45f0c4a75df59c1adf483d07524466b6ae"
                     "78c1b063b1a754a0c24ff6b44af8b80868b4e0dacbe584e8d9877940"));

  // The first frame starts right after the header.
  const Bytes with_frame = concat({bytes, from_text("FRAME")});
  SpanReader reader(with_frame);
  const auto back = kvip_read_header(reader);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, header);
  EXPECT_EQ(reader.rest().size(), 5U);

  const auto parsed = kvip_parse_header_extension(*back);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->key_file_required);
  EXPECT_EQ(parsed->fido2, test_fido2());
}

// With no KDF the sixteen bytes from offset 20 to 35 are all zero, while both salts are still
// written. The block size 1024 = 0x400 appears as 00040000.
TEST(KvipHeaderTest, GoldenUnprotectedHeaderCarriesItsSha512) {
  Header header = make_header(1, 0, CipherSuite::None, std::nullopt);
  header.compression = kCompressionNone;
  header.zstd_level = 0;
  header.block_size = 1024;
  const Bytes bytes = encoded(header);
  EXPECT_EQ(bytes, from_hex("4b4f5652411a0d0a0100000000000000000400000000000000000000000000000000"
                            "0000000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e"
                            "1fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf173156d5df91e726f313d96d8b27551386"
                            "7d7c2c5f23510de2a60679c6e21eb8e0fdbb75419248a06102dc9735673bd8ff9551"
                            "197923e99408e3c2214b9877e3"));
  // Reading recomputes the SHA-512 of an unprotected header, so success here confirms the tag as
  // well as the layout.
  EXPECT_TRUE(read(bytes));
}

// Byte offsets of the fixed part, for cases that write what the serialiser never would.
constexpr std::size_t kVersionAt = 8;
// Follows the 8-byte magic, the 2-byte version and the 2-byte flags.
constexpr std::size_t kSuiteAt = 12;
// First byte of a four-byte field. The reader takes the KDF choice from this byte alone; the
// Argon2 words begin at 24.
constexpr std::size_t kKdfByteAt = 20;

// The length must not exceed the size of the input, since the iterator range is not checked.
Bytes prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Overwrites in place and never grows the copy, so at plus the number of values must stay within
// the bytes. The tag is left as it was, which makes it stale for an unprotected header.
Bytes patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
  for (const std::uint8_t value : values) bytes[at++] = std::byte{value};
  return bytes;
}

// What a writer that put non-zero bytes into reserved places would have written: the change,
// with the SHA-512 tag taken over the bytes as they stand.
Bytes unprotected_with(const Bytes& bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
  Bytes out = patched(bytes, at, values);
  // The body is a view into out, so the digest must be taken after the patch. Writing the new tag
  // afterwards touches only the last 64 bytes, which lie outside the view.
  const auto body = std::span<const std::byte>(out).first(out.size() - kHeaderTagSize);
  const HeaderTag tag = sha512(body);
  std::ranges::copy(tag, out.end() - kHeaderTagSize);
  return out;
}

// The name only labels a failure; expected is compared as a whole CoreError, so the kind of error
// must match too.
struct ReadCase {
  std::string name;
  Bytes bytes;
  CoreError expected;
};

// When an input has several defects, the error reported shows which check comes first. Several
// rows rely on this, so reordering the reader's checks changes the expected results.
TEST(KvipHeaderTest, ReadingErrorsComeInOrderWithTheirTexts) {
  // The tag here is just the default value. Reading does not check keyed tags, so patched copies
  // need no new tag to reach the check under test.
  const Bytes keyed = encoded(make_header(1, 1, CipherSuite::Aes256, kSmall));
  // Carries a valid SHA-512. A plain patch spoils it, yet the row that patches in a suite expects
  // the inconsistency error, which shows that the flags are judged before the tag.
  const Bytes unprotected = encoded(make_header(1, 0, CipherSuite::None, std::nullopt));
  // Keyed, with a KDF, so that only the extension can be at fault.
  auto v2 = [](Bytes extension) {
    return encoded(make_header(2, 1, CipherSuite::Aes256, kSmall, std::move(extension)));
  };
  // Version 4 takes its keys from recipients, so it is keyed but has no KDF. Rows about something
  // else include one good recipient, because an empty list is an error in itself.
  auto v4 = [](Bytes extension) {
    return encoded(make_header(4, 1, CipherSuite::Aes256, std::nullopt, std::move(extension)));
  };
  auto corrupted = [](const char* text) { return CoreError::corrupted(text); };
  const CoreError inconsistent = corrupted("sprzeczne flagi szyfrowania w naglowku");
  // Used only beyond the fixed 84 bytes. Shorter input, such as the 83-byte row, counts as not
  // being an archive at all.
  const CoreError cut = corrupted("naglowek jest uciety");
  const CoreError bad_extension = corrupted("uszkodzone rozszerzenia naglowka");
  const CoreError bad_fido2 = corrupted("uszkodzony opis klucza FIDO2 w naglowku");
  const CoreError bad_recipients = corrupted("niepoprawna lista odbiorców w nagłówku");
  const CoreError unknown_kind = corrupted("nieznany rodzaj opisu w rozszerzeniu naglowka");
  const Bytes fido2_body = serialize_fido2_descriptor(test_fido2());

  // Patch values are little-endian: {1, 0, 0, 4} is 0x04000001, one more than 64 MiB, and {1, 0,
  // 1, 0} is 65537. Cutting version 2 at 86 leaves two of the four length bytes; cutting at 90
  // leaves two of ten extension bytes. A descriptor head has six bytes, so five are too few, and a
  // four-byte body cut at 9 has three left. The 65537 row has no such extension behind it and
  // still expects the size error, so the limit is checked before the extension is read.
  const std::vector<ReadCase> cases = {
      {"empty", {}, CoreError::not_kovra()},
      {"83 bytes", prefix(keyed, 83), CoreError::not_kovra()},
      {"magic", patched(keyed, 7, {0x0B}), CoreError::not_kovra()},
      {"version 0", patched(keyed, kVersionAt, {0, 0}), corrupted("niedozwolona wersja naglowka 0")},
      // A later bad field does not change the verdict on the version.
      {"version 5 first", patched(patched(keyed, kVersionAt, {5, 0}), kSuiteAt, {9}),
       CoreError::unsupported_version(5)},
      {"suite 6", patched(keyed, kSuiteAt, {6}), corrupted("nieznany tryb szyfrowania")},
      {"compression 2", patched(keyed, 13, {2}), corrupted("nieznana metoda kompresji")},
      {"block size 0", patched(keyed, 16, {0, 0, 0, 0}), corrupted("niedozwolony rozmiar bloku")},
      {"block size 64 MiB + 1", patched(keyed, 16, {1, 0, 0, 4}),
       corrupted("niedozwolony rozmiar bloku")},
      {"v1 keyed without KDF", patched(keyed, kKdfByteAt, {0}), inconsistent},
      {"v1 keyed with KDF byte 2", patched(keyed, kKdfByteAt, {2}), inconsistent},
      {"v1 unkeyed with a suite", patched(unprotected, kSuiteAt, {1}), inconsistent},
      {"v3 with suite 2", encoded(make_header(3, 0, CipherSuite::Cascade, std::nullopt)),
       inconsistent},
      {"v3 keyed", encoded(make_header(3, 1, CipherSuite::Aes256, std::nullopt)), inconsistent},
      {"v4 with KDF", encoded(make_header(4, 1, CipherSuite::Aes256, kSmall, recipients(1))),
       inconsistent},
      {"v4 unkeyed", encoded(make_header(4, 0, CipherSuite::Aes256, std::nullopt, recipients(1))),
       inconsistent},
      {"lanes 0", encoded(make_header(1, 1, CipherSuite::Aes256, Argon2Params{64, 1, 0})),
       corrupted("niedozwolone parametry Argon2id w naglowku")},
      {"extension 65537", patched(v2({}), 84, {1, 0, 1, 0}),
       corrupted("za duze rozszerzenia naglowka")},
      {"extension length cut", prefix(v2({}), 86), cut},
      {"extension cut", prefix(v2(Bytes(10)), 90), cut},
      {"tag cut", prefix(keyed, keyed.size() - 1), cut},
      {"unprotected tag", patched(unprotected, 100, {0xFF}),
       corrupted("naglowek archiwum jest uszkodzony")},
      // Reserved bytes and a KDF byte other than 0 or 1 are not rejected by themselves, but the
      // tag is checked over the canonical serialisation, which has zeros there.
      {"unprotected reserved 15", unprotected_with(unprotected, 15, {1}),
       corrupted("naglowek archiwum jest uszkodzony")},
      {"unprotected reserved 23", unprotected_with(unprotected, 23, {1}),
       corrupted("naglowek archiwum jest uszkodzony")},
      {"unprotected KDF byte 2", unprotected_with(unprotected, kKdfByteAt, {2}),
       corrupted("naglowek archiwum jest uszkodzony")},
      {"unprotected Argon2 words", unprotected_with(unprotected, 24, {1}),
       corrupted("naglowek archiwum jest uszkodzony")},
      {"descriptor head cut", v2(Bytes(5)), bad_extension},
      {"descriptor body cut", v2(prefix(descriptor(kDescriptorKeyFile, Bytes(4)), 9)), bad_extension},
      {"FIDO2 body of 1 byte", v2(descriptor(kDescriptorFido2, Bytes(1))), bad_fido2},
      {"FIDO2 credential of length 0",
       v2(descriptor(kDescriptorFido2, concat({from_hex("0000"), from_hex("0000"), Bytes(32)}))),
       bad_fido2},
      {"FIDO2 one byte more", v2(descriptor(kDescriptorFido2, concat({fido2_body, Bytes(1)}))),
       bad_fido2},
      {"FIDO2 one byte less",
       v2(descriptor(kDescriptorFido2, prefix(fido2_body, fido2_body.size() - 1))), bad_fido2},
      {"FIDO2 relying party not UTF-8",
       v2(descriptor(kDescriptorFido2,
                     concat({from_hex("0100ff"), from_hex("0100aa"), Bytes(32)}))),
       bad_fido2},
      {"recipient entry in v2", v2(descriptor(kDescriptorRecipient, Bytes(kRecipientEntrySize))),
       unknown_kind},
      {"unknown kind in v2", v2(descriptor(9, {})), unknown_kind},
      {"key file in v4", v4(concat({recipients(1), descriptor(kDescriptorKeyFile, {})})),
       corrupted("archiwum dla odbiorców nie może wymagać pliku-klucza ani FIDO2")},
      {"unknown kind in v4", v4(concat({recipients(1), descriptor(9, {})})), unknown_kind},
      {"no recipients", v4({}), bad_recipients},
      {"33 recipients", v4(recipients(33)), bad_recipients},
      {"entry of 1231 bytes", v4(concat({recipients(1), recipients(1, 1231)})), bad_recipients},
  };
  for (const ReadCase& c : cases) {
    const auto result = read(c.bytes);
    // Stops the whole test at the first input that is wrongly accepted, because error() may not be
    // called on a result that holds a value.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << result.error().message();
  }
}

TEST(KvipHeaderTest, AcceptedEdges) {
  // Uses EXPECT because ASSERT returns without a value, which a lambda returning Header cannot do.
  // On failure the default Header lets the remaining checks run.
  auto accepted = [](const Bytes& bytes) {
    const auto result = read(bytes);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result.value_or(Header{});
  };
  Header largest = make_header(1, 1, CipherSuite::Aes256, kSmall);
  largest.block_size = kMaxBlockSize;
  EXPECT_EQ(accepted(encoded(largest)).block_size, kMaxBlockSize);

  // An empty extension is valid in version 2: the length field is present and zero, and parsing it
  // reports no extra factors.
  Header smallest_extension = make_header(2, 1, CipherSuite::Aes256, kSmall);
  const Header empty_v2 = accepted(encoded(smallest_extension));
  const auto none = kvip_parse_header_extension(empty_v2);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->key_file_required);
  EXPECT_FALSE(none->fido2);

  // The largest extension: one key-file marker whose (ignored) body fills it.
  const Bytes full =
      descriptor(kDescriptorKeyFile, Bytes(kMaxHeaderExtension - kDescriptorHeadSize, std::byte{7}));
  const Header big = accepted(encoded(make_header(2, 1, CipherSuite::Aes256, kSmall, full)));
  // The body was made shorter by the size of the descriptor head, so head and body together hit
  // the limit exactly.
  EXPECT_EQ(big.extension.size(), kMaxHeaderExtension);
  EXPECT_TRUE(kvip_parse_header_extension(big)->key_file_required);

  // Several FIDO2 descriptors: the last one wins.
  Fido2Descriptor second = test_fido2();
  // Only the relying party differs from the first descriptor, so the comparison shows which of the
  // two was kept.
  second.rp_id = "drugi";
  const Header twice = accepted(encoded(make_header(
      2, 1, CipherSuite::Aes256, kSmall,
      concat({descriptor(kDescriptorFido2, serialize_fido2_descriptor(test_fido2())),
              descriptor(kDescriptorFido2, serialize_fido2_descriptor(second))}))));
  EXPECT_EQ(kvip_parse_header_extension(twice)->fido2, second);

  // Unprotected version 2 may name factors; other flag bits are kept as read.
  const Header unprotected_v2 = accepted(encoded(
      make_header(2, 0x8000, CipherSuite::None, std::nullopt, descriptor(kDescriptorKeyFile, {}))));
  // 0x8000 leaves the keyed bit, 1, clear, so the header still counts as unprotected and carries a
  // SHA-512 tag.
  EXPECT_EQ(unprotected_v2.flags, 0x8000);

  // Version 3 names a cipher suite without the keyed flag or a KDF, and it has no extension
  // length, hence the size of version 1. Its tag is keyed, so encoded leaves the default and
  // reading does not object.
  const Header keyless = accepted(encoded(make_header(3, 0, CipherSuite::Aes256, std::nullopt)));
  EXPECT_EQ(kvip_header_size(keyless), 148U);

  // 32 is the largest accepted count; the error table covers 33 and none.
  const Header v4 = accepted(encoded(make_header(4, 1, CipherSuite::Cascade3, std::nullopt,
                                                 concat({recipients(32)}))));
  const auto entries = kvip_parse_recipient_list(v4.extension);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 32U);
  EXPECT_EQ(entries->front().size(), kRecipientEntrySize);
  // The entries are views into the extension, not copies, so the header must outlive them. The
  // first one starts just after its six-byte descriptor head.
  EXPECT_EQ(entries->front().data(), v4.extension.data() + kDescriptorHeadSize);
}

TEST(KvipHeaderTest, ReservedBytesAreIgnoredButNeverTagged) {
  // Keyless archives derive their keys from the two salts alone, with no password, but the tag is
  // still a MAC and not a bare SHA-512.
  const auto keys = keyless_archive_keys(test_salt(), test_hkdf_salt());
  ASSERT_TRUE(keys);
  Header header = make_header(3, 0, CipherSuite::Aes256, std::nullopt);
  header.tag = compute_header_tag(keys->header_mac, kvip_serialize_header(header));
  const Bytes bytes = kvip_encode_header(header);
  // Returns a view into its argument, so the vector passed in must stay alive and unchanged while
  // the tag is computed.
  const auto body_of = [](const Bytes& file) {
    return std::span<const std::byte>(file).first(file.size() - kHeaderTagSize);
  };
  // 15 follows the compression level, 21 to 23 are the rest of the KDF field after its first byte,
  // and 24 and 35 are the first and last bytes of the Argon2 words, which carry no meaning when
  // the KDF byte is 0.
  for (const std::size_t at : {15U, 21U, 22U, 23U, 24U, 35U}) {
    // Changed on the medium: the reader ignores the bytes, and the tag over the canonical
    // serialisation still matches.
    const Bytes damaged = patched(bytes, at, {0x01});
    const auto read_back = read(damaged);
    ASSERT_TRUE(read_back) << at;
    // Equality also shows that a stray Argon2 word does not make the reader fill in kdf.
    EXPECT_EQ(*read_back, header) << at;
    EXPECT_TRUE(verify_header_mac(keys->header_mac, kvip_serialize_header(*read_back),
                                  read_back->tag));

    // Written so and tagged over the bytes as they stand: the tag check fails.
    Bytes foreign = damaged;
    const HeaderTag tag = compute_header_tag(keys->header_mac, body_of(foreign));
    std::ranges::copy(tag, foreign.end() - kHeaderTagSize);
    const auto foreign_back = read(foreign);
    // Reading still succeeds, as it leaves keyed tags alone. The mismatch appears only in the
    // check below, where the serialisation has 0 at the offset that was tagged as 1.
    ASSERT_TRUE(foreign_back) << at;
    EXPECT_FALSE(verify_header_mac(keys->header_mac, kvip_serialize_header(*foreign_back),
                                   foreign_back->tag))
        << at;
  }
}

TEST(KvipHeaderTest, RecipientListWalk) {
  // The walk itself accepts an empty list; requiring at least one recipient is a rule of the
  // version 4 reader.
  EXPECT_TRUE(kvip_parse_recipient_list({})->empty());
  const Bytes mixed = concat({descriptor(kDescriptorKeyFile, Bytes(3)), recipients(2)});
  // Descriptors of other kinds are stepped over by their length, so the three-byte key-file body
  // does not disturb the two entries after it.
  EXPECT_EQ(kvip_parse_recipient_list(mixed)->size(), 2U);
  // The last entry now declares one byte more than remains, which fails the whole list instead of
  // returning the first entry.
  EXPECT_EQ(kvip_parse_recipient_list(Bytes(mixed.begin(), mixed.end() - 1)).error(),
            CoreError::corrupted("uszkodzone rozszerzenia naglowka"));
}

// A stream that hands out one byte per call and is interrupted before each.
class InterruptedReader final : public ByteReader {
 public:
  // Keeps a view only, so the bytes must outlive the reader.
  explicit InterruptedReader(std::span<const std::byte> bytes) : inner_(bytes) {}
  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    // The flag starts false and flips first, so calls 1, 3, 5 fail and calls 2, 4, 6 deliver.
    // Reading n bytes takes at least 2n calls.
    interrupt_ = !interrupt_;
    if (interrupt_) return std::unexpected(std::make_error_code(std::errc::interrupted));
    // Taking the minimum keeps an empty buffer valid, where first(1) would reach past its end.
    return inner_.read(buffer.first(std::min<std::size_t>(buffer.size(), 1)));
  }

 private:
  SpanReader inner_;
  bool interrupt_ = false;
};

// The 229-byte header arrives one byte at a time, so every field wider than a byte is split across
// calls, the extension and the tag included. Treating an interruption as an error, or a short read
// as the end of input, would fail here.
TEST(KvipHeaderTest, InterruptedAndShortReadsAreRetried) {
  const Bytes bytes =
      encoded(make_header(2, 1, CipherSuite::Twofish, kSmall, password_keyed_extension()));
  InterruptedReader reader(bytes);
  const auto header = kvip_read_header(reader);
  ASSERT_TRUE(header) << header.error().message();
  EXPECT_EQ(kvip_encode_header(*header), bytes);
}

}  // namespace
}  // namespace kovra
