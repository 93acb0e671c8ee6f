/*
 * Turns key files and a FIDO2 choice into factors and checks what comes out. Key files are written
 * to the fixture's scratch directory and read back as SHA-512 digests, which are compared with
 * digests computed here. The second fixture builds on the first and puts a software authenticator
 * in place for the length of a test. Its tests follow a choice of factors into descriptors and
 * factor bytes, and the descriptors further through a header and back, as opening would read them.
 */
#include "core/kvip/keyfile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "core/kvip/header.hpp"
#include "core/system/file.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

class KeyFileTest : public ::testing::Test {
 protected:

  // Uses EXPECT because ASSERT needs a function that returns void, and this one returns the path.
  // A failed write is therefore recorded and the test goes on with the path.
  fs::path write(const std::string& name, const std::vector<std::byte>& content) {
    const fs::path path = dir_ / name;
    auto file = File::open(path, FileOpen::create_or_truncate);
    EXPECT_TRUE(file && file->write(content));
    return path;
  }

  // A file of zero bytes of the given length, sparse where the system allows it.
  fs::path sized(const std::string& name, std::uint64_t size) {
    // The empty file comes first because the open mode below is for a file that already exists.
    const fs::path path = write(name, {});
    auto file = File::open(path, FileOpen::read_write_existing);
    EXPECT_TRUE(file && file->resize(size));
    return path;
  }

  // Must stay declared before dir_, which binds to a path inside it: members are initialised in
  // the order they are declared.
  testing::ScratchDir scratch_{"kovra-keyfile-"};
  const fs::path& dir_ = scratch_.path();
};

// The copy does not check lengths, so the secret must not be longer than a Sha512Digest.
Sha512Digest digest_of(const SecretBuffer& digest) {
  const ExposedSecret plain(digest);
  Sha512Digest out{};
  std::ranges::copy(plain.bytes(), out.begin());
  return out;
}

// Feeds zeros in blocks of 1 MiB and cuts the last one to what is left: 1.5 MiB goes in as 1 MiB
// and then 512 KiB. Memory use stays at one block even for the largest key file.
Sha512Digest zeros_digest(std::uint64_t size) {
  Hasher hash(HashFunction::sha512);
  const std::vector<std::byte> block(1 << 20);
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    hash.update(std::span(block).first(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done))));
  }
  return hash.finish<kSha512Size>();
}

// Both ends of the range are allowed: one byte and exactly kKeyFileMaxSize pass, while zero bytes
// and one byte more than the maximum are refused with the same kind and text.
TEST_F(KeyFileTest, SizeBounds) {
  const std::vector<std::byte> one{std::byte{0x42}};
  const auto smallest = read_key_file_digest(write("one", one));
  ASSERT_TRUE(smallest.has_value());
  EXPECT_EQ(digest_of(*smallest), sha512(one));

  const auto largest = read_key_file_digest(sized("largest", kKeyFileMaxSize));
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->size(), kKeyFileDigestSize);
  EXPECT_EQ(digest_of(*largest), zeros_digest(kKeyFileMaxSize));

  for (const auto& path : {sized("empty", 0), sized("too-large", kKeyFileMaxSize + 1)}) {
    const auto refused = read_key_file_digest(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(refused.error().detail(), "Plik-klucz musi miec od 1 B do 64 MiB.");
  }
}

TEST_F(KeyFileTest, DigestDependsOnContentOnly) {
  std::vector<std::byte> content(5000);
  // The cast keeps the low eight bits, so the values repeat every 256 bytes. Byte 4321 is 30247
  // mod 256 = 39.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::byte>(i * 7);
  const auto a = read_key_file_digest(write("a.key", content));
  const auto b = read_key_file_digest(write("other name.bin", content));
  // Both equal copies are already digested here. The flip turns 39 into 38 far into the file, so a
  // digest over just the first 4096 bytes would miss it.
  content[4321] ^= std::byte{1};
  const auto changed = read_key_file_digest(write("changed", content));
  ASSERT_TRUE(a && b && changed);
  EXPECT_EQ(digest_of(*a), digest_of(*b));
  EXPECT_NE(digest_of(*a), digest_of(*changed));
}

TEST_F(KeyFileTest, MissingFileNamesThePath) {
  const fs::path missing = dir_ / "missing.key";
  const auto refused = read_key_file_digest(missing);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::FactorRequired);
  // Only the start is compared, because the system's own reason follows the colon.
  EXPECT_TRUE(refused.error().detail().starts_with("nie mozna odczytac pliku-klucza " + path_to_utf8(missing) + ": "))
      << refused.error().detail();
}

// Installing is a free function whose effect outlives the fixture object, so TearDown has to take
// the authenticator out again.
class PackFactorsTest : public KeyFileTest {
 protected:
  void SetUp() override { fido2_testing::install_software_authenticator(key_); }
  void TearDown() override { fido2_testing::remove_software_authenticator(); }

  // The descriptors as the opener reads them back from a version-2 header.
  static HeaderFactors read_back(const PackFactors& factors) {
    // Sets just the version and the extension; the other header fields keep their defaults. If
    // parsing fails, the failure is recorded and empty factors are returned, so callers have a
    // value to look at.
    Header header;
    header.version = kHeaderVersionFactors;
    header.extension = serialize_factor_extension(factors.descriptors);
    auto read = kvip_parse_header_extension(header);
    EXPECT_TRUE(read.has_value());
    return read.value_or(HeaderFactors{});
  }

  std::shared_ptr<fido2_testing::SoftwareAuthenticator> key_ =
      std::make_shared<fido2_testing::SoftwareAuthenticator>();
};

// Keeps the order of the descriptors, so comparing the result checks their order too.
std::vector<std::uint16_t> kinds(const PackFactors& factors) {
  std::vector<std::uint16_t> out;
  for (const auto& descriptor : factors.descriptors) out.push_back(descriptor.kind);
  return out;
}

// Factor bytes are tagged blocks: 0x01 with a 64-byte key file digest makes 65 bytes, 0x02 with a
// 32-byte FIDO2 secret makes 33. With both, the key file comes first, so the second tag sits at
// index 65 of 98.
TEST_F(PackFactorsTest, DescriptorsAndFactorBytesForEachChoice) {
  const std::vector<std::byte> content{std::byte{1}, std::byte{2}, std::byte{3}};
  const fs::path key_file = write("k", content);

  const auto none = prepare_pack_factors({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->descriptors.empty());
  EXPECT_TRUE(none->factor_bytes.empty());

  const auto file_only = prepare_pack_factors({.key_file = key_file});
  ASSERT_TRUE(file_only.has_value());
  EXPECT_EQ(kinds(*file_only), (std::vector<std::uint16_t>{kDescriptorKeyFile}));
  EXPECT_TRUE(file_only->descriptors[0].body.empty());
  {
    const ExposedSecret bytes(file_only->factor_bytes);
    ASSERT_EQ(bytes.bytes().size(), 65U);
    EXPECT_EQ(bytes.bytes()[0], std::byte{0x01});
    EXPECT_TRUE(std::ranges::equal(bytes.bytes().subspan(1), sha512(content)));
  }

  const auto fido2_only = prepare_pack_factors({.fido2 = true});
  ASSERT_TRUE(fido2_only.has_value());
  EXPECT_EQ(kinds(*fido2_only), (std::vector<std::uint16_t>{kDescriptorFido2}));
  // Packing asks for two touches; the cancelling test below ends it at each of them.
  EXPECT_EQ(key_->prompts(), 2);
  const HeaderFactors read = read_back(*fido2_only);
  ASSERT_TRUE(read.fido2.has_value());
  EXPECT_FALSE(read.key_file_required);
  EXPECT_EQ(read.fido2->rp_id, kProductHost);
  // The opener asks the same credential with the recorded salt and gets the same secret.
  const CredentialId allowed[] = {read.fido2->credential_id};
  const auto again = fido2_get_hmac_secret(nullptr, read.fido2->rp_id, allowed, read.fido2->hmac_salt);
  ASSERT_TRUE(again.has_value());
  {
    const ExposedSecret bytes(fido2_only->factor_bytes), output(again->output);
    ASSERT_EQ(bytes.bytes().size(), 33U);
    EXPECT_EQ(bytes.bytes()[0], std::byte{0x02});
    EXPECT_TRUE(std::ranges::equal(bytes.bytes().subspan(1), output.bytes()));
  }

  const auto both = prepare_pack_factors({.key_file = key_file, .fido2 = true});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(kinds(*both), (std::vector<std::uint16_t>{kDescriptorKeyFile, kDescriptorFido2}));
  EXPECT_TRUE(read_back(*both).key_file_required);
  const ExposedSecret bytes(both->factor_bytes);
  ASSERT_EQ(bytes.bytes().size(), 98U);
  EXPECT_EQ(bytes.bytes()[0], std::byte{0x01});
  EXPECT_EQ(bytes.bytes()[65], std::byte{0x02});
}

TEST_F(PackFactorsTest, CancellingEitherTouchEndsPacking) {
  // The scripted answer meets the first touch. In the next round the empty script lets the first
  // touch pass and the cancel meets the second. Two different result codes must both come out as
  // Cancelled.
  key_->script({.hresult = kHresultCancelled});
  EXPECT_EQ(prepare_pack_factors({.fido2 = true}).error().kind(), ErrorKind::Cancelled);
  key_->script({});
  key_->script({.hresult = kHresultUserCancelled});
  EXPECT_EQ(prepare_pack_factors({.fido2 = true}).error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(prepare_pack_factors({.key_file = dir_ / "missing", .fido2 = true}).error().kind(),
            ErrorKind::FactorRequired);
}

}  // namespace
}  // namespace kovra
