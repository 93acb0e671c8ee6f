// The text rows (core/base/texts.tsv) against the sources: every Polish text that the programs
// hand to a lookup has a row, every row's Polish text is still in the sources, keys and Polish
// texts are unique, every row keeps its Polish text's placeholders and mnemonics, and the texts
// that read the same in every language have none. The texts are found by reading the sources, so
// a new `tr` call without a row fails here with the line to fill in, and a reworded text fails
// with the key of the row that lost its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/i18n.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

struct Token {
  enum class Kind { Identifier, Literal, Number, Punct } kind;
  std::string text;  // a literal's decoded bytes
  int line = 0;
};

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A C++ lexer just good enough for our own sources: comments dropped, adjacent string literals
// joined and their escapes decoded, raw strings kept whole.
class Lexer {
 public:
  explicit Lexer(std::string source) : s_(std::move(source)) {}

  std::vector<Token> tokens() {
    std::vector<Token> out;
    while (skip_space_and_comments()) {
      const char c = s_[i_];
      if (c == '"' || starts_raw_string()) {
        std::string text = c == '"' ? quoted() : raw();
        if (!out.empty() && out.back().kind == Token::Kind::Literal) {
          out.back().text += text;
        } else {
          out.push_back({Token::Kind::Literal, std::move(text), line_});
        }
      } else if (c == '\'') {
        quoted();
        out.push_back({Token::Kind::Number, "'", line_});
      } else if (is_identifier_char(c)) {
        const bool number = c >= '0' && c <= '9';
        const std::size_t start = i_;
        while (i_ < s_.size() && (is_identifier_char(s_[i_]) || (number && (s_[i_] == '\'' || s_[i_] == '.')))) ++i_;
        std::string word = s_.substr(start, i_ - start);
        // An encoding prefix glued to a literal belongs to it.
        if (!number && i_ < s_.size() && s_[i_] == '"' && (word == "u8" || word == "L" || word == "u" || word == "U")) continue;
        out.push_back({number ? Token::Kind::Number : Token::Kind::Identifier, std::move(word), line_});
      } else {
        out.push_back({Token::Kind::Punct, std::string(1, c), line_});
        ++i_;
      }
    }
    return out;
  }

 private:
  bool skip_space_and_comments() {
    while (i_ < s_.size()) {
      if (s_[i_] == '\n') {
        ++line_;
        ++i_;
      } else if (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r') {
        ++i_;
      } else if (s_.compare(i_, 2, "//") == 0) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        const std::size_t end = s_.find("*/", i_ + 2);
        const std::size_t stop = end == std::string::npos ? s_.size() : end + 2;
        line_ += static_cast<int>(std::count(s_.begin() + static_cast<long>(i_), s_.begin() + static_cast<long>(stop), '\n'));
        i_ = stop;
      } else {
        return true;
      }
    }
    return false;
  }

  bool starts_raw_string() const {
    for (const char* prefix : {"R\"", "u8R\"", "LR\"", "uR\"", "UR\""}) {
      if (s_.compare(i_, std::char_traits<char>::length(prefix), prefix) == 0 && (i_ == 0 || !is_identifier_char(s_[i_ - 1]))) return true;
    }
    return false;
  }

  std::string raw() {
    i_ = s_.find('"', i_) + 1;
    const std::size_t open = s_.find('(', i_);
    // Built by appending: mingw's g++ 12 sees a false overlap in ")" + substr.
    std::string close(1, ')');
    close.append(s_, i_, open - i_).append(1, '"');
    const std::size_t end = s_.find(close, open);
    std::string text = s_.substr(open + 1, end - open - 1);
    line_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    i_ = end + close.size();
    return text;
  }

  std::uint32_t hex_digits(std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_])); ++k, ++i_) {
      value = value * 16 + static_cast<std::uint32_t>(std::stoi(std::string(1, s_[i_]), nullptr, 16));
    }
    return value;
  }

  // A "..." or '...' literal from its opening quote on.
  std::string quoted() {
    const char quote = s_[i_++];
    std::string text;
    while (i_ < s_.size() && s_[i_] != quote) {
      if (s_[i_] != '\\') {
        text.push_back(s_[i_++]);
        continue;
      }
      const char e = s_[++i_];
      ++i_;
      switch (e) {
        case 'n': text.push_back('\n'); break;
        case 't': text.push_back('\t'); break;
        case 'r': text.push_back('\r'); break;
        case '0': text.push_back('\0'); break;
        case 'x': text.push_back(static_cast<char>(hex_digits(2))); break;
        case 'u': append_utf8(text, hex_digits(4)); break;
        case 'U': append_utf8(text, hex_digits(8)); break;
        default: text.push_back(e); break;
      }
    }
    ++i_;
    return text;
  }

  std::string s_;
  std::size_t i_ = 0;
  int line_ = 1;
};

struct SourceFile {
  std::string path;  // relative to the repository root
  std::vector<Token> tokens;
};

// Where a text reaches a lookup.
struct Use {
  std::string text;
  std::string place;
};

// The functions that look a text up, and which argument (from 0) is the Polish text. Besides the
// lookups themselves, the message boxes and file dialogs translate their titles, and the parcel
// report its labels.
const std::map<std::string, std::size_t, std::less<>> kLookups = {
    {"tr", 0},           {"tr_owned", 0},        {"tr_format", 0},         {"tr_menu_text", 0},
    {"tr_later", 0},     {"show_info_box", 1},   {"show_error_box", 1},    {"ask_yes_no", 1},
    {"ask_yes_no_default_no", 1}, {"pick_files_and_folders", 1}, {"pick_folder", 1},
    {"pick_file_to_open", 1},     {"pick_archives_to_open", 1},  {"pick_save_path", 2},
    {"translated_row", 1},
};

// Rows of tables whose captions the window looks up when it shows them: the row type, the
// position of the caption in a row, and the position of its "translated" flag (none: always).
struct LookedUpTable {
  std::string_view type;
  std::size_t caption;
  std::optional<std::size_t> flag;
  bool flag_default = true;
};
constexpr LookedUpTable kLookedUpTables[] = {
    {"ControlTraits", 3, 4, false},
    {"ListColumn", 0, 2, true},
    {"MenuRow", 2, std::nullopt},
    {"AutomationKind", 1, std::nullopt},
};

// Texts that read the same in every language: they must have no row.
const std::set<std::string, std::less<>> kKeptPolish = {
    // The link analysis queue.
    "Analiza linków — kolejka plików", "Dodaj plik", "Dodaj kolejny", "Generuj raport…", "Spakuj te pliki…",
    "Bezpieczny podgląd PDF…",
    // Names: the product, and each language in its own tongue.
    "Kovra", "Polski", "English", "Deutsch", "Français", "Čeština",
    // Progress and outcome words of tasks.
    "Przygotowanie…", "Przerywanie…", "Przerwano", "Rozpakowano", "Rozpakowywanie",
    "Analiza linków — plik po pliku", "Teraz:",
    // Count words of one file or a few files and folders.
    "plik", "pliki", "pliku", "foldery",
    // Report headings.
    "Ciąg dalszy",
};

std::vector<SourceFile> read_sources() {
  std::vector<SourceFile> files;
  const fs::path root = KOVRA_SOURCE_ROOT;
  for (const char* folder : {"core", "gui", "cli", "sfx"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      files.push_back({fs::relative(entry.path(), root).generic_string(), Lexer(text.str()).tokens()});
    }
  }
  std::ranges::sort(files, {}, &SourceFile::path);
  return files;
}

bool is_punct(const Token& token, char c) { return token.kind == Token::Kind::Punct && token.text[0] == c; }

// The index just past the bracket that closes the one at `open`.
std::size_t after_group(const std::vector<Token>& tokens, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (is_punct(tokens[i], '(') || is_punct(tokens[i], '{') || is_punct(tokens[i], '[')) ++depth;
    if (is_punct(tokens[i], ')') || is_punct(tokens[i], '}') || is_punct(tokens[i], ']')) {
      if (--depth == 0) return i + 1;
    }
  }
  return tokens.size();
}

// The top-level comma-separated parts of the group that opens at `open`, as token ranges.
std::vector<std::pair<std::size_t, std::size_t>> group_parts(const std::vector<Token>& tokens, std::size_t open) {
  const std::size_t end = after_group(tokens, open) - 1;
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t start = open + 1;
  for (std::size_t i = start; i < end; ++i) {
    if (is_punct(tokens[i], '(') || is_punct(tokens[i], '{') || is_punct(tokens[i], '[')) {
      i = after_group(tokens, i) - 1;
    } else if (is_punct(tokens[i], ',')) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (start < end) parts.emplace_back(start, end);
  return parts;
}

// What a name stands for in one file: the literals of a text constant (or of an array of
// texts), and the literals a function returns.
struct FileNames {
  std::map<std::string, std::vector<std::string>, std::less<>> constants;
  std::map<std::string, std::vector<std::string>, std::less<>> returns;
};

FileNames names_of(const std::vector<Token>& t) {
  FileNames names;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i].kind != Token::Kind::Identifier) continue;
    std::size_t next = i + 1;
    if (is_punct(t[next], '[')) next = after_group(t, next);
    if (next + 1 < t.size() && is_punct(t[next], '=') && t[i].text.size() > 1 && t[i].text[0] == 'k') {
      if (t[next + 1].kind == Token::Kind::Literal) {
        names.constants[t[i].text].push_back(t[next + 1].text);
      } else if (is_punct(t[next + 1], '{')) {
        std::vector<std::string> texts;
        bool only_texts = true;
        for (const auto& [from, to] : group_parts(t, next + 1)) {
          only_texts = only_texts && to == from + 1 && t[from].kind == Token::Kind::Literal;
          if (only_texts) texts.push_back(t[from].text);
        }
        if (only_texts) names.constants[t[i].text] = texts;
      }
    }
    if (is_punct(t[i + 1], '(')) {
      std::size_t body = after_group(t, i + 1);
      while (body < t.size() && (t[body].kind == Token::Kind::Identifier || is_punct(t[body], ':') ||
                                 is_punct(t[body], '-') || is_punct(t[body], '>') || is_punct(t[body], '<'))) {
        ++body;
      }
      if (body >= t.size() || !is_punct(t[body], '{')) continue;
      const std::size_t end = after_group(t, body);
      for (std::size_t k = body; k < end; ++k) {
        if (t[k].kind != Token::Kind::Identifier || t[k].text != "return") continue;
        for (std::size_t r = k + 1; r < end && !is_punct(t[r], ';'); ++r) {
          if (t[r].kind == Token::Kind::Literal) names.returns[t[i].text].push_back(t[r].text);
        }
      }
    }
  }
  return names;
}

const std::vector<std::string>* find_name(const std::map<std::string, std::vector<std::string>, std::less<>>& local,
                                          const std::map<std::string, std::vector<std::string>, std::less<>>& global,
                                          const std::string& name) {
  if (const auto found = local.find(name); found != local.end()) return &found->second;
  if (const auto found = global.find(name); found != global.end()) return &found->second;
  return nullptr;
}

class LookedUpTexts {
 public:
  explicit LookedUpTexts(const std::vector<SourceFile>& files) : files_(files) {
    for (const auto& file : files_) {
      local_.push_back(names_of(file.tokens));
      for (const auto& [name, texts] : local_.back().constants) global_.constants.emplace(name, texts);
      for (const auto& [name, texts] : local_.back().returns) global_.returns.emplace(name, texts);
    }
    for (std::size_t f = 0; f < files_.size(); ++f) {
      find_calls(f);
      find_tables(f);
    }
  }
  const std::vector<Use>& uses() const { return uses_; }

 private:
  void add(std::string text, std::size_t file, int line) {
    // A menu caption is looked up without its accelerator.
    if (const auto tab = text.find('\t'); tab != std::string::npos) text.resize(tab);
    if (!text.empty()) uses_.push_back({std::move(text), files_[file].path + ":" + std::to_string(line)});
  }

  void add_expression(std::size_t f, std::size_t from, std::size_t to) {
    const auto& t = files_[f].tokens;
    for (std::size_t i = from; i < to; ++i) {
      if (t[i].kind == Token::Kind::Literal) add(t[i].text, f, t[i].line);
      if (t[i].kind != Token::Kind::Identifier || kLookups.contains(t[i].text)) continue;
      const bool call = i + 1 < to && is_punct(t[i + 1], '(');
      // A member function is another type's business: only free functions are followed.
      if (call && i > from && (is_punct(t[i - 1], '.') || is_punct(t[i - 1], '>'))) continue;
      const auto* texts = call ? find_name(local_[f].returns, global_.returns, t[i].text)
                               : find_name(local_[f].constants, global_.constants, t[i].text);
      if (texts != nullptr) {
        for (const auto& text : *texts) add(text, f, t[i].line);
      }
    }
  }

  void find_calls(std::size_t f) {
    const auto& t = files_[f].tokens;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i].kind != Token::Kind::Identifier || !is_punct(t[i + 1], '(')) continue;
      const auto lookup = kLookups.find(t[i].text);
      if (lookup == kLookups.end()) continue;
      const auto parts = group_parts(t, i + 1);
      if (lookup->second < parts.size()) add_expression(f, parts[lookup->second].first, parts[lookup->second].second);
    }
  }

  void find_tables(std::size_t f) {
    const auto& t = files_[f].tokens;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      const auto table = std::ranges::find(kLookedUpTables, t[i].text, &LookedUpTable::type);
      if (table == std::end(kLookedUpTables) || t[i + 1].kind != Token::Kind::Identifier) continue;
      std::size_t open = i + 2;
      while (open < t.size() && !is_punct(t[open], '{') && !is_punct(t[open], ';') && !is_punct(t[open], '(')) ++open;
      if (open >= t.size() || !is_punct(t[open], '{')) continue;
      for (const auto& [from, to] : group_parts(t, open)) {
        if (is_punct(t[from], '{')) add_row(f, *table, group_parts(t, from));
      }
    }
  }

  void add_row(std::size_t f, const LookedUpTable& table, const std::vector<std::pair<std::size_t, std::size_t>>& cells) {
    const auto& t = files_[f].tokens;
    if (table.caption >= cells.size() || t[cells[table.caption].first].kind != Token::Kind::Literal) return;
    bool translated = table.flag_default;
    if (table.flag && *table.flag < cells.size()) translated = t[cells[*table.flag].first].text == "true";
    if (translated) add(t[cells[table.caption].first].text, f, t[cells[table.caption].first].line);
  }

  const std::vector<SourceFile>& files_;
  std::vector<FileNames> local_;
  FileNames global_;
  std::vector<Use> uses_;
};

// The texts that have a row; a table broken by a repeated text still answers here, so that the
// test of repeats reports it alone.
std::set<std::string_view, std::less<>> texts_with_rows() {
  std::set<std::string_view, std::less<>> texts;
  for (const TextRow& row : embedded_texts()) texts.insert(row.polish);
  return texts;
}

// A text as a cell of the data file.
std::string tsv_cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out.push_back(c);
  }
  return out;
}

// The row to fill in for a text: its key "<file>.NAME" (the file where it is first used; NAME is
// for a few words of its English text), the Polish text, and four empty translations.
std::string tsv_line(const std::string& text, const std::string& place) {
  std::string file = place.substr(0, place.find('.'));
  file = file.substr(file.rfind('/') + 1);
  return file + ".NAME\t" + tsv_cell(text) + "\t\t\t\t";
}

// Every literal of the sources, as the compiler reads it; a menu caption without its accelerator.
std::set<std::string, std::less<>> source_literals(const std::vector<SourceFile>& files) {
  std::set<std::string, std::less<>> literals;
  for (const auto& file : files) {
    for (const auto& token : file.tokens) {
      if (token.kind == Token::Kind::Literal) literals.insert(token.text.substr(0, token.text.find('\t')));
    }
  }
  return literals;
}

TEST(TranslationSourcesTest, EveryLookedUpTextHasARow) {
  if (!fs::exists(fs::path(KOVRA_SOURCE_ROOT) / "core")) GTEST_SKIP() << "sources not reachable";
  const auto files = read_sources();
  const LookedUpTexts found(files);
  // The reader finds the lookups of every layer that has them.
  ASSERT_GT(found.uses().size(), 300U);
  const auto table = texts_with_rows();
  std::map<std::string, std::string> missing;
  for (const auto& use : found.uses()) {
    if (!table.contains(use.text) && !kKeptPolish.contains(use.text)) missing.emplace(use.text, use.place);
  }
  std::string places;
  std::string lines;
  for (const auto& [text, place] : missing) {
    places += "  " + place + "\n";
    lines += tsv_line(text, place) + "\n";
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " looked-up texts have no row; first seen at\n"
                               << places << "rows to fill in:\n"
                               << lines;
}

// A row whose Polish text is no literal of the sources can never be looked up: its text was
// reworded or removed without its row. Literals count wherever they are, as some texts reach a
// lookup by ways the reader does not follow (an error's message, a report's label).
TEST(TranslationSourcesTest, EveryRowIsUsed) {
  if (!fs::exists(fs::path(KOVRA_SOURCE_ROOT) / "core")) GTEST_SKIP() << "sources not reachable";
  const auto literals = source_literals(read_sources());
  std::string unused;
  for (const TextRow& row : embedded_texts()) {
    if (!literals.contains(row.polish)) unused += "  " + std::string(row.key) + "\t" + tsv_cell(row.polish) + "\n";
  }
  EXPECT_TRUE(unused.empty()) << "rows whose Polish text no source has (reword the row, keeping its key, or "
                                 "remove it):\n"
                              << unused;
}

TEST(TranslationSourcesTest, LexerReadsTheTextsAsTheCompilerDoes) {
  const auto tokens = Lexer(R"src(tr("a" /* x */ "b\t\u0105") // tr("c")
    x = R"(d"e)"; 'x'; tr_format(u8"{0}\n", {v});)src").tokens();
  std::vector<std::string> literals;
  for (const auto& token : tokens) {
    if (token.kind == Token::Kind::Literal) literals.push_back(token.text);
  }
  EXPECT_EQ(literals, (std::vector<std::string>{"ab\tą", "d\"e", "{0}\n"}));
  EXPECT_EQ(tokens.back().line, 2);
}

TEST(TranslationSourcesTest, ReaderFollowsConstantsReturnsAndTables) {
  const std::vector<SourceFile> files = {{"a.cpp", Lexer(R"src(
    constexpr std::string_view kOne = "jeden";
    constexpr std::string_view kTitles[] = {"", "dwa", "trzy"};
    constexpr std::string_view kMixed[] = {"cztery", other};
    std::string_view word(int n) { if (n) return "pięć"; return n ? "sześć" : "siedem"; }
    constexpr ControlTraits kCatalogue[] = {{1, ControlClass::Button, 0x1, "osiem", true},
                                            {2, ControlClass::Button, 0x1, "TAR", false}};
    constexpr ListColumn kColumns[] = {{"dziewięć"}, {"SHA-256", false, false}};
    constexpr MenuRow kTree[] = {{1, 2, "dziesięć\tCtrl+D"}};
    void f() { tr(kOne); tr_owned(kTitles[i]); tr(kMixed[0]); tr(word(1)); tr_format(n ? "a {0}" : "b", {x});
               show_error_box(window, "tytuł", tr(text)); pick_save_path(owner, path, "zapis"); tr_later("później"); }
  )src").tokens()}};
  std::set<std::string> texts;
  const LookedUpTexts found(files);
  for (const auto& use : found.uses()) texts.insert(use.text);
  EXPECT_EQ(texts, (std::set<std::string>{"jeden", "dwa", "trzy", "pięć", "sześć", "siedem", "osiem", "dziewięć",
                                          "dziesięć", "a {0}", "b", "tytuł", "zapis", "później"}));
}

// "{0}", "{}", "{name}" and the like, in order of appearance, and the number of "&" mnemonic
// markers ("&&" is a literal ampersand).
std::multiset<std::string> placeholders(std::string_view text) {
  std::multiset<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    out.insert(std::string(text.substr(open, close == std::string_view::npos ? close : close - open + 1)));
  }
  return out;
}

std::size_t mnemonics(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (i + 1 < text.size() && text[i + 1] == '&') {
      ++i;
    } else {
      ++count;
    }
  }
  return count;
}

TEST(TranslationSourcesTest, PlaceholderAndMnemonicReaders) {
  EXPECT_EQ(placeholders("{1} z {0}, {} i {nazwa} {0} {"),
            (std::multiset<std::string>{"{0}", "{0}", "{1}", "{}", "{nazwa}", "{"}));
  EXPECT_EQ(mnemonics("&Plik"), 1U);
  EXPECT_EQ(mnemonics("A && B"), 0U);
  EXPECT_EQ(mnemonics("&&&x"), 1U);
}

TEST(TranslationSourcesTest, RowsKeepPlaceholdersAndMnemonics) {
  ASSERT_FALSE(embedded_texts().empty());
  for (const TextRow& row : embedded_texts()) {
    for (const std::string_view text : row.translations) {
      EXPECT_FALSE(text.empty()) << row.key;
      EXPECT_EQ(placeholders(text), placeholders(row.polish)) << row.key << " -> " << text;
      EXPECT_EQ(mnemonics(text), mnemonics(row.polish)) << row.key << " -> " << text;
    }
  }
}

// Keys are the rows' identity: dotted lower-case ASCII names, unique, in byte order so that a new
// row has one place. A Polish text has one row, as a lookup could not choose between two.
TEST(TranslationSourcesTest, KeysAndPolishTextsAreUnique) {
  const auto rows = embedded_texts();
  EXPECT_GE(rows.size(), 900U);
  const std::regex key_form("[a-z0-9_]+(\\.[a-z0-9_]+)+");
  std::set<std::string_view> polish;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(std::regex_match(rows[i].key.begin(), rows[i].key.end(), key_form)) << rows[i].key;
    EXPECT_TRUE(polish.insert(rows[i].polish).second) << rows[i].key << " repeats the Polish text " << rows[i].polish;
    if (i > 0) {
      EXPECT_LT(rows[i - 1].key, rows[i].key) << rows[i].key << " is out of order or repeated";
    }
  }
  EXPECT_TRUE(translation_table(rows).has_value());
}

TEST(TranslationSourcesTest, TextsKeptPolishHaveNoRow) {
  const auto table = texts_with_rows();
  ASSERT_FALSE(table.empty());
  for (const auto& text : kKeptPolish) EXPECT_FALSE(table.contains(text)) << text;
}

}  // namespace
}  // namespace kovra
