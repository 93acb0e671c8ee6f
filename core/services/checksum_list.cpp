/*
 * Reads a list of checksums and sorts its entries into matching, mismatched, missing and
 * malformed. The text is parsed line by line, first as the BSD form and otherwise as the GNU form,
 * into entries that keep their line numbers. The algorithm comes from the list's file name if that
 * tells it, then from a BSD line, then from the length of the first digest. It has to be settled
 * before any entry is examined, because it fixes the digest length each one must have. Files that
 * can be found are hashed together in one call at the end.
 */
#include "core/services/checksum_list.hpp"

#include <algorithm>
#include <array>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/disk/safe_path.hpp"
#include "core/disk/selection.hpp"
#include "core/services/checksums.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

constexpr std::string_view kSumsSuffix = "sums";
constexpr std::string_view kBsdSeparator = ") = ";
constexpr std::string_view kBsdOpening = " (";

// Texts inside a name, tried in this order once the known names and extensions named nothing.
constexpr std::array<std::pair<std::string_view, HashAlgorithm>, 4> kNameParts = {{
    {"sha512", HashAlgorithm::Sha512},
    {"sha3", HashAlgorithm::Sha3_256},
    {"blake3", HashAlgorithm::Blake3},
    {"sha256", HashAlgorithm::Sha256},
}};

bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// "SHA256SUMS", "b3sums", "SHA3-256SUMS", also with one extension ("B3SUMS.txt"): the
// algorithm before "sums".
std::optional<HashAlgorithm> algorithm_of_sums_name(std::string_view lower) {
  const std::size_t dot = lower.rfind('.');
  // For "b3sums.txt" the full name does not end in "sums", but the second candidate "b3sums" does
  // and leaves "b3". Without a dot, substr takes the whole name and both candidates are equal.
  for (std::string_view name : {lower, lower.substr(0, dot)}) {
    if (name.ends_with(kSumsSuffix)) {
      if (auto known = parse_hash_algorithm(name.substr(0, name.size() - kSumsSuffix.size()))) return known;
    }
  }
  return std::nullopt;
}

std::optional<HashAlgorithm> algorithm_of_extension(std::string_view lower) {
  const std::size_t dot = lower.rfind('.');
  // A dot in first place marks a hidden file rather than an extension, so ".sha256" names nothing
  // here.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return parse_hash_algorithm(lower.substr(dot + 1));
}

std::optional<HashAlgorithm> algorithm_inside_name(std::string_view lower) {
  for (const auto& [part, algorithm] : kNameParts) {
    if (lower.find(part) != std::string_view::npos) return algorithm;
  }
  return std::nullopt;
}

// "SHA256 (name) = digest": the name runs from the first " (" to the last ") = ".
bool parse_bsd_line(std::string_view line, std::uint64_t number, ChecksumList& list) {
  // Searching for the last separator and the first opening lets the name contain parentheses:
  // "SHA256 (a (1).txt) = ab12" gives the name "a (1).txt". Returning false leaves the list
  // untouched, so the line can be tried as GNU.
  const std::size_t separator = line.rfind(kBsdSeparator);
  if (separator == std::string_view::npos) return false;
  const std::size_t opening = line.substr(0, separator).find(kBsdOpening);
  if (opening == std::string_view::npos) return false;
  // An algorithm already known, from the file name or an earlier line, is kept; a later line
  // naming another one does not change it.
  if (!list.algorithm) list.algorithm = parse_hash_algorithm(line.substr(0, opening));
  const std::string_view name = line.substr(opening + kBsdOpening.size(), separator - opening - kBsdOpening.size());
  const std::string_view digest = trim_white_space(line.substr(separator + kBsdSeparator.size()));
  // Lower case matters because check_checksum_list compares digests as plain text.
  list.entries.push_back({ascii_lower(digest), std::string(name), number});
  return true;
}

// "digest  name" or "digest *name"; a digest that is not hexadecimal makes the line malformed.
void parse_gnu_line(std::string_view line, std::uint64_t number, ChecksumList& list) {
  const auto space = std::find_if(line.begin(), line.end(), is_ascii_space);
  const std::string_view digest(line.begin(), space);
  if (!std::all_of(digest.begin(), digest.end(), is_hex_digit)) {
    list.malformed.push_back(number);
    return;
  }
  // Only the gap after the digest is skipped, so spaces inside a name survive: "ab12  my file.txt"
  // gives "my file.txt". A leading star is the binary-mode mark of the sha256sum family, not part
  // of the name.
  std::string_view name(std::find_if_not(space, line.end(), is_ascii_space), line.end());
  while (name.starts_with('*')) name.remove_prefix(1);
  list.entries.push_back({ascii_lower(digest), std::string(name), number});
}

Result<std::string> read_list_text(const std::filesystem::path& list) {
  const auto refuse = [&](const std::string& why) {
    return fail(CoreError::invalid_input("Nie można odczytać " + name_text(list) + ": " + why));
  };
  // Opening a FIFO would wait for a writer, reading a device would never end.
  if (is_special_file(list)) return refuse(std::string(kNotRegularFileToHash));
  auto file = File::open_read(list);
  if (!file) return refuse(system_error_text(file.error()));
  const auto size = file->size();
  if (!size) return refuse(system_error_text(size.error()));
  // Checked before the buffer is allocated, since the whole list is held in memory.
  if (*size > kChecksumListMaxBytes) return refuse("plik ma ponad 1 GiB, to nie jest lista sum");
  std::string text(static_cast<std::size_t>(*size), '\0');
  const auto got = file->read_full(std::as_writable_bytes(std::span(text)));
  if (!got) return refuse(system_error_text(got.error()));
  // The file may have become shorter since its size was taken; without this the text would end in
  // zero bytes.
  text.resize(*got);
  if (!is_valid_utf8(text)) return refuse("to nie jest tekst UTF-8");
  return text;
}

HashAlgorithm decided_algorithm(const ChecksumList& list) {
  if (list.algorithm) return *list.algorithm;
  // A digest has two hexadecimal digits per byte, so SHA-512 shows as 128 characters. SHA3-256 and
  // BLAKE3 digests are usually as long as SHA-256 ones, so length cannot tell them apart and such
  // lists need a name or a BSD line that does.
  const bool long_digest = !list.entries.empty() && list.entries.front().digest.size() == 2 * hash_digest_size(HashAlgorithm::Sha512);
  return long_digest ? HashAlgorithm::Sha512 : HashAlgorithm::Sha256;
}

}  // namespace

std::optional<HashAlgorithm> algorithm_from_list_name(std::string_view file_name) {
  const std::string lower = ascii_lower(file_name);
  if (auto known = algorithm_of_sums_name(lower)) return known;
  if (auto known = algorithm_of_extension(lower)) return known;
  return algorithm_inside_name(lower);
}

ChecksumList parse_checksum_list(std::string_view text, std::optional<HashAlgorithm> algorithm) {
  ChecksumList list;
  list.algorithm = algorithm;
  for (const NumberedLine& line : numbered_trimmed_lines(text)) {
    if (line.text.starts_with('#')) continue;
    if (!parse_bsd_line(line.text, line.number, list)) parse_gnu_line(line.text, line.number, list);
  }
  return list;
}

Result<CheckOutcome> check_checksum_list(const std::filesystem::path& list_path, std::uint64_t threads) {
  const auto text = read_list_text(list_path);
  if (!text) return fail(text.error());
  const std::string file_name = path_to_utf8(list_path.filename());
  // A file name that is not UTF-8 gives no hint, and the list's own content then decides.
  const ChecksumList list = parse_checksum_list(*text, is_valid_utf8(file_name) ? algorithm_from_list_name(file_name) : std::nullopt);

  CheckOutcome outcome;
  outcome.algorithm = decided_algorithm(list);
  outcome.malformed = list.malformed;
  // Names are resolved against the list's own folder, not the working directory, except for a bare
  // list name, where the two are the same.
  const std::filesystem::path folder = list_path.has_parent_path() ? list_path.parent_path() : ".";
  std::vector<std::filesystem::path> queued;
  // Runs parallel to `queued`: index i in both is the same entry. The pointers stay valid because
  // `list` is const and outlives them.
  std::vector<const ChecksumEntry*> queued_entries;
  for (const ChecksumEntry& entry : list.entries) {
    if (entry.digest.size() != 2 * hash_digest_size(outcome.algorithm)) {
      outcome.malformed.push_back(entry.line);
      continue;
    }
    // Backslashes are turned only in this copy, so lists written on Windows can be followed while
    // the outcome still reports the name as listed.
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto joined = safe_join_relative(folder, name);
    // A name that cannot be joined to the folder is reported as missing, just like one with no
    // plain file behind it.
    if (!joined || !is_plain_file(*joined)) {
      outcome.missing.push_back(entry.name);
      continue;
    }
    queued.push_back(*joined);
    queued_entries.push_back(&entry);
  }
  // Lines with a wrong digest length were appended after those the parser rejected, so sorting
  // restores the order of the list.
  std::ranges::sort(outcome.malformed);
  const std::array<HashAlgorithm, 1> algorithm = {outcome.algorithm};
  const std::vector<FileDigests> digests = digest_files(queued, algorithm, threads);
  for (std::size_t i = 0; i < queued.size(); ++i) {
    // A file that could not be hashed counts as mismatched, and testing the error first keeps its
    // digests from being read. front() is the only digest asked for, as `algorithm` holds one
    // entry.
    const bool same = !digests[i].error && digests[i].digests.front() == queued_entries[i]->digest;
    (same ? outcome.ok : outcome.mismatched).push_back(queued_entries[i]->name);
  }
  return outcome;
}

}  // namespace kovra
