/*
 * Words the result screen for a finished pack or a failed task. pack_summary goes through the
 * PackResult in a fixed order and leaves out the lines whose data is absent. failure_summary
 * branches on the task kind for parcels, then on a cancel, and only then combines a title, the
 * error's message and optional advice. The count and rate helpers are plain functions that other
 * summaries can call too; no state is kept.
 */
#include "gui/flows/pack_summary.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "gui/flows/output_names.hpp"

namespace kovra::gui {

namespace {

// The floor for the divisor in rate_text: a job timed at 0 seconds is treated as one millisecond,
// so 5000 bytes count as 5,000,000 per second instead of dividing by zero.
constexpr double kShortestSeconds = 0.001;

std::string percent_text(const PackResult& result) {
  // An empty input reports 100 percent, which avoids dividing zero by zero; 250 bytes out of 1000
  // give "25.0".
  const double percent =
      result.bytes_in == 0 ? 100.0 : static_cast<double>(result.bytes_out) * 100.0 / static_cast<double>(result.bytes_in);
  char digits[64];
  // to_chars ignores the locale and writes a point, which size_line turns into a comma. Even 2^64
  // output bytes from a single input byte need just 22 digits before the point, so the buffer is
  // large enough.
  const auto end = std::to_chars(digits, digits + sizeof digits, percent, std::chars_format::fixed, 1).ptr;
  return std::string(digits, end);
}

std::string size_line(const PackResult& result) {
  std::string line = tr_format("Rozmiar: {0} → {1} ({2}%)",
                               {format_size(result.bytes_in), format_size(result.bytes_out), percent_text(result)});
  // Replaces points in the whole line, sizes and percentage alike. A translation of this line
  // containing a full stop would have it changed too.
  std::ranges::replace(line, '.', ',');
  return line;
}

void add_block(std::vector<std::string>& lines, std::string_view heading, const std::vector<std::string>& paths) {
  // An empty list adds neither the blank line nor the heading.
  if (paths.empty()) return;
  lines.emplace_back();
  lines.emplace_back(tr(heading));
  lines.insert(lines.end(), paths.begin(), paths.end());
}

}  // namespace

std::string rate_text(std::uint64_t bytes, double seconds) {
  const double rate = static_cast<double>(bytes) / std::max(seconds, kShortestSeconds);
  constexpr double kLargest = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  // The 64-bit maximum rounds up to 2^64 as a double, which no longer fits the integer; the test
  // is therefore "at least", and such a rate is capped before the otherwise undefined conversion.
  return format_size(rate >= kLargest ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rate));
}

std::string count_text(std::uint64_t n, const CountWords& words, CountTranslation translation) {
  const std::uint64_t last = n % 10;
  const std::uint64_t last_two = n % 100;
  std::string_view word = words.many;
  // Only exactly 1 takes the one-form: 21 stays with the many-form, as do 0 and 12, while 22
  // passes the test on its last digits and takes the few-form.
  if (n == 1) word = words.one;
  else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) word = words.few;
  // The many-form is recognised by its text, not by the branch taken, so a few-form spelled the
  // same would be translated as well.
  const bool translate = translation == CountTranslation::EveryForm ||
                         (translation == CountTranslation::ManyForm && word == words.many);
  return std::to_string(n) + " " + std::string(translate ? tr(word) : word);
}

ResultSummary pack_summary(const PackResult& result) {
  ResultSummary summary;
  summary.title = tr("Archiwum zapisane");
  std::vector<std::string>& lines = summary.lines;
  // The archive and its parts by name, as the extraction result names its archive: the folder
  // is one click away ("Pokaż w folderze").
  lines.push_back(tr_format("Archiwum: {0}", {display_path(path_to_utf8(result.output))}));
  // A single part adds nothing. From two on, the first is skipped because the archive line above
  // stands for it, and the others are indented beneath.
  if (result.parts.size() >= 2) {
    for (auto part = result.parts.begin() + 1; part != result.parts.end(); ++part) {
      lines.push_back("         " + display_path(path_to_utf8(*part)));
    }
  }
  lines.push_back("Format: " + std::string(archive_format_label(result.format)));
  lines.push_back(tr_format("Zawartość: {0}, {1}", {count_text(result.files, kFileWords), count_text(result.dirs, kFolderWords)}));
  lines.push_back(size_line(result));
  lines.push_back(tr_format("Szyfrowanie: {0}", {result.encryption}));
  // The signer goes on record here as well: the options that chose it are cleared after a pack.
  if (result.signed_by) lines.push_back(tr_format("Podpis: {0}.", {*result.signed_by}));
  // The rate uses the bytes read, not the size of the archive written.
  lines.push_back(tr_format("Czas: {0} ({1}/s), {2}",
                            {format_duration(result.seconds), rate_text(result.bytes_in, result.seconds), count_text(result.threads, kThreadWords, CountTranslation::EveryForm)}));
  if (result.deleted > 0) {
    lines.push_back(tr_format("Usunięto pliki źródłowe: {0} (po sprawdzeniu archiwum).", {std::to_string(result.deleted)}));
  }
  // Both blocks bring their own blank line and heading; the warnings and reports after them follow
  // without one.
  add_block(lines, "Pominięto:", result.skipped);
  add_block(lines, "UWAGA - pliki zmieniły się w trakcie pakowania:", result.changed);
  for (const std::string& warning : result.warnings) lines.push_back(tr_format("UWAGA: {0}", {warning}));
  for (const std::string& report : result.custody) {
    lines.push_back(tr_format("Raport łańcucha dowodowego: {0}", {report}));
  }
  return summary;
}

namespace {

// Returns the Polish source text, which failure_summary translates. Parcels and cancels are
// handled before this is called, so they need no case here.
std::string_view failure_title(TaskKind kind) {
  switch (kind) {
    case TaskKind::Pack: return "Nie udało się spakować";
    case TaskKind::Open: return "Nie udało się otworzyć archiwum";
    case TaskKind::Verify: return "Archiwum nie przeszło kontroli";
    case TaskKind::Repair: return "Nie udało się naprawić archiwum";
    case TaskKind::Extract: return "Nie udało się rozpakować";
    default: return "Operacja nie powiodła się";
  }
}

std::optional<std::string_view> failure_advice(ErrorKind kind) {
  switch (kind) {
    // Damage and tampering must stay separate cases: the first points to the repair tool, the
    // second tells the user not to trust the material.
    case ErrorKind::Corrupted:
      return "Archiwum uszkodzone (np. błąd nośnika, niepełne pobranie). Spróbuj: Narzędzia → Napraw uszkodzone archiwum.";
    case ErrorKind::Tampered:
      return "Wykryto zmianę treści: archiwum zmieniono po jego utworzeniu. Nie ufaj temu materiałowi.";
    case ErrorKind::Limit: return "Rozpakowanie zatrzymano, żeby nie zapełnić dysku (możliwa „bomba zip”).";
    default: return std::nullopt;
  }
}

// A parcel that failed took its result folder away with it: the user learns that nothing is
// left to send, and a parcel that failed its own check is worth one more try.
ResultSummary parcel_failure_summary(const CoreError& error) {
  const bool cancelled = error.kind() == ErrorKind::Cancelled;
  // The empty second line sets the error's message apart from the sentence about the folder.
  ResultSummary summary{cancelled ? "Przerwano" : std::string(tr("Nie udało się przygotować przesyłki")),
                        {error.message(), ""}};
  // Nothing is deleted here: the sentence relies on the failed task having removed the folder
  // already.
  summary.lines.emplace_back(tr("Folder wyniku został usunięty - nic nie zostało przygotowane do wysłania."));
  if (error.kind() == ErrorKind::Tampered) {
    summary.lines.emplace_back(
        tr("Przesyłka nie przeszła sprawdzenia. Spróbuj ponownie; jeśli błąd się powtórzy, sprawdź dysk."));
  }
  return summary;
}

}  // namespace

ResultSummary failure_summary(const CoreError& error, TaskKind kind) {
  // Must come before the cancel test, so that a cancelled parcel also tells the user that its
  // folder is gone.
  if (kind == TaskKind::Send) return parcel_failure_summary(error);
  if (error.kind() == ErrorKind::Cancelled) {
    // A cancel is not presented as a failure: it gets a neutral title, and the error's own message
    // is dropped.
    return {"Przerwano", {std::string(tr("Operacja została przerwana na Twoje polecenie."))}};
  }
  ResultSummary summary{std::string(tr(failure_title(kind))), {error.message()}};
  // A Tampered error during Verify gives the title "Archiwum nie przeszło kontroli" and two lines,
  // the message and the warning; kinds without advice end with the message alone.
  if (auto advice = failure_advice(error.kind())) summary.lines.emplace_back(tr(*advice));
  return summary;
}

}  // namespace kovra::gui
