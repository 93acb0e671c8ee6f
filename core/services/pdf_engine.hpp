// Whether the PDF engine lies beside the program. The preview is offered, started and run only
// when it does; nothing is cached, so an engine put in place later is found at the next look.
//
//   if (!pdf_engine_present()) offer_pdf_module();
#pragma once

#include <filesystem>
#include <string_view>

namespace kovra {

inline constexpr std::string_view kPdfEngineFileName = "pdfium.dll";

// A file of that name in the folder: a folder of that name, or a symbolic link or junction
// (a name surrogate), counts as no engine.
bool pdf_engine_present_in(const std::filesystem::path& folder);

// pdf_engine_present_in(exe_dir()).
bool pdf_engine_present();

}  // namespace kovra
