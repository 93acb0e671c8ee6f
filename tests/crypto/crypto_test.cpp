/*
 * Checks AeadCipher under its four algorithms, together with scrub_stack. Known answers from
 * vector files pass through expect_known_answer, which seals and opens each message and compares
 * whole buffers. The other AEAD tests seal their own messages and then alter them, reuse a context
 * or leave the plaintext empty. A sealed message is the ciphertext followed by the tag in one
 * buffer, while the in-place calls take the two apart. A refused open must also leave zeros where
 * plaintext could have been.
 */
#include "core/crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::from_hex;
using testing::hex_field;

// The tests that loop over this list cover an algorithm only if it is named here.
constexpr AeadAlgorithm kAllAlgorithms[] = {
    AeadAlgorithm::aes256_gcm, AeadAlgorithm::chacha20_poly1305, AeadAlgorithm::twofish256_gcm,
    AeadAlgorithm::serpent256_gcm};

// Gives the key the fixed-size type the cipher asks for, without copying it. The vector must hold
// at least kAeadKeySize bytes and outlive the span, because the size is stated here and not
// checked.
std::span<const std::byte, kAeadKeySize> key_of(const Bytes& key) {
  return std::span<const std::byte, kAeadKeySize>(key.data(), kAeadKeySize);
}

// The length is fixed as for key_of, so the vector must hold at least kAeadNonceSize bytes.
AeadNonce nonce_of(const Bytes& nonce) { return AeadNonce(nonce.data(), kAeadNonceSize); }

// An empty range counts as all zero, so for an empty message this check passes whatever open()
// did.
bool all_zero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Checks one known answer both ways: sealing gives ct ‖ tag, opening gives the plaintext back,
// in place and into a buffer.
void expect_known_answer(AeadAlgorithm algorithm, const Bytes& key, const Bytes& nonce,
                         const Bytes& aad, const Bytes& plaintext, const Bytes& sealed,
                         const std::string& id) {
  AeadCipher cipher(algorithm, key_of(key));
  // The output needs room for the tag behind the ciphertext. Comparing the whole buffer with the
  // expected one checks both parts at once.
  Bytes out(plaintext.size() + kAeadTagSize);
  cipher.seal(nonce_of(nonce), aad, plaintext, out);
  EXPECT_EQ(out, sealed) << id;

  Bytes opened(plaintext.size());
  EXPECT_TRUE(cipher.open(nonce_of(nonce), aad, sealed, opened)) << id;
  EXPECT_EQ(opened, plaintext) << id;

  // open_in_place overwrites its data, so it works on a copy of the ciphertext without the tag.
  // The tag is a view of the last kAeadTagSize bytes of sealed, which stays unchanged.
  Bytes data(sealed.begin(), sealed.end() - kAeadTagSize);
  const auto tag = std::span(sealed).last<kAeadTagSize>();
  EXPECT_TRUE(cipher.open_in_place(nonce_of(nonce), aad, data, tag)) << id;
  EXPECT_EQ(data, plaintext) << id;
}

// Runs the Wycheproof groups with 256-bit keys, 96-bit nonces and 128-bit tags; the others are
// shapes the system never uses.
void run_wycheproof(AeadAlgorithm algorithm, const nlohmann::json& file) {
  int checked = 0;
  for (const auto& group : file["testGroups"]) {
    // Skipping is done by group, since key, nonce and tag sizes are properties of a group. key_of
    // and nonce_of depend on it: they would read a shorter key or nonce past its end.
    if (group["keySize"] != 256 || group["ivSize"] != 96 || group["tagSize"] != 128) continue;
    for (const auto& test : group["tests"]) {
      const std::string id = "tcId " + test["tcId"].dump();
      const Bytes key = hex_field(test["key"]);
      const Bytes nonce = hex_field(test["iv"]);
      const Bytes aad = hex_field(test["aad"]);
      const Bytes msg = hex_field(test["msg"]);
      Bytes sealed = hex_field(test["ct"]);
      const Bytes tag = hex_field(test["tag"]);
      // The file keeps ciphertext and tag in separate fields; joining them gives the layout that
      // seal() writes and open() reads.
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      if (test["result"] == "valid") {
        expect_known_answer(algorithm, key, nonce, aad, msg, sealed, id);
      } else if (test["result"] == "invalid") {
        AeadCipher cipher(algorithm, key_of(key));
        // The buffer starts as 0x55 so that zeros afterwards prove open() cleared it. A buffer
        // that began as zeros would pass even if open() never touched it.
        Bytes out(sealed.size() - kAeadTagSize, std::byte{0x55});
        EXPECT_FALSE(cipher.open(nonce_of(nonce), aad, sealed, out)) << id;
        EXPECT_TRUE(all_zero(out)) << id;
      }
      ++checked;
    }
  }
  // Guards against a run that passes because the filter above skipped everything, for example
  // after the field names or sizes in the file change.
  EXPECT_GT(checked, 50);
}

TEST(AeadTest, WycheproofAes256Gcm) {
  KOVRA_LOAD_VECTORS(file, "wycheproof/aes_gcm_test.json");
  run_wycheproof(AeadAlgorithm::aes256_gcm, *file);
}

TEST(AeadTest, WycheproofChaCha20Poly1305) {
  KOVRA_LOAD_VECTORS(file, "wycheproof/chacha20_poly1305_test.json");
  run_wycheproof(AeadAlgorithm::chacha20_poly1305, *file);
}

TEST(AeadTest, TwofishAndSerpentGcmVectors) {
  KOVRA_LOAD_VECTORS(file, "gcm/twofish_serpent_gcm.json");
  int twofish = 0;
  int serpent = 0;
  for (const auto& test : (*file)["tests"]) {
    const std::string cipher = test["cipher"];
    const AeadAlgorithm algorithm =
        cipher == "twofish-256-gcm" ? AeadAlgorithm::twofish256_gcm : AeadAlgorithm::serpent256_gcm;
    // The choice above falls back to Serpent for any name that is not Twofish, so the name is
    // checked here before the algorithm is used.
    ASSERT_TRUE(cipher == "twofish-256-gcm" || cipher == "serpent-256-gcm") << cipher;
    (algorithm == AeadAlgorithm::twofish256_gcm ? twofish : serpent)++;
    expect_known_answer(algorithm, hex_field(test["key"]), hex_field(test["nonce"]),
                        hex_field(test["aad"]), hex_field(test["pt"]), hex_field(test["ct_tag"]),
                        "id " + test["id"].dump());
  }
  // Each cipher has its own count, so a file that lost the vectors of one of them fails even if
  // the other has plenty.
  EXPECT_GT(twofish, 20);
  EXPECT_GT(serpent, 20);
}

// Every single-bit change of nonce, associated data, ciphertext or tag must fail, and the
// output must hold no plaintext afterwards.
TEST(AeadTest, AnyFlippedBitFailsAndZeroesTheOutput) {
  const Bytes key(kAeadKeySize, std::byte{0x11});
  const Bytes nonce(kAeadNonceSize, std::byte{0x22});
  const Bytes aad(13, std::byte{0x33});
  // 37 bytes are two full 16-byte blocks and 5 more, and the 13 bytes of associated data do not
  // fill one block, so the flips also reach partly filled blocks.
  const Bytes plaintext(37, std::byte{0x44});
  for (const AeadAlgorithm algorithm : kAllAlgorithms) {
    AeadCipher cipher(algorithm, key_of(key));
    Bytes sealed(plaintext.size() + kAeadTagSize);
    cipher.seal(nonce_of(nonce), aad, plaintext, sealed);

    // Tries one altered message through both ways of opening. For open() the buffer is prefilled
    // with 0x55; for open_in_place() it holds the ciphertext, which must be gone as well after the
    // refusal.
    auto expect_refused = [&](const Bytes& n, const Bytes& a, const Bytes& s, const char* what,
                              std::size_t bit) {
      Bytes out(plaintext.size(), std::byte{0x55});
      EXPECT_FALSE(cipher.open(nonce_of(n), a, s, out)) << what << " bit " << bit;
      EXPECT_TRUE(all_zero(out)) << what << " bit " << bit;
      Bytes data(s.begin(), s.end() - kAeadTagSize);
      EXPECT_FALSE(cipher.open_in_place(nonce_of(n), a, data, std::span(s).last<kAeadTagSize>()));
      EXPECT_TRUE(all_zero(data)) << what << " bit " << bit;
    };
    // Takes its bytes by value, so the caller's original stays intact for the next flip. Bit 10,
    // for example, is in byte 10 / 8 = 1 with mask 1 << 2 = 4.
    auto flipped = [](Bytes bytes, std::size_t bit) {
      bytes[bit / 8] ^= std::byte{static_cast<unsigned char>(1U << (bit % 8))};
      return bytes;
    };
    for (std::size_t bit = 0; bit < 8 * nonce.size(); ++bit) {
      expect_refused(flipped(nonce, bit), aad, sealed, "nonce", bit);
    }
    for (std::size_t bit = 0; bit < 8 * aad.size(); ++bit) {
      expect_refused(nonce, flipped(aad, bit), sealed, "aad", bit);
    }
    // Sealed holds the ciphertext and then the tag, so this one loop flips the bits of both.
    for (std::size_t bit = 0; bit < 8 * sealed.size(); ++bit) {
      expect_refused(nonce, aad, flipped(sealed, bit), "ciphertext or tag", bit);
    }
    // Shorter or longer associated data is another message too.
    expect_refused(nonce, Bytes(aad.begin(), aad.end() - 1), sealed, "aad length", 0);

    // The context is still sound after all those failures.
    Bytes opened(plaintext.size());
    EXPECT_TRUE(cipher.open(nonce_of(nonce), aad, sealed, opened));
    EXPECT_EQ(opened, plaintext);
  }
}

// One context serves many messages: each call sets its own nonce and starts a fresh tag.
TEST(AeadTest, ReusedContextMatchesFreshOnes) {
  const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  for (const AeadAlgorithm algorithm : kAllAlgorithms) {
    AeadCipher reused(algorithm, key_of(key));
    for (unsigned index = 0; index < 5; ++index) {
      Bytes nonce(kAeadNonceSize);
      // Each message gets its own nonce under the shared key, as these modes require. The lengths
      // grow from 1000 to 2332 bytes in steps of 333, so anything left over from the previous
      // message would show.
      nonce[0] = static_cast<std::byte>(index);
      Bytes data(1000 + index * 333, static_cast<std::byte>(index));
      const Bytes aad(52, std::byte{9});
      Bytes expected(data.size() + kAeadTagSize);
      // The fresh context must seal first: seal_in_place below replaces data with its ciphertext,
      // and the plaintext is then gone.
      AeadCipher(algorithm, key_of(key)).seal(nonce_of(nonce), aad, data, expected);
      std::array<std::byte, kAeadTagSize> tag;
      reused.seal_in_place(nonce_of(nonce), aad, data, tag);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin()));
      EXPECT_TRUE(std::equal(tag.begin(), tag.end(), expected.end() - kAeadTagSize));
    }
  }
}

TEST(AeadTest, EmptyMessagesAuthenticateTheAssociatedData) {
  const Bytes key(kAeadKeySize, std::byte{1});
  const Bytes nonce(kAeadNonceSize);
  for (const AeadAlgorithm algorithm : kAllAlgorithms) {
    AeadCipher cipher(algorithm, key_of(key));
    Bytes tag_only(kAeadTagSize);
    // With no plaintext the sealed message is the tag alone, and opening it writes nothing. The
    // result of open() is then the only sign that the associated data was checked, so "headers" in
    // place of "header" must be refused.
    cipher.seal(nonce_of(nonce), testing::from_text("header"), {}, tag_only);
    Bytes none;
    EXPECT_TRUE(cipher.open(nonce_of(nonce), testing::from_text("header"), tag_only, none));
    EXPECT_FALSE(cipher.open(nonce_of(nonce), testing::from_text("headers"), tag_only, none));
  }
}

TEST(ScrubStackTest, RunsOnWorkerThreads) {
  // Worker threads have the smallest stacks of the process; the scrub must fit in them.
  std::thread worker([] { scrub_stack(); });
  worker.join();
  scrub_stack();
}

}  // namespace
}  // namespace kovra
