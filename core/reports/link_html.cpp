/*
 * Collects addresses from HTML without parsing its structure. A lowered copy of the page is
 * searched for each attribute name in turn, the value found is cut from the original text at the
 * same offset, decoded, cleaned and added to the report; after that the whole decoded page goes
 * through the plain text scan. Positions in the two copies have to match byte for byte.
 */
#include "core/reports/link_html.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/reports/link_scan.hpp"

namespace kovra {
namespace {

// The list order is the search order, so the links come grouped by attribute and not by place in
// the page. "xlink:href" needs its own entry, since "href" after a ':' is not accepted as the
// start of a name.
constexpr std::array<std::string_view, 10> kAddressAttributes{
    "href", "src", "action", "formaction", "data", "poster", "background", "lowsrc", "xlink:href", "srcset"};

constexpr std::array<std::pair<std::string_view, char>, 21> kNamedReferences{{
    {"amp", '&'},     {"lt", '<'},    {"gt", '>'},     {"quot", '"'},     {"apos", '\''},  {"colon", ':'},
    {"sol", '/'},     {"bsol", '\\'}, {"period", '.'}, {"comma", ','},    {"lpar", '('},   {"rpar", ')'},
    {"tab", '\t'},    {"newline", '\n'}, {"nbsp", ' '}, {"num", '#'},      {"percnt", '%'}, {"quest", '?'},
    {"equals", '='},  {"plus", '+'},  {"excl", '!'},
}};

// A name is looked up only when its ';' comes within this many characters after the '&'.
constexpr std::size_t kNamedReferenceWindow = 11;
// Eight digits keep the value at or below 0xFFFFFFFF, far from overflow. No valid number is lost,
// because 0x10FFFF has six hexadecimal and seven decimal digits.
constexpr std::size_t kMaxSignificantDigits = 8;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool is_html_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character already checked as a digit. The bit 0x20 folds capitals, so 'F' becomes 'f'
// and gives 5 + 10 = 15.
int digit_value(char c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

struct Reference {
  std::size_t length;  // from the '&' through the ';' when there is one
  char32_t code_point;
};

// "&#" and decimal digits, or "&#x" and hexadecimal digits.
std::optional<Reference> numeric_reference(std::string_view text, std::size_t amp) {
  if (text.substr(amp + 1, 1) != "#") return std::nullopt;
  const bool hex = amp + 2 < text.size() && (text[amp + 2] == 'x' || text[amp + 2] == 'X');
  std::size_t at = amp + (hex ? 3 : 2);
  const std::size_t digits_start = at;
  std::uint64_t value = 0;
  std::size_t significant = 0;
  for (; at < text.size() && (hex ? is_hex_digit(text[at]) : is_ascii_digit(text[at])); ++at) {
    // Leading zeros do not count towards the limit, so &#0000000000058; still gives ':'.
    if (significant == 0 && text[at] == '0') continue;
    if (++significant <= kMaxSignificantDigits) value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit_value(text[at]));
  }
  // Without a digit, as in "&#;" or "&#x", there is no reference and the text stays as it is.
  if (at == digits_start) return std::nullopt;
  if (at < text.size() && text[at] == ';') ++at;
  // Zero, surrogates and numbers that are too large still count as references: they are consumed
  // whole and give the replacement character.
  const bool valid = significant <= kMaxSignificantDigits && value != 0 && value <= kMaxCodePoint &&
                     !(value >= 0xD800 && value <= 0xDFFF);
  return Reference{at - amp, valid ? static_cast<char32_t>(value) : kReplacementCharacter};
}

std::optional<Reference> named_reference(std::string_view text, std::size_t amp) {
  // The position is relative to the character after the '&'. In "&amp;" the ';' is at 3, so the
  // name has 3 characters and the length is 3 + 2 = 5, with both marks included.
  const std::size_t semicolon = text.substr(amp + 1, kNamedReferenceWindow).find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(amp + 1, semicolon);
  for (const auto& [known, character] : kNamedReferences) {
    if (equals_ignore_ascii_case(name, known)) return Reference{semicolon + 2, static_cast<char32_t>(character)};
  }
  return std::nullopt;
}

// The value of the attribute whose name starts at `at`, or none when the name is only part of
// the text; `after` receives where the search goes on.
std::optional<std::string_view> attribute_value(std::string_view text, std::size_t at, std::size_t name_size,
                                                std::size_t& after) {
  after = at + 1;
  // A name has to start the text or follow a blank, a quote, '/' or '<'. In data-src="x" the "src"
  // fails here because of the '-', and "data" fails below because no '=' follows it.
  if (at > 0 && !is_html_blank(text[at - 1]) && std::string_view("\"'/<").find(text[at - 1]) == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t i = at + name_size;
  while (i < text.size() && is_html_blank(text[i])) ++i;
  if (i >= text.size() || text[i] != '=') return std::nullopt;
  ++i;
  while (i < text.size() && is_html_blank(text[i])) ++i;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    // A quote that is not closed makes the value run to the end of the text. Otherwise the search
    // resumes at the closing quote, which also counts as a boundary for a name right behind it.
    const std::size_t close = text.find(text[i], i + 1);
    const std::size_t end = close == std::string_view::npos ? text.size() : close;
    after = end;
    return text.substr(i + 1, end - i - 1);
  }
  std::size_t end = i;
  while (end < text.size() && !is_html_blank(text[end]) && text[end] != '>') ++end;
  after = end;
  return text.substr(i, end - i);
}

std::string clean_attribute_value(std::string_view raw) {
  std::string decoded = decode_html_entities(raw);
  // Has to follow the decoding, so that a line break or tab written as &#10; or &tab; inside an
  // address is removed as well.
  std::erase_if(decoded, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return std::string(cut_at_character(trim_white_space(decoded), kHtmlValueMaxBytes));
}

// A value that is an address is listed whole; when it runs script or holds data, the web
// addresses inside it are listed too, as the text scan does for such addresses.
void add_attribute_value(Report& report, std::string_view value) {
  if (!looks_like_address(value)) {
    scan_text_for_links(report, value, kLinkSourceHtml, kAllLinkPrefixes);
    return;
  }
  report_add_link(report, value, kLinkSourceHtml);
  if (const std::size_t prefix = special_link_prefix_size(value); prefix > 0) {
    scan_text_for_links(report, value.substr(prefix), kLinkSourceHtml, kWebLinkPrefixes);
  }
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input; decoded characters are not looked at again, so "&amp;lt;" gives
  // "&lt;" and not "<".
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '&') {
      out += text[at++];
      continue;
    }
    auto reference = numeric_reference(text, at);
    if (!reference && text.substr(at + 1, 1) != "#") reference = named_reference(text, at);
    if (!reference) {
      out += text[at++];
      continue;
    }
    append_utf8(out, reference->code_point);
    at += reference->length;
  }
  return out;
}

void scan_html_for_links(Report& report, std::string_view text) {
  const std::string lowered = ascii_lower(text);
  for (const std::string_view name : kAddressAttributes) {
    for (std::size_t at = lowered.find(name); at != std::string::npos; ) {
      std::size_t after = at + 1;
      if (const auto raw = attribute_value(lowered, at, name.size(), after)) {
        // The value found is a view into the lowered copy, so its distance from the start is also
        // its offset in the original. Cutting it there keeps the letter case of paths and queries.
        const std::size_t offset = static_cast<std::size_t>(raw->data() - lowered.data());
        const std::string value = clean_attribute_value(text.substr(offset, raw->size()));
        if (!value.empty()) add_attribute_value(report, value);
      }
      // Continues behind a value that was read, so in href="?href=x" the inner name is not taken
      // as a second attribute.
      at = lowered.find(name, std::max(after, at + 1));
    }
  }
  // Attributes go first, so an address found in both places is offered as HTML before the text
  // scan meets it.
  scan_text_for_links(report, decode_html_entities(text), kLinkSourceText, kAllLinkPrefixes);
}

}  // namespace kovra
