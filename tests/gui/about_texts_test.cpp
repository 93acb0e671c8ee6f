/*
 * Compares the texts built for the about screen, the licence file and the processor box with
 * literal expected strings. The language is shared state that about_captions reads while it builds
 * its list, so a test sets it before that call, and the tests that switch away from Polish put it
 * back for whatever runs next. Captions are looked up by control id, so their order in the list
 * does not matter.
 */
#include "gui/screens/about/about_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"

namespace kovra::gui {
namespace {

std::string caption_of(const std::vector<AboutCaption>& captions, ControlId id) {
  const auto found = std::ranges::find(captions, id, &AboutCaption::id);
  return found == captions.end() ? "<none>" : found->text;
}

TEST(AboutTexts, VersionLineNamesTheKindOfCopy) {
  set_language(Language::Polish);
  const std::string version(kProgramVersion);
  struct Case {
    bool portable;
    Language language;
    std::string line;
  };
  const Case cases[] = {
      {true, Language::Polish, version + "  ·  wersja przenośna"},
      {false, Language::Polish, version + "  ·  wersja instalowana"},
      {true, Language::English, version + "  ·  portable version"},
      {false, Language::English, version + "  ·  installed version"},
  };
  for (const Case& c : cases) {
    set_language(c.language);
    EXPECT_EQ(caption_of(about_captions(c.portable), 1763), c.line) << c.portable;
  }
  set_language(Language::Polish);
}

TEST(AboutTexts, FixedProductDataIsNotTranslated) {
  set_language(Language::German);
  // The list holds finished German strings, so the language can go back to Polish before the
  // checks, and a failing check cannot leave German behind.
  const auto captions = about_captions(false);
  set_language(Language::Polish);
  EXPECT_EQ(caption_of(captions, 1760), "Kovra " + std::string(kProgramVersion));
  EXPECT_EQ(caption_of(captions, 1767), "Pelgrave  ·  pelgrave.invalid");
  EXPECT_EQ(caption_of(captions, 1769), "kovra.invalid");
  EXPECT_EQ(caption_of(captions, 1765), std::string(kAuthorName));
  // The engine's attribution is English in every language, after the translated note.
  const std::string note = caption_of(captions, 1776);
  EXPECT_TRUE(note.ends_with("\r\nPortions of this software are copyright © 2006-2023 The FreeType Project "
                             "(www.freetype.org). All rights reserved. This software is based in part on the "
                             "work of the Independent JPEG Group."));
  // A Polish phrase would appear here if the note were translated when read and not when the list
  // was built.
  EXPECT_EQ(note.find("Pełne teksty licencji"), std::string::npos) << "the note is German here";
}

TEST(AboutTexts, SecuritySummaryIsFourLinesJoinedByCrLf) {
  set_language(Language::Polish);
  // Adjacent literals join without a break, so only the three "\r\n" separate lines; the first
  // line spans two literals, and no break follows the last.
  EXPECT_EQ(caption_of(about_captions(true), 1771),
            "Szyfrowanie .kvip: AES-256, Twofish, Serpent oraz kaskady 2×256 (ChaCha20 + AES) i 3×256; ZIP i 7z: "
            "AES-256.\r\n"
            "Klucz z hasła (.kvip): Argon2id (256 MiB, opcjonalnie 1 GiB); dodatkowo plik-klucz i/lub klucz FIDO2.\r\n"
            "Integralność .kvip: suma SHA-256 każdego pliku i uwierzytelnione ramki archiwum.\r\n"
            "Aktualizacje: podpisane cyfrowo, pobierane tylko z serwera Kovra.");
}

TEST(AboutTexts, LicenceFileEndsWithTheEngineLicenceAfterAnEmptyLine) {
  const std::string installed = licence_file_text(std::string("PDFIUM LICENCE TEXT\r\n"));
  EXPECT_TRUE(installed.starts_with("Kovra - licencje bibliotek"));
  // The engine's text must come through unchanged, its own final line break included, with one
  // empty line before it.
  EXPECT_TRUE(installed.ends_with("\r\n\r\nPDFIUM LICENCE TEXT\r\n"));
  for (std::string_view library : {"libgcrypt", "zstd", "zlib", "libbzip2", "liblzma", "nlohmann/json"}) {
    EXPECT_NE(installed.find(library), std::string::npos) << library;
  }
  // Without the engine's text, a line naming its licences stands in the same place, again after an
  // empty line.
  const std::string absent = licence_file_text(std::nullopt);
  EXPECT_NE(absent.find("\r\n\r\nPDFium - BSD-3-Clause i Apache 2.0\r\n"), std::string::npos);
}

TEST(AboutTexts, ProcessorInfoListsFeaturesProtectionsAndPolicy) {
  CpuInfo cpu;
  cpu.vendor = "GenuineIntel";
  cpu.brand = "Intel(R) Xeon(R) CPU";
  // Four of the seven features are set, so the three left at their default must read "nie" in the
  // text below.
  cpu.aesni = cpu.pclmulqdq = cpu.avx2 = cpu.rdrand = true;
  EXPECT_EQ(processor_info_text(cpu, 8, PolicyState{}),
            "Intel(R) Xeon(R) CPU\nGenuineIntel\n\nWątki logiczne: 8\n\n"
            "AES-NI: tak\nVAES: nie\nPCLMULQDQ: tak\nSHA-NI: nie\nAVX2: tak\nRDRAND: tak\nRDSEED: nie\n\n"
            "Odczyt przez instrukcję CPUID (wstawka asemblerowa).\n\n"
            "Zabezpieczenia procesu Kovra:\n"
            "• biblioteki tylko z dysku lokalnego, najpierw z System32\n"
            "• zakaz kodu wykonywalnego tworzonego w pamięci\n"
            "• ścisła kontrola uchwytów\n"
            "• RAR/ISO/CAB w osobnym procesie z limitem pamięci\n\n"
            "Zasady stanowiska: brak (rejestr)");
  struct Case {
    PolicyState policy;
    std::string last_line;
  };
  const Case cases[] = {
      {{PolicyStatus::Loaded, {}, ""}, "Zasady stanowiska: obowiązują (rejestr)"},
      {{PolicyStatus::Invalid, {}, "MinLen: 3"}, "Zasady stanowiska: błędne - pakowanie zablokowane (MinLen: 3)"},
  };
  // The leading "\n" makes the match cover the whole last line, so extra words in front of the
  // policy would fail too.
  for (const Case& c : cases) EXPECT_TRUE(processor_info_text(cpu, 1, c.policy).ends_with("\n" + c.last_line));
}

}  // namespace
}  // namespace kovra::gui
