// The pack road: what a pack request asks for (PackOptions), what it made (PackResult), the one
// entry every front end calls (run_pack_job) and the own-format job behind it. The caller checks
// the request against the workstation policy first (check_pack_policy); the job does not.
//
// A pack writes the archive under a temporary name beside the target and moves it into place
// only when everything succeeded and the user did not cancel: a failed or cancelled pack leaves
// the target as it was and no temporary file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/fido2.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/collect.hpp"
#include "core/kvip/open.hpp"
#include "core/kvip/manifest.hpp"

namespace kovra {

inline constexpr std::uint32_t kDefaultBlockSize = 4'194'304;
inline constexpr Argon2Params kDefaultPackArgon2{262'144, 3, 4};
inline constexpr Argon2Params kStrongPackArgon2{1'048'576, 3, 4};

// Everything a pack job needs besides the selection and the output path. The job only borrows
// it and reads it from several threads: it must not change while the job runs.
struct PackOptions {
  ArchiveFormat format = ArchiveFormat::Kovra;
  CompressionLevel level = CompressionLevel::Normal;
  // The requested suite; the own-format job decides the one really used.
  CipherSuite suite = CipherSuite::Cascade;
  std::optional<SecretBuffer> password;
  std::vector<PublicKey> recipients;  // at most kMaxRecipients, in the user's order
  std::shared_ptr<const UnlockedIdentity> signer;
  OpenFactors factors;
  Argon2Params kdf = kDefaultPackArgon2;
  std::uint32_t block_size = kDefaultBlockSize;
  std::uint64_t threads = 0;      // 0 = one per processor
  std::uint64_t volume_size = 0;  // 0 = one file
  std::optional<std::filesystem::path> sfx_stub;
  bool padding = false;
  bool hide_names = false;
  DeleteSources delete_sources = DeleteSources::Keep;
  // Read the archive back after packing; always done before sources are deleted.
  bool verify = false;
  bool overwrite = false;
};

struct PackResult {
  std::filesystem::path output;  // absolute
  ArchiveFormat format = ArchiveFormat::Kovra;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::string encryption;
  std::uint64_t threads = 0;
  double seconds = 0;
  std::vector<std::string> skipped;
  std::vector<std::string> changed;  // files that changed while they were packed
  std::vector<std::filesystem::path> parts;
  std::uint64_t deleted = 0;
  std::vector<std::string> warnings;
  std::optional<std::string> signed_by;
  std::vector<std::string> custody;  // the report's HTML and PDF paths, filled after the job
  std::vector<Entry> entries;        // the manifest's entries of an own archive
  std::string protection;            // describe_protection of an own archive
  // What the collector listed and the archive holds: the only files a deletion may remove.
  std::vector<PackEntry> sources;
  // By the index of `sources`: the SHA-256 of each file's bytes as they went into the archive,
  // taken while packing (empty for folders). The archive must give back exactly these before
  // any source is deleted.
  std::vector<std::string> digests;
};

// The one entry of every pack request: checks which options may be combined (before anything
// is read or written) and refuses an output that is one of the selected items (InvalidInput
// "Plik X jest jednym z pakowanych plików - archiwum nie może go zastąpić."), then runs the
// format job and the steps after it (core/jobs/pack_finish.hpp): verification, the
// self-extracting program, numbered parts, and last the removal of the sources
// (core/disk/source_removal.hpp), whose notes end the result's warnings. A format without a
// writer in this build answers Unsupported after the combination checks.
Result<PackResult> run_pack_job(const std::vector<std::filesystem::path>& selection,
                                const std::filesystem::path& output, const PackOptions& options,
                                const ProgressCallback& progress, const CancelFlag& cancel);

// Makes one own-format archive at `target` (see the top of this file). Called by run_pack_job,
// which has checked the option combinations.
Result<PackResult> pack_kvip_archive(const std::vector<std::filesystem::path>& selection,
                                     const std::filesystem::path& target, const PackOptions& options,
                                     const ProgressCallback& progress, const CancelFlag& cancel);

// Makes one archive of another format at `target` with the format's writer (formats/writer.hpp)
// and fills the result from what the writer reports. Refuses the formats that are only read
// (Unsupported "tworzenie archiwów <label>") and a password for any format but ZIP and 7z
// (InvalidInput "Format <label> nie obsługuje hasła. Wybierz .kvip, ZIP albo 7z."). Called by
// run_pack_job, which has checked the option combinations.
Result<PackResult> pack_other_format(const std::vector<std::filesystem::path>& selection,
                                     const std::filesystem::path& target, const PackOptions& options,
                                     const ProgressCallback& progress, const CancelFlag& cancel);

}  // namespace kovra
