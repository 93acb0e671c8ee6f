/*
 * Describes an archive's protection without a password. probe_archive_protection detects the
 * format, calls the protection function in that format's row of the reader table, and fills in the
 * format itself. The two predicates then read the finished result to tell what has to be asked
 * for.
 */
#include "core/formats/probe.hpp"

#include <algorithm>

#include "core/formats/detect.hpp"
#include "core/formats/reader.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/protection.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

Result<ArchiveProtection> probe_own_archive(const std::filesystem::path& path) {
  auto stream = open_volume_stream(path);
  if (!stream) return fail(stream.error());
  const auto header = kvip_read_header(*stream);
  if (!header) return fail(header.error());
  ArchiveProtection protection;
  protection.label = std::string(header_cipher_label(*header));
  // The factors are added in the order recipients, key file, FIDO2: a recipients header that also
  // requires a key file gives {"recipients", "keyfile"}.
  if (header->version == kHeaderVersionRecipients) protection.factors.emplace_back(kFactorWordRecipients);
  // An extension that does not parse names no factors: opening reports what is wrong with it.
  if (const auto factors = kvip_parse_header_extension(*header)) {
    if (factors->key_file_required) protection.factors.emplace_back(kFactorWordKeyFile);
    if (factors->fido2) protection.factors.emplace_back(kFactorWordFido2);
  }
  protection.encrypted = header->keyed();
  protection.names_hidden = header->keyed();
  return protection;
}

// Takes a path it does not use so that it fits the `protection` pointer of FormatReader.
Result<ArchiveProtection> probe_unencrypted(const std::filesystem::path&) {
  ArchiveProtection protection;
  protection.label = std::string(kNoEncryptionLabel);
  return protection;
}

Result<ArchiveProtection> probe_archive_protection(const std::filesystem::path& path) {
  const auto format = detect_archive_format(path);
  if (!format) return fail(format.error());
  const auto probe = format_reader(*format).protection;
  if (!probe) return fail(format_not_readable(*format));
  auto protection = probe(path);
  if (!protection) return fail(name_cut_part(path, std::move(protection.error())));
  // The probes leave `format` at Other, so it is set here for every row.
  protection->format = *format;
  return protection;
}

bool probe_has_factor(const ArchiveProtection& protection, std::string_view factor) {
  return std::ranges::find(protection.factors, factor) != protection.factors.end();
}

bool probe_needs_password(const ArchiveProtection& protection) {
  // An encrypted archive with only "keyfile" gives true; one with "recipients" gives false, as
  // does an unencrypted one.
  return protection.encrypted && !probe_has_factor(protection, kFactorWordRecipients);
}

}  // namespace kovra
