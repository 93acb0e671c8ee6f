/*
 * Finds which package files a program folder lacks, decides from that list and the copy's state
 * whether to offer the PDF module, and builds the offer's wording. The result of
 * missing_package_files is meant for ModuleOfferCopy::missing, which module_offer_wanted then
 * reads. The texts and the licence note depend on neither step.
 */
#include "gui/flows/module_offer.hpp"

#include <algorithm>
#include <system_error>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/services/update_install.hpp"

namespace kovra::gui {

namespace {

// Compared byte for byte with the missing names, so spelling, letter case and the forward slash
// must match the entries of kRequiredPackageFiles; a name that differs would never trigger the
// offer.
constexpr std::string_view kModuleFiles[] = {"pdfium.dll", "licencje/PDFium-LICENSE.txt"};

constexpr std::string_view kLicenceSummary =
    "Moduł korzysta z biblioteki PDFium (Copyright 2014 The PDFium Authors) na licencjach BSD-3-Clause i Apache "
    "2.0. Jej składniki (FreeType, libjpeg-turbo, OpenJPEG, ICU i inne) są na licencjach BSD, Apache 2.0, MIT, "
    "Boost, FreeType, IJG, Unicode, zlib i libpng. Pełne teksty licencji trafią też do folderu programu „licencje”.";

constexpr std::string_view kAfterAcceptance =
    "Po akceptacji Kovra pobierze z serwera Kovra podpisaną paczkę, sprawdzi podpis i sumę SHA-256 i podmieni pliki "
    "programu na pliki z paczki, razem z brakującymi. Bez modułu Kovra działa, ale bez bezpiecznego podglądu PDF.";

// The engine and each component with its licence; the module's package carries the full texts.
constexpr std::string_view kLicenceNote =
    "Moduł bezpiecznego podglądu PDF programu Kovra: biblioteka PDFium (pdfium.dll)\r\n"
    "\r\n"
    "PDFium - BSD-3-Clause i Apache 2.0\r\n"
    "  Copyright 2014 The PDFium Authors\r\n"
    "FreeType - FreeType License (FTL)\r\n"
    "  Portions of this software are copyright © The FreeType Project (www.freetype.org). All rights reserved.\r\n"
    "libjpeg-turbo - IJG License, BSD-3-Clause i zlib\r\n"
    "  This software is based in part on the work of the Independent JPEG Group.\r\n"
    "OpenJPEG - BSD-2-Clause\r\n"
    "ICU - Unicode License\r\n"
    "  Copyright © Unicode, Inc.\r\n"
    "Abseil - Apache 2.0\r\n"
    "lcms2 (Little CMS) - MIT\r\n"
    "libpng - libpng License\r\n"
    "zlib - licencja Zlib\r\n"
    "  Copyright (C) Jean-loup Gailly and Mark Adler\r\n"
    "agg (Anti-Grain Geometry) - BSD-3-Clause\r\n"
    "fast_float - Apache 2.0, MIT i Boost Software License 1.0\r\n"
    "\r\n"
    "Pełne teksty tych licencji trafiają do folderu programu „licencje” razem z modułem "
    "(licencje\\PDFium-LICENSE.txt).\r\n";

bool is_module_file(std::string_view name) { return std::ranges::find(kModuleFiles, name) != std::end(kModuleFiles); }

}  // namespace

std::vector<std::string_view> missing_package_files(const std::filesystem::path& program_folder) {
  std::vector<std::string_view> missing;
  for (const std::string_view name : kRequiredPackageFiles) {
    std::error_code error;
    // The overload with an error code returns false instead of throwing when the path cannot be
    // examined, so one unreadable entry does not end the check of the others.
    if (!std::filesystem::is_regular_file(program_folder / path_from_utf8(name), error)) missing.push_back(name);
  }
  return missing;
}

bool module_offer_wanted(const ModuleOfferCopy& copy) {
  // These conditions outrank the file list: a portable copy gets no offer even when pdfium.dll is
  // missing. Past them, one module file in the list is enough, while other missing files alone are
  // not.
  if (copy.portable || !copy.program_files || copy.updates_off) return false;
  return std::ranges::any_of(copy.missing, is_module_file);
}

ModuleOfferTexts module_offer_texts(std::string_view version) {
  // The link target stays outside tr, so it is the same in every language and can be compared with
  // kModuleOfferLicenceLink when the link is clicked; only the visible label is translated.
  const std::string link = "<a href=\"" + std::string(kModuleOfferLicenceLink) + "\">" +
                           std::string(tr("Pokaż pełną treść licencji")) + "</a>";
  // Filled by position in the order title, instruction, content, accept, later. All five are
  // strings, so a swapped pair would still compile.
  return {
      std::string(tr("Dokończenie aktualizacji Kovra")),
      tr_format("Kovra {0} ma nowy moduł bezpiecznego podglądu PDF.", {version}),
      std::string(tr(kLicenceSummary)) + "\n\n" + std::string(tr("Aby zainstalować moduł, zaakceptuj warunki licencji:")) +
          "\n\n" + link + "\n\n" + std::string(tr(kAfterAcceptance)),
      std::string(tr("Akceptuję i instaluję")),
      std::string(tr("Nie teraz")),
  };
}

// Returns the constant as written, without tr, so the note reads the same in every interface
// language.
std::string_view module_licence_note() { return kLicenceNote; }

}  // namespace kovra::gui
