// A small writer of own archives for the reading tests and the fuzz seeds: header, data frames,
// manifest (optionally signed), padding and footer, made with the format's own building blocks.
// It writes on one thread and keeps each file's data in memory; it is no pack job, only enough
// to give the reader every kind of archive, intact or changed in a chosen way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/secret.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/keyfile.hpp"
#include "core/kvip/kvip.hpp"
#include "core/kvip/manifest.hpp"
#include "core/kvip/recipients.hpp"
#include "core/kvip/signature.hpp"
#include "core/system/file.hpp"

namespace kovra::testing {

using ArchiveBytes = std::vector<std::byte>;

// One entry of the archive to build. Items are stored in the order given, and nothing here checks
// the path, so duplicates and odd names reach the manifest as they stand. For a folder the content
// is ignored and no data frame is written.
struct ArchiveItem {
  std::string path{};
  std::string content{};  // files only
  bool folder = false;
  std::uint32_t attributes = 0x20;
  std::uint64_t created = 0;
  std::uint64_t modified = 0;
};

enum class Protection { unprotected, keyless, password, factors, recipients };

// Fields that the chosen protection does not use are ignored without an error: keyless, for
// example, stays on Aes256 whatever suite says.
struct ArchivePlan {
  Protection protection = Protection::keyless;
  CipherSuite suite = CipherSuite::Aes256;  // password, factors and recipients
  // Must not be 0: the loop that cuts content steps by this value and would never end on a
  // non-empty file.
  std::uint32_t block_size = 64 * 1024;
  bool compress = true;
  std::string password{};   // password and factors
  std::filesystem::path key_file{};  // factors: empty for none
  bool fido2 = false;                // factors
  std::vector<PublicKey> recipients{};
  // Borrowed, so it must outlive the build_test_archive call; null leaves the manifest unsigned.
  const IdentityKeys* signer = nullptr;
  bool padding = false;
  // Applied to the finished (and signed) manifest: what someone holding the keys could write.
  std::function<void(Manifest&)> edit_manifest{};
  // The manifest's JSON text; serialize_manifest_json when not given.
  std::function<std::string(const Manifest&)> manifest_json{};
};

// The smallest Argon2id parameters the bounds allow, so password archives open in milliseconds.
inline constexpr Argon2Params kArchiveTestArgon2{8, 1, 1};

namespace detail {

// Unprotected falls to the default and shares the password version; make_header sets
// kHeaderFlagKeyed only for the latter, which tells the two apart.
inline std::uint16_t version_of(Protection protection) {
  switch (protection) {
    case Protection::factors: return kHeaderVersionFactors;
    case Protection::keyless: return kHeaderVersionKeyless;
    case Protection::recipients: return kHeaderVersionRecipients;
    default: return kHeaderVersionPassword;
  }
}

// Ends the whole process when a setup step fails, so it needs no test framework around it and,
// unlike assert, still works with NDEBUG.
inline void expect_ok(bool ok) {
  if (!ok) std::abort();
}

// The header with its tag and the archive's keys.
inline std::pair<Header, SharedArchiveKeys> make_header(const ArchivePlan& plan) {
  Header header;
  header.version = version_of(plan.protection);
  header.compression = plan.compress ? kCompressionZstd : kCompressionNone;
  header.zstd_level = plan.compress ? 3 : 0;
  header.block_size = plan.block_size;
  // Both salts are fresh on each call, so two builds of the same plan differ in their bytes; tests
  // can compare what is read back, not the archives.
  expect_ok(secret_random_bytes(header.salt).has_value());
  expect_ok(secret_random_bytes(header.hkdf_salt).has_value());
  const auto password = std::as_bytes(std::span(plan.password.data(), plan.password.size()));

  std::optional<ArchiveKeys> keys;
  switch (plan.protection) {
    case Protection::unprotected:
      // Returns from inside the switch because there are no keys here, and the code after it
      // dereferences them.
      header.tag = unkeyed_header_tag(kvip_serialize_header(header));
      return {std::move(header), SharedArchiveKeys(0, std::nullopt)};
    case Protection::keyless:
      header.suite = CipherSuite::Aes256;
      // The keys follow from the two salts in the header alone, which is what lets KeylessForger
      // derive them again from the finished bytes.
      keys.emplace(std::move(keyless_archive_keys(header.salt, header.hkdf_salt).value()));
      break;
    case Protection::password:
      header.flags = kHeaderFlagKeyed;
      header.suite = plan.suite;
      header.kdf = kArchiveTestArgon2;
      keys.emplace(std::move(
          password_archive_keys(password, header.salt, header.hkdf_salt, *header.kdf, SecretBuffer{}).value()));
      break;
    case Protection::factors: {
      header.flags = kHeaderFlagKeyed;
      header.suite = plan.suite;
      header.kdf = kArchiveTestArgon2;
      FactorChoices choices;
      if (!plan.key_file.empty()) choices.key_file = plan.key_file;
      choices.fido2 = plan.fido2;
      auto factors = prepare_pack_factors(choices);
      expect_ok(factors.has_value());
      // Only the descriptors go into the header; the factor bytes enter the key derivation below
      // and are not written.
      header.extension = serialize_factor_extension(factors->descriptors);
      keys.emplace(std::move(
          password_archive_keys(password, header.salt, header.hkdf_salt, *header.kdf, factors->factor_bytes).value()));
      break;
    }
    case Protection::recipients: {
      header.flags = kHeaderFlagKeyed;
      header.suite = plan.suite;
      // No password is involved: a random master key is made once, wrapped separately for each
      // recipient and then expanded into the archive's keys.
      SecretBuffer master = secret_new_zeroed(kMasterKeySize);
      {
        // The inner scope ends this writable view before the master key is wrapped or derived
        // from.
        UnprotectedSecret fill(master);
        expect_ok(secret_random_bytes(fill.bytes()).has_value());
      }
      std::vector<FactorDescriptor> descriptors;
      for (const PublicKey& recipient : plan.recipients) {
        auto entry = wrap_key_for_recipients(recipient, master, header.hkdf_salt);
        expect_ok(entry.has_value());
        descriptors.push_back({kDescriptorRecipient, {entry->begin(), entry->end()}});
      }
      header.extension = serialize_factor_extension(descriptors);
      keys.emplace(std::move(derive_suite_keys(master, header.hkdf_salt).value()));
      break;
    }
  }
  // Has to follow the switch, since the tag is computed over the serialized header: a version,
  // flag, suite or extension set later would not match it.
  header.tag = compute_header_tag(keys->header_mac, kvip_serialize_header(header));
  return {header, clone_archive_keys(static_cast<std::uint8_t>(header.suite), *keys)};
}

inline void append(ArchiveBytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace detail

inline ArchiveBytes build_test_archive(const std::vector<ArchiveItem>& items, const ArchivePlan& plan) {
  auto [header, keys] = detail::make_header(plan);
  const CancelFlag cancel{0};
  const FrameContext context{keys, cancel, kvip_header_context_hash(header)};
  std::optional<ZstdCompressor> compressor;
  if (plan.compress) compressor.emplace(std::move(ZstdCompressor::create(3).value()));

  ArchiveBytes out = kvip_encode_header(header);
  Manifest manifest;
  manifest.created_unix = 1'700'000'000;
  manifest.tool = "kovra-test";
  // The number of the next frame, counted across all files and carried on into the manifest and
  // padding. With two data frames (0 and 1) the manifest is 2 and padding starts at 3. Nonces
  // derive from index and kind, so numbers must not repeat.
  std::uint64_t frame = 0;
  for (const ArchiveItem& item : items) {
    Entry entry;
    entry.path = item.path;
    entry.kind = item.folder ? EntryKind::Dir : EntryKind::File;
    entry.attributes = item.attributes;
    entry.created = item.created;
    entry.modified = item.modified;
    if (!item.folder) {
      entry.size = item.content.size();
      entry.sha256 = sha256(std::as_bytes(std::span(item.content.data(), item.content.size())));
      // An empty file still gets the next frame's number and offset, but the loop below does not
      // run and its frame count stays 0.
      entry.first_frame = frame;
      entry.offset = out.size();
      // The last piece may be shorter: 150,000 bytes at a block size of 65,536 give frames of
      // 65,536, 65,536 and 18,928 bytes.
      for (std::size_t at = 0; at < item.content.size(); at += plan.block_size) {
        const std::string_view piece = std::string_view(item.content).substr(at, plan.block_size);
        const auto bytes = std::as_bytes(std::span(piece.data(), piece.size()));
        auto built = kvip_build_frame(context, compressor ? &*compressor : nullptr, frame++, kFrameKindData,
                                      {bytes.begin(), bytes.end()});
        detail::append(out, built.value());
        ++entry.frames;
      }
      manifest.total_size += entry.size;
    }
    manifest.entries.push_back(std::move(entry));
  }
  manifest.data_frames = frame;
  // Signing waits until entries, total size and frame count are final. The edit comes after it, so
  // a changed manifest carries the signature made for the unchanged one.
  if (plan.signer) manifest.signature = sign_manifest(*plan.signer, context.context_hash, manifest);
  if (plan.edit_manifest) plan.edit_manifest(manifest);

  // Text from the plan's hook is not parsed here, so even malformed JSON ends up in a properly
  // built frame.
  const std::string json = plan.manifest_json ? plan.manifest_json(manifest) : serialize_manifest_json(manifest).value();
  const auto json_bytes = std::as_bytes(std::span(json.data(), json.size()));
  const std::uint64_t manifest_offset = out.size();
  detail::append(out, kvip_build_frame(context, compressor ? &*compressor : nullptr, frame, kFrameKindManifest,
                                       {json_bytes.begin(), json_bytes.end()})
                          .value());
  if (plan.padding) {
    // The size passed is that of the archive without padding, footer included; it is computed
    // before the callback starts to grow the output.
    const auto added = kvip_write_padding(context, frame + 1, out.size() + kFooterSize, [&](std::span<const std::byte> padding) -> Status {
      detail::append(out, padding);
      return {};
    });
    detail::expect_ok(added.has_value());
  }
  // The total counts the footer itself, which is not yet appended: with 1,000 bytes written so
  // far, it is 1,000 + kFooterSize.
  detail::append(out, kvip_build_footer(manifest_offset, out.size() + kFooterSize));
  return out;
}

// Replaces an existing file, and aborts if opening or writing fails.
inline void write_archive_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  auto file = File::open(path, FileOpen::create_or_truncate);
  detail::expect_ok(file && file->write(bytes));
}

}  // namespace kovra::testing
