/*
 * Turns the header of the archive behind the running program into a window description, checks
 * what was typed, and runs the extraction. The three flags that read_stub_archive sets steer the
 * window height, the control list and the input checks, so all of these must be given the same
 * StubArchive. Controls are laid out from top to bottom through a running y that each optional
 * block moves down. run_stub_job opens the archive again from its path instead of reusing the
 * header read earlier, and failures travel as CoreError until stub_failure_text words them.
 */
#include "sfx/stub.hpp"

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/kvip/extract.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/protection.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {
namespace {

// Added to by stub_window_height for each need: an archive that wants all three gets 250 + 50 + 56
// + 24 = 380.
constexpr int kBaseHeight = 250;
constexpr int kPasswordRowHeight = 50;
constexpr int kKeyFileRowsHeight = 56;
constexpr int kFidoNoticeHeight = 24;

std::string file_name_text(const std::filesystem::path& own_path) {
  return own_path.has_filename() ? path_to_utf8(own_path.filename()) : std::string();
}

// This block can use fixed positions because it comes first when it appears at all; it then sets y
// to 158 for whatever follows.
void add_password_row(std::vector<StubControl>& controls, int& y) {
  controls.push_back({0, StubControlKind::Label, "Hasło (otrzymane od nadawcy innym kanałem):", 16, 102, 520, 18});
  controls.push_back({kStubPasswordEdit, StubControlKind::PasswordEdit, "", 16, 122, 512, 24});
  y = 158;
}

// Works from y, not fixed positions, because it starts at 102 without a password row and at 158
// with one.
void add_key_file_rows(std::vector<StubControl>& controls, int& y) {
  controls.push_back({0, StubControlKind::Label, "Plik-klucz (otrzymany od nadawcy osobno):", 16, y, 520, 18});
  controls.push_back({kStubKeyFileEdit, StubControlKind::Edit, "", 16, y + 20, 470, 24});
  controls.push_back({kStubKeyFileButton, StubControlKind::Button, "…", 492, y + 20, 36, 24});
  y += 56;
}

// The overload with an error code does not throw, so a path that is missing or cannot be examined
// gives false, as does a directory.
bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path_from_utf8(path), error);
}

}  // namespace

Result<StubArchive> read_stub_archive(const std::filesystem::path& own_path) {
  auto stream = open_volume_stream(own_path);
  if (!stream) return fail(stream.error());
  auto header = kvip_read_header(*stream);
  if (!header) return fail(header.error());
  StubArchive archive;
  archive.needs_password = header->keyed();
  archive.suite_text = std::string(header_cipher_label(*header));
  if (auto factors = kvip_parse_header_extension(*header)) {
    archive.needs_key_file = factors->key_file_required;
    archive.needs_fido2 = factors->fido2.has_value();
  }
  return archive;
}

int stub_window_height(const StubArchive& archive) {
  return kBaseHeight + (archive.needs_password ? kPasswordRowHeight : 0) +
         (archive.needs_key_file ? kKeyFileRowsHeight : 0) + (archive.needs_fido2 ? kFidoNoticeHeight : 0);
}

std::vector<StubControl> stub_controls(const StubArchive& archive, const std::filesystem::path& own_path) {
  std::vector<StubControl> controls = {
      {0, StubControlKind::Label, "Archiwum: " + file_name_text(own_path) + "  \u00B7  " + archive.suite_text, 16, 16,
       520, 20},
      {0, StubControlKind::Label, "Rozpakuj do folderu:", 16, 46, 520, 18},
      {kStubFolderEdit, StubControlKind::Edit, default_target_folder(own_path), 16, 66, 470, 24},
      {kStubFolderButton, StubControlKind::Button, "…", 492, 66, 36, 24},
  };
  // Top of the first optional block. With no needs the status line stays at 102 and the buttons at
  // 134; with all three, y goes 102, 158, 214, 238 and the buttons land at 270.
  int y = 102;
  if (archive.needs_password) add_password_row(controls, y);
  if (archive.needs_key_file) add_key_file_rows(controls, y);
  if (archive.needs_fido2) {
    controls.push_back({0, StubControlKind::Label,
                        "Archiwum wymaga klucza sprzętowego FIDO2 - podłącz go przed rozpakowaniem.", 16, y, 520, 18});
    y += 24;
  }
  controls.push_back(
      {kStubStatus, StubControlKind::Label, "Każdy plik zostanie sprawdzony (SHA-256) po rozpakowaniu.", 16, y, 520, 20});
  // Cancel is pushed before Extract, so it comes first in tab order although it sits on the left.
  // Extract ends at 418 + 110 = 528, the same right edge as the folder button.
  controls.push_back({kStubCancelButton, StubControlKind::Button, "Anuluj", 16, y + 32, 110, 30});
  controls.push_back({kStubExtractButton, StubControlKind::DefaultButton, "Rozpakuj", 418, y + 32, 110, 30});
  return controls;
}

std::string stub_stem(const std::filesystem::path& own_path) {
  const std::string name = file_name_text(own_path);
  // A path that ends in a separator has no file name and lands here.
  if (name.empty()) return "archiwum";
  const std::size_t dot = name.rfind('.');
  // In ".." the last dot is at index 1, so the test for 0 misses it; cutting there would give "."
  // and point the target at the program's own folder. With several dots only the last part goes:
  // "a.tar.gz" gives "a.tar".
  if (dot == std::string::npos || dot == 0 || name == "..") return name;
  return name.substr(0, dot);
}

std::string default_target_folder(const std::filesystem::path& own_path) {
  if (!own_path.has_parent_path()) return {};
  return path_to_utf8(own_path.parent_path() / path_from_utf8(stub_stem(own_path)));
}

std::optional<std::string> check_stub_input(const StubInput& input, const StubArchive& archive) {
  // A folder of white space alone counts as empty.
  if (trim_white_space(input.folder).empty()) return "Podaj folder docelowy.";
  if (archive.needs_password && input.password_empty) return "Wpisz hasło otrzymane od nadawcy.";
  // What follows concerns the key file only, so a new check for other input belongs above this
  // line. A needed FIDO2 key is not checked here.
  if (!archive.needs_key_file) return std::nullopt;
  const std::string key_file(trim_white_space(input.key_file));
  if (key_file.empty()) return "Wskaż plik-klucz otrzymany od nadawcy.";
  if (!is_regular_file(key_file)) return "Nie znaleziono wskazanego pliku-klucza.";
  return std::nullopt;
}

std::string stub_failure_text(const CoreError& error) {
  switch (error.kind()) {
    case ErrorKind::WrongPassword: return "Nieprawidłowe hasło. Poproś nadawcę o nie ponownie.";
    case ErrorKind::Tampered: return "Wykryto zmianę treści - nie otwieraj tych plików.\n\n" + error.message();
    case ErrorKind::FactorRequired:
      return "To archiwum wymaga pliku-klucza albo klucza FIDO2 - otwórz je programem Kovra.";
    default: return error.message();
  }
}

std::string first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  // Without a line feed the text is returned whole, even if it ends in a carriage return. "a\r\nb"
  // gives "a".
  if (end == std::string_view::npos) return std::string(text);
  std::string_view line = text.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

std::string stub_summary(const ExtractReport& report, std::string_view folder_as_typed) {
  std::string text = "Rozpakowano " + std::to_string(report.files) + " plików do:\n" + std::string(folder_as_typed) +
                     "\n\n";
  // An entry in either list is enough to replace the integrity line, so the confirmation appears
  // only when both are empty.
  if (!report.mismatched.empty() || !report.unsafe_paths.empty()) {
    text += "UWAGA: sumy kontrolne części plików się nie zgadzają - nie ufaj tym plikom.";
  } else {
    text += "Integralność potwierdzona: SHA-256 zgodne dla " + std::to_string(report.verified) + " plików.";
  }
  if (report.motw_applied != 0) text += "\nPliki oznaczono jako pochodzące z internetu (Mark-of-the-Web).";
  return text;
}

Result<std::string> run_stub_job(const StubJob& job, const CancelFlag& cancel) {
  // Being const, this has the same type as the password seen through the const job, so the
  // conditional below yields a reference to one of them and makes no temporary copy of the secret.
  const SecretBuffer none;
  auto opened = kvip_open_archive(job.own_path, job.password ? *job.password : none, job.factors);
  if (!opened) return fail(opened.error());
  // "Anuluj" while the key was derived: no folder is made for an extraction that will not run.
  if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
  auto report = kvip_extract_parallel(*opened, path_from_utf8(job.folder), 0, ConflictMode::rename, {}, cancel);
  if (!report) return fail(report.error());
  return stub_summary(*report, job.folder);
}

}  // namespace kovra
