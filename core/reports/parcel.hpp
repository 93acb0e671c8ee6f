// A parcel for one recipient, made in one call: the chosen files packed into an own archive (in
// parts of 20,000,000 bytes for e-mail), read back whole, hashed, and laid out with the
// recipient's instruction and the sender's PDF report in a new folder of its own:
//
//   DoWysylki_<name>_<date>[ (n)]/do_wyslania/        <name>.kvip or <name>.kvip.001 ...,
//                                                     INSTRUKCJA_DLA_ODBIORCY.txt
//   DoWysylki_<name>_<date>[ (n)]/zostaje_u_nadawcy/  RAPORT_PRZESYLKI.pdf
//
// The windowed program's send task and the command line's send call it; each checks the
// workstation policy for the password first. It sits above the reports because it writes one.
//
//   ParcelRequest request;
//   request.sources = {folder};
//   request.output_folder = desktop;
//   request.name = "Sprawa 12";
//   request.channel = ParcelChannel::mail;
//   request.password = std::move(password);
//   auto parcel = prepare_parcel(request, progress, cancel);
//
// A parcel folder is created fresh, never an existing one reused: when the name is taken the
// next free " (2)", " (3)", ... is created instead. From then on any failure, the cancel flag
// included, removes the whole parcel folder before the error is returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/jobs/pack.hpp"
#include "core/services/parcel_steps.hpp"

namespace kovra {

// How the parcel travels; the codes are those callers store. Only e-mail splits the archive.
enum class ParcelChannel : std::uint8_t { mail = 0, cloud = 1, media = 2 };

// Parts small enough for the 25 MB limit of most mailboxes once encoded.
inline constexpr std::uint64_t kMailPartSize = 20'000'000;

inline constexpr std::string_view kParcelFolderPrefix = "DoWysylki_";
inline constexpr std::string_view kParcelSendFolder = "do_wyslania";
inline constexpr std::string_view kParcelKeepFolder = "zostaje_u_nadawcy";
inline constexpr std::string_view kInstructionFileName = "INSTRUKCJA_DLA_ODBIORCY.txt";

// Built by the caller and only read while the call runs.
struct ParcelRequest {
  std::vector<std::filesystem::path> sources;  // files and folders as the user chose them
  std::filesystem::path output_folder;         // an existing folder; the parcel folder goes in it
  std::string name;                            // as typed; validate_parcel_name trims it
  // The sender's own notes on the parcel; the report has no rows for them yet.
  std::string case_reference;
  std::string sender;
  std::string recipient;
  std::optional<SecretBuffer> password;  // none: a parcel anyone can open, still authenticated
  ParcelChannel channel = ParcelChannel::cloud;
  std::uint64_t threads = 0;  // 0 = one per processor
  Argon2Params kdf = kDefaultPackArgon2;
  // For tests of the check only: one byte in the middle of this archive file is changed after
  // packing, so the check must fail. Needs an index below the number of archive files.
  std::optional<std::size_t> damage_part;
};

struct ParcelOutcome {
  std::filesystem::path folder;       // the parcel folder
  std::filesystem::path send_folder;  // "do_wyslania"
  std::filesystem::path keep_folder;  // "zostaje_u_nadawcy"
  // The archive files in part order, then the instruction file.
  std::vector<std::filesystem::path> to_send;
  std::filesystem::path receipt;  // the PDF report
  std::vector<ParcelFileDigest> parts;  // each archive file with its SHA-256 and size
  std::string archive_sha256;           // over all archive files in order
  std::string short_sum;                // short_digest_text(archive_sha256)
  std::string archive_id;               // the archive header's HKDF salt, 32 lower-case hex digits
  std::string encryption;               // "AES-256-GCM" or "brak"
  std::uint64_t files = 0;              // as the check counted them
  std::uint64_t bytes_in = 0;           // as the pack job counted them
  std::uint64_t bytes_out = 0;          // the archive files together
  double seconds = 0;
  std::vector<std::string> warnings;  // the free-space warning first, then the pack job's
  std::vector<std::string> skipped;   // the pack job's
};

// The whole routine. Refusals before anything is written, all InvalidInput: the name's (see
// validate_parcel_name), "Dodaj pliki albo foldery do wysłania." (no source left once the same
// path given twice, also in other letter case on Windows, counts once), "Hasło nie może być
// puste.", "Folder <path> nie istnieje." (missing, not a folder, or a link to one); then, still
// before anything is written, the report fonts' Io error naming the font that cannot be read.
// After that: Io naming the parcel folder when it cannot be created (an unwritable output folder), the pack
// job's errors, the check's as parcel_check_error, then hashing and document errors, and
// Cancelled. Progress: the pack job's phases, verifying, hashing, then documents.
Result<ParcelOutcome> prepare_parcel(const ParcelRequest& request, const ProgressCallback& progress,
                                     const CancelFlag& cancel);

}  // namespace kovra
