// How an archive is protected, told without asking for any secret: the format, the cipher's
// name, whether names are hidden and which second factors opening it will need. Screens and the
// command line use it to decide what to ask for before they open the archive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/names.hpp"

namespace kovra {

// The factor words, in the order a probe lists them. Callers decide on prompts by these words.
inline constexpr std::string_view kFactorWordRecipients = "recipients";
inline constexpr std::string_view kFactorWordKeyFile = "keyfile";
inline constexpr std::string_view kFactorWordFido2 = "fido2";

struct ArchiveProtection {
  std::string label;                 // the cipher's name, or "bez szyfrowania"
  std::vector<std::string> factors;  // "recipients", "keyfile", "fido2", in that order
  bool encrypted = false;            // reading the content needs a secret
  bool names_hidden = false;         // so do the file names
  ArchiveFormat format = ArchiveFormat::Other;
};

// Detects the format and asks its reader (core/formats/reader.hpp) to describe the protection.
// A format whose protection only its reader could tell (ZIP, until its reader exists) is refused
// as not yet readable in this build; the others carry no encryption of their own. Damage in an
// archive of numbered parts with a cut part names that part (name_cut_part).
Result<ArchiveProtection> probe_archive_protection(const std::filesystem::path& path);

// The own format's probe: its header, read as little as describes the protection (the header's
// errors are returned as they are).
Result<ArchiveProtection> probe_own_archive(const std::filesystem::path& path);
// The probe of a format that carries no encryption of its own: "bez szyfrowania", nothing read.
Result<ArchiveProtection> probe_unencrypted(const std::filesystem::path& path);

// Whether opening asks for the archive password: encrypted, and not made for recipients (whose
// key comes from the recipient's identity).
bool probe_needs_password(const ArchiveProtection& protection);
bool probe_has_factor(const ArchiveProtection& protection, std::string_view factor);

}  // namespace kovra
