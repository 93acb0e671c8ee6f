/*
 * Builds the about screen's texts: the captions, the web addresses, the licence text and the
 * processor report. Constant Polish strings and product constants are combined with what the
 * caller passes in, such as the portable flag, the PDF engine's licence, the processor's features
 * and the policy. Nothing is read from disk or the registry here and no state is kept, so the
 * functions can be called in any order.
 */
#include "gui/screens/about/about_texts.hpp"

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kSeparator = "  ·  ";

// Each element goes to tr separately, so its exact wording is what tr is asked to translate;
// security_summary puts the line breaks between them.
constexpr std::string_view kSecurityLines[] = {
    "Szyfrowanie .kvip: AES-256, Twofish, Serpent oraz kaskady 2×256 (ChaCha20 + AES) i 3×256; ZIP i 7z: AES-256.",
    "Klucz z hasła (.kvip): Argon2id (256 MiB, opcjonalnie 1 GiB); dodatkowo plik-klucz i/lub klucz FIDO2.",
    "Integralność .kvip: suma SHA-256 każdego pliku i uwierzytelnione ramki archiwum.",
    "Aktualizacje: podpisane cyfrowo, pobierane tylko z serwera Kovra.",
};

// The adjacent literals form one string that is handed to tr whole, so changing any fragment
// changes the text to be translated.
constexpr std::string_view kLicenceNote =
    "Kovra korzysta z bibliotek open source na licencjach LGPL 2.1+ (libgcrypt, libgpg-error), "
    "BSD-3-Clause (zstd), Zlib (zlib), bzip2 (libbzip2) i MIT (nlohmann/json) oraz z liblzma "
    "(domena publiczna). Bezpieczny podgląd PDF używa biblioteki PDFium (Copyright 2014 The PDFium "
    "Authors; licencje BSD-3-Clause i Apache 2.0), której składniki są na licencjach BSD, Apache 2.0, "
    "MIT, Boost, FreeType, IJG, Unicode, zlib i libpng. Pełne teksty licencji z informacjami o "
    "autorach są w folderze programu „licencje”.";

// What the FreeType and Independent JPEG Group licences ask every product built on them to say.
constexpr std::string_view kEngineAttribution =
    "Portions of this software are copyright © 2006-2023 The FreeType Project (www.freetype.org). "
    "All rights reserved. This software is based in part on the work of the Independent JPEG Group.";

// The notices of what is compiled into kovra.exe, kovra-cli.exe and kovra-sfx.exe.
constexpr std::string_view kLibraryNotices =
    "Kovra - licencje bibliotek wkompilowanych w programy\r\n"
    "\r\n"
    "libgcrypt - GNU Lesser General Public License 2.1 lub nowsza\r\n"
    "  Copyright (C) The Free Software Foundation, Inc. i g10 Code GmbH\r\n"
    "libgpg-error - GNU Lesser General Public License 2.1 lub nowsza\r\n"
    "  Copyright (C) g10 Code GmbH\r\n"
    "zstd - BSD-3-Clause\r\n"
    "  Copyright (c) Meta Platforms, Inc. and affiliates\r\n"
    "zlib - licencja Zlib\r\n"
    "  Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\r\n"
    "libbzip2 - licencja bzip2 (typu BSD)\r\n"
    "  Copyright (C) 1996-2019 Julian R Seward\r\n"
    "liblzma (XZ Utils) - domena publiczna\r\n"
    "nlohmann/json - MIT\r\n"
    "  Copyright (c) 2013-2022 Niels Lohmann\r\n"
    "MinGW-w64 (środowisko uruchomieniowe, winpthreads) - ZPL 2.1 i MIT\r\n"
    "  Copyright (c) the MinGW-w64 project\r\n"
    "GCC (libstdc++, libgcc) - GNU GPL 3 z wyjątkiem GCC Runtime Library Exception 3.1\r\n"
    "  Copyright (C) The Free Software Foundation, Inc.\r\n";

// Used by licence_file_text only when the caller has no licence text for the PDF engine.
constexpr std::string_view kEngineLicenceMissing =
    "PDFium - BSD-3-Clause i Apache 2.0\r\n"
    "  Copyright 2014 The PDFium Authors\r\n"
    "Pełny tekst licencji modułu PDF trafia do folderu programu „licencje” razem z modułem.\r\n";

// Copies the parts into a new string, so views of temporaries are fine as arguments: they live
// until the calling expression ends.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

std::string security_summary() {
  std::string out;
  for (std::string_view line : kSecurityLines) {
    // The break goes before every line but the first, so the text has no trailing line break and
    // four lines get three breaks.
    if (!out.empty()) out += "\r\n";
    out += tr(line);
  }
  return out;
}

std::string_view yes_no(bool value) { return value ? "tak" : "nie"; }

// The status alone picks the wording, and only an invalid policy adds its detail, in brackets. The
// empty return after the switch covers a value outside the three listed ones.
std::string policy_line(const PolicyState& policy) {
  switch (policy.status) {
    case PolicyStatus::Loaded: return "obowiązują (rejestr)";
    case PolicyStatus::Absent: return "brak (rejestr)";
    case PolicyStatus::Invalid: return "błędne - pakowanie zablokowane (" + policy.detail + ")";
  }
  return {};
}

}  // namespace

// The page is given without a leading slash, since one is already placed before it; an empty page
// gives the address of the site's root.
std::string product_address(std::string_view page) { return joined({"https://", kProductHost, "/", page}); }

std::string maker_address() { return joined({"https://", kMakerHost, "/"}); }

// Pairs each control whose text is known only at run time with that text; the ids must match rows
// of the about screen. Names, hosts and the version stay untranslated, while the kind of copy, the
// security lines and the licence note go through tr.
std::vector<AboutCaption> about_captions(bool portable) {
  const std::string_view kind = tr(portable ? "wersja przenośna" : "wersja instalowana");
  return {
      {ctl::about::heading, joined({"Kovra ", kProgramVersion})},
      {ctl::about::version, joined({kProgramVersion, kSeparator, kind})},
      {ctl::about::author, std::string(kAuthorName)},
      {ctl::about::maker, joined({kMakerName, kSeparator, kMakerHost})},
      {ctl::about::site, std::string(kProductHost)},
      {ctl::about::security, security_summary()},
      {ctl::about::licences, joined({tr(kLicenceNote), "\r\n", kEngineAttribution})},
  };
}

// The notices of the built-in libraries come first in both cases. A licence that is present but
// empty is still used as it is; only nullopt brings in the short PDFium notice.
std::string licence_file_text(const std::optional<std::string>& pdf_engine_licence) {
  return joined({kLibraryNotices, "\r\n", pdf_engine_licence ? *pdf_engine_licence : kEngineLicenceMissing});
}

std::string processor_info_text(const CpuInfo& cpu, std::uint64_t logical_threads, const PolicyState& policy) {
  std::string out = cpu.brand + "\n" + cpu.vendor + "\n\n";
  out += "Wątki logiczne: " + std::to_string(logical_threads) + "\n\n";
  // Each label carries its own colon and space, so the loop below only adds yes or no and a line
  // break. A further feature needs just one more pair here.
  const std::pair<std::string_view, bool> features[] = {
      {"AES-NI: ", cpu.aesni},  {"VAES: ", cpu.vaes},     {"PCLMULQDQ: ", cpu.pclmulqdq}, {"SHA-NI: ", cpu.sha_ni},
      {"AVX2: ", cpu.avx2},     {"RDRAND: ", cpu.rdrand}, {"RDSEED: ", cpu.rdseed},
  };
  for (const auto& [name, present] : features) out += joined({name, yes_no(present), "\n"});
  // This block is constant and ends in an unfinished line, which policy_line completes: an absent
  // policy gives "Zasady stanowiska: brak (rejestr)". Breaks are plain \n throughout this report,
  // unlike the \r\n of the licence text.
  out +=
      "\n"
      "Odczyt przez instrukcję CPUID (wstawka asemblerowa).\n"
      "\n"
      "Zabezpieczenia procesu Kovra:\n"
      "• biblioteki tylko z dysku lokalnego, najpierw z System32\n"
      "• zakaz kodu wykonywalnego tworzonego w pamięci\n"
      "• ścisła kontrola uchwytów\n"
      "• RAR/ISO/CAB w osobnym procesie z limitem pamięci\n"
      "\n"
      "Zasady stanowiska: ";
  return out + policy_line(policy);
}

}  // namespace kovra::gui
