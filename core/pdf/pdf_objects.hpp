// The PDF object model the report writer builds documents in, and its serialiser: numbers,
// names, strings, arrays, dictionaries, references and streams, numbered indirect objects, and
// a file with a classic cross-reference table. Objects keep the numbers and the order their
// maker gives them; nothing is renumbered, merged or dropped.
//
//   PdfDocument doc;
//   const PdfReference pages = doc.reserve();
//   const PdfReference catalog = doc.add(PdfDictionary{{"Type", PdfName{"Catalog"}}, {"Pages", pages}});
//   doc.set(pages, PdfDictionary{...});
//   compress_pdf_streams(doc);
//   const std::string bytes = serialize_pdf(doc, catalog, info);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.hpp"

namespace kovra {

// A reader looks for the "%PDF-" header within this many first bytes.
inline constexpr std::size_t kPdfHeaderWindow = 1024;

struct PdfName {
  std::string text;  // without the slash; regular characters only
  bool operator==(const PdfName&) const = default;
};
// Written as (...), with backslash, parentheses and line ends escaped.
struct PdfLiteralString {
  std::string bytes;
  bool operator==(const PdfLiteralString&) const = default;
};
// Written as <...> in upper-case hexadecimal.
struct PdfHexString {
  std::string bytes;
  bool operator==(const PdfHexString&) const = default;
};
struct PdfReference {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;  // the writer's own objects are all generation 0
  auto operator<=>(const PdfReference&) const = default;
};
struct PdfNull {
  bool operator==(const PdfNull&) const = default;
};
struct PdfBoolean {
  bool value = false;
  bool operator==(const PdfBoolean&) const = default;
};

struct PdfObject;
struct PdfDictionaryEntry;

struct PdfArray {
  std::vector<PdfObject> items;
};

// Entries are written in the order they were set.
struct PdfDictionary {
  std::vector<PdfDictionaryEntry> entries;

  PdfDictionary() = default;
  PdfDictionary(std::initializer_list<PdfDictionaryEntry> list);
  // Replaces the value of an existing key in place, else appends.
  void set(std::string_view key, PdfObject value);
  const PdfObject* find(std::string_view key) const;
  // Whether /Type names `type`.
  bool has_type(std::string_view type) const;
};

// A real is a single-precision value: the shortest decimal text that reads back as the same
// value, never with an exponent.
struct PdfObject {
  using Value = std::variant<std::int64_t, float, PdfName, PdfLiteralString, PdfHexString, PdfReference, PdfArray,
                             PdfDictionary, PdfNull, PdfBoolean>;
  Value value;

  // Defined below, once a dictionary's entries are complete types.
  PdfObject(std::int64_t integer);
  PdfObject(int integer);
  PdfObject(float real);
  PdfObject(PdfName name);
  PdfObject(PdfLiteralString text);
  PdfObject(PdfHexString text);
  PdfObject(PdfReference reference);
  PdfObject(PdfArray array);
  PdfObject(PdfDictionary dictionary);
  PdfObject(PdfNull null);
  PdfObject(PdfBoolean boolean);
};

struct PdfDictionaryEntry {
  std::string key;
  PdfObject value;
};

inline PdfObject::PdfObject(std::int64_t integer) : value(integer) {}
inline PdfObject::PdfObject(int integer) : value(std::int64_t{integer}) {}
inline PdfObject::PdfObject(float real) : value(real) {}
inline PdfObject::PdfObject(PdfName name) : value(std::move(name)) {}
inline PdfObject::PdfObject(PdfLiteralString text) : value(std::move(text)) {}
inline PdfObject::PdfObject(PdfHexString text) : value(std::move(text)) {}
inline PdfObject::PdfObject(PdfReference reference) : value(reference) {}
inline PdfObject::PdfObject(PdfArray array) : value(std::move(array)) {}
inline PdfObject::PdfObject(PdfDictionary dictionary) : value(std::move(dictionary)) {}
inline PdfObject::PdfObject(PdfNull null) : value(null) {}
inline PdfObject::PdfObject(PdfBoolean flag) : value(flag) {}

// The dictionary's Length is set by the serialiser from the data.
struct PdfStream {
  PdfDictionary dictionary;
  std::string data;
};

using PdfIndirect = std::variant<PdfObject, PdfStream>;

class PdfDocument {
 public:
  // The next number, to be filled later with set(); a number never filled is written as null.
  PdfReference reserve();
  PdfReference add(PdfIndirect object);
  void set(PdfReference reference, PdfIndirect object);

  std::uint32_t size() const { return static_cast<std::uint32_t>(objects_.size()); }
  // Null for a reserved number not yet filled.
  const PdfIndirect* find(PdfReference reference) const;
  std::vector<std::optional<PdfIndirect>>& objects() { return objects_; }
  const std::vector<std::optional<PdfIndirect>>& objects() const { return objects_; }

 private:
  std::vector<std::optional<PdfIndirect>> objects_;  // object n at n - 1
};

// One value in PDF syntax, appended to `out`.
void append_pdf_object(std::string& out, const PdfObject& object);
// "48", "172.75", "0.65", "-0.5": see PdfObject.
std::string pdf_real_text(float value);

// What encryption or decryption makes of one string's bytes.
using PdfStringChange = std::function<Result<std::string>(std::string_view bytes)>;
// Replaces every string of the object, its arrays and dictionaries walked, by what `change`
// makes of it; the first error ends the walk. Limit for nesting deeper than `max_depth` levels
// below the object.
Status change_pdf_strings(PdfObject& object, const PdfStringChange& change, std::size_t max_depth);
// The same for the strings of a stream's dictionary.
Status change_pdf_strings(PdfDictionary& dictionary, const PdfStringChange& change, std::size_t max_depth);

// Deflates (zlib format, level 9) every stream without a Filter whose compressed form plus 19
// bytes is shorter than its data; those get Filter /FlateDecode.
void compress_pdf_streams(PdfDocument& document);

// One numbered object of a file being written; a null `object` is written as null.
struct NumberedPdfObject {
  PdfReference reference;
  const PdfIndirect* object = nullptr;
};

// A whole file: "%PDF-" and `version`, a binary comment line, the objects in the order given
// (ascending numbers, each number once), a classic cross-reference table in which every number
// not given is free, and the trailer with its Size set.
std::string serialize_pdf_objects(std::string_view version, std::span<const NumberedPdfObject> objects,
                                  PdfDictionary trailer);

// The whole file: "%PDF-1.7", a binary comment line, the objects by number, the cross-reference
// table and a trailer with Size, Root and Info. No document identifier.
std::string serialize_pdf(const PdfDocument& document, PdfReference root, PdfReference info);

}  // namespace kovra
