// Repair of a damaged archive of any format: the format is told by content, and the own format
// is salvaged by core/kvip/repair.hpp, ZIP by core/formats/zip_repair.hpp. Other formats are
// refused with the advice to extract them the ordinary way.
//
//   auto report = repair_archive(path, secrets, folder, progress, cancel);
//   if (!report) return fail(report.error());
#pragma once

#include <filesystem>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/jobs/listing.hpp"
#include "core/kvip/repair.hpp"

namespace kovra {

// The detection's errors are returned as they are; a format other than the own one and ZIP is
// Unsupported "naprawa archiwów {label} - obsługiwane są .kvip i ZIP; dla innych spróbuj
// zwykłego rozpakowania".
Result<RepairReport> repair_archive(const std::filesystem::path& archive, const OpenSecrets& secrets,
                                    const std::filesystem::path& output, const ProgressCallback& progress,
                                    const CancelFlag& cancel);

}  // namespace kovra
