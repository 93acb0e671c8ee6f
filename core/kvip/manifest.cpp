#include "core/kvip/manifest.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/base/bytes.hpp"
#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"

namespace kovra {

namespace {

constexpr std::string_view kEntryKindFile = "file";
constexpr std::string_view kEntryKindDir = "dir";

CoreError too_many_files_error() { return CoreError::invalid_input("Za duzo plikow w jednym archiwum."); }

void write_entry(std::string& out, const Entry& entry) {
  auto object = json_begin_object(out);
  json_write_string_entry(object, "path", entry.path);
  json_write_string_entry(object, "kind", entry.kind == EntryKind::File ? kEntryKindFile : kEntryKindDir);
  json_write_u64_entry(object, "size", entry.size);
  json_write_u32_entry(object, "attributes", entry.attributes);
  json_write_u64_entry(object, "created", entry.created);
  json_write_u64_entry(object, "modified", entry.modified);
  if (entry.sha256) json_write_opt_string_entry(object, "sha256", entry.sha256);
  json_write_u64_entry(object, "first_frame", entry.first_frame);
  json_write_u64_entry(object, "frames", entry.frames);
  json_write_u64_entry(object, "offset", entry.offset);
  json_end_object(object);
}

void write_signature(std::string& out, const ManifestSignature& signature) {
  auto object = json_begin_object(out);
  json_write_string_entry(object, "signer", signature.signer);
  json_write_string_entry(object, "signature", signature.signature);
  json_end_object(object);
}

// How a record may be written in JSON: as an object with these keys, or as an array of the
// values in this order, of which the first min_elements must be present.
struct RecordSchema {
  std::string_view name;
  std::span<const std::string_view> fields;
  std::uint32_t optional_fields;  // bit i set: field i may be missing or null
  std::size_t min_elements;
};

constexpr std::string_view kManifestFields[] = {"format",      "version",    "created_unix",
                                                "tool",        "data_frames", "total_size",
                                                "entries",     "signature"};
constexpr std::string_view kEntryFields[] = {"path",     "kind",   "size",        "attributes",
                                             "created",  "modified", "sha256",    "first_frame",
                                             "frames",   "offset"};
constexpr std::string_view kSignatureFields[] = {"signer", "signature"};

constexpr RecordSchema kManifestSchema{"struct Manifest", kManifestFields, 1u << 7, 7};
constexpr RecordSchema kEntrySchema{"struct Entry", kEntryFields, 1u << 6, 10};
constexpr RecordSchema kSignatureSchema{"struct ManifestSignature", kSignatureFields, 0, 2};

template <class T>
constexpr std::string_view unsigned_name() {
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  return "u64";
}

// Reads the manifest records straight from the JSON reader, one value at a time.
class ManifestParser {
 public:
  explicit ManifestParser(std::string_view json) : reader_(json) {}

  JsonResult<Manifest> parse() {
    Manifest manifest;
    manifest.format.clear();
    auto status = read_record(kManifestSchema, manifest,
                              [this](Manifest& m, std::size_t field) { return read_manifest_field(m, field); });
    if (!status) return std::unexpected(std::move(status.error()));
    if (auto end = reader_.finish(); !end) return std::unexpected(std::move(end.error()));
    return manifest;
  }

 private:
  template <class Record, class ReadField>
  JsonStatus read_record(const RecordSchema& schema, Record& record, ReadField read_field) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == JsonKind::Object) return read_object_form(schema, record, read_field);
    if (*kind == JsonKind::Array) return read_array_form(schema, record, read_field);
    return type_error(schema.name);
  }

  template <class Record, class ReadField>
  JsonStatus read_object_form(const RecordSchema& schema, Record& record, ReadField read_field) {
    if (auto status = reader_.begin_object(); !status) return status;
    std::uint32_t seen = 0;
    std::set<std::string> unknown_keys;
    std::string key;
    bool first = true;
    for (;;) {
      const auto more = reader_.next_member(first, key);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      const auto known = std::find(schema.fields.begin(), schema.fields.end(), key);
      const bool repeated = known == schema.fields.end()
                                ? !unknown_keys.insert(key).second
                                : (seen & (1u << (known - schema.fields.begin()))) != 0;
      if (repeated) return std::unexpected(reader_.error("duplicate field `" + json_excerpt(key) + "`"));
      if (known == schema.fields.end()) {
        if (auto status = reader_.skip_value(); !status) return status;
        continue;
      }
      const auto field = static_cast<std::size_t>(known - schema.fields.begin());
      seen |= 1u << field;
      if (auto status = read_field(record, field); !status) return status;
    }
    for (std::size_t field = 0; field < schema.fields.size(); ++field) {
      const std::uint32_t bit = 1u << field;
      if ((seen & bit) == 0 && (schema.optional_fields & bit) == 0) {
        return std::unexpected(reader_.error("missing field `" + std::string(schema.fields[field]) + "`"));
      }
    }
    return {};
  }

  template <class Record, class ReadField>
  JsonStatus read_array_form(const RecordSchema& schema, Record& record, ReadField read_field) {
    if (auto status = reader_.begin_array(); !status) return status;
    const std::string expected =
        "expected " + std::string(schema.name) + " with " + std::to_string(schema.fields.size()) + " elements";
    bool first = true;
    for (std::size_t field = 0; field < schema.fields.size(); ++field) {
      const auto more = reader_.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (field >= schema.min_elements) return {};
        return std::unexpected(reader_.error("invalid length " + std::to_string(field) + ", " + expected));
      }
      if (auto status = read_field(record, field); !status) return status;
    }
    const auto more = reader_.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(reader_.error("too many elements, " + expected));
    return {};
  }

  JsonStatus read_manifest_field(Manifest& manifest, std::size_t field) {
    switch (field) {
      case 0: return read_text(manifest.format);
      case 1: return read_unsigned(manifest.version);
      case 2: return read_signed(manifest.created_unix);
      case 3: return read_text(manifest.tool);
      case 4: return read_unsigned(manifest.data_frames);
      case 5: return read_unsigned(manifest.total_size);
      case 6: return read_entries(manifest.entries);
      default: return read_signature(manifest.signature);
    }
  }

  JsonStatus read_entry_field(Entry& entry, std::size_t field) {
    switch (field) {
      case 0: return read_text(entry.path);
      case 1: return read_kind(entry.kind);
      case 2: return read_unsigned(entry.size);
      case 3: return read_unsigned(entry.attributes);
      case 4: return read_unsigned(entry.created);
      case 5: return read_unsigned(entry.modified);
      case 6: return read_optional_text(entry.sha256);
      case 7: return read_unsigned(entry.first_frame);
      case 8: return read_unsigned(entry.frames);
      default: return read_unsigned(entry.offset);
    }
  }

  JsonStatus read_signature_field(ManifestSignature& signature, std::size_t field) {
    return read_text(field == 0 ? signature.signer : signature.signature);
  }

  // Consumes the value that has the wrong type and reports what it was and what was expected.
  JsonStatus type_error(std::string_view expected) {
    const auto what = reader_.describe_value();
    if (!what) return std::unexpected(what.error());
    return std::unexpected(reader_.error("invalid type: " + *what + ", expected " + std::string(expected)));
  }

  // The next value as an integer token, or the error for a value that is not one.
  JsonResult<JsonNumber> read_integer(std::string_view expected) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != JsonKind::Number) return std::unexpected(type_error(expected).error());
    auto number = reader_.read_number();
    if (!number) return number;
    if (!number->integer) {
      return std::unexpected(reader_.error("invalid type: floating point `" + json_excerpt(number->text) +
                                           "`, expected " + std::string(expected)));
    }
    return number;
  }

  std::string out_of_range(const JsonNumber& number, std::string_view expected) const {
    return reader_.error("invalid value: integer `" + json_excerpt(number.text) + "`, expected " +
                         std::string(expected));
  }

  template <class T>
  JsonStatus read_unsigned(T& field) {
    constexpr std::string_view expected = unsigned_name<T>();
    const auto number = read_integer(expected);
    if (!number) return std::unexpected(number.error());
    if (number->negative || !number->magnitude || *number->magnitude > std::numeric_limits<T>::max()) {
      return std::unexpected(out_of_range(*number, expected));
    }
    field = static_cast<T>(*number->magnitude);
    return {};
  }

  JsonStatus read_signed(std::int64_t& field) {
    constexpr std::string_view expected = "i64";
    const auto number = read_integer(expected);
    if (!number) return std::unexpected(number.error());
    constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t limit = number->negative ? kMaxPositive + 1 : kMaxPositive;
    if (!number->magnitude || *number->magnitude > limit) return std::unexpected(out_of_range(*number, expected));
    // Two's complement negation in unsigned arithmetic also covers the most negative value.
    const std::uint64_t bits = number->negative ? 0 - *number->magnitude : *number->magnitude;
    field = static_cast<std::int64_t>(bits);
    return {};
  }

  JsonStatus read_text(std::string& field) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != JsonKind::String) return type_error("a string");
    return reader_.read_string(field);
  }

  JsonStatus read_optional_text(std::optional<std::string>& field) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == JsonKind::Null) {
      field.reset();
      return reader_.read_null();
    }
    field.emplace();
    return read_text(*field);
  }

  JsonStatus read_kind(EntryKind& field) {
    constexpr std::string_view expected = "`file` or `dir`";
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != JsonKind::String) return type_error(expected);
    if (auto status = reader_.read_string(text_); !status) return status;
    if (text_ == kEntryKindFile) {
      field = EntryKind::File;
    } else if (text_ == kEntryKindDir) {
      field = EntryKind::Dir;
    } else {
      return std::unexpected(
          reader_.error("unknown variant `" + json_excerpt(text_) + "`, expected " + std::string(expected)));
    }
    return {};
  }

  JsonStatus read_entries(std::vector<Entry>& entries) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != JsonKind::Array) return type_error("a sequence");
    if (auto status = reader_.begin_array(); !status) return status;
    entries.clear();
    bool first = true;
    for (;;) {
      const auto more = reader_.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      Entry entry;
      auto status = read_record(kEntrySchema, entry,
                                [this](Entry& e, std::size_t field) { return read_entry_field(e, field); });
      if (!status) return status;
      entries.push_back(std::move(entry));
    }
  }

  JsonStatus read_signature(std::optional<ManifestSignature>& field) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == JsonKind::Null) {
      field.reset();
      return reader_.read_null();
    }
    ManifestSignature signature;
    auto status = read_record(kSignatureSchema, signature, [this](ManifestSignature& s, std::size_t f) {
      return read_signature_field(s, f);
    });
    if (!status) return status;
    field = std::move(signature);
    return {};
  }

  JsonReader reader_;
  std::string text_;
};

}  // namespace

Result<std::string> serialize_manifest_json(const Manifest& manifest, std::size_t limit) {
  std::string out;
  auto root = json_begin_object(out);
  json_write_string_entry(root, "format", manifest.format);
  json_write_u32_entry(root, "version", manifest.version);
  json_write_i64_entry(root, "created_unix", manifest.created_unix);
  json_write_string_entry(root, "tool", manifest.tool);
  json_write_u64_entry(root, "data_frames", manifest.data_frames);
  json_write_u64_entry(root, "total_size", manifest.total_size);
  json_write_key(root, "entries");
  out.push_back('[');
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_entry(out, manifest.entries[i]);
    // Stop early rather than build a text that will be refused anyway.
    if (out.size() > limit) return fail(too_many_files_error());
  }
  out.push_back(']');
  if (manifest.signature) {
    json_write_key(root, "signature");
    write_signature(out, *manifest.signature);
  }
  json_end_object(root);
  if (out.size() > limit) return fail(too_many_files_error());
  return out;
}

Result<Manifest> parse_manifest_json(std::string_view json) {
  auto manifest = ManifestParser(json).parse();
  if (!manifest) return fail(manifest_json_error(manifest.error()));
  return std::move(*manifest);
}

CoreError manifest_json_error(std::string_view description) {
  return CoreError::corrupted("spis plikow: " + std::string(description));
}

CoreError manifest_mismatch_error() { return CoreError::tampered("spis plikow nie pasuje do archiwum"); }

Status check_manifest(const Manifest& manifest, std::uint64_t frame_index, std::uint32_t block_size) {
  if (manifest.format != kManifestFormat || manifest.data_frames != frame_index) {
    return fail(manifest_mismatch_error());
  }
  return check_frame_count(manifest.entries, block_size, manifest.data_frames);
}

Status check_frame_count(std::span<const Entry> entries, std::uint32_t block_size,
                         std::uint64_t data_frames) {
  std::uint64_t next_frame = 0;
  for (const Entry& entry : entries) {
    if (entry.kind == EntryKind::Dir) continue;
    std::uint64_t capacity = 0;
    if (__builtin_mul_overflow(entry.frames, std::uint64_t{block_size}, &capacity)) {
      capacity = std::numeric_limits<std::uint64_t>::max();
    }
    const bool consistent = entry.first_frame == next_frame && entry.size <= capacity &&
                            (entry.size == 0 || entry.frames > 0) && entry.sha256.has_value() &&
                            !__builtin_add_overflow(next_frame, entry.frames, &next_frame);
    if (!consistent) return fail(CoreError::tampered("niespojny wpis w spisie: " + entry.path));
  }
  if (next_frame != data_frames) return fail(CoreError::tampered("liczba ramek nie zgadza sie ze spisem"));
  return {};
}

std::uint64_t total_file_size(std::span<const Entry> entries) {
  std::uint64_t total = 0;
  for (const Entry& entry : entries) {
    if (entry.kind == EntryKind::File) total = saturating_add(total, entry.size);
  }
  return total;
}

}  // namespace kovra
