// What the tool commands decide before anything runs: which digests a checksum request asks
// for, whether and how a repair starts, and the PDF protection screen's choices (the file it
// takes, the password checks in their order, the name it proposes for the copy, the file card's
// text, the warning about the document's links, where "Kopiuj hasło" answers). Paths are UTF-8
// text under Windows rules; the file system is asked only through the callers' probes.
//
//   if (auto refusal = pdf_password_refusal(true, typed, repeated)) show(refusal->message);
//   else start(pdf_protected_name(pdf, probe));
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/names.hpp"
#include "core/crypto/secret.hpp"
#include "core/jobs/listing.hpp"
#include "core/reports/links.hpp"
#include "gui/flows/output_names.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

// The further digests of "Oblicz sumy": SHA-256 always comes first by itself.
std::vector<HashAlgorithm> all_checksum_kinds();

// How a repair starts once its archive and folder are chosen. An archive whose header cannot be
// probed is still repaired, without a password; an encrypted one needs the password of an
// archive opened before.
enum class RepairProbe : std::uint8_t { Failed, Plain, Encrypted };
enum class RepairStart : std::uint8_t { WithoutPassword, WithPassword, RefuseEncrypted };
RepairStart repair_start(RepairProbe probe, bool password_held);
// What the repair request carries to unlock the archive: with a password, a copy of the one
// held since the last archive was opened with one and the key file chosen with it, used as they
// are (which archive they opened is not compared); otherwise nothing.
OpenSecrets repair_secrets(RepairStart start, const std::optional<SecretBuffer>& held_password,
                           const std::optional<std::filesystem::path>& held_key_file);
// The folder dialog opens in the archive's folder; none when the path has no parent.
std::optional<std::string> repair_start_folder(std::string_view archive);

// A message of the PDF protection screen and the control that takes the focus with it.
struct PdfRefusal {
  std::string message;  // translated
  ControlId focus = 0;
};
inline constexpr std::size_t kPdfPasswordMinChars = 8;
inline constexpr std::size_t kPdfPasswordMaxBytes = 127;
// The checks of "Pobierz PDF z Twoim hasłem" in order: a file chosen, at least 8 characters, at
// most 127 bytes, the repeat the same. The characters themselves are the task's to judge.
std::optional<PdfRefusal> pdf_password_refusal(bool file_chosen, std::string_view password, std::string_view repeat);
// The PDF screen's meter: its level (0 for the empty field, 1 below the eight characters the
// protection asks for, else the score) and its Polish word, "Minimum 8 znaków" below eight.
struct PdfMeter {
  std::uint8_t level = 0;
  std::string_view word;
};
PdfMeter pdf_password_meter(std::string_view password);
// A dropped or chosen list: exactly one path, and that a plain file named "*.pdf".
std::optional<std::string> pdf_choice_refusal(std::size_t count, bool plain_file, std::string_view path);
// "umowa (hasło).pdf" beside the source, then "umowa (hasło 2).pdf", … : the first that is free.
std::string pdf_protected_name(std::string_view pdf, const NameProbe& probe);
// The file card: "Plik: name  ·  size" and "Folder: folder", a long folder shortened in the middle.
std::string pdf_file_text(std::string_view pdf, std::uint64_t size);

// How long the links of the chosen PDF may take to count before it is protected.
inline constexpr std::uint64_t kPdfLinkCheckSeconds = 10;
// The question asked before protecting, from the link worker's count of the document's links
// and notes (translated), or none when there is nothing a reader could click: a reader who knows
// the password can still follow them. The note that every PDF's count carries (images and
// scripts are not analysed) is counted but asks nothing by itself. A failed count asks too.
std::optional<std::string> pdf_link_question(const Result<Report>& links);

// Where "Kopiuj hasło" answers: on the PDF screen a copied password starts the clipboard
// countdown in the message line, and nothing to copy is said there; on the result screen of a
// protection a message box says either (the text translated; empty for the countdown, which
// writes its own).
enum class PdfCopyAnswer : std::uint8_t { MessageLine, Countdown, InfoBox };
struct PdfCopyReply {
  PdfCopyAnswer answer = PdfCopyAnswer::MessageLine;
  std::string text;
  bool operator==(const PdfCopyReply&) const = default;
};
PdfCopyReply pdf_copy_reply(bool on_result_screen, bool copied);

}  // namespace kovra::gui
