/*
 * Checks how an archive entry is judged by its name and described in the preview. The name tests
 * look at the last path component, deciding whether an entry is a PDF or something Windows would
 * run. The text functions then build the question asked before running, the information line and
 * the body shown for each kind of preview.
 */
#include "gui/screens/preview/entry_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kovra::gui {
namespace {

TEST(EntryView, PdfNamesByTheirLastExtension) {
  // A name that is nothing but ".pdf" has no extension here, unlike ".exe" in the next test, which
  // does count as executable.
  const std::pair<const char*, bool> cases[] = {
      {"raport.pdf", true},  {"akta/RAPORT.PDF", true}, {"a.Pdf", true},       {".pdf", false},
      {"akta/.pdf", false},  {"raport.pdf.txt", false}, {"raport.pdfx", false}, {"raport", false},
      {"raport.", false},    {"pdf", false},
  };
  for (const auto& [name, pdf] : cases) EXPECT_EQ(is_pdf_entry_name(name), pdf) << name;
}

TEST(EntryView, ExecutableNamesAreThoseWindowsWouldRun) {
  const std::pair<const char*, bool> cases[] = {
      {"setup.exe", true},
      {"akta/FAKTURA.EXE", true},
      {"skrypt.Ps1", true},
      {"skrót.lnk", true},
      {"program.exe. . ", true},                     // Windows drops the trailing dots and spaces
      {"faktura\u202Efdp.exe", true},               // a direction mark makes it look like a PDF
      {".exe", true},
      {"instalator.appref-ms", true},
      {"notatka.txt", false},
      {"setup.exe.txt", false},
      {"exe", false},
      {"akta.exe/notatka.txt", false},              // a folder's name is no extension
      {"raport.docx", false},
  };
  for (const auto& [name, executable] : cases) EXPECT_EQ(is_executable_entry_name(name), executable) << name;
  // The question quotes the bare file name and leaves out its folder.
  EXPECT_EQ(executable_entry_question("akta/setup.exe"),
            "„setup.exe” to plik, który Windows uruchomi jako program. Z archiwum może pochodzić złośliwe "
            "oprogramowanie. Uruchomić go mimo to?");
}

TEST(EntryView, InformationLineNamesTheEntryAndWhatWasChecked) {
  // The archive's forward slash is shown as a backslash, and the checksum note appears only when
  // the last argument is true.
  EXPECT_EQ(entry_info_line("akta/notatka.txt", 18, std::nullopt, true), "akta\\notatka.txt  ·  18 B  ·  SHA-256 zgodne");
  EXPECT_EQ(entry_info_line("notatka.txt", 18, std::nullopt, false), "notatka.txt  ·  18 B");
  // A picture tells its size instead; the checksum note is left to text entries.
  EXPECT_EQ(entry_info_line("skan.png", 2048, PictureSize{64, 48}, true), "skan.png  ·  2,0 KB  ·  64×48 px");
}

TEST(EntryView, BodyTextByKind) {
  const std::string text = "zeznanie\n";
  // The span only views the text, so the string has to stay alive for all the calls below.
  const auto bytes = std::as_bytes(std::span(text));
  // Each line feed becomes a carriage return and line feed pair.
  EXPECT_EQ(entry_body_text(PreviewKind::Text, bytes), "zeznanie\r\n");
  EXPECT_EQ(entry_body_text(PreviewKind::NoPreview, bytes),
            "Brak podglądu tego typu pliku. Możesz zapisać go osobno („Zapisz jako…”).");
  const std::string hint = entry_body_text(PreviewKind::DefaultProgram, bytes);
  EXPECT_TRUE(hint.starts_with("Ten typ pliku otworzy domyślny program")) << hint;
  // Two line feeds mean the hint takes three lines.
  EXPECT_EQ(std::ranges::count(hint, '\n'), 2);
}

}  // namespace
}  // namespace kovra::gui
