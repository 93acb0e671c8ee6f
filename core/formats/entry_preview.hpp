// One entry of an archive read into memory for a preview, never onto disk: the first entry of
// the wanted name ('\' read as '/'), refused when it states or proves to be larger than
// kEntryPreviewMaxBytes. Own archives, ZIP and 7z entries can be previewed; the TAR family and
// the formats of the system tool would have to be decoded up to the entry, so they are refused.
//
//   auto bytes = read_entry_for_preview(listing, "docs/report.pdf");
//   auto own = read_entry_for_preview(*opened, "docs/report.pdf");  // an opened own archive
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/reader.hpp"
#include "core/kvip/open.hpp"

namespace kovra {

inline constexpr std::uint64_t kEntryPreviewMaxBytes = 67'108'864;

// InvalidInput "Brak pliku {name} w archiwum.".
CoreError preview_entry_missing(std::string_view name);
// Limit "plik ma {size} B - za duży do podglądu", for a stated size over the limit.
CoreError preview_entry_too_large(std::uint64_t size);

// The entry's bytes, with the listing's password where the entry is encrypted. Failures: the
// two above, Limit "plik za duży do podglądu" for data that proves longer than the limit,
// InvalidInput "Archiwum jest zaszyfrowane. Podaj hasło." for an encrypted ZIP entry without a
// password, Unsupported for other formats, and the reader's own errors.
Result<std::vector<std::byte>> read_entry_for_preview(const ArchiveListing& listing, std::string_view name);

// The file entry of exactly that name in an opened own archive, read with the keys it was opened
// with (kvip_read_entry). Failures: the two above and kvip_read_entry's.
Result<std::vector<std::byte>> read_entry_for_preview(const OpenedArchive& archive, std::string_view name);

}  // namespace kovra
