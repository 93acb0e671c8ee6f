// The outcome of link analysis of one document: every address it could make its reader open or
// send data to, with where it was found, and remarks about limits and active content. Scanners
// add to a Report only through report_add_link and report_add_note, which keep it small whatever
// the document holds: a hostile file can fill it, never grow it without bound.
//
//   Report report;
//   scan_text_for_links(report, text, kLinkSourceText, kAllLinkPrefixes);
//   std::string json;
//   write_report_json(report, json);  // {"links":[{"target":"...","source":"Tekst"}],"notes":[]}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kovra {

inline constexpr std::size_t kReportMaxLinks = 256;
inline constexpr std::uint64_t kReportMaxWeight = 1'048'576;
// A longer target is kept as its first kLinkTargetKeptBytes bytes.
inline constexpr std::size_t kLinkTargetMaxBytes = 65'536;
inline constexpr std::size_t kLinkTargetKeptBytes = 4'096;
// A longer data: address is listed as its header only.
inline constexpr std::size_t kDataAddressMaxBytes = 300;
inline constexpr std::size_t kDataHeaderKeptCharacters = 120;

// Where a link was found; these texts are the report's and are shown as they stand.
inline constexpr std::string_view kLinkSourceText = "Tekst";
inline constexpr std::string_view kLinkSourceHtml = "HTML";
inline constexpr std::string_view kLinkSourceShortcutUrl = "Skrót internetowy (URL=)";
inline constexpr std::string_view kLinkSourceShortcutIcon = "Skrót internetowy (IconFile=)";
inline constexpr std::string_view kLinkSourcePdfObject = "PDF — obiekt";
inline constexpr std::string_view kLinkSourcePdfUri = "PDF /URI";
inline constexpr std::string_view kLinkSourcePdfLaunch = "PDF /Launch";
inline constexpr std::string_view kLinkSourcePdfGoToR = "PDF /GoToR";
inline constexpr std::string_view kLinkSourcePdfGoToE = "PDF /GoToE";
inline constexpr std::string_view kLinkSourcePdfSubmitForm = "PDF /SubmitForm";
inline constexpr std::string_view kLinkSourcePdfImportData = "PDF /ImportData";

inline constexpr std::string_view kNoteReportLimit = "Osiągnięto limit raportu; część adresów pominięto.";
inline constexpr std::string_view kNoteLongAddress = "Bardzo długi adres (ponad 64 KB) zapisano w skrócie.";
inline constexpr std::string_view kNotePdfNesting = "Osiągnięto limit zagnieżdżenia PDF; analiza jest niepełna.";
inline constexpr std::string_view kNotePdfActiveContent =
    "PDF zawiera akcje aktywne lub odwołania do plików; nie zostały uruchomione.";
inline constexpr std::string_view kNotePdfDataOrEmbedded =
    "PDF zawiera akcje wysyłające dane albo osadzone pliki lub multimedia; nie zostały uruchomione.";

struct Link {
  std::string target;  // as written in the document, letter case kept
  std::string source;
  bool operator==(const Link&) const = default;
};

struct Report {
  std::vector<Link> links;         // in the order first found
  std::vector<std::string> notes;  // each text once, in the order first added

  // Bookkeeping while the report is built; never serialised.
  std::unordered_set<std::string> targets;
  std::uint64_t weight = 0;
};

// 1 for each character U+0020..U+007E, 10 for every other character (and for each byte that
// starts no valid UTF-8 character), so texts outside printable ASCII cost what they may take
// to show escaped.
std::uint64_t text_weight(std::string_view text);

void report_add_note(Report& report, std::string_view text);
// Adds a target unless it is empty or already listed (the first source wins). A data: address
// over kDataAddressMaxBytes becomes a summary of its header and length; a target over
// kLinkTargetMaxBytes is shortened with a note; past kReportMaxLinks links or kReportMaxWeight
// the link is dropped with a note.
void report_add_link(Report& report, std::string_view target, std::string_view source);

// At most the first `max_bytes` bytes of the text, cut back so that no character is split.
std::string_view cut_at_character(std::string_view text, std::size_t max_bytes);

// {"links":[{"target":...,"source":...},...],"notes":[...]}, compact, appended to `out`.
void write_report_json(const Report& report, std::string& out);

}  // namespace kovra
