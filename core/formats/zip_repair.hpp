// Salvaging the entries of a damaged ZIP archive without its central directory: the archive is
// scanned for local file headers and every entry that is not encrypted and uses a method this
// reader decodes is extracted and checked against its size and CRC-32. An entry whose sizes
// follow its data (flag bit 3) takes them from the first data descriptor behind its data whose
// compressed size is the distance from the data's start (and, stored, equals its size); its data
// must then decode exactly to that end and to the descriptor's CRC-32 and size. The others, and
// the entries whose names would lead outside the output folder, are listed as lost with the
// reason. The search goes on behind an entry's data (and descriptor) whenever its size is known
// and lies within the archive. The reads are
// charged against the repair's read budget (core/kvip/repair.hpp), so a file full of false
// headers ends within a bound.
//
//   auto report = repair_zip_archive(path, folder, progress, cancel);
#pragma once

#include <filesystem>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/kvip/repair.hpp"

namespace kovra {

inline constexpr std::string_view kZipRepairFormatName = "ZIP";

// Every recovered file is listed by its entry name; an entry that cannot be saved is lost with
// "{name} ({why})". A full disk or a cancel ends the repair with that error, and so do errors of
// reading the archive. No file saved: Corrupted "nie znaleziono żadnego pliku do odzyskania".
Result<RepairReport> repair_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& output,
                                        const ProgressCallback& progress, const CancelFlag& cancel);

}  // namespace kovra
