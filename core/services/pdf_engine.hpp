// Whether the PDF engine lies beside the program. The preview is offered, started and run only
// when it does; nothing is cached, so an engine put in place later is found at the next look.
//
//   if (!pdf_engine_present()) offer_pdf_module();
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/services/pdf_preview_worker.hpp"

namespace kovra {

inline constexpr std::string_view kPdfEngineFileName = "pdfium.dll";

// A file of that name in the folder: a folder of that name, or a symbolic link or junction
// (a name surrogate), counts as no engine.
bool pdf_engine_present_in(const std::filesystem::path& folder);

// pdf_engine_present_in(exe_dir()).
bool pdf_engine_present();

// The engine loaded from the folder alone (its own dependencies from there and from System32),
// with every entry point of kPdfiumEntryPoints bound; else the worker's text: "pdfium.dll: " and
// the system's text, or missing_pdfium_entry of the first entry point not found. Natively there
// is no engine to load. The library is never unloaded.
std::expected<PdfiumApi, std::string> load_pdf_engine(const std::filesystem::path& folder);

}  // namespace kovra
