/*
 * Derives what the preview shows and asks about an archive entry from its name, size and bytes,
 * keeping no state. The name tests look only at the piece after the last '/', and compare its
 * extension with ASCII case folding. The line and body builders assemble translated text.
 */
#include "gui/screens/preview/entry_view.hpp"

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/system/win.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kSeparator = "  \u00B7  ";

// What Windows executes on "open" rather than shows: binaries, installers and control panel
// items, script hosts, shortcuts and files that change the system.
constexpr std::string_view kExecutableExtensions[] = {
    "exe", "com", "scr", "pif", "cpl", "msi", "msp", "mst", "msc", "bat", "cmd", "vbs", "vbe", "js",
    "jse", "wsf", "wsc", "wsh", "ps1", "psm1", "hta", "jar", "lnk", "scf", "url", "reg", "inf", "chm",
    "appref-ms", "application", "appx", "msix", "appinstaller", "settingcontent-ms", "library-ms", "gadget"};

// Only A to Z are folded, so the result does not depend on the locale and the bytes of non-ASCII
// UTF-8 letters have to match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// "docs/Plan.PDF" passes. ".pdf" does not, since its only dot comes first, and neither does
// "plan.pdf.", whose extension is empty.
bool is_pdf_entry_name(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = file.find_last_of('.');
  return dot != std::string_view::npos && dot != 0 && ascii_equal_ignoring_case(file.substr(dot + 1), "pdf");
}

// "tools/setup.exe. " is cut to "setup.exe" before the extension is taken. Unlike the PDF test, a
// leading dot counts here: ".bat" is reported as executable.
bool is_executable_entry_name(std::string_view name) {
  const auto slash = name.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  while (!file.empty() && (file.back() == '.' || file.back() == ' ')) file.remove_suffix(1);
  const auto dot = file.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = file.substr(dot + 1);
  return std::ranges::any_of(kExecutableExtensions,
                             [extension](std::string_view known) { return ascii_equal_ignoring_case(extension, known); });
}

// Names the last piece alone, so a long folder path inside the archive does not crowd the
// question.
std::string executable_entry_question(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return tr_format("„{0}” to plik, który Windows uruchomi jako program. Z archiwum może pochodzić złośliwe "
                   "oprogramowanie. Uruchomić go mimo to?",
                   {file});
}

// At most one note follows the size: when a picture size is given, the SHA-256 note is left out
// even if sha256_listed is true.
std::string entry_info_line(std::string_view name, std::uint64_t size, std::optional<PictureSize> picture,
                            bool sha256_listed) {
  std::string shown(name);
  std::ranges::replace(shown, '/', '\\');
  std::string line = shown + std::string(kSeparator) + format_size(size);
  if (picture) {
    line += std::string(kSeparator) + std::to_string(picture->width) + "\u00D7" + std::to_string(picture->height) + " px";
  } else if (sha256_listed) {
    line += std::string(kSeparator) + std::string(tr("SHA-256 zgodne"));
  }
  return line;
}

// Only Text reads the bytes. Image and NoPreview leave the switch and share the closing hint,
// which also answers a kind outside the listed ones.
std::string entry_body_text(PreviewKind kind, std::span<const std::byte> bytes) {
  switch (kind) {
    case PreviewKind::Text: return text_preview(bytes);
    case PreviewKind::DefaultProgram:
      return std::string(tr("Ten typ pliku otworzy domyślny program - kliknij „Otwórz w programie…”.")) + "\r\n" +
             std::string(tr("Plik trafi do folderu tymczasowego ze znacznikiem Mark-of-the-Web, więc Office")) + "\r\n" +
             std::string(tr("i czytniki PDF otworzą go w trybie chronionym."));
    case PreviewKind::Image:
    case PreviewKind::NoPreview: break;
  }
  return std::string(tr("Brak podglądu tego typu pliku. Możesz zapisać go osobno („Zapisz jako…”)."));
}

}  // namespace kovra::gui
