/*
 * Packs files through run_pack_job and checks the result against an independent reading of the
 * archive's layout. For .kvip, read_image cuts the file into header, frames and footer,
 * unlock_keys rebuilds the keys for the header's version, and read_back decodes every frame and
 * compares it with the manifest; expect_tree then compares that with the sources. One large source
 * tree is built on first use and shared, so tests that alter their sources make their own. Changes
 * and cancellations in mid-job are made from the progress callback, whose phases mark known points
 * of the job.
 */
#include "core/jobs/pack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/primitives.hpp"
#include "core/disk/selection.hpp"
#include "core/formats/tar_header.hpp"
#include "core/kvip/extract.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/keyfile.hpp"
#include "core/kvip/kvip.hpp"
#include "core/kvip/manifest.hpp"
#include "core/kvip/open.hpp"
#include "core/kvip/protection.hpp"
#include "core/kvip/recipients.hpp"
#include "core/kvip/signature.hpp"
#include "core/system/file.hpp"
#include "tests/support/compressed_units.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using fido2_testing::SoftwareAuthenticator;
using testing::kTestArgon2;
using testing::test_identity;
using testing::test_password;

constexpr std::uint32_t kBlock = kDefaultBlockSize;
// Larger than the largest block an archive may have, so it always spans several frames.
constexpr std::uint64_t kBigFileSize = 65ull * 1024 * 1024 + 12'345;


// A file that cannot be opened reads as empty text, so comparing the result with known content
// also fails when the file has vanished.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string file_sha256(const fs::path& path) {
  const std::string content = read_all(path);
  return hex_lower(bytes_text(sha256(testing::bytes_of(content))));
}

// Mostly a repeating pattern with a stretch of pseudo-random bytes in every MiB: quick to
// compress, yet every frame differs.
void write_mixed_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> mib(1 << 20);
  // A shift-and-xor generator would stay at zero if it started there, so the seed must not be
  // zero. The state carries on from one MiB to the next, which is what makes the random stretches
  // differ; the rest of each MiB is the same.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t done = 0; done < size; done += mib.size()) {
    for (std::size_t i = 0; i < mib.size(); ++i) {
      if (i < 65'536) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        mib[i] = static_cast<char>(state & 0xFF);
      } else {
        mib[i] = static_cast<char>((i / 251) & 0xFF);
      }
    }
    // The last write is cut to what remains. For the big file, 65 whole MiB are followed by 12,345
    // bytes, all of them from the pseudo-random stretch.
    out.write(mib.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(mib.size(), size - done)));
  }
}

// ---- Reading an archive back with the frame and manifest readers --------------------------

struct FrameAt {
  // Position of the frame's header from the start of the file, the same measure the footer and the
  // manifest entries use.
  std::uint64_t offset = 0;
  FrameHeader header;
  std::vector<std::byte> payload;
};

struct ArchiveImage {
  std::uint64_t size = 0;
  Header header;
  Footer footer;
  std::vector<FrameAt> frames;  // everything between the header and the footer
};

// The function returns a value, so it cannot use the ASSERT macros, which need a void function.
// Each failed step records an error and returns what has been read so far.
ArchiveImage read_image(const fs::path& path) {
  ArchiveImage image;
  auto file = File::open_read(path);
  EXPECT_TRUE(file.has_value());
  if (!file) return image;
  image.size = file->size().value_or(0);
  auto header = kvip_read_header(*file);
  EXPECT_TRUE(header.has_value());
  // A file shorter than a footer would make the unsigned subtractions below wrap to huge offsets.
  if (!header || image.size < kFooterSize) return image;
  image.header = *header;
  std::array<std::byte, kFooterSize> footer{};
  // The footer has a fixed size and sits at the very end, so it is read first; the frames are then
  // read from the end of the header onwards.
  EXPECT_TRUE(file->seek(image.size - kFooterSize) && file->read_full(footer));
  auto parsed = kvip_parse_footer(footer);
  EXPECT_TRUE(parsed.has_value());
  if (parsed) image.footer = *parsed;
  std::uint64_t offset = kvip_header_size(image.header);
  EXPECT_TRUE(file->seek(offset));
  const std::uint64_t end = image.size - kFooterSize;
  while (offset + kFrameHeaderSize <= end) {
    // The limit handed over is the space left before the footer, so a frame's stated length cannot
    // reach into it. The loop condition guarantees that this subtraction does not go below zero.
    auto frame = kvip_read_frame(*file, end - offset - kFrameHeaderSize);
    EXPECT_TRUE(frame.has_value()) << "at " << offset;
    if (!frame) break;
    const std::uint64_t length = kFrameHeaderSize + frame->header.stored_len;
    image.frames.push_back({offset, frame->header, std::move(frame->payload)});
    offset += length;
  }
  // Trailing bytes too few for a frame header end the loop quietly and are noticed only here.
  EXPECT_EQ(offset, end) << "frames must end exactly at the footer";
  return image;
}

// What a test holds to open an archive it made.
struct Unlock {
  std::optional<std::string> password{};
  std::optional<fs::path> key_file{};
  // Not owned: the identity must outlive the Unlock. It is needed only for an archive made for
  // recipients.
  const UnlockedIdentity* identity = nullptr;
};

// The header's version decides the path. A keyless archive needs only its two salts, one for
// recipients unwraps a master key with the identity's keys, and the rest derive their keys from
// the password and any extra factors. The caller must supply what the version needs, since the
// password and the identity are dereferenced without a check.
Result<ArchiveKeys> unlock_keys(const Header& header, const Unlock& unlock) {
  if (header.version == kHeaderVersionKeyless) return keyless_archive_keys(header.salt, header.hkdf_salt);
  if (header.version == kHeaderVersionRecipients) {
    auto entries = kvip_parse_recipient_list(header.extension);
    if (!entries) return fail(entries.error());
    auto master = unwrap_master_key(unlock.identity->keys, *entries, header.hkdf_salt);
    if (!master) return fail(master.error());
    return derive_suite_keys(*master, header.hkdf_salt);
  }
  // Both stay empty for a plain password header, and the same derivation then runs with no extra
  // factors.
  std::optional<SecretBuffer> key_file_digest;
  std::optional<Fido2Secret> fido2;
  if (header.version == kHeaderVersionFactors) {
    auto factors = kvip_parse_header_extension(header);
    if (!factors) return fail(factors.error());
    if (factors->key_file_required) {
      auto digest = read_key_file_digest(*unlock.key_file);
      if (!digest) return fail(digest.error());
      key_file_digest = std::move(*digest);
    }
    if (factors->fido2) {
      // Only the credential recorded in the header is accepted. The software authenticator
      // installed by the fixture answers the request.
      const std::vector<CredentialId> allowed{factors->fido2->credential_id};
      auto secret = fido2_get_hmac_secret(nullptr, factors->fido2->rp_id, allowed, factors->fido2->hmac_salt);
      if (!secret) return fail(secret.error());
      fido2 = std::move(*secret);
    }
  }
  // The span below points into this object, so it is declared outside the block and still exists
  // when the factors are encoded.
  std::optional<ExposedSecret> output;
  std::optional<std::span<const std::byte, kHmacSecretSize>> hmac;
  if (fido2) {
    output.emplace(fido2->output);
    hmac.emplace(output->bytes().first<kHmacSecretSize>());
  }
  const SecretBuffer factor_bytes = encode_extra_factors(std::move(key_file_digest), hmac);
  const SecretBuffer password = test_password(*unlock.password);
  const ExposedSecret typed(password);
  return password_archive_keys(typed.bytes(), header.salt, header.hkdf_salt, *header.kdf, factor_bytes);
}

struct ReadBack {
  ArchiveImage image;
  Manifest manifest;
  std::optional<PublicKey> signer;
  // Folders have no digest here, so positions differ from those in the manifest's entry list. With
  // a folder first, digest 0 belongs to entry 1.
  std::vector<std::string> file_digests;  // SHA-256 of each file entry's decoded frames, in entry order
};

// Checks the whole layout and decodes every frame: header tag, frame kinds and indexes, the
// manifest at the footer's offset, padding frames after it, every entry's frames and offset.
ReadBack read_back(const fs::path& path, const Unlock& unlock) {
  ReadBack back;
  back.image = read_image(path);
  const ArchiveImage& image = back.image;
  const Header& header = image.header;
  // The footer records the whole file's length, so an archive that was cut or extended is noticed
  // before anything is decrypted.
  EXPECT_EQ(image.footer.total_len, image.size);
  auto keys = unlock_keys(header, unlock);
  EXPECT_TRUE(keys.has_value()) << (keys ? "" : keys.error().message());
  if (!keys) return back;
  // The tag is checked over the header serialised again from its parsed fields, so a field lost in
  // parsing would fail here too.
  EXPECT_TRUE(verify_header_mac(keys->header_mac, kvip_serialize_header(header), header.tag));
  const SharedArchiveKeys shared = clone_archive_keys(static_cast<std::uint8_t>(header.suite), *keys);
  const CancelFlag cancel{0};
  const FrameContext context{shared, cancel, kvip_header_context_hash(header)};
  auto decompressor = ZstdDecompressor::create();
  EXPECT_TRUE(decompressor.has_value());

  const auto manifest_at = std::ranges::find(image.frames, image.footer.manifest_offset, &FrameAt::offset);
  EXPECT_NE(manifest_at, image.frames.end()) << "the footer points at no frame";
  if (manifest_at == image.frames.end()) return back;
  // Data frames come first, so the manifest's position in the list is also their number.
  const auto data_frames = static_cast<std::uint64_t>(manifest_at - image.frames.begin());
  std::vector<std::vector<std::byte>> plain;
  for (std::uint64_t i = 0; i < image.frames.size(); ++i) {
    const FrameAt& frame = image.frames[i];
    EXPECT_EQ(frame.header.index, i);
    // With three data frames, frames 0 to 2 must be data, frame 3 the manifest, and whatever
    // follows padding.
    const std::uint8_t kind = i < data_frames    ? kFrameKindData
                              : i == data_frames ? kFrameKindManifest
                                                 : kFrameKindPadding;
    EXPECT_EQ(frame.header.kind, kind) << "frame " << i;
    // The manifest may be larger than a block and has its own limit. Padding may exceed a small
    // block as well, so the limit passed to the decoder is raised to the largest padding payload.
    const std::uint32_t limit = kind == kFrameKindManifest ? static_cast<std::uint32_t>(kManifestJsonLimit) : header.block_size;
    auto decoded = kvip_decode_frame(context, std::max(limit, static_cast<std::uint32_t>(kPaddingMaxPayload)),
                                     *decompressor, frame.header, frame.payload);
    EXPECT_TRUE(decoded.has_value()) << "frame " << i << ": " << (decoded ? "" : decoded.error().message());
    // A frame that fails to decode still takes an empty slot, which keeps the index in this list
    // equal to the frame number used by the manifest.
    plain.push_back(decoded.value_or(std::vector<std::byte>{}));
  }
  auto manifest = parse_manifest_json(plain[data_frames]);
  EXPECT_TRUE(manifest.has_value());
  if (!manifest) return back;
  back.manifest = std::move(*manifest);
  EXPECT_TRUE(check_manifest(back.manifest, data_frames, header.block_size).has_value());
  if (back.manifest.signature) {
    // The signature is checked together with the header's context hash, so it is tied to this
    // archive's header and not to the manifest alone.
    auto signer = verify_manifest_signature(*back.manifest.signature, context.context_hash, back.manifest);
    EXPECT_TRUE(signer.has_value());
    if (signer) back.signer = *signer;
  }
  for (const Entry& entry : back.manifest.entries) {
    if (entry.kind == EntryKind::Dir) {
      EXPECT_EQ(entry.size, 0u);
      EXPECT_FALSE(entry.sha256.has_value());
      continue;
    }
    // An empty file between others has no frames, yet names the next data frame and its offset. At
    // the end of the archive there is no such frame, and the offset is 0.
    const std::uint64_t expected_offset =
        entry.first_frame < data_frames ? image.frames[entry.first_frame].offset : 0;
    EXPECT_EQ(entry.offset, expected_offset) << entry.path;
    Hasher hash(HashFunction::sha256);
    std::uint64_t size = 0;
    // The second bound keeps a manifest with wrong numbers from leading the loop into the manifest
    // frame or past the list. The size comparison after the loop then reports the shortfall.
    for (std::uint64_t f = entry.first_frame; f < entry.first_frame + entry.frames && f < data_frames; ++f) {
      hash.update(plain[f]);
      size += plain[f].size();
    }
    EXPECT_EQ(size, entry.size) << entry.path;
    const Sha256Digest digest = hash.finish<kSha256Size>();
    back.file_digests.push_back(sha256_text(digest));
    EXPECT_EQ(entry.sha256, digest) << entry.path;
  }
  return back;
}

// Looks for temporary files by their name prefix, directly in the folder and not below it. Tests
// expect none after success, refusal or cancelling alike.
std::vector<fs::path> leftovers(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (path_to_utf8(item.path().filename()).starts_with(".kovra-")) found.push_back(item.path());
  }
  return found;
}

// ---- The shared tree ----------------------------------------------------------------------

// Empty files, files of one and two whole blocks, an empty folder, non-ASCII names and a file
// larger than the largest block; made once for every test here.
class PackTree {
 public:
  PackTree() : tree_("pack") {
    tree_.file("drzewo/pusty.txt");
    tree_.folder("drzewo/pusty folder");
    tree_.file("drzewo/zażółć gęślą jaźń.txt", "treść pliku");
    tree_.file("drzewo/日本語/ファイル.txt", "データ");
    // Sizes of exactly one and two blocks would reveal a writer that adds an empty frame after a
    // full last block.
    write_mixed_file(tree_.folder("drzewo") / "jeden blok.bin", kBlock);
    write_mixed_file(tree_.folder("drzewo/bloki") / "dwa bloki.bin", 2ull * kBlock);
    write_mixed_file(tree_.at("duzy.bin"), kBigFileSize);
    tree_.file("na koniec pusty.txt");
  }

  // A folder, the big file, and an empty file last: it gets no frame after the last one.
  std::vector<fs::path> selection() const {
    return {tree_.at("drzewo"), tree_.at("duzy.bin"), tree_.at("na koniec pusty.txt")};
  }
  fs::path source_of(const std::string& name) const { return tree_.at(name); }

 private:
  testing::TempTree tree_;
};

// Built at the first call and kept until the program ends, because writing the large files again
// for each test would be slow. Every test shares it, so none may change it.
const PackTree& pack_tree() {
  static const PackTree tree;
  return tree;
}

// Entries run level by level within each selected item: all children of "drzewo" come before any
// grandchild, so "dwa bloki.bin" stands after the folder "日本語" and not right after its own.
// Selected items keep the order of the selection.
const std::vector<std::string> kTreeNames = {
    "drzewo", "drzewo/bloki", "drzewo/jeden blok.bin", "drzewo/pusty folder", "drzewo/pusty.txt",
    "drzewo/zażółć gęślą jaźń.txt", "drzewo/日本語", "drzewo/bloki/dwa bloki.bin", "drzewo/日本語/ファイル.txt",
    "duzy.bin", "na koniec pusty.txt",
};

PackOptions small_kdf_options() {
  PackOptions options;
  options.kdf = kTestArgon2;
  // The version test relies on this level when it expects a zstd level of 1 in the header.
  options.level = CompressionLevel::Fast;
  return options;
}

class PackTest : public ::testing::Test {
 protected:
  Result<PackResult> pack(const PackOptions& options, std::vector<fs::path> selection = {}) {
    // An empty selection stands for the whole shared tree. A test that really wants nothing
    // selected has to call run_pack_job itself.
    if (selection.empty()) selection = pack_tree().selection();
    return run_pack_job(selection, target_, options, recorder_.callback(), cancel_);
  }

  // Every entry is there in archive order, each file with the digest of its source.
  void expect_tree(const ReadBack& back) {
    std::vector<std::string> names;
    // Counts files only, because the digest list has no places for folders.
    std::size_t file = 0;
    for (const Entry& entry : back.manifest.entries) {
      names.push_back(entry.path);
      if (entry.kind != EntryKind::File) continue;
      const fs::path source = pack_tree().source_of(entry.path);
      EXPECT_EQ(entry.size, fs::file_size(source)) << entry.path;
      // An assertion here leaves only this helper, not the test that called it, so the comparison
      // of names below is then skipped as well.
      ASSERT_LT(file, back.file_digests.size());
      EXPECT_EQ(back.file_digests[file++], file_sha256(source)) << entry.path;
    }
    EXPECT_EQ(names, kTreeNames);
  }

  testing::ScratchDir out_{"kovra-pack-"};
  // Built from out_, which therefore has to be declared before it.
  fs::path target_ = out_.path() / "archiwum.kvip";
  ProgressRecorder recorder_;
  CancelFlag cancel_{0};
};

// ---- Every header version -----------------------------------------------------------------

enum class Protection { password, password_key_file, password_fido2, keyless, recipients };

struct VersionCase {
  const char* name;
  Protection protection;
  std::uint16_t version;
  // Kinds of the header's extension descriptors, in the order they are expected to be written.
  std::vector<std::uint16_t> descriptor_kinds;
};

class PackVersionTest : public PackTest, public ::testing::WithParamInterface<VersionCase> {
 protected:
  // The authenticator is installed for every case, even those that do not ask for it, and taken
  // out again afterwards so that later tests do not find it.
  void SetUp() override { fido2_testing::install_software_authenticator(fido2_key_); }
  void TearDown() override { fido2_testing::remove_software_authenticator(); }

  std::shared_ptr<SoftwareAuthenticator> fido2_key_ = std::make_shared<SoftwareAuthenticator>();
};

std::vector<std::uint16_t> descriptor_kinds(const Header& header) {
  std::vector<std::uint16_t> kinds;
  const auto& extension = header.extension;
  // Each descriptor is a two-byte kind and a four-byte length, both little-endian, followed by
  // that many bytes. For example, 02 00 20 00 00 00 means kind 2 with 32 bytes of data, and the
  // next descriptor starts right after them. A length that runs past the end simply stops the
  // loop.
  for (std::size_t at = 0; at + kDescriptorHeadSize <= extension.size();) {
    const auto kind = static_cast<std::uint16_t>(std::to_integer<unsigned>(extension[at]) |
                                                 std::to_integer<unsigned>(extension[at + 1]) << 8);
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length |= std::to_integer<std::uint32_t>(extension[at + 2 + i]) << (8 * i);
    kinds.push_back(kind);
    at += kDescriptorHeadSize + length;
  }
  return kinds;
}

TEST_P(PackVersionTest, TreePacksAndReadsBack) {
  const VersionCase& c = GetParam();
  testing::ScratchDir keys{"kovra-pack-keys-"};
  const fs::path key_file = keys.path() / "klucz.bin";
  std::ofstream(key_file, std::ios::binary) << "sekretny plik-klucz";
  const auto sender = std::make_shared<const UnlockedIdentity>(test_identity("Anna Nadawca", 1));
  const UnlockedIdentity receiver = test_identity("Jan Odbiorca", 2);

  PackOptions options = small_kdf_options();
  // Every case asks for the same suite; the keyless one must come out with another, which the
  // suite check below covers.
  options.suite = CipherSuite::Cascade3;
  Unlock unlock;
  if (c.protection != Protection::keyless && c.protection != Protection::recipients) {
    options.password = test_password("hasło testowe");
    unlock.password = "hasło testowe";
  }
  if (c.protection == Protection::password_key_file) options.factors.key_file = key_file;
  // Given in every case. It is read only when the header says that a key file is required.
  unlock.key_file = key_file;
  if (c.protection == Protection::password_fido2) {
    // This case uses both extra factors, so its header carries two descriptors: the key file
    // first, then FIDO2.
    options.factors.key_file = key_file;
    options.factors.fido2 = true;
  }
  if (c.protection == Protection::recipients) {
    // The sender is a recipient too, so there are two recipient descriptors, and the protection
    // text below counts two.
    options.recipients = {receiver.keys.public_key, sender->keys.public_key};
    options.signer = sender;
    unlock.identity = &receiver;
  }

  auto result = pack(options);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const ReadBack back = read_back(target_, unlock);
  // read_back records failures without stopping, so the test ends here instead of comparing
  // half-read data.
  ASSERT_FALSE(HasFailure());
  const Header& header = back.image.header;
  EXPECT_EQ(header.version, c.version);
  EXPECT_EQ(header.keyed(), c.protection != Protection::keyless);
  EXPECT_EQ(header.suite, c.protection == Protection::keyless ? CipherSuite::Aes256 : CipherSuite::Cascade3);
  EXPECT_EQ(header.kdf.has_value(), c.protection != Protection::keyless && c.protection != Protection::recipients);
  EXPECT_EQ(descriptor_kinds(header), c.descriptor_kinds);
  EXPECT_EQ(header.compression, kCompressionZstd);
  EXPECT_EQ(header.zstd_level, 1);
  EXPECT_EQ(header.block_size, kBlock);
  if (c.version == kHeaderVersionPassword || c.version == kHeaderVersionKeyless) {
    // Neither version has an extension, so the header keeps its fixed length.
    EXPECT_EQ(kvip_header_size(header), 148u);
  }
  expect_tree(back);

  // One frame per started block: the empty files have none, whole blocks no extra empty one.
  const std::uint64_t big_frames = (kBigFileSize + kBlock - 1) / kBlock;
  // In entry order: one frame for the one-block file, one for the Polish-named text, two for the
  // two-block file, one for the Japanese-named text, then the big file's frames.
  EXPECT_EQ(back.manifest.data_frames, 1 + 1 + 2 + 1 + big_frames);
  const Entry& last = back.manifest.entries.back();
  // The empty file at the end names the frame after the last one and has offset 0, but it still
  // carries the digest of zero bytes.
  EXPECT_EQ(last.first_frame, back.manifest.data_frames);
  EXPECT_EQ(last.offset, 0u);
  EXPECT_EQ(last.sha256, sha256({}));

  const PackResult& r = *result;
  EXPECT_EQ(r.output, target_);
  EXPECT_EQ(r.files, 7u);
  EXPECT_EQ(r.dirs, 4u);
  EXPECT_EQ(r.bytes_in, back.manifest.total_size);
  // Three blocks come from the one-block and two-block files; the rest is the big file and the two
  // short texts, counted in UTF-8 bytes.
  EXPECT_EQ(r.bytes_in, 3ull * kBlock + kBigFileSize + std::string("treść pliku").size() + std::string("データ").size());
  EXPECT_EQ(r.bytes_out, fs::file_size(target_));
  EXPECT_EQ(r.entries, back.manifest.entries);
  EXPECT_TRUE(r.skipped.empty());
  EXPECT_TRUE(r.changed.empty());
  EXPECT_GE(r.threads, 1u);
  EXPECT_GT(r.seconds, 0.0);
  const std::string cascade3 = "kaskada Serpent + Twofish + AES-256 (3x256 bit)";
  switch (c.protection) {
    case Protection::keyless:
      EXPECT_EQ(r.encryption, "bez szyfrowania");
      EXPECT_EQ(r.protection, "Bez hasła (tylko sumy SHA-256)");
      break;
    case Protection::recipients:
      EXPECT_EQ(r.encryption, cascade3);
      EXPECT_EQ(r.protection, "Dla odbiorców (2) - " + cascade3);
      ASSERT_TRUE(back.signer.has_value());
      EXPECT_EQ(public_key_fingerprint(*back.signer), public_key_fingerprint(sender->keys.public_key));
      EXPECT_EQ(r.signed_by, describe_signer(sender->keys.public_key));
      break;
    // Covers the three password cases. The text names only the password, even when a key file or
    // FIDO2 was added.
    default:
      EXPECT_EQ(r.encryption, cascade3);
      EXPECT_EQ(r.protection, "Hasło - " + cascade3);
      EXPECT_FALSE(r.signed_by.has_value());
  }
  EXPECT_TRUE(leftovers(out_.path()).empty());

  // The opener agrees with the layout, and extraction gives back every byte.
  OpenFactors factors;
  factors.key_file = key_file;
  if (c.protection == Protection::recipients) {
    // Made again from the same name and number, it must hold the same keys as the receiver the
    // archive was made for; otherwise opening would fail.
    factors.identity = std::make_shared<const UnlockedIdentity>(test_identity("Jan Odbiorca", 2));
  }
  // Keyless and recipient archives have no password, and the opener is given an empty one.
  const SecretBuffer password = test_password(unlock.password.value_or(""));
  auto opened = kvip_open_archive(target_, password, factors);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->manifest, back.manifest);
  EXPECT_EQ(opened->signer, back.signer);
  const fs::path destination = out_.path() / "wynik";
  auto extracted = kvip_extract_parallel(*opened, destination, 0, ConflictMode::rename, ignore_progress(), cancel_);
  ASSERT_TRUE(extracted.has_value()) << extracted.error().message();
  EXPECT_TRUE(extracted->mismatched.empty());
  EXPECT_EQ(extracted->files, 7u);
  for (const Entry& entry : back.manifest.entries) {
    if (entry.kind == EntryKind::File) {
      // The extracted file on disk is hashed again, so this does not rest on the extractor's own
      // list of mismatches.
      EXPECT_EQ(file_sha256(destination / path_from_utf8(entry.path)), sha256_text(entry.sha256.value())) << entry.path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PackVersionTest,
    ::testing::Values(VersionCase{"password", Protection::password, kHeaderVersionPassword, {}},
                      VersionCase{"key_file", Protection::password_key_file, kHeaderVersionFactors,
                                  {kDescriptorKeyFile}},
                      VersionCase{"key_file_fido2", Protection::password_fido2, kHeaderVersionFactors,
                                  {kDescriptorKeyFile, kDescriptorFido2}},
                      VersionCase{"keyless", Protection::keyless, kHeaderVersionKeyless, {}},
                      VersionCase{"recipients", Protection::recipients, kHeaderVersionRecipients,
                                  {kDescriptorRecipient, kDescriptorRecipient}}),
    [](const ::testing::TestParamInfo<VersionCase>& param) { return std::string(param.param.name); });

// ---- Every suite --------------------------------------------------------------------------

class PackSuiteTest : public PackTest, public ::testing::WithParamInterface<CipherSuite> {};

TEST_P(PackSuiteTest, PasswordArchiveUsesTheRequestedSuite) {
  PackOptions options = small_kdf_options();
  options.suite = GetParam();
  options.password = test_password("hasło");
  auto result = pack(options);
  // A password contradicts the suite without encryption, so the job refuses it instead of dropping
  // either. The other suites go on to the full reading.
  if (GetParam() == CipherSuite::None) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::invalid_input("Haslo podane, ale wybrano tryb bez szyfrowania."));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_TRUE(leftovers(out_.path()).empty());
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const ReadBack back = read_back(target_, {.password = "hasło"});
  EXPECT_EQ(back.image.header.suite, GetParam());
  expect_tree(back);
  EXPECT_EQ(result->encryption, cipher_suite_display_name(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Suites, PackSuiteTest,
                         ::testing::Values(CipherSuite::None, CipherSuite::Aes256, CipherSuite::Cascade,
                                           CipherSuite::Twofish, CipherSuite::Serpent, CipherSuite::Cascade3),
                         [](const ::testing::TestParamInfo<CipherSuite>& param) {
                           // GoogleTest accepts only letters, digits and underscores in such names
                           // and needs each one to be unique, so the suite names must keep to
                           // that.
                           return std::string(cipher_suite_name(param.param));
                         });

TEST_F(PackTest, RecipientsWithoutASuiteGetTheCascadeAndKeylessIgnoresTheRequest) {
  const UnlockedIdentity receiver = test_identity("Jan Odbiorca", 2);
  const std::vector<fs::path> small = {pack_tree().source_of("drzewo/日本語")};
  PackOptions options = small_kdf_options();
  // Recipients contradict a suite without encryption, but unlike a password this is not refused:
  // the job picks the cascade.
  options.suite = CipherSuite::None;
  options.recipients = {receiver.keys.public_key};
  ASSERT_TRUE(pack(options, small).has_value());
  EXPECT_EQ(read_back(target_, {.identity = &receiver}).image.header.suite, CipherSuite::Cascade);

  // Overwriting is not enabled, so the second pack would be refused with the first archive still
  // there.
  fs::remove(target_);
  options.recipients.clear();
  options.suite = CipherSuite::Serpent;
  auto keyless = pack(options, small);
  ASSERT_TRUE(keyless.has_value());
  // The header of a keyless archive names AES-256 whatever was requested, while the result tells
  // the user that nothing is encrypted.
  EXPECT_EQ(read_back(target_, {}).image.header.suite, CipherSuite::Aes256);
  EXPECT_EQ(keyless->encryption, "bez szyfrowania");
}

// ---- Levels, padding, block sizes ---------------------------------------------------------

struct LayoutCase {
  const char* name;
  CompressionLevel level;
  bool padding;
  std::uint32_t block_size;
  // The case with one-byte blocks needs a tiny source, as every byte becomes a frame: its only
  // file has 9 bytes of UTF-8 and gives 9 frames.
  const char* folder = "drzewo";
};

class PackLayoutTest : public PackTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PackLayoutTest, FramesFollowLevelPaddingAndBlockSize) {
  const LayoutCase& c = GetParam();
  PackOptions options = small_kdf_options();
  options.password = test_password("hasło");
  options.suite = CipherSuite::Aes256;
  options.level = c.level;
  options.padding = c.padding;
  options.block_size = c.block_size;
  auto result = pack(options, {pack_tree().source_of(c.folder)});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const ReadBack back = read_back(target_, {.password = "hasło"});
  const Header& header = back.image.header;
  EXPECT_EQ(header.compression, c.level == CompressionLevel::Store ? kCompressionNone : kCompressionZstd);
  EXPECT_EQ(header.zstd_level, kovra_data_zstd_level(c.level));
  EXPECT_EQ(header.block_size, c.block_size);

  const std::uint64_t data_frames = back.manifest.data_frames;
  std::uint64_t expected_frames = 0;
  // Each file is rounded up to whole blocks on its own, since a frame does not span two files.
  // Folders and empty files add (0 + block - 1) / block = 0.
  for (const Entry& entry : back.manifest.entries) expected_frames += (entry.size + c.block_size - 1) / c.block_size;
  EXPECT_EQ(data_frames, expected_frames);
  for (std::uint64_t i = 0; i < data_frames; ++i) {
    if (c.level == CompressionLevel::Store) {
      EXPECT_TRUE(back.image.frames[i].header.stored()) << i;
    }
  }
  EXPECT_FALSE(back.image.frames[data_frames].header.stored()) << "the manifest is always compressed";
  // The frame subtracted besides the data frames is the manifest.
  const std::uint64_t padding_frames = back.image.frames.size() - data_frames - 1;
  if (c.padding) {
    EXPECT_GE(padding_frames, 1u);
    // The size the archive would have had without padding: everything up to the manifest frame,
    // that frame itself, and the footer.
    const std::uint64_t unpadded = back.image.footer.manifest_offset + kFrameHeaderSize +
                                   back.image.frames[data_frames].header.stored_len + kFooterSize;
    // The added bytes may fall short of the minimum by one frame header and one suite overhead,
    // but by no more.
    EXPECT_GE(result->bytes_out, unpadded + kPaddingMinimum - kFrameHeaderSize - cipher_suite_overhead(header.suite));
  } else {
    EXPECT_EQ(padding_frames, 0u);
  }
  EXPECT_EQ(result->bytes_out, fs::file_size(target_));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackLayoutTest,
    ::testing::Values(LayoutCase{"store", CompressionLevel::Store, false, kBlock},
                      LayoutCase{"normal_padded", CompressionLevel::Normal, true, kBlock},
                      LayoutCase{"fast_small_blocks_padded", CompressionLevel::Fast, true, 65'536},
                      LayoutCase{"max_one_byte_blocks", CompressionLevel::Max, false, 1, "drzewo/日本語"},
                      LayoutCase{"largest_block", CompressionLevel::Fast, false, kMaxBlockSize}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return std::string(param.param.name); });

TEST_F(PackTest, OnlyFoldersMakeNoDataFrames) {
  auto result = pack(small_kdf_options(), {pack_tree().source_of("drzewo/pusty folder")});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const ReadBack back = read_back(target_, {});
  EXPECT_EQ(back.manifest.data_frames, 0u);
  // With no data frames the manifest frame follows the header directly.
  EXPECT_EQ(back.image.footer.manifest_offset, kvip_header_size(back.image.header));
  EXPECT_EQ(result->dirs, 1u);
  EXPECT_EQ(result->files, 0u);
  // A keyless job with nothing to read reports neither key derivation nor packing, so just the
  // first and last phases remain.
  const std::vector<Progress> expected = {{{}, 0, 0, result->threads, ProgressPhase::Scanning},
                                          {{}, 0, 0, result->threads, ProgressPhase::Finishing}};
  EXPECT_EQ(recorder_.reports(), expected);
}

TEST_F(PackTest, ProgressRunsThroughThePhasesInOrder) {
  PackOptions options = small_kdf_options();
  options.password = test_password("hasło");
  options.threads = 3;
  auto result = pack(options);
  ASSERT_TRUE(result.has_value());
  const std::uint64_t total = result->bytes_in;
  const std::vector<Progress> reports = recorder_.reports();
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports.front(), (Progress{{}, 0, 0, 3, ProgressPhase::Scanning}));
  // The total is unknown while scanning and is reported as 0; from the key derivation onwards it
  // is the full size.
  EXPECT_EQ(reports[1], (Progress{{}, 0, total, 3, ProgressPhase::DerivingKey}));
  EXPECT_EQ(reports.back(), (Progress{{}, total, total, 3, ProgressPhase::Finishing}));
  std::uint64_t done = 0;
  // The two reports before packing and the final one are left out. Every packing report must show
  // more bytes than the one before, and the last of them has to reach the total.
  for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].phase, ProgressPhase::Packing);
    EXPECT_GT(reports[i].done, done);
    EXPECT_EQ(reports[i].total, total);
    done = reports[i].done;
  }
  EXPECT_EQ(done, total);
  EXPECT_EQ(result->threads, 3u);
}

// ---- Refusals -----------------------------------------------------------------------------

TEST_F(PackTest, RefusalsComeInOrderAndLeaveNothingBehind) {
  std::ofstream(target_, std::ios::binary) << "stare archiwum";
  const fs::path fresh = out_.path() / "nowe.kvip";
  PackOptions bad_block = small_kdf_options();
  bad_block.block_size = kMaxBlockSize + 1;
  PackOptions zero_block = small_kdf_options();
  zero_block.block_size = 0;
  PackOptions key_file_alone = small_kdf_options();
  key_file_alone.factors.key_file = pack_tree().source_of("drzewo/pusty.txt");
  PackOptions password_no_suite = small_kdf_options();
  password_no_suite.password = test_password("hasło");
  password_no_suite.suite = CipherSuite::None;
  PackOptions empty_password = small_kdf_options();
  empty_password.password = test_password("");
  const std::vector<fs::path> tree = {pack_tree().source_of("drzewo/日本語")};
  const fs::path missing = out_.path() / "nie ma";

  struct Case {
    const char* name;
    fs::path output;
    const PackOptions* options;
    std::vector<fs::path> selection;
    ErrorKind kind;
    std::string detail;
  };
  // Several cases break two rules at once, so the message shows which check comes first. An
  // existing target wins over a bad block size, an empty selection over the clash of password and
  // suite, and a missing source over a key file without a password.
  const std::vector<Case> cases = {
      {"empty output", fs::path(), &bad_block, tree, ErrorKind::Io, ""},
      {"target exists before the block size", target_, &bad_block, tree, ErrorKind::InvalidInput,
       "Plik " + path_to_utf8(target_) + " juz istnieje."},
      {"block too large", fresh, &bad_block, tree, ErrorKind::InvalidInput, "Niedozwolony rozmiar bloku."},
      {"block zero", fresh, &zero_block, tree, ErrorKind::InvalidInput, "Niedozwolony rozmiar bloku."},
      {"nothing selected", fresh, &password_no_suite, {}, ErrorKind::InvalidInput, "Brak plikow do spakowania."},
      {"password with suite none", fresh, &password_no_suite, tree, ErrorKind::InvalidInput,
       "Haslo podane, ale wybrano tryb bez szyfrowania."},
      {"key file without password", fresh, &key_file_alone, tree, ErrorKind::InvalidInput,
       "Plik-klucz i klucz FIDO2 są dodatkiem do hasła - podaj też hasło."},
      {"selection item missing", fresh, &key_file_alone, {missing}, ErrorKind::InvalidInput, ""},
      {"empty password", fresh, &empty_password, tree, ErrorKind::InvalidInput, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly because the fixture's pack would replace an empty selection with the whole
    // tree.
    auto result = run_pack_job(c.selection, c.output, *c.options, ignore_progress(), cancel_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), c.kind) << result.error().message();
    // Cases without a text check only the kind of error.
    if (!c.detail.empty()) {
      EXPECT_EQ(result.error().detail(), c.detail);
    }
    EXPECT_EQ(read_all(target_), "stare archiwum");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(leftovers(out_.path()).empty());
  }
}

// The password's key is derived beside the scan: what fails still fails as it did with the key
// derived after it, and in the same order (the scan's refusal first), and the archive opens with
// its password alone.
TEST_F(PackTest, APasswordDerivedBesideTheScanFailsAndOpensAsBefore) {
  const fs::path fresh = out_.path() / "nowe.kvip";
  const std::vector<fs::path> tree = {pack_tree().source_of("drzewo/日本語")};
  const std::vector<fs::path> missing = {out_.path() / "nie ma"};
  PackOptions empty_password = small_kdf_options();
  empty_password.password = test_password("");
  PackOptions password = small_kdf_options();
  password.password = test_password("hasło");
  const std::array<std::byte, kArchiveSaltSize> salt{};
  const std::array<std::byte, kHkdfSaltSize> hkdf_salt{};
  // The expected errors are taken from the calls that produce them, one from the key derivation
  // alone and one from a job without a password, so the test compares whole errors without
  // repeating their wording.
  const CoreError argon2_empty = password_archive_keys({}, salt, hkdf_salt, kTestArgon2, SecretBuffer{}).error();
  const CoreError scan_missing = run_pack_job(missing, fresh, small_kdf_options(), ignore_progress(), cancel_).error();

  struct Case {
    const char* name;
    const PackOptions* options;
    const std::vector<fs::path>* selection;
    CoreError error;
  };
  // In the middle case both the derivation and the scan fail. The scan's error must be the one
  // returned, whichever of them finishes first.
  const std::vector<Case> cases = {
      {"empty password", &empty_password, &tree, argon2_empty},
      {"empty password, source missing", &empty_password, &missing, scan_missing},
      {"password, source missing", &password, &missing, scan_missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_pack_job(*c.selection, fresh, *c.options, ignore_progress(), cancel_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error) << result.error().message();
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(leftovers(out_.path()).empty());
  }

  // With data frames the first frame's commit writes the header; with none, the writer's end.
  const std::vector<fs::path> folder_only = {pack_tree().source_of("drzewo/pusty folder")};
  for (const std::vector<fs::path>* selection : {&tree, &folder_only}) {
    auto packed = run_pack_job(*selection, fresh, password, ignore_progress(), cancel_);
    ASSERT_TRUE(packed.has_value());
    const ReadBack back = read_back(fresh, {.password = "hasło"});
    // Makes sure that the two selections really take the two different paths: the folder alone has
    // no data frames, the other has some.
    EXPECT_EQ(back.manifest.data_frames == 0, selection == &folder_only);
    EXPECT_EQ(back.manifest.entries.size(), packed->entries.size());
    // One trailing space makes it another password. The header alone is enough to tell, and the
    // error must be the specific one for a wrong password.
    const auto wrong = kvip_unlock_key(back.image.header, test_password("hasło "), {});
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind(), ErrorKind::WrongPassword);
    // Frees the name for the next round, since these options do not allow overwriting.
    fs::remove(fresh);
  }
}

TEST_F(PackTest, OverwriteReplacesTheTargetOnlyAtTheEnd) {
  std::ofstream(target_, std::ios::binary) << "stare archiwum";
  PackOptions options = small_kdf_options();
  options.overwrite = true;
  ASSERT_TRUE(pack(options, {pack_tree().source_of("drzewo/日本語")}).has_value());
  const ReadBack back = read_back(target_, {});
  ASSERT_EQ(back.manifest.entries.size(), 2u);
  // Names start at the selected item, so the parent folder "drzewo" does not appear.
  EXPECT_EQ(back.manifest.entries[1].path, "日本語/ファイル.txt");
}

// The archive would take the place of what it was to keep: refused by name and by identity, with
// --overwrite or without, before anything is written.
TEST_F(PackTest, AnOutputThatIsASourceIsRefused) {
  const fs::path source = out_.path() / "zrodlo.txt";
  std::ofstream(source, std::ios::binary) << "dane zrodlowe";
  // The spelling with ".." goes through this folder, and on POSIX systems such a path resolves
  // only if the folder exists.
  fs::create_directory(out_.path() / "podfolder");
  // A second name for the same data, which no comparison of paths could recognise; only the file's
  // identity shows it.
  const fs::path hard_link = out_.path() / "drugie imie.kvip";
  std::error_code error;
  fs::create_hard_link(source, hard_link, error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  const std::string refused = " jest jednym z pakowanych plików - archiwum nie może go zastąpić.";
  struct Case {
    const char* name;
    std::vector<fs::path> selection;
    fs::path output;
    bool overwrite;
  };
  const std::vector<fs::path> tree = {pack_tree().source_of("drzewo/日本語")};
  // The first case has overwriting off and an output that exists, yet the message must be the one
  // about the source, so that check comes before the one for an existing target.
  const Case cases[] = {
      {"same name", {source}, source, false},
      {"same name, overwrite", {source}, source, true},
      {"another spelling", {source}, out_.path() / "podfolder" / ".." / "zrodlo.txt", true},
      {"among others", {tree[0], source}, source, true},
      {"hard link", {source}, hard_link, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options = small_kdf_options();
    options.overwrite = c.overwrite;
    auto result = run_pack_job(c.selection, c.output, options, ignore_progress(), cancel_);
    ASSERT_FALSE(result.has_value());
    // The output is named by its full path, as the system spells it.
    EXPECT_EQ(result.error(), CoreError::invalid_input("Plik " + name_text(full_path(c.output).value()) + refused));
    EXPECT_EQ(read_all(source), "dane zrodlowe");
    // Both names lead to the same data, so damage done through either would show in both.
    EXPECT_EQ(read_all(hard_link), "dane zrodlowe");
    EXPECT_TRUE(leftovers(out_.path()).empty());
  }
}

// Windows opens these names as devices in any folder and with any extension: the job refuses
// them by name, before it makes anything, in both builds.
TEST_F(PackTest, AnOutputNamedAfterADeviceIsRefused) {
  // Upper, lower and mixed case, one and two extensions, and no extension at all.
  for (const char* name : {"CON.zip", "nul.kvip", "com1.tar.gz", "Lpt9"}) {
    SCOPED_TRACE(name);
    const fs::path output = out_.path() / name;
    auto result =
        run_pack_job({pack_tree().source_of("drzewo/日本語")}, output, small_kdf_options(), ignore_progress(), cancel_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::invalid_input("Plik " + name_text(output) +
                                                       ": ta nazwa jest zarezerwowana w Windows (np. CON, NUL). "
                                                       "Wybierz inną."));
    EXPECT_TRUE(leftovers(out_.path()).empty());
  }
}

// --overwrite replaces a file only: a folder, a FIFO or a link to a device keeps its place, and
// the job stops before reading anything.
TEST_F(PackTest, OverwriteRefusesAnOutputThatIsNotAFile) {
  struct Case {
    const char* name;
    fs::path output;
  };
  std::vector<Case> cases = {{"folder", out_.path() / "folder.kvip"}};
  fs::create_directory(cases[0].output);
  // The FIFO case is added only where one can be made. Opening a FIFO for reading waits for a
  // writer, so a job that did not refuse it first could hang here.
  if (testing::make_fifo(out_.path() / "potok.kvip")) cases.push_back({"FIFO", out_.path() / "potok.kvip"});
  if (!running_on_windows()) {
    std::error_code error;
    fs::create_symlink("/dev/null", out_.path() / "urzadzenie.kvip", error);
    if (!error) cases.push_back({"link to a device", out_.path() / "urzadzenie.kvip"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options = small_kdf_options();
    options.overwrite = true;
    int reports = 0;
    auto count = [&](const Progress&) { ++reports; };
    auto result = run_pack_job({pack_tree().source_of("drzewo/日本語")}, c.output, options, count, cancel_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::invalid_input("Plik " + name_text(full_path(c.output).value()) +
                                                       " nie jest zwykłym plikiem (to folder, urządzenie lub "
                                                       "potok) - archiwum nie może go zastąpić."));
    // Scanning is the first report of a job, so a count of zero shows that the refusal came before
    // it.
    EXPECT_EQ(reports, 0);
    // Had the job replaced the item with an archive, a regular file would stand here.
    EXPECT_FALSE(fs::is_regular_file(c.output));
    EXPECT_TRUE(leftovers(out_.path()).empty());
  }
}

TEST_F(PackTest, TheArchiveIsNotPackedIntoItself) {
  std::ofstream(out_.path() / "notatka.txt", std::ios::binary) << "notatka";
  // The target lies inside the folder being packed, so neither the archive nor its temporary file
  // may appear among the entries.
  ASSERT_TRUE(pack(small_kdf_options(), {out_.path()}).has_value());
  const ReadBack back = read_back(target_, {});
  std::vector<std::string> names;
  for (const Entry& entry : back.manifest.entries) names.push_back(entry.path);
  const std::string top = path_to_utf8(out_.path().filename());
  EXPECT_EQ(names, (std::vector<std::string>{top, top + "/notatka.txt"}));
}

TEST_F(PackTest, LinksInsideAFolderAreReportedAsSkipped) {
  testing::TempTree tree("pack-links");
  tree.file("x/plik.txt", "dane");
  std::error_code error;
  // The link points at the folder that contains it. Following it would descend into x/petla/petla
  // and so on without end.
  fs::create_directory_symlink(tree.at("x"), tree.at("x/petla"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  auto result = pack(small_kdf_options(), {tree.at("x")});
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_TRUE(result->skipped[0].ends_with(" (dowiazanie/punkt polaczenia)"));
  EXPECT_EQ(result->files, 1u);
}

// The deriving-key report comes after collecting and before the first read: the moment to
// change the sources under the job.
TEST_F(PackTest, FilesThatChangeAfterCollectingArePackedAsRead) {
  testing::TempTree tree("pack-change");
  const fs::path grows = tree.file("x/rosnie.txt", "początek");
  const fs::path vanishes = tree.file("x/znika.txt", "dane");
  PackOptions options = small_kdf_options();
  // Without a password there is no key derivation and no report of it, so the callbacks below
  // would never act.
  options.password = test_password("hasło");
  auto grow = [&](const Progress& progress) {
    if (progress.phase == ProgressPhase::DerivingKey) std::ofstream(grows, std::ios::app | std::ios::binary) << " i dalej";
  };
  auto result = run_pack_job({tree.at("x")}, target_, options, grow, cancel_);
  ASSERT_TRUE(result.has_value());
  // Growth is not an error: the pack succeeds and lists the file under its name in the archive.
  EXPECT_EQ(result->changed, std::vector<std::string>{"x/rosnie.txt"});
  const ReadBack back = read_back(target_, {.password = "hasło"});
  ASSERT_EQ(back.manifest.entries.size(), 3u);
  // Entry 0 is the folder, so the grown file is entry 1 but digest 0. Its size is the number of
  // bytes read, not the size found while collecting.
  EXPECT_EQ(back.manifest.entries[1].size, std::string("początek i dalej").size());
  EXPECT_EQ(back.file_digests[0], file_sha256(grows));

  fs::remove(target_);
  auto vanish = [&](const Progress& progress) {
    if (progress.phase == ProgressPhase::DerivingKey) fs::remove(vanishes);
  };
  auto failed = run_pack_job({tree.at("x")}, target_, options, vanish, cancel_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::InvalidInput);
  // As the collector names it: the folder's full path joined with the listed name.
  const std::string source = path_to_utf8(full_path(tree.at("x")).value_or(fs::path()) / "znika.txt");
  // Only the beginning is compared, because the system's own reason follows it.
  EXPECT_TRUE(failed.error().detail().starts_with("Nie mozna otworzyc " + source + ": "))
      << failed.error().detail();
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(leftovers(out_.path()).empty());
}

// A file rewritten in place while it is read keeps its length: only its times tell. The rewrite
// comes with the first committed frame, while the reading thread is held back by the frames in
// flight far before the file's end; the file's time is set into the past first, so the rewrite
// moves it whatever the clock's step.
TEST_F(PackTest, AFileRewrittenWhileReadIsReportedAsChanged) {
  constexpr std::size_t kBlockSize = 256 * 1024;
  struct Case {
    const char* name;
    bool rewrite;
    std::vector<std::string> changed;
  };
  const Case cases[] = {
      {"rewritten, same size", true, {"x/dane.bin"}},
      {"untouched", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempTree tree("pack-rewrite");
    // Eight MiB in 32 blocks, long enough that much of the file is still unread when the first
    // frame is committed.
    const fs::path data = tree.file("x/dane.bin", std::string(32 * kBlockSize, 'a'));
    fs::last_write_time(data, fs::last_write_time(data) - std::chrono::hours(24 * 365));
    PackOptions options = small_kdf_options();
    options.threads = 1;
    options.block_size = kBlockSize;
    bool rewritten = false;
    auto rewrite = [&](const Progress& progress) {
      if (!c.rewrite || rewritten || progress.phase != ProgressPhase::Packing) return;
      // Opened for reading and writing without truncation, so the new bytes go over the old ones
      // and the length does not change.
      std::fstream(data, std::ios::in | std::ios::out | std::ios::binary) << std::string(32 * kBlockSize, 'b');
      rewritten = true;
    };
    fs::remove(target_);
    auto result = run_pack_job({tree.at("x")}, target_, options, rewrite, cancel_);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // A rewrite that never happened would make the first case meaningless, so this is checked as
    // well as the result.
    EXPECT_EQ(rewritten, c.rewrite);
    EXPECT_EQ(result->changed, c.changed);
    EXPECT_EQ(fs::file_size(data), 32 * kBlockSize);
  }
}

// ---- Cancelling ---------------------------------------------------------------------------

enum class CancelAt { before, collecting, deriving_key, mid_frames, manifest };

struct CancelCase {
  CancelAt at;
  std::uint64_t threads;
};

class PackCancelTest : public PackTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(PackCancelTest, ACancelledPackLeavesTheTargetAndNoTemporaryFile) {
  const CancelCase& c = GetParam();
  std::ofstream(target_, std::ios::binary) << "stare archiwum";
  PackOptions options = small_kdf_options();
  options.password = test_password("hasło");
  options.overwrite = true;
  options.threads = c.threads;
  options.block_size = 65'536;
  // The only moment that needs no callback: the flag is raised before the job begins.
  if (c.at == CancelAt::before) cancel_ = 1;
  int packing_reports = 0;
  auto cancel_when = [&](const Progress& progress) {
    // The report counter stands after the comparisons joined by &&, so it advances only in the
    // mid-frames case and only for packing reports. The third one raises the flag.
    const bool now = (c.at == CancelAt::collecting && progress.phase == ProgressPhase::Scanning) ||
                     (c.at == CancelAt::deriving_key && progress.phase == ProgressPhase::DerivingKey) ||
                     (c.at == CancelAt::mid_frames && progress.phase == ProgressPhase::Packing && ++packing_reports == 3) ||
                     (c.at == CancelAt::manifest && progress.phase == ProgressPhase::Finishing);
    if (now) cancel_ = 1;
  };
  auto result = run_pack_job({pack_tree().source_of("drzewo")}, target_, options, cancel_when, cancel_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), CoreError::cancelled());
  // Overwriting is allowed here, so the old content survives only because the target is not
  // replaced until the new archive is complete.
  EXPECT_EQ(read_all(target_), "stare archiwum");
  EXPECT_TRUE(leftovers(out_.path()).empty());
  if (c.at == CancelAt::mid_frames) {
    EXPECT_EQ(packing_reports, 3) << "no frame is committed after the cancel";
  }
}

std::vector<CancelCase> cancel_cases() {
  std::vector<CancelCase> cases;
  for (const CancelAt at :
       {CancelAt::before, CancelAt::collecting, CancelAt::deriving_key, CancelAt::mid_frames, CancelAt::manifest}) {
    // Five moments with three thread counts give 15 cases.
    for (const std::uint64_t threads : {1u, 3u, 8u}) cases.push_back({at, threads});
  }
  return cases;
}

std::string cancel_case_name(const ::testing::TestParamInfo<CancelCase>& param) {
  // Indexed by the enum's value, so the order must match CancelAt: mid_frames is 3, which with 8
  // threads gives "mid_frames_8".
  constexpr std::array<const char*, 5> kNames = {"before", "collecting", "deriving_key", "mid_frames", "manifest"};
  return std::string(kNames[static_cast<std::size_t>(param.param.at)]) + "_" + std::to_string(param.param.threads);
}

INSTANTIATE_TEST_SUITE_P(Moments, PackCancelTest, ::testing::ValuesIn(cancel_cases()), cancel_case_name);

// ---- The TAR family ---------------------------------------------------------------------

// The TAR stream of a TAR-family archive, its units decoded and joined.
testing::Bytes tar_stream_of(ArchiveFormat format, const fs::path& archive) {
  // Plain TAR is returned as it is. The compressed formats are taken apart into units that are
  // decoded one by one and joined in file order. The text must stay alive while the view made from
  // it is used.
  const std::string bytes = read_all(archive);
  const auto data = testing::bytes_of(bytes);
  if (format == ArchiveFormat::Tar) return testing::Bytes(data.begin(), data.end());
  testing::Bytes stream;
  for (const testing::Bytes& unit : testing::decode_units(format, data)) stream.insert(stream.end(), unit.begin(), unit.end());
  return stream;
}

// The member names of a TAR stream with their GNU long names and pax paths applied, folders
// without their closing "/".
std::vector<std::string> tar_member_names(const testing::Bytes& stream) {
  std::vector<std::string> names;
  // Holds the name given by an extension header until the member it describes comes.
  std::string pending;
  for (std::size_t at = 0; at + kTarBlockBytes <= stream.size();) {
    const TarBlock header(stream.data() + at, kTarBlockBytes);
    // A block of zeros marks the end of the archive, so whatever follows it is not read as a
    // header.
    if (is_zero_block(header)) break;
    const std::uint64_t size = parse_tar_unsigned(tar_field(header, kTarSize)).value_or(0);
    const std::string data(reinterpret_cast<const char*>(stream.data() + at + kTarBlockBytes), static_cast<std::size_t>(size));
    const char type = static_cast<char>(header[kTarTypeFlag.offset]);
    if (type == kTarTypePaxLocal) {
      // Takes the value of the first record, so the path must be written first. Records that
      // cannot be parsed give "?", which matches no expected name and makes the comparison fail.
      pending = parse_pax_records(data).value_or(std::vector<PaxRecord>{{"path", "?"}}).front().value;
    } else if (type == kTarTypeGnuLongName && pending.empty()) {
      pending = data.substr(0, data.find('\0'));
    } else if (type != kTarTypeGnuLongName) {
      // The exchange clears the waiting name, so the next member does not inherit it.
      std::string name = pending.empty() ? tar_text(tar_field(header, kTarName)) : std::exchange(pending, {});
      if (name.ends_with('/')) name.pop_back();
      names.push_back(std::move(name));
    }
    // Data is padded to whole blocks of 512 bytes. A member of 1,000 bytes takes (1000 + 511) /
    // 512 * 512 = 1,024 and its header 512, so the next header is 1,536 bytes further on.
    at += kTarBlockBytes + (size + kTarBlockBytes - 1) / kTarBlockBytes * kTarBlockBytes;
  }
  return names;
}

TEST_F(PackTest, TarFamilyPacksTheTreeAndReportsIt) {
  // The tree without its largest file, which would only make the slow codecs slower.
  const std::vector<fs::path> selection = {pack_tree().source_of("drzewo"), pack_tree().source_of("na koniec pusty.txt")};
  std::vector<std::string> names = kTreeNames;
  std::erase(names, "duzy.bin");
  for (const ArchiveFormat format : {ArchiveFormat::Tar, ArchiveFormat::TarGz, ArchiveFormat::TarBz2,
                                     ArchiveFormat::TarXz, ArchiveFormat::TarZst}) {
    SCOPED_TRACE(archive_format_name(format));
    PackOptions options = small_kdf_options();
    options.format = format;
    options.threads = 3;
    // All five rounds write to the same name. That name ends in .kvip, which does not matter,
    // because the format comes from the options.
    options.overwrite = true;
    auto result = pack(options, selection);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(tar_member_names(tar_stream_of(format, target_)), names);
    EXPECT_EQ(result->output, target_);
    EXPECT_EQ(result->format, format);
    // One fewer than in the .kvip tests, as the largest file is left out.
    EXPECT_EQ(result->files, 6u);
    EXPECT_EQ(result->dirs, 4u);
    EXPECT_EQ(result->bytes_in, 3 * kBlock + std::string("treść plikuデータ").size());
    EXPECT_EQ(result->bytes_out, fs::file_size(target_));
    EXPECT_EQ(result->encryption, "bez szyfrowania");
    EXPECT_EQ(result->threads, 3u);
    EXPECT_TRUE(result->changed.empty());
    // Unlike a keyless .kvip, which describes its checksums here, a TAR result leaves this text
    // empty.
    EXPECT_TRUE(result->protection.empty());
    EXPECT_TRUE(leftovers(out_.path()).empty());
  }
}

TEST_F(PackTest, TarFamilyRefusalsComeBeforeAnythingIsWritten) {
  std::ofstream(target_, std::ios::binary) << "stare archiwum";
  const fs::path fresh = out_.path() / "nowe.tar.gz";
  struct Case {
    const char* name;
    ArchiveFormat format;
    bool password;
    fs::path output;
    ErrorKind kind;
    std::string detail;
  };
  // The RAR case also has a password, yet is refused as a format that cannot be created, so that
  // check comes before the one for passwords.
  const Case cases[] = {
      {"password", ArchiveFormat::TarGz, true, fresh, ErrorKind::InvalidInput,
       "Format TAR.GZ nie obsługuje hasła. Wybierz .kvip, ZIP albo 7z."},
      {"single stream", ArchiveFormat::Gz, false, fresh, ErrorKind::Unsupported, "tworzenie archiwów GZIP"},
      {"read only, with a password", ArchiveFormat::Rar, true, fresh, ErrorKind::Unsupported,
       "tworzenie archiwów RAR"},
      {"target exists", ArchiveFormat::TarXz, false, target_, ErrorKind::InvalidInput,
       "Plik " + path_to_utf8(target_) + " juz istnieje."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options = small_kdf_options();
    options.format = c.format;
    if (c.password) options.password = test_password("hasło");
    auto result = run_pack_job(pack_tree().selection(), c.output, options, recorder_.callback(), cancel_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().detail(), c.detail);
  }
  // The recorder is shared by all the cases, so this shows that none of them got as far as
  // scanning.
  EXPECT_TRUE(recorder_.reports().empty());
  EXPECT_EQ(read_all(target_), "stare archiwum");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(leftovers(out_.path()).empty());
}

TEST_F(PackTest, ACancelledTarPackLeavesTheTargetAndNoTemporaryFile) {
  std::ofstream(target_, std::ios::binary) << "stare archiwum";
  PackOptions options = small_kdf_options();
  options.format = ArchiveFormat::TarXz;
  options.overwrite = true;
  options.threads = 2;
  int packing_reports = 0;
  auto cancel_midway = [&](const Progress& progress) {
    if (progress.phase == ProgressPhase::Packing && ++packing_reports == 2) cancel_ = 1;
  };
  auto result = run_pack_job(pack_tree().selection(), target_, options, cancel_midway, cancel_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), CoreError::cancelled());
  // The flag goes up at the second report. Each of the two threads may still report once for work
  // it had begun, which allows four in all.
  EXPECT_LE(packing_reports, 2 + static_cast<int>(options.threads)) << "each compressor stops within a step";
  EXPECT_EQ(read_all(target_), "stare archiwum");
  EXPECT_TRUE(leftovers(out_.path()).empty());
}

// One thread, so the stream is still inside the first file when the first block is written:
// the second file is cut before the stream reaches it.
TEST_F(PackTest, ATarSourceTruncatedDuringThePackIsRefusedByName) {
  testing::TempTree tree("pack-tar-shrink");
  write_mixed_file(tree.folder("x") / "duzy.bin", 20ull * 1024 * 1024);
  // Its name sorts after "duzy.bin", so it is packed second. The 20 MiB file before it provides
  // the time in which it can be cut.
  const fs::path log = tree.file("x/dziennik.log", std::string(1000, 'l'));
  PackOptions options = small_kdf_options();
  options.format = ArchiveFormat::Tar;
  options.threads = 1;
  auto truncate_log = [&](const Progress& progress) {
    // Runs at each packing report, which does no harm, as cutting a file to 10 bytes twice leaves
    // it the same.
    if (progress.phase == ProgressPhase::Packing) fs::resize_file(log, 10);
  };
  auto result = run_pack_job({tree.at("x")}, target_, options, truncate_log, cancel_);
  ASSERT_FALSE(result.has_value());
  // A TAR header states the length ahead of the data, so a file that comes up short cannot simply
  // be packed as read, the way a .kvip takes one that has grown.
  EXPECT_EQ(result.error(), CoreError::invalid_input(
                                "x/dziennik.log: plik skrócił się do 10 z 1000 bajtów (plik zmienił się w trakcie pakowania?)"));
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(leftovers(out_.path()).empty());
}

// ---- Option combinations ------------------------------------------------------------------

TEST_F(PackTest, OptionCombinationsAreCheckedBeforeAnythingIsRead) {
  const auto signer = std::make_shared<const UnlockedIdentity>(test_identity("Anna Nadawca", 1));
  const PublicKey jan = test_identity("Jan", 2).keys.public_key;
  PublicKey jan_again = jan;
  // Only the name differs, so the duplicate must be recognised by the key.
  jan_again.name = "Inny Jan";
  std::vector<PublicKey> many;
  // One more than the limit of 32, each from its own number, 10 to 42, so that the count is what
  // gets refused and not a repeated key.
  for (std::uint8_t i = 0; i < kMaxRecipients + 1; ++i) many.push_back(test_identity("Osoba", static_cast<std::uint8_t>(10 + i)).keys.public_key);

  struct Case {
    const char* name;
    std::function<void(PackOptions&)> set;
    ErrorKind kind;
    std::string detail;
  };
  // Where a case has two faults, the text shows which is checked first: a stub with ZIP and parts
  // is refused for its format before the parts are considered.
  const std::vector<Case> cases = {
      {"sfx zip then parts", [](PackOptions& o) { o.sfx_stub = "stub.exe"; o.format = ArchiveFormat::Zip; o.volume_size = 65'536; },
       ErrorKind::InvalidInput, "Archiwum samorozpakowujące się można utworzyć tylko w formacie .kvip."},
      {"sfx parts", [](PackOptions& o) { o.sfx_stub = "stub.exe"; o.volume_size = 65'536; }, ErrorKind::InvalidInput,
       "Archiwum samorozpakowującego się nie da się podzielić na części."},
      {"recipients zip", [&](PackOptions& o) { o.recipients = {jan}; o.format = ArchiveFormat::Zip; },
       ErrorKind::InvalidInput, "Szyfrowanie dla odbiorców i podpis nadawcy działają tylko w formacie .kvip."},
      {"recipients password", [&](PackOptions& o) { o.recipients = {jan}; o.password = test_password("x"); },
       ErrorKind::InvalidInput, "Wybierz hasło albo odbiorców - archiwum dla odbiorców nie używa hasła."},
      {"recipients fido2", [&](PackOptions& o) { o.recipients = {jan}; o.factors.fido2 = true; },
       ErrorKind::InvalidInput, "Wybierz hasło albo odbiorców - archiwum dla odbiorców nie używa hasła."},
      {"recipients sfx", [&](PackOptions& o) { o.recipients = {jan}; o.sfx_stub = "stub.exe"; },
       ErrorKind::InvalidInput, "Archiwum dla odbiorców nie może być samorozpakowujące się."},
      {"33 recipients", [&](PackOptions& o) { o.recipients = many; }, ErrorKind::InvalidInput,
       "Najwyżej 32 odbiorców w jednym archiwum."},
      {"same recipient twice", [&](PackOptions& o) { o.recipients = {jan, jan_again}; }, ErrorKind::InvalidInput,
       "Ten sam odbiorca jest na liście dwa razy."},
      {"delete without the signer among recipients",
       [&](PackOptions& o) { o.recipients = {jan}; o.signer = signer; o.delete_sources = DeleteSources::Wipe; },
       ErrorKind::InvalidInput,
       "Usunięcie plików źródłowych wymaga sprawdzenia archiwum - dodaj swoją tożsamość do odbiorców."},
      {"signer with tar", [&](PackOptions& o) { o.signer = signer; o.format = ArchiveFormat::Tar; }, ErrorKind::InvalidInput,
       "Szyfrowanie dla odbiorców i podpis nadawcy działają tylko w formacie .kvip."},
      {"key file with 7z", [](PackOptions& o) { o.factors.key_file = "k"; o.format = ArchiveFormat::SevenZ; },
       ErrorKind::InvalidInput, "Plik-klucz i klucz FIDO2 działają tylko w formacie .kvip."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options = small_kdf_options();
    c.set(options);
    // The source does not exist, so any check made only after scanning would be hidden by the
    // error about the missing file. The stub and key file names need not exist either.
    auto result = run_pack_job({out_.path() / "nie ma"}, target_, options, recorder_.callback(), cancel_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), c.kind) << result.error().message();
    if (!c.detail.empty()) {
      EXPECT_EQ(result.error().detail(), c.detail);
    }
  }
  EXPECT_TRUE(recorder_.reports().empty()) << "nothing was started";
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

TEST_F(PackTest, ThirtyTwoRecipientsAreAccepted) {
  std::vector<UnlockedIdentity> people;
  PackOptions options = small_kdf_options();
  for (std::uint8_t i = 0; i < kMaxRecipients; ++i) {
    people.push_back(test_identity("Osoba", static_cast<std::uint8_t>(10 + i)));
    options.recipients.push_back(people.back().keys.public_key);
  }
  auto result = pack(options, {pack_tree().source_of("drzewo/日本語")});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->protection, "Dla odbiorców (32) - kaskada ChaCha20-Poly1305 + AES-256-GCM (2x256 bit)");
  // The last recipient opens it, so the search has to go through the whole list and not stop at
  // the first entries. The pointer stays valid because the vector no longer grows.
  const ReadBack back = read_back(target_, {.identity = &people.back()});
  EXPECT_EQ(descriptor_kinds(back.image.header).size(), kMaxRecipients);
}

}  // namespace
}  // namespace kovra
