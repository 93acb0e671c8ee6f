// Links and active content in the objects of a PDF document: every text string is scanned for
// addresses, URI entries are listed as they stand, and actions that open files, run scripts or
// send data are described with their targets and a note. Nothing is run, fetched or followed;
// stream data is not read here (page text is the caller's business).
//
//   for (const auto& [reference, object] : file.objects()) inspect_pdf_object(report, file, object, 0);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/pdf/pdf_reader.hpp"
#include "core/reports/links.hpp"

namespace kovra {

// A branch this deep ends with a note instead of being walked further.
inline constexpr std::size_t kPdfLinkMaxDepth = 49;

// References inside the object are not followed: a caller visits every object of the file.
void inspect_pdf_object(Report& report, const PdfFile& file, const PdfObject& object, std::size_t depth);
// A stream is inspected through its dictionary, one level deeper.
void inspect_pdf_object(Report& report, const PdfFile& file, const PdfIndirect& object, std::size_t depth);

// The names a file reference (Filespec) gives: a string's text, or the texts of a dictionary's /UF,
// /F, /DOS, /Unix and /Mac entries in that order; references resolved first.
std::vector<std::string> pdf_file_spec_names(const PdfFile& file, const PdfObject& object);
// The text of a string object, a reference resolved first; none for anything else.
std::optional<std::string> pdf_text_of_object(const PdfFile& file, const PdfObject& object);

// How many objects the cross-reference data lists as in use but the reader did not load (an
// encrypted file's encryption dictionary left out); 0 when nothing at all was loaded.
std::uint64_t count_unread_pdf_objects(const PdfFile& file);

}  // namespace kovra
