// The pieces of a parcel for a recipient that stand on their own: the check of the parcel's
// name (which the send screen also runs before it starts), the digests of the files to send,
// the short sum read out over the phone, and the recipient's instruction file. The parcel
// routine (core/reports/parcel.hpp) puts them together.
//
//   auto name = validate_parcel_name("  Sprawa_Łódź-3 ");            // "Sprawa_Łódź-3"
//   auto digests = hash_parcel_files(archive_files, progress, cancel, threads);
//   std::string said = short_digest_text(digests->sha256);          // "1A2B3C4D…9F8E7D6C"
//   auto written = write_text_file_crlf_bom(path, render_recipient_instructions(values));
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"

namespace kovra {

inline constexpr std::size_t kParcelNameMaxChars = 60;
// The archive files are hashed through one buffer of this size.
inline constexpr std::size_t kParcelHashBlock = 4 * 1024 * 1024;

// The name trimmed of white space at both ends, or InvalidInput: "Nazwa przesyłki musi mieć od
// 1 do 60 znaków." (counted in characters), "Nazwa przesyłki może zawierać tylko litery, cyfry,
// spację, '-' i '_'." (letters and digits of any script), "Ta nazwa jest zarezerwowana w
// Windows (np. CON, NUL). Wybierz inną." (a device name such as CON, nul or Com1), checked in
// this order.
Result<std::string> validate_parcel_name(std::string_view text);

// A digest as the sender reads it to the recipient: upper case, its first 8 digits, "…" and its
// last 8 digits. Made for 64-digit digests; a text of 16 digits or fewer is only upper-cased.
std::string short_digest_text(std::string_view hex);

// A failure of the check that reads a new parcel back: Cancelled stays itself, anything else
// becomes Tampered "przesyłka nie przeszła sprawdzenia (<the cause's message>)".
CoreError parcel_check_error(const CoreError& error);

struct ParcelFileDigest {
  std::filesystem::path path;
  std::string sha256;  // 64 lower-case hex digits
  std::uint64_t size = 0;
};

struct ParcelDigests {
  std::vector<ParcelFileDigest> files;  // in the order given
  // One SHA-256 over all files' bytes in order: for numbered parts, the whole archive's.
  std::string sha256;
};

// Reads every file once, in order, for its own SHA-256 and the one over all of them. Reports
// the hashing phase after each piece (done and total over all files, `threads` as given) and
// checks the cancel flag before each file and after each piece. Failure: Io naming the file,
// Cancelled.
Result<ParcelDigests> hash_parcel_files(std::span<const std::filesystem::path> files, const ProgressCallback& progress,
                                        const CancelFlag& cancel, std::uint64_t threads);

// Each path's last component as text (U+FFFD for what is no valid character), empty for a path
// without one: how the instruction and the report name the archive files.
std::vector<std::string> parcel_file_names(std::span<const std::filesystem::path> files);

// The texts that fill the recipient's instruction, substituted in this order.
struct InstructionValues {
  std::string nazwa;                  // the parcel's name
  std::string lista_plikow_archiwum;  // the archive file, or the first and last part with the count
  std::string data_czas;              // local "YYYY-MM-DD HH:MM:SS"
  std::string akapit_haslo;           // the paragraph on the password
  std::string adres;                  // where the recipient gets the program
  std::string pierwszy_plik;          // the file to open
  std::string uwaga_czesci;           // "." or the note on parts
  std::string krok_haslo;             // the step on the password
};

// The instruction in Polish, whatever the user's language: the fixed template with every
// "{key}" replaced by its value. Line ends are single line feeds.
std::string render_recipient_instructions(const InstructionValues& values);

// Writes the text as a new file (an existing one is an Io error and stays as it was): a UTF-8
// byte-order mark first, every line end as CR LF, flushed to the disk.
Status write_text_file_crlf_bom(const std::filesystem::path& path, std::string_view text);

}  // namespace kovra
