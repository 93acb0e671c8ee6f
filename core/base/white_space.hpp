// Trimming by the Unicode White_Space property, the rule the settings file and the workstation
// policy use for texts that people type or paste (a non-breaking space counts as blank).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kovra {

bool is_white_space(char32_t code_point);

// The text without its leading and trailing white space. Bytes that are not valid UTF-8 are
// never white space, so the cut always falls on a character boundary.
std::string_view trim_white_space(std::string_view text);
// The same at the end only.
std::string_view trim_trailing_white_space(std::string_view text);

// The lines of a text that are not blank, each trimmed, as views into it. A line ends at a line
// feed (a carriage return before it dropped); a last line without one counts.
std::vector<std::string_view> trimmed_lines(std::string_view text);

// The same, each with its line number in the text (the first line is 1, blank lines counted), for
// messages that point at a line.
struct NumberedLine {
  std::uint64_t number = 0;
  std::string_view text;
};
std::vector<NumberedLine> numbered_trimmed_lines(std::string_view text);

}  // namespace kovra
