/*
 * Collects addresses and notes into a Report under fixed limits and writes it as JSON. A target is
 * first rewritten if it is too long, then checked against those already listed, then weighed, and
 * only then stored. The targets set and the weight must change together with links, since the next
 * call relies on both.
 */
#include "core/reports/links.hpp"

#include <algorithm>

#include "core/base/json_writer.hpp"
#include "core/base/text.hpp"

namespace kovra {
namespace {

constexpr std::string_view kDataSummaryMiddle = ",… [dane osadzone, ";
constexpr std::string_view kShortenedMark = "… [skrócono]";

bool is_long_data_address(std::string_view target) {
  return target.size() > kDataAddressMaxBytes && equals_ignore_ascii_case(target.substr(0, 5), "data:");
}

// The header before the first ',', at most kDataHeaderKeptCharacters characters of it.
std::string data_address_summary(std::string_view target) {
  // Without a comma the whole target counts as the header, and the character limit alone cuts it.
  std::string_view header = target.substr(0, target.find(','));
  std::size_t end = 0;
  for (std::size_t kept = 0; end < header.size() && kept < kDataHeaderKeptCharacters; ++kept) {
    const auto decoded = decode_utf8_at(header, end);
    // An invalid byte counts as one character, so the loop moves on whatever the input.
    end += decoded ? decoded->length : 1;
  }
  return std::string(header.substr(0, end)) + std::string(kDataSummaryMiddle) + std::to_string(target.size()) + " B]";
}

}  // namespace

std::uint64_t text_weight(std::string_view text) {
  std::uint64_t weight = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    const bool printable_ascii = decoded && decoded->code_point >= 0x20 && decoded->code_point <= 0x7E;
    // "aż" weighs 11: 1 for the letter a and 10 for ż, although ż takes two bytes.
    weight += printable_ascii ? 1 : 10;
    at += decoded ? decoded->length : 1;
  }
  return weight;
}

std::string_view cut_at_character(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
  // character's first byte: "aż" cut at 2 bytes gives "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void report_add_note(Report& report, std::string_view text) {
  if (std::find(report.notes.begin(), report.notes.end(), text) == report.notes.end()) {
    report.notes.emplace_back(text);
  }
}

// Each rewrite happens once: a summary of a data address is itself a data address, and one
// whose header is made of long characters would otherwise be summarised again without end.
void report_add_link(Report& report, std::string_view target, std::string_view source) {
  // target may come to view summary or shortened, so both strings must live until the link is
  // stored.
  const std::string summary = is_long_data_address(target) ? data_address_summary(target) : std::string();
  if (!summary.empty()) target = summary;
  std::string shortened;
  if (target.size() > kLinkTargetMaxBytes) {
    report_add_note(report, kNoteLongAddress);
    shortened = std::string(cut_at_character(target, kLinkTargetKeptBytes)) + std::string(kShortenedMark);
    target = shortened;
  }
  // Duplicates are compared after rewriting, so two data addresses with the same kept header and
  // the same length become one entry.
  if (target.empty() || report.targets.contains(std::string(target))) return;
  const std::uint64_t weight = text_weight(target);
  // A dropped link enters neither targets nor weight, so a lighter one may still fit later. A
  // target has at most 65,536 bytes here and weighs at most 655,360, so it fits an empty report.
  if (report.links.size() >= kReportMaxLinks || report.weight + weight > kReportMaxWeight) {
    report_add_note(report, kNoteReportLimit);
    return;
  }
  report.weight += weight;
  report.targets.emplace(target);
  report.links.push_back({std::string(target), std::string(source)});
}

void write_report_json(const Report& report, std::string& out) {
  JsonObjectWriter object = json_begin_object(out);
  json_write_key(object, "links");
  out += '[';
  for (std::size_t i = 0; i < report.links.size(); ++i) {
    if (i > 0) out += ',';
    JsonObjectWriter link = json_begin_object(out);
    json_write_string_entry(link, "target", report.links[i].target);
    json_write_string_entry(link, "source", report.links[i].source);
    json_end_object(link);
  }
  out += ']';
  json_write_key(object, "notes");
  out += '[';
  for (std::size_t i = 0; i < report.notes.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, report.notes[i]);
  }
  out += ']';
  json_end_object(object);
}

}  // namespace kovra
