/*
 * Parses the bytes of a PDF into a PdfFile, decrypts it when it can and answers questions about
 * its objects and pages. PdfLoader follows the cross-reference sections from the end of the file,
 * newest first, then loads plain objects and after them those packed in object streams. If that
 * fails, or leads to an incomplete or empty page tree, it scans the bytes for objects instead.
 * PdfFile::open runs the loader, unlocks an encrypted file and may load it a second time with the
 * key. One memory budget per loader covers the parsing, and running out of it is an error that no
 * rescan follows.
 */
#include "core/pdf/pdf_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "core/crypto/secret.hpp"
#include "core/pdf/pdf_decryption.hpp"
#include "core/pdf/pdf_filters.hpp"
#include "core/pdf/pdf_security.hpp"

namespace kovra {

namespace {

constexpr std::size_t kStartXrefWindow = 2048;
// Eight bytes are what the 64-bit fields of add_stream_entry can hold.
constexpr int kMaxXrefFieldWidth = 8;

CoreError damaged(std::string what) { return CoreError::corrupted(std::move(what)); }

// Accepts null, so a failed find can be passed in, and does not follow references.
std::optional<std::int64_t> integer_of(const PdfObject* object) {
  if (object == nullptr) return std::nullopt;
  if (const auto* value = std::get_if<std::int64_t>(&object->value)) return *value;
  return std::nullopt;
}

// Searches the last `window` bytes and returns a position in the whole data: with 5000 bytes and a
// window of 2048 the search starts at 2952, and a hit 1900 bytes into that tail is returned as
// 4852.
std::optional<std::size_t> find_last(std::string_view data, std::string_view what, std::size_t window) {
  const std::size_t start = data.size() > window ? data.size() - window : 0;
  const std::size_t at = data.substr(start).rfind(what);
  if (at == std::string_view::npos) return std::nullopt;
  return start + at;
}

// Whether an "endstream" whose keyword ends at `at` closes its object: "endobj", the next
// object's "N G obj" or the end of the file follows it. Only white space is skipped, never a
// comment, so the stretches that the checks of all the file's "endstream"s read do not overlap.
bool closes_object(std::string_view data, std::size_t at) {
  const auto skip_white = [&] {
    while (at < data.size() && pdf_is_space(data[at])) ++at;
  };
  const auto take = [&](std::string_view word) {
    // The word must end there: a regular character right after it, as in "endobjx", means it is
    // part of a longer word.
    if (data.substr(at, word.size()) != word || (at + word.size() < data.size() && pdf_is_regular(data[at + word.size()]))) return false;
    at += word.size();
    return true;
  };
  const auto take_number = [&] {
    const std::size_t start = at;
    while (at < data.size() && pdf_is_digit(data[at]) && at - start < kPdfMaxNumberDigits) ++at;
    return at > start;
  };
  skip_white();
  if (at >= data.size() || take("endobj")) return true;
  if (!take_number()) return false;
  skip_white();
  if (!take_number()) return false;
  skip_white();
  return take("obj");
}

// The first value of a key stays. Sections are read newest first, so older trailers fill gaps but
// do not override.
void merge_missing(PdfDictionary& into, const PdfDictionary& from) {
  for (const PdfDictionaryEntry& entry : from.entries) {
    if (into.find(entry.key) == nullptr) into.entries.push_back(entry);
  }
}

}  // namespace

// The loader is PdfFile's friend, so it lives outside the anonymous namespace, and so must what
// it holds.
struct PdfXrefEntry {
  int type = 0;                 // 1 at an offset, 2 inside an object stream
  std::uint64_t field2 = 0;     // offset, or the object stream's number
  std::uint64_t field3 = 0;     // generation, or the index in the object stream
};

// Loads one file. The data is a view, so the bytes must outlive the loader, and a given decryption
// is kept as a pointer and must outlive it too. Maps and budget are shared by the methods, which
// is why the cross-reference route and the scan run one after the other with start_over between
// them.
class PdfLoader {
 public:
  // With `decryption`, object streams are decrypted before their objects are parsed.
  explicit PdfLoader(std::string_view data, const PdfDecryption* decryption = nullptr)
      : data_(data), decryption_(decryption), budget_(pdf_memory_budget(data.size()), "PDF objects") {}

  Result<PdfFile> load() {
    if (auto version = read_version(); !version) return std::unexpected(version.error());
    file_.source_size_ = data_.size();
    auto from_xref = load_from_xref();
    // Has to run before a scan, which clears the entries this list is made from.
    remember_listed_objects();
    // A spent budget ends the load here: a scan would charge the same budget and could not get
    // further.
    if (budget_.exhausted()) return std::unexpected(budget_.error());
    if (from_xref && file_.trailer_.find("Root") != nullptr) {
      const PdfPageTree listed = pdf_page_tree(file_);
      // A cross-reference route counts as good when its tree has pages and no dead ends; otherwise
      // the scan gets a chance to find more.
      if (listed.complete && !listed.pages.empty()) return std::move(file_);
      return rebuilt_if_more_pages(listed.pages.size());
    }
    const CoreError reason = from_xref ? damaged("PDF trailer has no Root") : from_xref.error();
    // A limit is no sign of damage, so it is reported rather than answered with a scan.
    if (reason.kind() == ErrorKind::Limit) return std::unexpected(reason);
    start_over();
    recover();
    if (budget_.exhausted()) return std::unexpected(budget_.error());
    // The reason reported is why the cross-reference data failed, as it says more than a scan that
    // found no Root.
    if (file_.trailer_.find("Root") == nullptr) return std::unexpected(reason);
    file_.recovered_ = true;
    return std::move(file_);
  }

 private:
  Status read_version() {
    const std::size_t at = data_.substr(0, kPdfHeaderWindow).find("%PDF-");
    if (at == std::string_view::npos) return std::unexpected(damaged("no PDF header"));
    // Takes up to seven digits and dots after the five characters "%PDF-": "%PDF-1.7" gives "1.7".
    std::size_t end = at + 5;
    while (end < data_.size() && end - at < 12 && (pdf_is_digit(data_[end]) || data_[end] == '.')) ++end;
    file_.version_ = std::string(data_.substr(at + 5, end - at - 5));
    base_ = at;
    return {};
  }

  // Forgets what the cross-reference data gave, keeping the header and the listed numbers.
  void start_over() {
    // The budget is left alone, so what the first attempt charged stays charged.
    PdfFile fresh;
    fresh.version_ = std::move(file_.version_);
    fresh.source_size_ = file_.source_size_;
    fresh.listed_in_use_ = std::move(file_.listed_in_use_);
    file_ = std::move(fresh);
    entries_.clear();
    // These cached objects must go too: loading moves objects out of them, and a scan that reused
    // them would find emptied ones.
    object_streams_.clear();
    compressed_.clear();
  }

  // Sections that name each other as Prev, a damaged object or a catalog they cannot reach can
  // hide pages that a scan of the file finds: the scan wins when it reaches more pages.
  Result<PdfFile> rebuilt_if_more_pages(std::size_t listed_pages) {
    // The listed file is set aside whole while the scan fills a new one. The scan has to reach
    // strictly more pages to be returned; on a tie, without a Root or with the budget spent, the
    // listed file comes back.
    PdfFile listed;
    std::swap(listed, file_);
    file_.version_ = listed.version_;
    file_.source_size_ = listed.source_size_;
    file_.listed_in_use_ = listed.listed_in_use_;
    std::set<std::uint32_t> listed_compressed = std::move(compressed_);
    start_over();
    recover();
    if (!budget_.exhausted() && file_.trailer_.find("Root") != nullptr && pdf_page_count(file_) > listed_pages) {
      file_.recovered_ = true;
      return std::move(file_);
    }
    // compressed_ must describe the file that is returned, as PdfFile::decrypt uses it to tell
    // which objects are plain already.
    compressed_ = std::move(listed_compressed);
    return listed;
  }

  // ---- cross-reference data ----

  void remember_listed_objects() {
    // Types 1 and 2 are objects in use; entries marked free are left out. The numbers come out in
    // ascending order.
    for (const auto& [number, entry] : entries_) {
      if (entry.type == 1 || entry.type == 2) file_.listed_in_use_.push_back(number);
    }
  }

  Status load_from_xref() {
    const auto keyword = find_last(data_, "startxref", kStartXrefWindow);
    if (!keyword) return std::unexpected(damaged("no startxref"));
    // Nine is the length of "startxref"; the offset follows the keyword.
    PdfLexer lexer(data_, *keyword + 9);
    const auto offset = lexer.take_unsigned();
    if (!offset) return std::unexpected(damaged("bad startxref"));
    // The sections read so far: a Prev that leads back to one of them would otherwise loop for
    // ever.
    std::set<std::uint64_t> visited;
    std::optional<std::uint64_t> next = *offset;
    while (next) {
      if (visited.size() >= kPdfMaxXrefSections) return std::unexpected(CoreError::limit("too many PDF cross-reference sections"));
      if (!visited.insert(*next).second) return std::unexpected(damaged("PDF cross-reference sections name each other as Prev"));
      auto previous = read_section(*next);
      if (!previous) return std::unexpected(previous.error());
      next = *previous;
    }
    return load_entries();
  }

  std::optional<std::uint64_t> section_offset(std::uint64_t offset) const {
    if (offset < data_.size()) return offset;
    if (base_ > 0 && offset + base_ < data_.size()) return offset + base_;
    return std::nullopt;
  }

  // The offset of the previous section, if any.
  Result<std::optional<std::uint64_t>> read_section(std::uint64_t stated) {
    const auto offset = section_offset(stated);
    if (!offset) return std::unexpected(damaged("cross-reference offset beyond the end of the file"));
    PdfLexer lexer(data_, *offset);
    PdfDictionary trailer;
    if (lexer.take_keyword("xref")) {
      auto table = read_table(lexer);
      if (!table) return std::unexpected(table.error());
      trailer = std::move(*table);
      if (const auto stream_offset = integer_of(trailer.find("XRefStm")); stream_offset && *stream_offset >= 0) {
        auto hybrid = read_xref_stream(static_cast<std::uint64_t>(*stream_offset));
        if (!hybrid) return std::unexpected(hybrid.error());
      }
    } else {
      auto dictionary = read_xref_stream(*offset);
      if (!dictionary) return std::unexpected(dictionary.error());
      trailer = std::move(*dictionary);
    }
    // Done for each section on the way back, so the file's trailer ends up with the newest value
    // of each key.
    merge_missing(file_.trailer_, trailer);
    const auto previous = integer_of(trailer.find("Prev"));
    // A missing or negative Prev ends the chain.
    if (!previous || *previous < 0) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{static_cast<std::uint64_t>(*previous)};
  }

  // try_emplace keeps the first entry of a number, which is the newest one. Free entries are
  // stored as well, so an object deleted by an update is not brought back by an older section.
  // Number 0 heads the free list and is not an object.
  void add_entry(std::uint64_t number, PdfXrefEntry entry) {
    if (number == 0 || number > kPdfMaxObjectNumber) return;
    entries_.try_emplace(static_cast<std::uint32_t>(number), entry);
  }

  Result<PdfDictionary> read_table(PdfLexer& lexer) {
    // A table is a run of subsections, each "first count" and its entries, up to the trailer: "4
    // 2" is followed by the entries of objects 4 and 5.
    while (true) {
      if (lexer.take_keyword("trailer")) {
        lexer.skip_space();
        if (lexer.at_end() || data_.substr(lexer.position(), 2) != "<<") return std::unexpected(damaged("bad PDF trailer"));
        return lexer.parse_dictionary(0);
      }
      const auto first = lexer.take_unsigned();
      const auto count = lexer.take_unsigned();
      // An entry such as "0000000017 00000 n" takes 18 characters, so a count above a file's size
      // divided by 18 cannot be true. Checking it first keeps a made-up count from driving the
      // loop.
      if (!first || !count || *first + *count > kPdfMaxObjectNumber + 1 || *count > data_.size() / 18) {
        return std::unexpected(damaged("bad cross-reference table"));
      }
      for (std::uint64_t i = 0; i < *count; ++i) {
        const auto offset = lexer.take_unsigned();
        const auto generation = lexer.take_unsigned();
        const bool in_use = lexer.take_keyword("n");
        if (!offset || !generation || (!in_use && !lexer.take_keyword("f"))) {
          return std::unexpected(damaged("bad cross-reference entry"));
        }
        if (in_use) add_entry(*first + i, {1, *offset, *generation});
        else add_entry(*first + i, {0, 0, 0});
      }
    }
  }

  Result<PdfDictionary> read_xref_stream(std::uint64_t stated) {
    const auto offset = section_offset(stated);
    if (!offset) return std::unexpected(damaged("cross-reference stream beyond the end of the file"));
    // A cross-reference stream is read like any other object; its dictionary then serves as the
    // section's trailer.
    auto object = parse_indirect_at(*offset);
    if (!object) return std::unexpected(object.error());
    auto* stream = std::get_if<PdfStream>(&object->second);
    if (stream == nullptr || !stream->dictionary.has_type("XRef")) return std::unexpected(damaged("bad cross-reference stream"));
    auto data = decode_pdf_stream(stream->dictionary, stream->data, &budget_);
    if (!data) return std::unexpected(data.error());
    if (auto entries = read_xref_stream_entries(stream->dictionary, *data); !entries) return std::unexpected(entries.error());
    return std::move(stream->dictionary);
  }

  // W gives the byte widths of the three fields and Index pairs of first number and count. With W
  // [1 2 1] and Index [10 2 50 1], each entry takes 4 bytes and 12 bytes describe objects 10, 11
  // and 50.
  Status read_xref_stream_entries(const PdfDictionary& dictionary, std::string_view data) {
    const auto* widths = dictionary.find("W") ? std::get_if<PdfArray>(&dictionary.find("W")->value) : nullptr;
    const auto size = integer_of(dictionary.find("Size"));
    if (widths == nullptr || widths->items.size() != 3 || !size || *size < 0 || *size > kPdfMaxObjectNumber + 1) {
      return std::unexpected(damaged("bad cross-reference stream dictionary"));
    }
    std::array<int, 3> width{};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto value = integer_of(&widths->items[i]);
      if (!value || *value < 0 || *value > kMaxXrefFieldWidth) return std::unexpected(damaged("bad cross-reference field width"));
      width[i] = static_cast<int>(*value);
    }
    const std::size_t entry_size = static_cast<std::size_t>(width[0] + width[1] + width[2]);
    // Besides making no sense, a size of zero would divide by zero in the bound below.
    if (entry_size == 0) return std::unexpected(damaged("bad cross-reference field width"));
    // Without Index the entries run from object 0 up to Size.
    std::vector<std::int64_t> index{0, *size};
    if (const auto* listed = dictionary.find("Index") ? std::get_if<PdfArray>(&dictionary.find("Index")->value) : nullptr) {
      index.clear();
      // An item that is not an integer becomes -1, which the range check below refuses.
      for (const PdfObject& item : listed->items) index.push_back(integer_of(&item).value_or(-1));
    }
    std::size_t at = 0;
    for (std::size_t pair = 0; pair + 1 < index.size(); pair += 2) {
      const std::int64_t first = index[pair], count = index[pair + 1];
      // The count is held against the bytes that remain after the earlier pairs, so the substr in
      // the loop stays within the data.
      if (first < 0 || count < 0 || first + count > kPdfMaxObjectNumber + 1 ||
          static_cast<std::uint64_t>(count) > (data.size() - at) / entry_size) {
        return std::unexpected(damaged("cross-reference stream shorter than its index"));
      }
      for (std::int64_t i = 0; i < count; ++i, at += entry_size) {
        add_stream_entry(static_cast<std::uint64_t>(first + i), data.substr(at, entry_size), width);
      }
    }
    return {};
  }

  void add_stream_entry(std::uint64_t number, std::string_view bytes, const std::array<int, 3>& width) {
    std::array<std::uint64_t, 3> field{};
    std::size_t at = 0;
    for (std::size_t f = 0; f < 3; ++f) {
      // Fields are big-endian. With widths 1, 2, 1 the bytes 01 02 58 00 give type 1, offset
      // 0x0258 = 600 and generation 0.
      for (int i = 0; i < width[f]; ++i) field[f] = (field[f] << 8) | static_cast<unsigned char>(bytes[at++]);
    }
    // A type field of width 0 means type 1 by default. Types other than 0, 1 and 2 add no entry.
    if (width[0] == 0) field[0] = 1;
    if (field[0] == 1 || field[0] == 2) add_entry(number, {static_cast<int>(field[0]), field[1], field[2]});
    else if (field[0] == 0) add_entry(number, {0, 0, 0});
  }

  Status load_entries() {
    // Plain objects go first because the object streams that the second pass opens are among them.
    for (const auto& [number, entry] : entries_) {
      if (entry.type != 1) continue;
      const auto offset = section_offset(entry.field2);
      if (!offset) return std::unexpected(damaged("object " + std::to_string(number) + " beyond the end of the file"));
      auto object = parse_indirect_at(*offset);
      if (!object) return std::unexpected(object.error());
      // An entry that leads to another object makes the whole table doubtful: the load fails and
      // load() turns to the scan. The object is stored under the reference written in the file,
      // not the one in the entry.
      if (object->first.number != number) return std::unexpected(damaged("cross-reference offset of object " + std::to_string(number) + " is wrong"));
      file_.objects_.insert_or_assign(object->first, std::move(object->second));
    }
    for (const auto& [number, entry] : entries_) {
      if (entry.type != 2) continue;
      if (auto loaded = load_compressed(number, entry); !loaded) return loaded;
    }
    return {};
  }

  // ---- objects ----

  // "N G obj", the object, and for a dictionary followed by "stream" the stream's data.
  // The object's syntax must end before `end`; its stream data may run past it.
  Result<std::pair<PdfReference, PdfIndirect>> parse_indirect_at(std::size_t offset, bool resolve_length = true,
                                                                 std::size_t end = std::string_view::npos) {
    // The view is cut at its end and not at its start, so positions in the lexer remain positions
    // in the file.
    PdfLexer lexer(data_.substr(0, end), offset, &budget_);
    const auto number = lexer.take_unsigned();
    const auto generation = lexer.take_unsigned();
    // The bounds are checked before the casts below: a generation up to 65535 fits 16 bits.
    if (!number || !generation || *number > kPdfMaxObjectNumber || *generation > 65535 || !lexer.take_keyword("obj")) {
      return std::unexpected(damaged("no object at offset " + std::to_string(offset)));
    }
    const PdfReference reference{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
    auto object = lexer.parse(0);
    if (!object) return std::unexpected(object.error());
    auto* dictionary = std::get_if<PdfDictionary>(&object->value);
    if (dictionary == nullptr || !lexer.take_keyword("stream")) return std::pair{reference, PdfIndirect{std::move(*object)}};
    auto data = stream_data_at(lexer.position(), *dictionary, resolve_length);
    if (!data) return std::unexpected(data.error());
    PdfStream stream{std::move(*dictionary), std::move(*data)};
    // Replaces a Length that was wrong or a reference, so the dictionary agrees with the data that
    // was taken.
    stream.dictionary.set("Length", static_cast<std::int64_t>(stream.data.size()));
    return std::pair{reference, PdfIndirect{std::move(stream)}};
  }

  // The data after the keyword "stream": by Length when "endstream" follows it. Else, as other
  // readers recover a wrong Length, up to the first "endstream" that closes the object: the
  // data may hold the word itself (a page's text may name it), and stopping there would cut the
  // stream short. Without such an end, up to the next "endstream".
  Result<std::string> stream_data_at(std::size_t position, const PdfDictionary& dictionary, bool resolve_length) {
    // One line end after "stream" belongs to the keyword, not to the data: CR LF, or a single LF
    // or CR.
    if (data_.substr(position, 2) == "\r\n") position += 2;
    else if (position < data_.size() && (data_[position] == '\n' || data_[position] == '\r')) position += 1;
    const auto length = stated_length(dictionary.find("Length"), resolve_length);
    if (length && *length <= data_.size() - position) {
      // A stated length is believed when "endstream" is found right after it; a wrong one usually
      // lands elsewhere and falls through to the search.
      PdfLexer after(data_, position + *length);
      if (after.take_keyword("endstream")) return copied(data_.substr(position, *length));
    }
    const auto end = next_endstream(position);
    if (!end) return std::unexpected(damaged("stream without endstream"));
    std::size_t stop = *end;
    // The line end before "endstream" is not data. LF goes first and then CR, so CR LF is removed
    // whole, but no more than one line end.
    if (stop > position && data_[stop - 1] == '\n') --stop;
    if (stop > position && data_[stop - 1] == '\r') --stop;
    return copied(data_.substr(position, stop - position));
  }

  Result<std::string> copied(std::string_view bytes) {
    // Charged before the copy is made, so a stream beyond the budget is refused without its memory
    // being taken.
    if (auto charged = budget_.charge(bytes.size()); !charged) return std::unexpected(charged.error());
    return std::string(bytes);
  }

  // Every "endstream" of the file, and those that close their object, are found in one pass
  // when first needed: a search per stream would read to the end of the file for each stream
  // that lacks one.
  std::optional<std::size_t> next_endstream(std::size_t position) {
    if (!endstreams_) find_endstreams();
    // A closing one is preferred even when a plain one is nearer: with the word inside the data at
    // 100 and the closing one at 240, the answer is 240.
    if (const auto closing = first_from(endstreams_->closing, position)) return closing;
    return first_from(endstreams_->all, position);
  }

  void find_endstreams() {
    constexpr std::string_view keyword = "endstream";
    endstreams_.emplace();
    endstreams_->all = positions_of(keyword);
    for (const std::size_t at : endstreams_->all) {
      if (closes_object(data_, at + keyword.size())) endstreams_->closing.push_back(at);
    }
  }

  static std::optional<std::size_t> first_from(const std::vector<std::size_t>& sorted, std::size_t position) {
    // Relies on ascending order, which positions_of gives; a keyword exactly at `position` counts.
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), position);
    if (found == sorted.end()) return std::nullopt;
    return *found;
  }

  std::vector<std::size_t> positions_of(std::string_view keyword) const {
    std::vector<std::size_t> found;
    for (std::size_t at = data_.find(keyword); at != std::string_view::npos; at = data_.find(keyword, at + keyword.size())) {
      found.push_back(at);
    }
    return found;
  }

  std::optional<std::uint64_t> stated_length(const PdfObject* length, bool resolve_length) {
    if (const auto value = integer_of(length); value && *value >= 0) return static_cast<std::uint64_t>(*value);
    const auto* reference = length != nullptr ? std::get_if<PdfReference>(&length->value) : nullptr;
    // With resolve_length false a referenced Length is left unknown. referenced_length parses that
    // way, so a Length that leads to a stream with another referenced Length does not recurse.
    if (reference == nullptr || !resolve_length) return std::nullopt;
    // Failures are stored as an empty optional, so a Length that cannot be read is tried once too.
    if (const auto known = lengths_.find(reference->number); known != lengths_.end()) return known->second;
    const auto value = referenced_length(reference->number);
    lengths_.emplace(reference->number, value);
    return value;
  }

  // Read once per object however many streams name it.
  std::optional<std::uint64_t> referenced_length(std::uint32_t number) {
    const auto entry = entries_.find(number);
    // A Length kept inside an object stream is not looked up; the stream's end is then found by
    // its keyword.
    if (entry == entries_.end() || entry->second.type != 1) return std::nullopt;
    const auto offset = section_offset(entry->second.field2);
    if (!offset) return std::nullopt;
    auto object = parse_indirect_at(*offset, false);
    if (!object) return std::nullopt;
    const auto* direct = std::get_if<PdfObject>(&object->second);
    const auto value = integer_of(direct);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
  }

  // Each object is moved out of its parsed object stream: a number is listed once.
  Status load_compressed(std::uint32_t number, const PdfXrefEntry& entry) {
    // Checked before the cast to 32 bits below, which would otherwise turn a huge number into some
    // valid one.
    if (entry.field2 > kPdfMaxObjectNumber) return std::unexpected(damaged("bad object stream number"));
    if (entry.field2 == number) return std::unexpected(damaged("object stream " + std::to_string(number) + " lists itself"));
    auto objects = object_stream(static_cast<std::uint32_t>(entry.field2));
    if (!objects) return std::unexpected(objects.error());
    // The entry's index and the number in the stream's own header must agree, or the wrong object
    // would be stored under this number.
    if (entry.field3 >= (*objects)->size() || (**objects)[entry.field3].first != number) {
      return std::unexpected(damaged("object " + std::to_string(number) + " missing from its object stream"));
    }
    // Objects in object streams have generation 0 by definition.
    file_.objects_.insert_or_assign(PdfReference{number, 0}, PdfIndirect{std::move((**objects)[entry.field3].second)});
    compressed_.insert(number);
    return {};
  }

  using StreamObjects = std::vector<std::pair<std::uint32_t, PdfObject>>;

  Result<StreamObjects*> object_stream(std::uint32_t number) {
    // Handing out a pointer works because a std::map does not move its elements when others are
    // added.
    if (const auto cached = object_streams_.find(number); cached != object_streams_.end()) return &cached->second;
    // The entry names the stream by number alone, so the first reference with that number is
    // taken, whatever its generation.
    const auto found = file_.objects_.lower_bound(PdfReference{number, 0});
    const bool present = found != file_.objects_.end() && found->first.number == number;
    const auto* stream = present ? std::get_if<PdfStream>(&found->second) : nullptr;
    if (stream == nullptr || !stream->dictionary.has_type("ObjStm")) return std::unexpected(damaged("bad object stream " + std::to_string(number)));
    auto objects = decryption_ != nullptr ? parse_encrypted_object_stream(found->first, *stream) : parse_object_stream(*stream);
    if (!objects) return std::unexpected(objects.error());
    return &object_streams_.insert_or_assign(number, std::move(*objects)).first->second;
  }

  Result<StreamObjects> parse_encrypted_object_stream(PdfReference reference, const PdfStream& stream) {
    // A copy is decrypted, because the stream in the file's objects has to stay encrypted:
    // PdfFile::decrypt goes over it later and would decrypt it twice.
    PdfIndirect plain{stream};
    if (auto done = decryption_->decrypt(reference, plain); !done) return std::unexpected(done.error());
    return parse_object_stream(std::get<PdfStream>(plain));
  }

  // The data starts with N pairs of object number and offset, the offsets counted from First. With
  // N 2, First 10 and the header "11 0 12 5 ", object 11 is parsed at 10 and object 12 at 15.
  Result<StreamObjects> parse_object_stream(const PdfStream& stream) {
    const auto count = integer_of(stream.dictionary.find("N"));
    const auto first = integer_of(stream.dictionary.find("First"));
    if (!count || !first || *count < 0 || *first < 0 || static_cast<std::uint64_t>(*count) > kPdfMaxObjectsInStream) {
      return std::unexpected(damaged("bad object stream dictionary"));
    }
    auto data = decode_pdf_stream(stream.dictionary, stream.data, &budget_);
    if (!data) return std::unexpected(data.error());
    // Each pair needs well over two characters, so a count above half the data cannot be true and
    // is refused before the loop.
    if (static_cast<std::uint64_t>(*first) > data->size() || static_cast<std::uint64_t>(*count) > data->size() / 2) {
      return std::unexpected(damaged("object stream shorter than its header"));
    }
    PdfLexer header(*data, 0);
    StreamObjects objects;
    for (std::int64_t i = 0; i < *count; ++i) {
      const auto number = header.take_unsigned();
      const auto offset = header.take_unsigned();
      // Keeps First plus the offset within the data; First itself was checked above, so the
      // subtraction does not wrap.
      if (!number || !offset || *number > kPdfMaxObjectNumber || *offset > data->size() - static_cast<std::uint64_t>(*first)) {
        return std::unexpected(damaged("bad object stream header"));
      }
      PdfLexer body(*data, static_cast<std::size_t>(*first) + *offset, &budget_);
      auto object = body.parse(0);
      if (!object) return std::unexpected(object.error());
      objects.emplace_back(static_cast<std::uint32_t>(*number), std::move(*object));
    }
    return objects;
  }

  // ---- recovery ----

  // Every "N G obj" in file order (a later one replaces an earlier one of the same number),
  // the last trailer, then the objects of object streams that no plain object replaced. The
  // file is scanned once: an object's syntax ends where the next "N G obj" starts, so an
  // unterminated string or array costs its own stretch of the file only.
  void recover() {
    // Without entries, no offset from the damaged cross-reference data can take part in the scan.
    entries_.clear();
    std::vector<std::size_t> starts;
    for (const std::size_t keyword : positions_of("obj")) {
      if (const auto start = object_start_before(keyword)) starts.push_back(*start);
    }
    std::map<std::uint32_t, std::pair<PdfReference, PdfIndirect>> found;
    for (std::size_t i = 0; i < starts.size() && !budget_.exhausted(); ++i) {
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : data_.size();
      // An object that does not parse is passed over, and the scan goes on with the next start.
      // References to lengths are not followed, so such streams end at their keyword.
      auto object = parse_indirect_at(starts[i], false, end);
      // Number 0 heads the free list; an object under it would break every table written after.
      if (object && object->first.number != 0) found.insert_or_assign(object->first.number, std::move(*object));
    }
    // `found` is keyed by number alone, so of two generations of an object the later one in the
    // file is the one that stays.
    for (auto& [number, object] : found) file_.objects_.insert_or_assign(object.first, std::move(object.second));
    recover_trailer();
    recover_compressed();
  }

  // Reads backwards from "obj" over white space and a number, twice. In a line end followed by "12
  // 0 obj" the keyword is at 6 and the result is 1. The "obj" of "endobj" fails, as no white space
  // stands before it, and so does "object", where a letter follows.
  std::optional<std::size_t> object_start_before(std::size_t keyword) const {
    const std::size_t end = keyword + 3;
    if (end < data_.size() && pdf_is_regular(data_[end])) return std::nullopt;
    std::size_t at = keyword;
    for (int number = 0; number < 2; ++number) {
      const std::size_t digits_end = at;
      while (at > 0 && pdf_is_space(data_[at - 1])) --at;
      if (at == digits_end) return std::nullopt;
      const std::size_t last_digit = at;
      while (at > 0 && pdf_is_digit(data_[at - 1]) && last_digit - at < kPdfMaxNumberDigits) --at;
      if (at == last_digit) return std::nullopt;
    }
    // Also refuses a number longer than kPdfMaxNumberDigits, since another digit then stands
    // before the point where reading stopped.
    if (at > 0 && pdf_is_regular(data_[at - 1])) return std::nullopt;
    return at;
  }

  // The last trailer with a Root that leads to a dictionary; each trailer's syntax ends where the
  // next "trailer" starts.
  void recover_trailer() {
    const std::vector<std::size_t> trailers = positions_of("trailer");
    for (std::size_t i = 0; i < trailers.size(); ++i) {
      const std::size_t end = i + 1 < trailers.size() ? trailers[i + 1] : data_.size();
      // Seven is the length of "trailer".
      PdfLexer lexer(data_.substr(0, end), trailers[i] + 7, &budget_);
      lexer.skip_space();
      if (data_.substr(lexer.position(), 2) != "<<") continue;
      auto dictionary = lexer.parse_dictionary(0);
      if (!dictionary || dictionary->find("Root") == nullptr) continue;
      file_.trailer_ = std::move(*dictionary);
    }
    if (file_.resolve_dictionary(file_.trailer_.find("Root")) == nullptr) recover_trailer_from_objects();
    // These keys describe cross-reference data that is no longer used, or the cross-reference
    // stream whose dictionary was taken as the trailer.
    for (const std::string_view key : {"Prev", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length"}) {
      std::erase_if(file_.trailer_.entries, [key](const PdfDictionaryEntry& entry) { return entry.key == key; });
    }
  }

  void recover_trailer_from_objects() {
    // Objects come in the order of their references, so of several fitting cross-reference streams
    // the last one stays.
    for (const auto& [reference, object] : file_.objects_) {
      const auto* stream = std::get_if<PdfStream>(&object);
      if (stream != nullptr && stream->dictionary.has_type("XRef") &&
          file_.resolve_dictionary(stream->dictionary.find("Root")) != nullptr) {
        file_.trailer_ = stream->dictionary;
      }
    }
    if (file_.resolve_dictionary(file_.trailer_.find("Root")) != nullptr) return;
    // The last resort is a catalog found by its Type. It sets Root alone, so other keys the
    // trailer has, such as Encrypt or ID, remain.
    for (const auto& [reference, object] : file_.objects_) {
      const auto* direct = std::get_if<PdfObject>(&object);
      const auto* dictionary = direct != nullptr ? std::get_if<PdfDictionary>(&direct->value) : nullptr;
      if (dictionary != nullptr && dictionary->has_type("Catalog")) file_.trailer_.set("Root", reference);
    }
  }

  void recover_compressed() {
    // The numbers are collected first because the loop below adds objects to the map being read
    // here.
    std::vector<std::uint32_t> containers;
    for (const auto& [reference, object] : file_.objects_) {
      const auto* stream = std::get_if<PdfStream>(&object);
      if (stream != nullptr && stream->dictionary.has_type("ObjStm")) containers.push_back(reference.number);
    }
    std::set<std::uint32_t> present;
    for (const auto& [reference, object] : file_.objects_) present.insert(reference.number);
    for (const std::uint32_t container : containers) {
      auto objects = object_stream(container);
      if (!objects) continue;
      for (auto& [number, object] : **objects) {
        // The insert fails for a number that is already there, so a plain object wins over a
        // packed one, and among object streams the one with the lowest number wins.
        if (number == 0 || !present.insert(number).second) continue;
        file_.objects_.insert_or_assign(PdfReference{number, 0}, PdfIndirect{std::move(object)});
        compressed_.insert(number);
      }
    }
  }

 public:
  // The numbers of objects taken from object streams, which were parsed from decrypted data if the
  // loader had a key.
  const std::set<std::uint32_t>& compressed() const { return compressed_; }

 private:
  std::string_view data_;
  const PdfDecryption* decryption_ = nullptr;
  std::size_t base_ = 0;
  PdfMemoryBudget budget_;
  PdfFile file_;
  std::map<std::uint32_t, PdfXrefEntry> entries_;
  std::map<std::uint32_t, StreamObjects> object_streams_;
  // The length found for each object number that a stream names as its Length; an empty value
  // records that it could not be read.
  std::map<std::uint32_t, std::optional<std::uint64_t>> lengths_;
  struct Endstreams {
    std::vector<std::size_t> all;
    std::vector<std::size_t> closing;
  };
  std::optional<Endstreams> endstreams_;
  std::set<std::uint32_t> compressed_;
};

namespace {

// The budget keeps a hostile file far below what the machine has; this only turns a machine
// short of memory into an error instead of an end of the program.
Result<PdfFile> load_within_memory(PdfLoader& loader) {
  try {
    return loader.load();
  } catch (const std::bad_alloc&) {
    return std::unexpected(CoreError::limit("not enough memory to read the PDF"));
  }
}

}  // namespace

Result<PdfFile> PdfFile::open(std::string_view bytes) {
  PdfLoader loader(bytes);
  auto file = load_within_memory(loader);
  if (!file || !file->encrypted()) return file;
  // A file whose user password is empty only restricts what its reader may do: anyone opens it.
  auto key = unlock_file(*file, {});
  // Without a key the file is returned still encrypted and not as an error, so the caller can see
  // that it needs a password. The overload with a password reports the failure instead.
  if (!key) return file;
  return decrypt(bytes, std::move(*file), std::move(*key));
}

Result<PdfFile> PdfFile::open(std::string_view bytes, std::span<const std::byte> password) {
  PdfLoader loader(bytes);
  auto file = load_within_memory(loader);
  if (!file || !file->encrypted()) return file;
  auto key = unlock_file(*file, password);
  if (!key) return std::unexpected(key.error());
  return decrypt(bytes, std::move(*file), std::move(*key));
}

Result<PdfFileKey> PdfFile::unlock_file(const PdfFile& file, std::span<const std::byte> password) {
  const PdfDictionary* encrypt = file.resolve_dictionary(file.trailer().find("Encrypt"));
  if (encrypt == nullptr) return std::unexpected(damaged("missing encryption dictionary"));
  return unlock_pdf_security(*encrypt, file.trailer(), password);
}

// The objects inside object streams can only be parsed once their stream is decrypted, so a
// file that has object streams is read again with the key; their objects are then plain.
Result<PdfFile> PdfFile::decrypt(std::string_view bytes, PdfFile file, PdfFileKey key) {
  // Declared before the loader, which keeps a pointer to it.
  const PdfDecryption decryption(std::move(key));
  PdfLoader loader(bytes, &decryption);
  const bool has_object_streams = std::any_of(file.objects_.begin(), file.objects_.end(), [](const auto& item) {
    const auto* stream = std::get_if<PdfStream>(&item.second);
    return stream != nullptr && stream->dictionary.has_type("ObjStm");
  });
  if (has_object_streams) {
    auto again = load_within_memory(loader);
    if (!again) return again;
    file = std::move(*again);
  }
  const PdfObject* encrypt = file.trailer().find("Encrypt");
  const auto* encrypt_reference = encrypt != nullptr ? std::get_if<PdfReference>(&encrypt->value) : nullptr;
  for (auto& [reference, object] : file.objects_) {
    // Objects from object streams became plain when their stream was decrypted; doing it again
    // would ruin them. If the file was not read again, this set is empty, as there were no object
    // streams.
    if (loader.compressed().contains(reference.number)) continue;
    // The encryption dictionary is not itself encrypted, since the key is worked out from its
    // strings.
    if (encrypt_reference != nullptr && *encrypt_reference == reference) continue;
    if (auto done = decryption.decrypt(reference, object); !done) {
      return std::unexpected(damaged("object " + std::to_string(reference.number) + ": " + done.error().detail()));
    }
  }
  file.decrypted_ = true;
  return file;
}

const PdfIndirect* PdfFile::find(PdfReference reference) const {
  const auto found = objects_.find(reference);
  return found != objects_.end() ? &found->second : nullptr;
}

// Follows references until something else is found. A missing object, a reference to a stream and
// a chain longer than kPdfMaxReferenceChain all give the null object, so two objects that name
// each other end here too. The result is part of the file, the argument itself or the static null
// object, and must not outlive them.
const PdfObject& PdfFile::resolve(const PdfObject& object) const {
  static const PdfObject null_object{PdfNull{}};
  const PdfObject* current = &object;
  for (std::size_t step = 0; step <= kPdfMaxReferenceChain; ++step) {
    const auto* reference = std::get_if<PdfReference>(&current->value);
    if (reference == nullptr) return *current;
    const PdfIndirect* target = find(*reference);
    const auto* direct = target != nullptr ? std::get_if<PdfObject>(target) : nullptr;
    if (direct == nullptr) return null_object;
    current = direct;
  }
  return null_object;
}

const PdfDictionary* PdfFile::resolve_dictionary(const PdfObject* object) const {
  if (object == nullptr) return nullptr;
  // resolve gives null for a stream, so a reference straight to one is handled here and yields the
  // stream's dictionary.
  if (const auto* reference = std::get_if<PdfReference>(&object->value)) {
    const PdfIndirect* target = find(*reference);
    if (const auto* stream = target != nullptr ? std::get_if<PdfStream>(target) : nullptr) return &stream->dictionary;
  }
  return std::get_if<PdfDictionary>(&resolve(*object).value);
}

// decode_pdf_stream gets a dictionary and no file, so it could not look up references. The two
// keys it is given are copied with their references resolved, also inside arrays, and the stream
// itself stays as it is.
Result<std::string> PdfFile::stream_data(const PdfStream& stream, PdfMemoryBudget* budget) const {
  PdfDictionary direct;
  for (const std::string_view key : {"Filter", "DecodeParms"}) {
    const PdfObject* value = stream.dictionary.find(key);
    if (value == nullptr) continue;
    PdfObject resolved = resolve(*value);
    if (auto* array = std::get_if<PdfArray>(&resolved.value)) {
      for (PdfObject& item : array->items) item = resolve(item);
    }
    direct.set(key, std::move(resolved));
  }
  return decode_pdf_stream(direct, stream.data, budget);
}

std::uint64_t pdf_memory_budget(std::size_t file_size) {
  // Comparing the size with this quotient first means the product below stays under the ceiling
  // and cannot overflow. If the floor were 10, the ceiling 100 and the factor 8, the quotient
  // would be 11: size 10 gives 90, and from 11 on the result is 100.
  const std::uint64_t ceiling_per_byte = (kPdfMemoryCeiling - kPdfMemoryFloor) / kPdfMemoryPerFileByte;
  if (file_size >= ceiling_per_byte) return kPdfMemoryCeiling;
  return kPdfMemoryFloor + file_size * kPdfMemoryPerFileByte;
}

namespace {

// Walks the page tree depth first, so pages are collected in reading order. The pages are pointers
// into the PdfFile and last as long as its objects stay in place.
class PageTreeWalk {
 public:
  PageTreeWalk(const PdfFile& file, std::size_t limit) : file_(file), limit_(limit) {}

  void visit(const PdfObject* node, std::size_t depth) {
    // Stopping at the limit does not clear `complete`, which speaks of nodes that could not be
    // read and not of pages left out.
    if (tree_.pages.size() >= limit_) return;
    if (depth > kPdfPageTreeMaxDepth) {
      tree_.complete = false;
      return;
    }
    if (const auto* reference = node != nullptr ? std::get_if<PdfReference>(&node->value) : nullptr) {
      // A node reached a second time is skipped, which ends cycles and counts a page listed twice
      // once.
      if (!seen_.insert(*reference).second) return;
    }
    const PdfDictionary* dictionary = file_.resolve_dictionary(node);
    // Covers a missing catalog or Pages too, as pdf_page_tree then passes a null node.
    if (dictionary == nullptr) {
      tree_.complete = false;
      return;
    }
    const PdfObject* kids = dictionary->find("Kids");
    const auto* list = kids != nullptr ? std::get_if<PdfArray>(&file_.resolve(*kids).value) : nullptr;
    // A node without a list of Kids is a page whatever its Type says, and one with Type Page is a
    // page even if it has Kids.
    if (list == nullptr || dictionary->has_type("Page")) {
      tree_.pages.push_back(dictionary);
      return;
    }
    for (const PdfObject& kid : list->items) visit(&kid, depth + 1);
  }

  PdfPageTree tree() && { return std::move(tree_); }

 private:
  const PdfFile& file_;
  std::size_t limit_;
  std::set<PdfReference> seen_;
  PdfPageTree tree_;
};

}  // namespace

PdfPageTree pdf_page_tree(const PdfFile& file, std::size_t limit) {
  const PdfDictionary* catalog = file.resolve_dictionary(file.trailer().find("Root"));
  PageTreeWalk walk(file, limit);
  walk.visit(catalog != nullptr ? catalog->find("Pages") : nullptr, 0);
  return std::move(walk).tree();
}

std::uint64_t pdf_page_count(const PdfFile& file) { return pdf_page_tree(file).pages.size(); }


}  // namespace kovra
