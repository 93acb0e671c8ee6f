/*
 * Turns the argument list into one CliOptions by walking it once from left to right. parse_args
 * takes the command word, then calls parse_one for each argument not already used as a value.
 * parse_one tries the flags, the two source actions and the value options in turn, and otherwise
 * keeps the argument as a path. A value option moves the shared index past its value and lets its
 * setter convert and store it. The first refusal ends the walk and its error is returned in place
 * of the options. The value readers below are pure functions that answer with an empty optional
 * when they refuse.
 */
#include "cli/args.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

namespace kovra {

namespace {

constexpr std::string_view kPasswordArgumentRefusal =
    "Haslo w argumencie jest niebezpieczne (widac je w liscie procesow). Uzyj --password-stdin, "
    "--password-env albo --password-prompt.";

using FlagField = bool CliOptions::*;

// The array size must equal the number of rows. A larger size would add rows with an empty name
// and a null member pointer, and an empty argument would then match one of them and write through
// it.
constexpr std::array<std::pair<std::string_view, FlagField>, 16> kFlags = {{
    {"--json", &CliOptions::json},
    {"--fido", &CliOptions::fido},
    {"--remove-fido", &CliOptions::remove_fido},
    {"--sfx", &CliOptions::sfx},
    {"--pad", &CliOptions::pad},
    {"--verify", &CliOptions::verify},
    {"--overwrite", &CliOptions::overwrite},
    {"--strong-kdf", &CliOptions::strong_kdf},
    {"--show-names", &CliOptions::show_names},
    {"--hide-names", &CliOptions::hide_names},
    {"--no-password", &CliOptions::no_password},
    {"--generate-password", &CliOptions::generated_password},
    {"--no-bomb-check", &CliOptions::no_bomb_check},
    {"--custody-report", &CliOptions::custody_report},
    {"--password-stdin", &CliOptions::password_stdin},
    {"--password-prompt", &CliOptions::password_prompt},
}};

// A value option stores its argument: `raw` is the argument as the system gave it (for paths),
// `text` its UTF-8 form (for everything else).
using ValueSetter = Status (*)(CliOptions& options, const OsString& raw, const std::string& text);

// One spelling of an option that takes a value. Two spellings may share a setter and a canonical
// name, so "--output" at the end of the line is reported as missing a value for "-o".
struct ValueOption {
  std::string_view name;
  std::string_view canonical;  // the name that "value missing" shows
  ValueSetter set;
};

Status refuse(std::string_view prefix, std::string_view value) {
  return fail(CoreError::invalid_input(std::string(prefix) + std::string(value)));
}

// Built from the raw argument, so the path does not pass through the UTF-8 conversion.
constexpr ValueSetter kSetOutput = [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
  o.output = std::filesystem::path(raw);
  return {};
};
constexpr ValueSetter kSetDest = [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
  o.dest = std::filesystem::path(raw);
  return {};
};

// As with kFlags, the size must match the rows: a spare row would have an empty name and a null
// setter. Setters that assign let the last occurrence win, while --to and --algo collect every
// occurrence.
const std::array<ValueOption, 27> kValueOptions = {{
    {"-o", "-o", kSetOutput},
    {"--output", "-o", kSetOutput},
    {"-d", "-d", kSetDest},
    {"--dest", "-d", kSetDest},
    {"--level", "--level",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       // The empty optional of an unknown name is stored before the refusal, which does no harm
       // because parse_args drops the options on failure.
       o.level = parse_level_name(text);
       return o.level ? Status{} : refuse("Nieznany poziom: ", text);
     }},
    {"--encrypt", "--encrypt",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.encrypt = parse_cipher_suite_name(text);
       return o.encrypt ? Status{} : refuse("Nieznane szyfrowanie: ", text);
     }},
    {"--format", "--format",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       const auto format = archive_format_from_name(text);
       // A known format is still refused when it cannot be written, with the same message as an
       // unknown one.
       if (!format || !is_writable_format(*format)) return refuse("Nieznany format: ", text);
       o.format = format;
       return {};
     }},
    {"--conflict", "--conflict",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       constexpr std::array<std::pair<std::string_view, ConflictMode>, 3> kModes = {{
           {"rename", ConflictMode::rename},
           {"overwrite", ConflictMode::overwrite},
           {"skip", ConflictMode::skip},
       }};
       for (const auto& [name, mode] : kModes) {
         if (equals_ignore_ascii_case(text, name)) {
           o.conflict = mode;
           return {};
         }
       }
       return refuse("Nieznana opcja --conflict: ", text);
     }},
    {"--threads", "--threads",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       const auto count = parse_count(text);
       // Zero passes here and equals the default, which leaves the number to the job.
       if (!count) return fail(CoreError::invalid_input("--threads wymaga liczby."));
       o.threads = *count;
       return {};
     }},
    {"--split", "--split",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       const auto size = parse_split_size(text);
       if (!size) return refuse("Niepoprawny rozmiar: ", text);
       o.split = *size;
       return {};
     }},
    {"--algo", "--algo",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       // Splits at commas: "a,b" finds the comma at 1, reads "a", drops two characters and reads
       // "b" as the last piece. Order and duplicates are kept, and an empty piece goes to
       // parse_hash_algorithm like any other.
       std::string_view rest = text;
       while (true) {
         const std::size_t comma = rest.find(',');
         const std::string_view piece = rest.substr(0, comma);
         const auto algorithm = parse_hash_algorithm(piece);
         if (!algorithm) return refuse("Nieznany algorytm: ", piece);
         o.algos.push_back(*algorithm);
         if (comma == std::string_view::npos) return {};
         rest.remove_prefix(comma + 1);
       }
     }},
    {"--write", "--write",
     [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
       o.write = std::filesystem::path(raw);
       return {};
     }},
    {"--words", "--words",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       const auto count = parse_count(text);
       if (!count) return fail(CoreError::invalid_input("--words wymaga liczby."));
       o.words = *count;
       return {};
     }},
    {"--channel", "--channel",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.channel = parse_channel_name(text);
       return o.channel ? Status{} : refuse("Nieznany sposob wysylki: ", text);
     }},
    {"--name", "--name",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.name = text;
       return {};
     }},
    {"--case", "--case",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.case_id = text;
       return {};
     }},
    {"--sender", "--sender",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.sender = text;
       return {};
     }},
    {"--recipient", "--recipient",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.recipient = text;
       return {};
     }},
    {"--keyfile", "--keyfile",
     [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
       o.keyfile = std::filesystem::path(raw);
       return {};
     }},
    {"--identity", "--identity",
     [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
       o.identity = std::filesystem::path(raw);
       return {};
     }},
    {"--to", "--to",
     [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
       o.to.emplace_back(raw);
       return {};
     }},
    {"--sign", "--sign",
     [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
       o.sign = std::filesystem::path(raw);
       return {};
     }},
    {"--sign-password-env", "--sign-password-env",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.sign_password_env = text;
       return {};
     }},
    {"--url", "--url",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.url = text;
       return {};
     }},
    {"--key", "--key",
     [](CliOptions& o, const OsString& raw, const std::string&) -> Status {
       o.key = std::filesystem::path(raw);
       return {};
     }},
    {"--old-password-env", "--old-password-env",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.old_password_env = text;
       return {};
     }},
    {"--password-env", "--password-env",
     [](CliOptions& o, const OsString&, const std::string& text) -> Status {
       o.password_env = text;
       return {};
     }},
}};

std::string os_to_text(const OsString& arg) { return path_to_utf8(std::filesystem::path(arg)); }

// One argument after the command word; `next` is the index of the argument after it and moves
// past a value that the option takes.
Status parse_one(CliOptions& options, std::span<const OsString> args, std::size_t& next) {
  // The caller has already stepped past this argument, so next is at least 1 and may equal
  // args.size() when this is the last one.
  const OsString& raw = args[next - 1];
  const std::string text = os_to_text(raw);
  // Option names are compared exactly, case included, unlike the cipher, channel and conflict
  // names given as values.
  for (const auto& [name, field] : kFlags) {
    if (text == name) {
      options.*field = true;
      return {};
    }
  }
  // --delete and --wipe write the same field, so the later one on the line decides.
  if (text == "--delete") {
    options.source_action = DeleteSources::Delete;
    return {};
  }
  if (text == "--wipe") {
    options.source_action = DeleteSources::Wipe;
    return {};
  }
  for (const ValueOption& option : kValueOptions) {
    if (text != option.name) continue;
    if (next >= args.size()) {
      return fail(CoreError::invalid_input("Brak wartosci dla " + std::string(option.canonical) + "."));
    }
    // The value is taken whatever it looks like: "-o --json" stores "--json" as the output path
    // and does not set the flag.
    const OsString& value = args[next++];
    return option.set(options, value, os_to_text(value));
  }
  // Needs its own check before the fallbacks below, since "-p" would otherwise be stored as a
  // path. The message does not include the argument that follows, so a typed password is not
  // repeated on the screen.
  if (text == "-p" || text == "--password") {
    return fail(CoreError::invalid_input(std::string(kPasswordArgumentRefusal)));
  }
  // Only two leading dashes mark an unknown option; an unmatched argument with a single dash is
  // kept as a path.
  if (text.starts_with("--")) return refuse("Nieznana opcja: ", text);
  options.paths.emplace_back(raw);
  return {};
}

}  // namespace

// Reads an unsigned decimal number with at most one leading plus: "+12" gives 12, while "", "+",
// "-1", "1.5" and " 7" are refused.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // With nothing but digits left, the conversion below can fail only on overflow, so
  // 18446744073709551616 is refused rather than wrapped or capped.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

// A number too large or too small for a double ("1e400", "1e-400"): a positive one saturates
// like any other size of 2^64 or more, or cuts to 0 bytes (no splitting) when it is tiny.
std::optional<std::uint64_t> out_of_range_split_size(std::string_view number) {
  if (number.starts_with('-')) return std::nullopt;
  // Only a capital E is searched for, because parse_split_size has already upper-cased the text.
  const std::size_t exponent = number.find('E');
  const bool tiny = exponent != std::string_view::npos && number.substr(exponent + 1).starts_with('-');
  return tiny ? std::uint64_t{0} : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

// Reads a size such as "1,5 gb": it becomes "1.5 GB", the unit is cut off and sets the factor to
// 1e9, the rest is trimmed to "1.5", and the result is 1500000000. Without a unit the number
// counts bytes. Fractions of a byte are cut off, so "0.5" gives 0, which means no splitting.
std::optional<std::uint64_t> parse_split_size(std::string_view typed) {
  std::string text(trim_white_space(typed));
  // Upper-casing makes units match in any case and leaves the exponent letter as E. The comma is
  // replaced because from_chars accepts only a point.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == ',') c = '.';
  }
  double factor = 1;
  if (text.size() > 1) {
    constexpr std::array<std::pair<std::string_view, double>, 3> kUnits = {{
        {"GB", 1e9},
        {"MB", 1e6},
        {"KB", 1e3},
    }};
    for (const auto& [unit, unit_factor] : kUnits) {
      if (text.ends_with(unit)) {
        text.resize(text.size() - unit.size());
        factor = unit_factor;
        break;
      }
    }
  }
  // Trimmed again because removing the unit can leave the blank that stood before it. The plus is
  // removed by hand since from_chars does not accept one.
  std::string_view number = trim_white_space(text);
  if (number.starts_with('+')) number.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Leftover characters are checked before the range error, so "1e400x" is refused as malformed
  // instead of being treated as a huge size.
  if (number.empty() || end != number.data() + number.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) return out_of_range_split_size(number);
  // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
  if (error != std::errc() || !(value > 0)) return std::nullopt;
  const double bytes = value * factor;
  // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such sizes, infinity
  // included, are capped before the cast.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (bytes >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

// Several spellings, English and Polish, lead to one suite. "512" and "768" are compared as names
// here, not read as numbers.
std::optional<CipherSuite> parse_cipher_suite_name(std::string_view text) {
  constexpr std::array<std::pair<std::string_view, CipherSuite>, 14> kNames = {{
      {"none", CipherSuite::None},
      {"brak", CipherSuite::None},
      {"aes", CipherSuite::Aes256},
      {"aes256", CipherSuite::Aes256},
      {"aes-256", CipherSuite::Aes256},
      {"cascade", CipherSuite::Cascade},
      {"kaskada", CipherSuite::Cascade},
      {"512", CipherSuite::Cascade},
      {"twofish", CipherSuite::Twofish},
      {"serpent", CipherSuite::Serpent},
      {"cascade3", CipherSuite::Cascade3},
      {"kaskada3", CipherSuite::Cascade3},
      {"768", CipherSuite::Cascade3},
      {"aes-twofish-serpent", CipherSuite::Cascade3},
  }};
  for (const auto& [name, suite] : kNames) {
    if (equals_ignore_ascii_case(text, name)) return suite;
  }
  return std::nullopt;
}

// Ignores ASCII case but does not trim, so a name with blanks around it is not found.
std::optional<ParcelChannel> parse_channel_name(std::string_view text) {
  constexpr std::array<std::pair<std::string_view, ParcelChannel>, 10> kNames = {{
      {"mail", ParcelChannel::mail},
      {"email", ParcelChannel::mail},
      {"e-mail", ParcelChannel::mail},
      {"cloud", ParcelChannel::cloud},
      {"chmura", ParcelChannel::cloud},
      {"link", ParcelChannel::cloud},
      {"media", ParcelChannel::media},
      {"usb", ParcelChannel::media},
      {"pendrive", ParcelChannel::media},
      {"plyta", ParcelChannel::media},
  }};
  for (const auto& [name, channel] : kNames) {
    if (equals_ignore_ascii_case(text, name)) return channel;
  }
  return std::nullopt;
}

Result<CliOptions> parse_args(std::span<const OsString> args) {
  CliOptions options;
  // Without a command word the result is a success with an empty command, not an error.
  if (args.size() < 2) return options;
  options.command = os_to_text(args[1]);
  std::size_t next = 2;
  while (next < args.size()) {
    // Stepping first lets parse_one advance the index further for a value. For {prog, pack, -o,
    // out, file} it reads index 2, takes index 3 as the value, and the next turn reads index 4.
    ++next;
    if (auto status = parse_one(options, args, next); !status) return std::unexpected(status.error());
  }
  return options;
}

// Returns the variable names, not their contents, in a fixed order and without options that were
// not given. A name used by two options appears twice.
std::vector<std::string> secret_environment_names(const CliOptions& options) {
  std::vector<std::string> names;
  for (const auto* name : {&options.password_env, &options.sign_password_env, &options.old_password_env}) {
    if (*name) names.push_back(**name);
  }
  return names;
}

}  // namespace kovra
