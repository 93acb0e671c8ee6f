/*
 * Gathers the facts of a custody report: the hash over the whole archive, one row per file, and
 * the names of the report files. A row is built by looking the entry's path up in the lists of the
 * extraction report, which decides the hash state and collects the notes that explain it. The hash
 * runs over the joined volume parts in one loop that also reports progress and watches for
 * cancellation. The functions share no changing state, so they can be called in any order.
 */
#include "core/reports/custody.hpp"

#include <algorithm>
#include <array>

#include "core/base/cancel.hpp"
#include "core/base/i18n.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::string_view kHiddenNameNote = "nazwa zawiera ukryte znaki";
constexpr std::string_view kSkippedNote = tr_later("nie zapisany - plik już istniał w folderze docelowym");
constexpr std::string_view kUnsafeNote =
    tr_later("niebezpieczna ścieżka - plik nie został rozpakowany ani sprawdzony");
constexpr std::string_view kNoCheckNote = tr_later("zawartości nie sprawdzono");
constexpr std::string_view kNoSumNote = "brak sumy SHA-256 w archiwum";
constexpr std::string_view kRenamedNote = "zapisany jako {0}";

// Lower case and without the dot, since has_archive_extension compares them with a lower-cased
// name and tests the dot itself.
constexpr std::array<std::string_view, 21> kArchiveExtensions = {
    "kvip", "kovra", "zip", "7z", "tar", "gz", "tgz", "bz2", "tbz2", "xz", "txz",
    "zst", "tzst", "rar", "iso", "cab", "lzh", "lha", "arj", "cpio", "001"};

struct CodeRange {
  char32_t first;
  char32_t last;
};
// Both ends of a range count. The table serves the note on hidden names here and the escapes of
// the report page, so a range added here changes both.
constexpr std::array<CodeRange, 12> kHiddenRanges = {{
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2069}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
}};

bool contains(std::span<const std::string> list, std::string_view path) {
  return std::ranges::find(list, path) != list.end();
}

bool has_hidden_chars(std::string_view text) {
  return std::ranges::any_of(utf8_to_utf32_lossy(text), is_hidden_custody_char);
}

// Names the output relative to the destination where it lies inside it: with C:/out, the file
// C:/out/a/b.txt becomes "a/b.txt". A path on another drive gives an empty relative path and one
// outside the folder starts with "..", and both are shown in full.
std::string written_name(const RenamedEntry& entry, const ExtractReport& extraction) {
  if (extraction.destination) {
    const auto relative = entry.output.lexically_relative(*extraction.destination);
    if (!relative.empty() && *relative.begin() != "..") return path_to_utf8(relative.generic_string());
  }
  return path_to_utf8(entry.output);
}

// Why a check could not compare this file's content; none when it did.
std::optional<std::string_view> unverified_reason(const Entry& entry, const ExtractReport* extraction) {
  // The first reason that applies is the only one noted. A missing sum comes last, so a skipped
  // file without a sum is reported as skipped.
  if (extraction == nullptr) return kNoCheckNote;
  if (contains(extraction->unsafe_paths, entry.path)) return kUnsafeNote;
  if (contains(extraction->skipped, entry.path)) return kSkippedNote;
  if (!entry.sha256) return kNoSumNote;
  return std::nullopt;
}

HashState row_state(const Entry& entry, const ExtractReport* extraction, CustodyReportKind kind,
                    std::vector<std::string>& notes) {
  // A creation report compares nothing: a file is either recorded with its sum or unverified for
  // want of one, whatever the extraction says.
  if (kind == CustodyReportKind::creation) {
    if (entry.sha256) return HashState::recorded;
    notes.emplace_back(tr(kNoSumNote));
    return HashState::unverified;
  }
  if (const auto reason = unverified_reason(entry, extraction)) {
    notes.emplace_back(tr(*reason));
    return HashState::unverified;
  }
  // A match is concluded from absence: no list names the path and a sum exists. The extraction
  // must therefore come from a run over these same entries.
  return contains(extraction->mismatched, entry.path) ? HashState::mismatching : HashState::matching;
}

std::string joined_notes(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

CustodyFileRow file_row(const Entry& entry, const ExtractReport* extraction, CustodyReportKind kind) {
  std::vector<std::string> notes;
  if (has_hidden_chars(entry.path)) notes.emplace_back(tr(kHiddenNameNote));
  // The state here is a placeholder that row_state replaces on the next line. The note stays empty
  // until all notes are gathered, in the order hidden name, reason, new name.
  CustodyFileRow row{entry.path, entry.size, entry.modified, entry.sha256 ? sha256_text(*entry.sha256) : "", HashState::recorded, ""};
  row.state = row_state(entry, extraction, kind, notes);
  if (extraction != nullptr) {
    const auto renamed = std::ranges::find(extraction->renamed, entry.path, &RenamedEntry::name);
    if (renamed != extraction->renamed.end()) notes.push_back(tr_format(kRenamedNote, {written_name(*renamed, *extraction)}));
  }
  row.note = joined_notes(notes);
  return row;
}

// The usual stem rule: the part before the last '.', except ".." and a name whose only '.' leads.
std::string name_stem(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The ending must be given in lower case, as only the text is lowered. The size test comes first
// because the subtraction would wrap around for a shorter text.
bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && ascii_lower(text.substr(text.size() - ending.size())) == ending;
}

}  // namespace

bool is_hidden_custody_char(char32_t c) {
  return std::ranges::any_of(kHiddenRanges, [c](const CodeRange& range) { return c >= range.first && c <= range.last; });
}

Result<WholeArchiveHash> hash_whole_archive(const std::filesystem::path& archive, const ProgressCallback& progress,
                                            const CancelFlag& cancel) {
  auto parts = open_volume_parts(archive);
  if (!parts) return fail(parts.error());
  const std::uint64_t total = parts->length();
  std::vector<std::byte> buffer(kWholeArchiveHashBlock);
  Hasher hasher(HashFunction::sha256);
  std::uint64_t done = 0;
  for (;;) {
    // Tested once per block, so a cancel takes effect after at most one more read of
    // kWholeArchiveHashBlock bytes.
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    const auto read = read_retrying(*parts, buffer);
    if (!read) return fail(CoreError::io(read.error()));
    if (*read == 0) break;
    // A read may fill only part of the buffer; the rest still holds bytes of an earlier block and
    // must stay out of the hash.
    hasher.update(std::span(buffer).first(*read));
    done += *read;
    progress(Progress{"", done, total, 1, ProgressPhase::Hashing});
  }
  const auto digest = hasher.finish<kSha256Size>();
  // The size returned is the count of bytes hashed, not the length taken before the loop, so it
  // belongs to the digest beside it.
  return WholeArchiveHash{hex_lower(bytes_text(digest)), done};
}

std::filesystem::path custody_report_path(const std::filesystem::path& archive, CustodyReportKind kind) {
  std::string name = name_text(archive.filename());
  // The part number goes first so that name_stem drops the real extension: "dowody.kvip.001"
  // becomes "dowody.kvip", then "dowody". Without this step the stem would be "dowody.kvip".
  if (split_volume_suffix(archive)) name = name.substr(0, name.rfind('.'));
  std::string stem = name_stem(name);
  if (stem.empty()) stem = "archiwum";
  const std::string_view word = kind == CustodyReportKind::creation ? "raport-utworzenia" : "raport-sprawdzenia";
  return archive.parent_path() / path_from_utf8(stem + "." + std::string(word) + ".html");
}

// Only one ending is dropped, and other extensions stay: "x.html.pdf" gives "x.html.html" and
// "x.html.pdf", and "x.txt" gives "x.txt.html" and "x.txt.pdf".
CustodyReportFiles custody_report_stem(const std::filesystem::path& report) {
  std::string name = name_text(report.filename());
  if (ends_with_ignoring_case(name, ".html")) {
    name.resize(name.size() - 5);
  } else if (ends_with_ignoring_case(name, ".pdf")) {
    name.resize(name.size() - 4);
  }
  if (name.empty()) name = "raport";
  const std::filesystem::path folder = report.parent_path();
  return {folder / path_from_utf8(name + ".html"), folder / path_from_utf8(name + ".pdf")};
}

MachineIdentity custody_machine_identity() {
  return {computer_name(), user_name().value_or(tr_owned("Niedostępny"))};
}

std::vector<CustodyFileRow> custody_file_rows(std::span<const Entry> entries, const ExtractReport* extraction,
                                              CustodyReportKind kind) {
  std::vector<CustodyFileRow> rows;
  for (const Entry& entry : entries) {
    if (entry.kind == EntryKind::File) rows.push_back(file_row(entry, extraction, kind));
  }
  return rows;
}

std::string now_local_text() { return local_stamp_text(local_time_now()); }

bool has_archive_extension(const std::filesystem::path& path) {
  const std::string name = ascii_lower(name_text(path.filename()));
  return std::ranges::any_of(kArchiveExtensions, [&name](std::string_view extension) {
    // The strict size test leaves room for the dot, so the index cannot wrap around. "a.tar.gz"
    // matches through "gz", while "zip" alone and "agz" do not match.
    return name.size() > extension.size() && name.ends_with(extension) && name[name.size() - extension.size() - 1] == '.';
  });
}

}  // namespace kovra
