/*
 * Picks the repair by the format detected in the archive, not by its file name, and hands back the
 * chosen repairer's result unchanged.
 */
#include "core/jobs/repair.hpp"

#include <string>

#include "core/base/names.hpp"
#include "core/formats/detect.hpp"
#include "core/formats/zip_repair.hpp"

namespace kovra {

Result<RepairReport> repair_archive(const std::filesystem::path& archive, const OpenSecrets& secrets,
                                    const std::filesystem::path& output, const ProgressCallback& progress,
                                    const CancelFlag& cancel) {
  const auto format = detect_archive_format(archive);
  if (!format) return fail(format.error());
  // The secrets are not passed on here, so a password given for a ZIP has no effect on its repair.
  if (*format == ArchiveFormat::Zip) return repair_zip_archive(archive, output, progress, cancel);
  if (*format != ArchiveFormat::Kovra) {
    return fail(CoreError::unsupported("naprawa archiwów " + std::string(archive_format_label(*format)) +
                                       " - obsługiwane są .kvip i ZIP; dla innych spróbuj zwykłego rozpakowania"));
  }
  // Stands in for an absent password, so the repair receives a buffer either way; it must live
  // until that call returns.
  const SecretBuffer none;
  return repair_own_archive(archive, secrets.password ? *secrets.password : none, secrets.factors, output, progress,
                            cancel);
}

}  // namespace kovra
