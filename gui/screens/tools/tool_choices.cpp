/*
 * Each function turns facts the caller has already gathered (a probe's result, the typed
 * passwords, a path, a link report) into a value to act on: a start mode, a refusal with its focus
 * control, a proposed name or a finished text. Nothing is kept between calls. For the PDF screen
 * the answers build on one another: the choice of file is judged first, then the passwords, then
 * the links, and the proposed name depends on the caller's probe. Password limits mix two units,
 * characters for the minimum and bytes for the maximum.
 */
#include "gui/screens/tools/tool_choices.hpp"

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/reports/link_analysis.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/flows/pack_summary.hpp"
#include "gui/flows/password_strength.hpp"
#include "gui/flows/path_text.hpp"
#include "gui/flows/start_request.hpp"
#include "gui/flows/tool_summaries.hpp"

namespace kovra::gui {

namespace {

// A longer folder keeps its start and its end around "…", so the card stays one line.
constexpr std::size_t kFolderTextMax = 90;
// Head, "…" and tail add up to the limit: 36 + 1 + 53 = 90. Change the three constants together.
constexpr std::size_t kFolderHead = 36;
constexpr std::size_t kFolderTail = 53;
constexpr std::uint32_t kLastNameCounter = 9999;
// Forms for one, a few and many, in the accusative that "zawiera" governs, hence "uwagę" and not
// "uwaga".
constexpr CountWords kLinkWords{"odnośnik", "odnośniki", "odnośników"};
constexpr CountWords kNoteWords{"uwagę", "uwagi", "uwag"};
constexpr std::string_view kNothingToCopy = "Nie ma hasła do skopiowania.";

// Counts code points, not bytes: "żółw" is 4 here but 7 bytes in UTF-8.
std::size_t scalar_count(std::string_view text) { return utf8_to_utf32_lossy(text).size(); }

// Cuts between code points, so a multi-byte letter is never split. A folder of 100 characters
// keeps its first 36 and last 53 and loses 11.
std::string shortened_folder(std::string_view folder) {
  const std::u32string characters = utf8_to_utf32_lossy(folder);
  if (characters.size() <= kFolderTextMax) return std::string(folder);
  return utf32_to_utf8(characters.substr(0, kFolderHead)) + "…" +
         utf32_to_utf8(characters.substr(characters.size() - kFolderTail));
}

// Counter 1 adds no number, so numbering starts at "(hasło 2)". The marker is translated, so the
// name follows the interface language.
std::string protected_candidate(std::string_view folder, std::string_view stem, std::uint32_t counter) {
  std::string marker(tr("hasło"));
  if (counter > 1) marker.append(" ").append(std::to_string(counter));
  const std::string name = std::string(stem) + " (" + marker + ").pdf";
  return folder.empty() ? name : join_path(folder, name);
}

}  // namespace

std::vector<HashAlgorithm> all_checksum_kinds() {
  return {HashAlgorithm::Sha512, HashAlgorithm::Sha3_256, HashAlgorithm::Blake3};
}

RepairStart repair_start(RepairProbe probe, bool password_held) {
  if (probe != RepairProbe::Encrypted) return RepairStart::WithoutPassword;
  return password_held ? RepairStart::WithPassword : RepairStart::RefuseEncrypted;
}

OpenSecrets repair_secrets(RepairStart start, const std::optional<SecretBuffer>& held_password,
                           const std::optional<std::filesystem::path>& held_key_file) {
  OpenSecrets secrets;
  // The start mode and the password arrive separately, so the password is tested again before it
  // is dereferenced below. The key file goes along only with a password.
  if (start != RepairStart::WithPassword || !held_password) return secrets;
  secrets.password = secret_clone(*held_password);
  secrets.factors.key_file = held_key_file;
  return secrets;
}

std::optional<std::string> repair_start_folder(std::string_view archive) {
  const auto parent = parent_of(archive);
  if (!parent || parent->empty()) return std::nullopt;
  return std::string(*parent);
}

std::optional<PdfRefusal> pdf_password_refusal(bool file_chosen, std::string_view password, std::string_view repeat) {
  if (!file_chosen)
    return PdfRefusal{std::string(tr("Najpierw przeciągnij plik PDF albo wybierz go przyciskiem.")),
                      ctl::pdf_protect::choose};
  if (scalar_count(password) < kPdfPasswordMinChars) {
    return PdfRefusal{tr_format("Hasło PDF musi mieć co najmniej {0} znaków.", {std::to_string(kPdfPasswordMinChars)}),
                      ctl::pdf_protect::password};
  }
  // Measured in bytes, unlike the minimum: 64 times "ż" is only 64 characters but 128 bytes, and
  // is refused.
  if (password.size() > kPdfPasswordMaxBytes) {
    return PdfRefusal{
        std::string(tr("Hasło PDF jest za długie - najwyżej 127 bajtów UTF-8 (polska litera zajmuje 2 bajty).")),
        ctl::pdf_protect::password};
  }
  if (password != repeat) return PdfRefusal{std::string(tr("Hasła się różnią.")), ctl::pdf_protect::password};
  return std::nullopt;
}

PdfMeter pdf_password_meter(std::string_view password) {
  const std::size_t characters = scalar_count(password);
  // Counts as pdf_password_refusal does, so the minimum notice disappears at the very length that
  // check starts to accept. Seven characters give level 1 whatever they are; the score is asked
  // from eight on.
  if (characters < kPdfPasswordMinChars) return {characters == 0 ? std::uint8_t{0} : std::uint8_t{1}, tr_later("Minimum 8 znaków")};
  const std::uint8_t level = score_password_strength(password);
  return {level, password_meter_text(password, level)};
}

std::optional<std::string> pdf_choice_refusal(std::size_t count, bool plain_file, std::string_view path) {
  // Zero paths get this answer too, and the path is looked at only when there is exactly one.
  if (count != 1) return std::string(tr("Przeciągnij jeden plik PDF naraz."));
  if (!plain_file || !is_pdf_name(final_component(path))) {
    return std::string(tr("To nie jest plik PDF. Inne pliki spakuj w pełnym Kovra."));
  }
  return std::nullopt;
}

std::string pdf_protected_name(std::string_view pdf, const NameProbe& probe) {
  const std::string_view name = final_component(pdf);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "umowa.v2.pdf" gives "umowa.v2". A name whose only dot comes
  // first, such as ".pdf", stays whole rather than leaving an empty stem.
  std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  if (stem.empty()) stem = "dokument";
  // Without a last component the path itself serves as the folder, and the copy is named after
  // "dokument".
  const std::string_view folder = name.empty() ? pdf : parent_of(pdf).value_or("");
  // Probes counters 1 to 9998. The name with 9999 is returned unprobed, which bounds the search.
  for (std::uint32_t counter = 1; counter < kLastNameCounter; ++counter) {
    std::string candidate = protected_candidate(folder, stem, counter);
    if (!probe.exists(candidate)) return candidate;
  }
  return protected_candidate(folder, stem, kLastNameCounter);
}

std::string pdf_file_text(std::string_view pdf, std::uint64_t size) {
  const std::string name = replace_invalid_utf8(final_component(pdf));
  const std::string folder = shortened_folder(parent_of(pdf).value_or(""));
  return tr_format("Plik: {0}  ·  {1}", {name, format_count_or_size(size)}) + "\r\n" +
         tr_format("Folder: {0}", {folder});
}

std::optional<std::string> pdf_link_question(const Result<Report>& links) {
  if (!links) {
    return tr_format("Nie udało się sprawdzić odnośników w dokumencie: {0}\r\n\r\nZaszyfrować mimo to?",
                     {links.error().message()});
  }
  // True for an empty list of notes as well, so a document with no links and no notes asks
  // nothing. One other note is enough to ask: with no links and the standing note beside it, the
  // question reports 0 links and 2 notes.
  const bool only_standing_note = std::ranges::all_of(
      links->notes, [](const std::string& note) { return note == kNoteImagesNotAnalysed; });
  if (links->links.empty() && only_standing_note) return std::nullopt;
  return tr_format(
      "Dokument zawiera {0} i {1}. Kovra ich nie otwiera, ale odbiorca znający hasło może w nie kliknąć w czytniku "
      "PDF. Szczegóły pokaże Narzędzia → Analiza linków.\r\n\r\nZaszyfrować mimo to?",
      {count_text(links->links.size(), kLinkWords, CountTranslation::EveryForm),
       count_text(links->notes.size(), kNoteWords, CountTranslation::EveryForm)});
}

PdfCopyReply pdf_copy_reply(bool on_result_screen, bool copied) {
  if (on_result_screen) {
    return {PdfCopyAnswer::InfoBox,
            std::string(tr(copied ? "Skopiowano - schowek wyczyści się po 60 s." : kNothingToCopy))};
  }
  // Reached only off the result screen, so the countdown never starts from there.
  if (copied) return {PdfCopyAnswer::Countdown, {}};
  return {PdfCopyAnswer::MessageLine, std::string(tr(kNothingToCopy))};
}

}  // namespace kovra::gui
