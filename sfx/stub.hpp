// What the self-extracting program decides, apart from its window: what the archive behind it
// needs, the window's size and controls, the checks on what the user typed, the texts of the
// outcome, and the extraction itself. The window (main_windows.cpp) only shows and asks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/extract_report.hpp"
#include "core/kvip/open.hpp"

namespace kovra {

inline constexpr std::string_view kStubVersion = "0.7.43";
inline constexpr std::string_view kNoArchiveText = "Ten program nie zawiera archiwum Kovra.";
inline constexpr std::string_view kStubTitle = "Kovra - archiwum samorozpakowujące się";

// Control identifiers of the window.
enum StubControlId : int {
  kStubFolderEdit = 101,
  kStubFolderButton = 102,
  kStubPasswordEdit = 103,
  kStubStatus = 104,
  kStubExtractButton = 105,
  kStubCancelButton = 106,
  kStubKeyFileEdit = 107,
  kStubKeyFileButton = 108,
  kStubAboutItem = 109,
};

// What the header of the archive behind the program asks for, and how it is protected.
struct StubArchive {
  bool needs_password = false;
  bool needs_key_file = false;
  bool needs_fido2 = false;
  std::string suite_text;  // "bez szyfrowania" for an archive packed without a password
};

// Reads the header of the archive appended to the program; any failure means the program holds
// no archive it can open. A header extension that cannot be parsed asks for no second factor
// (opening then says what is missing).
Result<StubArchive> read_stub_archive(const std::filesystem::path& own_path);

enum class StubControlKind : std::uint8_t { Label, Edit, PasswordEdit, Button, DefaultButton };

struct StubControl {
  int id = 0;  // 0 for labels nobody addresses
  StubControlKind kind = StubControlKind::Label;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;  // client pixels
};

// The outer height of the window: rows appear only for what the archive needs.
int stub_window_height(const StubArchive& archive);

// The controls in creation (and tab) order.
std::vector<StubControl> stub_controls(const StubArchive& archive, const std::filesystem::path& own_path);

// The file name without its extension ("dokumenty.exe" gives "dokumenty"); a name without a dot,
// one whose only dot is its first character, and ".." stay whole; no name gives "archiwum".
std::string stub_stem(const std::filesystem::path& own_path);

// The folder named after the program, beside it; empty when the program's path has no folder.
std::string default_target_folder(const std::filesystem::path& own_path);

// What the user typed, as the checks see it.
struct StubInput {
  std::string folder;    // as typed
  bool password_empty = true;
  std::string key_file;  // as typed
};

// The first warning for what was typed, in the window's order: folder, password, key file.
std::optional<std::string> check_stub_input(const StubInput& input, const StubArchive& archive);

// The whole text of a failed attempt, by the error's kind.
std::string stub_failure_text(const CoreError& error);

// A text up to its first line feed, without a carriage return before it.
std::string first_line(std::string_view text);

// "Rozpakowano N plików do:\n<folder>\n\n" and the integrity line, plus the Mark-of-the-Web line
// when files were marked.
std::string stub_summary(const ExtractReport& report, std::string_view folder_as_typed);

// One attempt of the worker.
struct StubJob {
  std::filesystem::path own_path;
  std::string folder;  // trimmed, as typed
  std::optional<SecretBuffer> password;
  OpenFactors factors;
};

// Opens and verifies the archive behind the program with what the user gave, extracts every
// file into the folder (existing files stay; new ones get numbered names) and gives the
// summary. `cancel` stops it, removing the file being written.
Result<std::string> run_stub_job(const StubJob& job, const CancelFlag& cancel);

}  // namespace kovra
