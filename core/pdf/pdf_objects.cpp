/*
 * Holds the operations on the PDF object model and writes it out as a file. append_pdf_object
 * picks a writer by the type held, and the array and dictionary writers call it again for nested
 * values. PdfDocument keeps object n in slot n - 1, so a reference handed out by reserve() or
 * add() stays valid as the document grows. serialize_pdf lists the slots for
 * serialize_pdf_objects, which notes the byte offset of each object as it writes and builds the
 * cross-reference table from those notes. Streams are compressed only if compress_pdf_streams runs
 * before that.
 */
#include "core/pdf/pdf_objects.hpp"

#include <zlib.h>

#include <cassert>
#include <charconv>
#include <cmath>

#include "core/base/text.hpp"

namespace kovra {

namespace {

CoreError too_deep() { return CoreError::limit("PDF objects nested too deeply"); }

// A compressed stream is kept only when it saves more than its Filter entry costs.
constexpr std::size_t kFilterEntryBytes = 19;
constexpr std::string_view kFileVersion = "1.7";

// "#" is excluded along with the delimiters because it starts an escape: a name holding "#41"
// would otherwise read back as "A". The parameter is unsigned so that bytes from 0x80 up compare
// as large values.
bool is_regular_name_char(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return false;
  return std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) == std::string_view::npos;
}

// The reverse of the lexer's name parsing: "A B" is written as "/A#20B".
void append_name(std::string& out, std::string_view name) {
  out += '/';
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_regular_name_char(byte)) {
      out += c;
    } else {
      out += '#';
      out += hex_upper(byte, 2);
    }
  }
}

void append_literal(std::string& out, std::string_view bytes) {
  out += '(';
  for (const char c : bytes) {
    // Parentheses are escaped even when balanced, so no counting is needed here.
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    // A raw CR would be read back as LF, so line ends are written as escapes to keep the bytes
    // intact.
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += ')';
}

void append_hex(std::string& out, std::string_view bytes) {
  out += '<';
  for (const char c : bytes) out += hex_upper(static_cast<unsigned char>(c), 2);
  out += '>';
}

void append_array(std::string& out, const PdfArray& array) {
  out += '[';
  for (std::size_t i = 0; i < array.items.size(); ++i) {
    if (i > 0) out += ' ';
    append_pdf_object(out, array.items[i]);
  }
  out += ']';
}

void append_dictionary(std::string& out, const PdfDictionary& dictionary) {
  out += "<<";
  for (const PdfDictionaryEntry& entry : dictionary.entries) {
    out += ' ';
    append_name(out, entry.key);
    out += ' ';
    append_pdf_object(out, entry.value);
  }
  out += " >>";
}

void append_stream(std::string& out, const PdfStream& stream) {
  // Works on a copy because the stream is const. Length is set from the data here, replacing
  // whatever value the dictionary carried.
  PdfDictionary dictionary = stream.dictionary;
  dictionary.set("Length", static_cast<std::int64_t>(stream.data.size()));
  append_dictionary(out, dictionary);
  out += "\nstream\n";
  out += stream.data;
  // The line break before "endstream" is not part of the data and not counted in Length.
  out += "\nendstream";
}

void append_indirect(std::string& out, const PdfIndirect* object) {
  if (object == nullptr) {
    out += "null";
  } else if (const auto* stream = std::get_if<PdfStream>(object)) {
    append_stream(out, *stream);
  } else {
    append_pdf_object(out, std::get<PdfObject>(*object));
  }
}

std::string padded_number(std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  // The min keeps the unsigned subtraction from wrapping when the number is wider than the field;
  // such a number is written in full.
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

// Each entry must be exactly 20 bytes, since readers find one by multiplying: 10 digits, space, 5
// digits, space, kind, space and line feed.
std::string cross_reference_line(std::size_t offset, std::uint16_t generation, char kind) {
  return padded_number(offset, 10) + ' ' + padded_number(generation, 5) + ' ' + kind + " \n";
}

// One subsection from 0 to the highest number; numbers without an object are free entries.
std::string cross_reference_table(std::span<const NumberedPdfObject> objects, const std::vector<std::size_t>& offsets) {
  // The last object is taken as the highest number, which relies on the ascending order. Entry 0
  // is there even without objects, as the free entry with generation 65535.
  const std::uint32_t size = objects.empty() ? 1 : objects.back().reference.number + 1;
  std::string table = "xref\n0 " + std::to_string(size) + "\n" + cross_reference_line(0, 65535, 'f');
  std::size_t next = 0;
  for (std::uint32_t number = 1; number < size; ++number) {
    // Walks numbers and objects in step. Objects 1 and 3 give a size of 4, with entries 1 and 3 in
    // use and 0 and 2 free; an object out of order would never be matched, nor any after it.
    if (next < objects.size() && objects[next].reference.number == number) {
      table += cross_reference_line(offsets[next], objects[next].reference.generation, 'n');
      ++next;
    } else {
      table += cross_reference_line(0, 0, 'f');
    }
  }
  return table;
}

std::optional<std::string> deflate_best(std::string_view data) {
  // compressBound gives the worst-case length, so the buffer is large enough. compress2 reads size
  // as the capacity and overwrites it with the length used, to which the string is then cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                               reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                               Z_BEST_COMPRESSION);
  if (status != Z_OK) return std::nullopt;
  packed.resize(size);
  return packed;
}

void compress_stream(PdfStream& stream) {
  // Data with a Filter is already encoded. This also makes a second run leave the streams it
  // compressed before alone.
  if (stream.dictionary.find("Filter") != nullptr) return;
  auto packed = deflate_best(stream.data);
  // For 100 bytes of data, a packed size of 80 is kept, as 99 is less than 100, and 81 is not. A
  // failed compression also leaves the stream as it was.
  if (!packed || packed->size() + kFilterEntryBytes >= stream.data.size()) return;
  stream.data = std::move(*packed);
  stream.dictionary.set("Length", static_cast<std::int64_t>(stream.data.size()));
  stream.dictionary.set("Filter", PdfName{"FlateDecode"});
}

}  // namespace

// Takes the list as it stands; unlike set(), it does not merge repeated keys.
PdfDictionary::PdfDictionary(std::initializer_list<PdfDictionaryEntry> list) : entries(list) {}

// Dictionary keys and names are left alone. Strings changed before an error keep their new bytes,
// so after a failure the object may be partly changed.
Status change_pdf_strings(PdfObject& object, const PdfStringChange& change, std::size_t max_depth) {
  const auto replace = [&change](std::string& bytes) -> Status {
    auto changed = change(bytes);
    if (!changed) return std::unexpected(changed.error());
    bytes = std::move(*changed);
    return {};
  };
  if (auto* literal = std::get_if<PdfLiteralString>(&object.value)) return replace(literal->bytes);
  if (auto* hex = std::get_if<PdfHexString>(&object.value)) return replace(hex->bytes);
  // Passed on with the same max_depth, because the dictionary overload takes off the level itself.
  if (auto* dictionary = std::get_if<PdfDictionary>(&object.value)) return change_pdf_strings(*dictionary, change, max_depth);
  auto* array = std::get_if<PdfArray>(&object.value);
  if (array == nullptr || array->items.empty()) return {};
  // Checked after the empty case, so an empty array passes at any depth. With max_depth 1, "[(a)]"
  // is walked and "[[(a)]]" is refused.
  if (max_depth == 0) return std::unexpected(too_deep());
  for (PdfObject& item : array->items) {
    if (auto done = change_pdf_strings(item, change, max_depth - 1); !done) return done;
  }
  return {};
}

Status change_pdf_strings(PdfDictionary& dictionary, const PdfStringChange& change, std::size_t max_depth) {
  if (dictionary.entries.empty()) return {};
  if (max_depth == 0) return std::unexpected(too_deep());
  for (PdfDictionaryEntry& entry : dictionary.entries) {
    if (auto done = change_pdf_strings(entry.value, change, max_depth - 1); !done) return done;
  }
  return {};
}

void PdfDictionary::set(std::string_view key, PdfObject value) {
  for (PdfDictionaryEntry& entry : entries) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return;
    }
  }
  entries.push_back({std::string(key), std::move(value)});
}

// Returns the first match. The pointer goes into entries, so a later set() that appends can
// invalidate it.
const PdfObject* PdfDictionary::find(std::string_view key) const {
  for (const PdfDictionaryEntry& entry : entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// False as well when Type is missing or holds anything but a direct name, such as a reference.
bool PdfDictionary::has_type(std::string_view type) const {
  const PdfObject* value = find("Type");
  const auto* name = value != nullptr ? std::get_if<PdfName>(&value->value) : nullptr;
  return name != nullptr && name->text == type;
}

PdfReference PdfDocument::reserve() {
  objects_.emplace_back();
  // The size after the append is the new object's number, so numbering starts at 1; the generation
  // stays 0.
  return {size()};
}

PdfReference PdfDocument::add(PdfIndirect object) {
  objects_.emplace_back(std::move(object));
  return {size()};
}

void PdfDocument::set(PdfReference reference, PdfIndirect object) {
  // A number never handed out throws std::out_of_range; so does 0, which wraps to a huge index. A
  // slot already filled is overwritten.
  objects_.at(reference.number - 1) = std::move(object);
}

// Looks only at the number, not the generation. The pointer holds until reserve() or add() makes
// the vector grow.
const PdfIndirect* PdfDocument::find(PdfReference reference) const {
  if (reference.number == 0 || reference.number > size()) return nullptr;
  const auto& object = objects_[reference.number - 1];
  return object ? &*object : nullptr;
}

std::string pdf_real_text(float value) {
  // PDF has no notation for infinity or NaN, so they become "0"; negative zero compares equal to
  // zero and loses its sign.
  if (!std::isfinite(value) || value == 0.0f) return "0";
  // Large enough for any float without exponent: the largest has 39 digits and the smallest 45
  // decimals.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

void append_pdf_object(std::string& out, const PdfObject& object) {
  std::visit(
      [&out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // Exactly one of these branches is compiled in for each type. A type added to
        // PdfObject::Value needs its own branch, or it is silently written as nothing.
        if constexpr (std::is_same_v<T, std::int64_t>) out += std::to_string(value);
        if constexpr (std::is_same_v<T, float>) out += pdf_real_text(value);
        if constexpr (std::is_same_v<T, PdfName>) append_name(out, value.text);
        if constexpr (std::is_same_v<T, PdfLiteralString>) append_literal(out, value.bytes);
        if constexpr (std::is_same_v<T, PdfHexString>) append_hex(out, value.bytes);
        if constexpr (std::is_same_v<T, PdfReference>) {
          out += std::to_string(value.number) + ' ' + std::to_string(value.generation) + " R";
        }
        if constexpr (std::is_same_v<T, PdfNull>) out += "null";
        if constexpr (std::is_same_v<T, PdfBoolean>) out += value.value ? "true" : "false";
        if constexpr (std::is_same_v<T, PdfArray>) append_array(out, value);
        if constexpr (std::is_same_v<T, PdfDictionary>) append_dictionary(out, value);
      },
      object.value);
}

void compress_pdf_streams(PdfDocument& document) {
  for (auto& object : document.objects()) {
    // Reserved numbers that were never filled have nothing to compress.
    if (!object) continue;
    if (auto* stream = std::get_if<PdfStream>(&*object)) compress_stream(*stream);
  }
}

std::string serialize_pdf_objects(std::string_view version, std::span<const NumberedPdfObject> objects,
                                  PdfDictionary trailer) {
  // The four bytes after the percent sign are all above 0x7F, which marks the file as binary for
  // tools that would otherwise treat it as text.
  std::string out = "%PDF-" + std::string(version) + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.size());
  for (const NumberedPdfObject& numbered : objects) {
    assert(offsets.empty() || numbered.reference.number > (&numbered - 1)->reference.number);
    // The offset must be that of the object's number, so it is taken before the header line is
    // written. Nothing may be inserted earlier in the output afterwards.
    offsets.push_back(out.size());
    out += std::to_string(numbered.reference.number) + ' ' + std::to_string(numbered.reference.generation) + " obj\n";
    append_indirect(out, numbered.object);
    out += "\nendobj\n";
  }
  // Noted before the table is appended, because startxref has to point at the word "xref".
  const std::size_t table_offset = out.size();
  out += cross_reference_table(objects, offsets);
  // Widened before adding one, so the highest 32-bit number cannot wrap to zero.
  const std::int64_t size = objects.empty() ? 1 : std::int64_t{objects.back().reference.number} + 1;
  PdfDictionary sized{{"Size", size}};
  for (PdfDictionaryEntry& entry : trailer.entries) {
    // A Size supplied by the caller is dropped in favour of the computed one; the other entries
    // follow it in their order.
    if (entry.key != "Size") sized.entries.push_back(std::move(entry));
  }
  out += "trailer\n";
  append_dictionary(out, sized);
  out += "\nstartxref\n" + std::to_string(table_offset) + "\n%%EOF\n";
  return out;
}

std::string serialize_pdf(const PdfDocument& document, PdfReference root, PdfReference info) {
  std::vector<NumberedPdfObject> objects;
  objects.reserve(document.size());
  for (std::uint32_t number = 1; number <= document.size(); ++number) {
    const auto& object = document.objects()[number - 1];
    // An unfilled slot is passed as a null pointer and written as a null object, so the numbers
    // have no gaps and references to it still resolve.
    objects.push_back({{number}, object ? &*object : nullptr});
  }
  return serialize_pdf_objects(kFileVersion, objects, PdfDictionary{{"Root", root}, {"Info", info}});
}

}  // namespace kovra
