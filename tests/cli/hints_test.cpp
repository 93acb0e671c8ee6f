/*
 * Checks which errors get a hint with the next step for the user, and where that hint is printed.
 * A table feeds errors and command names to error_hint, using a real scratch folder because some
 * hints depend on what exists at the path in the error. The second test passes a hint to
 * report_error in text and in JSON mode.
 */
#include "cli/hints.hpp"

#include <gtest/gtest.h>

#include "cli/exit_codes.hpp"
#include "core/base/text.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/cli_streams.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// The error code for a path that does not exist, made without touching the disk.
std::error_code missing() { return std::make_error_code(std::errc::no_such_file_or_directory); }

TEST(CliHintsTest, ErrorsTheUserCanMendNameTheFix) {
  const testing::ScratchDir scratch;
  const std::filesystem::path dir = scratch.path();
  // This file must exist: the "juz istnieje" message reads the same for a file and a folder, and
  // the advice differs, --overwrite for the one and a file name after -o for the other.
  testing::write_whole_file(dir / "ev.kvip", "x");
  const std::string file = path_to_utf8(dir / "ev.kvip");
  const std::string folder = path_to_utf8(dir);
  struct Case {
    CoreError error;
    std::string command;
    // Empty where no advice is expected, so a needless hint fails the test as much as a missing
    // one.
    std::optional<std::string> hint;
  };
  // Rows that differ in one point show what decides. The same message gives a hint for pack and
  // none for keygen. A missing path names its folder when that folder is absent, and gives no hint
  // when the folder exists. The font row comes under its own rule, although its folder is absent
  // too.
  const Case cases[] = {
      {CoreError::password_required(), "verify",
       "podaj haslo: --password-prompt (z klawiatury), --password-stdin (pierwszy wiersz wejscia) albo "
       "--password-env NAZWA (ze zmiennej srodowiska)."},
      {CoreError::factor_required("plik-klucz"), "unpack", "podaj plik-klucz: --keyfile PLIK."},
      {CoreError::factor_required("klucz FIDO2 nie należy do tej tożsamości"), "unpack", std::nullopt},
      {CoreError::invalid_input("Plik " + file + " juz istnieje."), "pack", "dodaj --overwrite, aby go zastapic."},
      {CoreError::invalid_input("Plik " + file + " już istnieje."), "pack", "dodaj --overwrite, aby go zastapic."},
      {CoreError::invalid_input("Plik " + file + " juz istnieje."), "keygen", std::nullopt},
      {CoreError::invalid_input("Plik " + folder + " juz istnieje."), "pack",
       folder + " to folder, a opcja -o chce nazwy pliku, np. -o " + path_to_utf8(dir / "archiwum.kvip") + "."},
      {CoreError::io(missing(), dir / "brak" / "ev.kvip"), "pack",
       "folder " + path_to_utf8(dir / "brak") + " nie istnieje - utworz go albo wskaz inny."},
      {CoreError::io(missing(), dir / "ev.kvip.tmp"), "pack", std::nullopt},
      {CoreError::io(missing(), dir / "fonts" / "segoeuib.ttf"), "send",
       "segoeuib.ttf to czcionka raportow PDF; scripts/report-fonts.sh kladzie w jej miejsce zastepcze czcionki "
       "DejaVu."},
      {CoreError::invalid_input("Nieznane polecenie: upack - czy chodzilo o: unpack?"), "upack",
       "kovra-cli --help wypisuje wszystkie polecenia."},
      {CoreError::wrong_password(), "verify", std::nullopt},
      {CoreError::invalid_input("Podaj archiwum."), "verify", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message());
    EXPECT_EQ(error_hint(c.error, c.command), c.hint);
  }
}

// The hint is a line of its own under the error, kept out of JSON, where a program reads the code.
TEST(CliHintsTest, TheHintFollowsTheErrorLineInTextOnly) {
  const std::string hint = "dodaj --overwrite, aby go zastapic.";
  testing::CapturedOutput text;
  report_error(text.output, CoreError::invalid_input("Plik a.kvip juz istnieje."), hint);
  EXPECT_EQ(text.err.text(), "\nBlad: Plik a.kvip juz istnieje.\nWskazowka: " + hint + "\n");
  testing::CapturedOutput json(true);
  // The same error and hint as in text mode, so the mode alone decides that the hint is dropped.
  report_error(json.output, CoreError::invalid_input("Plik a.kvip juz istnieje."), hint);
  EXPECT_EQ(json.out.text().find("Wskazowka"), std::string::npos);
  EXPECT_EQ(json.err.text(), "");
}

}  // namespace
}  // namespace kovra
