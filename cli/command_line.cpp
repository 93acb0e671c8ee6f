/*
 * Splits one command line into arguments with a single template for narrow and wide text. The
 * program name is read first by its own simpler loop, and a second loop then collects one argument
 * per turn. The index only moves forward, and the quoting state starts afresh for each argument.
 */
#include "cli/command_line.hpp"

namespace kovra {

namespace {

template <class Char>
bool is_blank(Char c) {
  return c == Char(' ') || c == Char('\t');
}

template <class Char>
std::vector<std::basic_string<Char>> split_line(std::basic_string_view<Char> line) {
  using String = std::basic_string<Char>;
  constexpr Char kQuote = Char('"');
  constexpr Char kBackslash = Char('\\');
  std::vector<String> args;
  std::size_t i = 0;
  if (line.empty()) return args;

  String program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const Char c = line[i];
    // Quotes are dropped from the program name. Text that starts with a blank gives an empty name.
    if (c == kQuote) {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      program.push_back(c);
    }
  }
  args.push_back(std::move(program));

  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    // Blanks at the end of the line do not add an empty argument.
    if (i == line.size()) break;
    String arg;
    quoted = false;
    while (i < line.size()) {
      const Char c = line[i];
      if (!quoted && is_blank(c)) break;
      if (c == kBackslash) {
        std::size_t run = 0;
        while (i < line.size() && line[i] == kBackslash) {
          ++run;
          ++i;
        }
        // Three backslashes and a quote give one backslash and a literal quote; without a quote
        // after them, all three stay.
        if (i < line.size() && line[i] == kQuote) {
          arg.append(run / 2, kBackslash);
          if (run % 2 == 1) {
            arg.push_back(kQuote);
            ++i;
          }
          // With an even run the quote is handled as a quote on the next turn.
        } else {
          arg.append(run, kBackslash);
        }
        continue;
      }
      if (c == kQuote) {
        // Quoting stays on after the pair, so "a""b c" is one argument, a"b c.
        if (quoted && i + 1 < line.size() && line[i + 1] == kQuote) {
          arg.push_back(kQuote);
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) { return split_line(line); }
std::vector<std::wstring> split_command_line(std::wstring_view line) { return split_line(line); }

}  // namespace kovra
