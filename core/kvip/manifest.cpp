/*
 * Writes a manifest as JSON, reads it back, and checks that its entries fit the archive's frames.
 * The writer and ManifestParser must agree on the field names, and the parser also on their
 * positions in the field tables. Parsing looks at the form of the text; whether the frame numbers
 * make sense is settled by check_manifest, so a caller runs it before relying on them. Errors
 * inside the parser are plain text and become a CoreError in parse_manifest_json.
 */
#include "core/kvip/manifest.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/base/bytes.hpp"
#include "core/base/json_record.hpp"
#include "core/base/json_writer.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/kvip/signature.hpp"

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
  // Left out when absent, not written as null. check_frame_count accepts a directory without it
  // but refuses a file.
  if (entry.sha256) json_write_string_entry(object, "sha256", sha256_text(*entry.sha256));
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

// A name's position here is the number the read_..._field methods switch on, so inserting or
// reordering names means renumbering the cases.
constexpr std::string_view kManifestFields[] = {"format",      "version",    "created_unix",
                                                "tool",        "data_frames", "total_size",
                                                "entries",     "signature"};
constexpr std::string_view kEntryFields[] = {"path",     "kind",   "size",        "attributes",
                                             "created",  "modified", "sha256",    "first_frame",
                                             "frames",   "offset"};
constexpr std::string_view kSignatureFields[] = {"signer", "signature"};

// Bit 7 is the position of signature in its table and bit 6 below that of sha256, the two fields
// the writer may leave out. Moving either field means moving its bit.
constexpr RecordSchema kManifestSchema{"struct Manifest", kManifestFields, 1u << 7, 7};
constexpr RecordSchema kEntrySchema{"struct Entry", kEntryFields, 1u << 6, 10};
constexpr RecordSchema kSignatureSchema{"struct ManifestSignature", kSignatureFields, 0, 2};

// No entry written as an object takes fewer bytes of the text: {"path":"","kind":"dir",...} with
// every required field is 111.
constexpr std::size_t kShortestEntryObjectBytes = 100;

// Lower case only: the digest is written back so, and a signature covers the text as written.
std::optional<Sha256Digest> parse_sha256_text(std::string_view text) {
  if (std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'F'; })) return std::nullopt;
  const auto bytes = hex_decode(text);
  Sha256Digest digest{};
  // The length is checked after decoding: 62 valid digits give 31 bytes and are refused.
  if (!bytes || bytes->size() != digest.size()) return std::nullopt;
  std::ranges::copy(*bytes, digest.begin());
  return digest;
}

// Reads the manifest records straight from the JSON reader, one value at a time.
class ManifestParser {
 public:
  // Text is a std::string_view or a ByteReader, as the two parse_manifest_json overloads pass
  // them. json_bytes just sizes the entry list.
  template <class Text>
  ManifestParser(Text& json, std::size_t json_bytes) : in_(json), json_bytes_(json_bytes) {}

  JsonResult<Manifest> parse() {
    Manifest manifest;
    // Emptied first, so that the format compared in check_manifest comes from the text and not
    // from a default Manifest.
    manifest.format.clear();
    auto status = in_.read_record(kManifestSchema, manifest,
                                  [this](Manifest& m, std::size_t field) { return read_manifest_field(m, field); });
    if (!status) return std::unexpected(std::move(status.error()));
    // The record alone is not enough: finish() must succeed as well before the manifest is handed
    // out.
    if (auto end = in_.finish(); !end) return std::unexpected(std::move(end.error()));
    return manifest;
  }

 private:
  JsonStatus read_manifest_field(Manifest& manifest, std::size_t field) {
    switch (field) {
      case 0: return in_.read_text(manifest.format);
      case 1: return in_.read_unsigned(manifest.version);
      case 2: return in_.read_signed(manifest.created_unix);
      case 3: return in_.read_text(manifest.tool);
      case 4: return in_.read_unsigned(manifest.data_frames);
      case 5: return in_.read_unsigned(manifest.total_size);
      case 6: return read_entries(manifest.entries);
      default: return read_signature(manifest.signature);
    }
  }

  JsonStatus read_entry_field(Entry& entry, std::size_t field) {
    switch (field) {
      case 0: return in_.read_text(entry.path);
      case 1: return read_kind(entry.kind);
      case 2: return in_.read_unsigned(entry.size);
      case 3: return in_.read_unsigned(entry.attributes);
      case 4: return in_.read_unsigned(entry.created);
      case 5: return in_.read_unsigned(entry.modified);
      case 6: return read_sha256(entry.sha256);
      case 7: return in_.read_unsigned(entry.first_frame);
      case 8: return in_.read_unsigned(entry.frames);
      default: return in_.read_unsigned(entry.offset);
    }
  }

  JsonStatus read_signature_field(ManifestSignature& signature, std::size_t field) {
    return in_.read_text(field == 0 ? signature.signer : signature.signature);
  }

  JsonStatus read_kind(EntryKind& field) {
    constexpr std::string_view expected = "`file` or `dir`";
    // The kind of value is looked at before it is read, so that a number or an object is reported
    // with the two accepted words.
    const auto kind = in_.reader().peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != JsonKind::String) return in_.type_error(expected);
    // text_ is scratch space shared with read_sha256. The next read replaces its content, so it is
    // compared at once and not kept.
    if (auto status = in_.reader().read_string(text_); !status) return status;
    if (text_ == kEntryKindFile) {
      field = EntryKind::File;
    } else if (text_ == kEntryKindDir) {
      field = EntryKind::Dir;
    } else {
      return std::unexpected(
          in_.error("unknown variant `" + json_excerpt(text_) + "`, expected " + std::string(expected)));
    }
    return {};
  }

  JsonStatus read_sha256(std::optional<Sha256Digest>& field) {
    return in_.read_optional(field, [this](Sha256Digest& digest) -> JsonStatus {
      // The digest is assigned after the text has passed, so malformed hex ends the parse with a
      // message that quotes it.
      if (auto status = in_.read_text(text_); !status) return status;
      const auto parsed = parse_sha256_text(text_);
      if (!parsed) {
        return std::unexpected(
            in_.error("invalid value: string `" + json_excerpt(text_) + "`, expected 64 lower-case hex digits"));
      }
      digest = *parsed;
      return {};
    });
  }

  // Room for as many entries as the text could hold as objects (a list in the shorter array form
  // grows past it as before): growing a list of tens of thousands moved it through fresh memory
  // again at every doubling. Room never touched costs no memory.
  JsonStatus read_entries(std::vector<Entry>& entries) {
    entries.clear();
    // A text of 1,000,000 bytes reserves room for 10,000 entries; the list stays empty until
    // push_back adds them.
    entries.reserve(json_bytes_ / kShortestEntryObjectBytes);
    return in_.read_sequence([&]() -> JsonStatus {
      // A fresh Entry for each element, so a sha256 missing from one object cannot carry over from
      // the one before.
      Entry entry;
      auto status = in_.read_record(kEntrySchema, entry,
                                    [this](Entry& e, std::size_t field) { return read_entry_field(e, field); });
      if (!status) return status;
      entries.push_back(std::move(entry));
      return {};
    });
  }

  JsonStatus read_signature(std::optional<ManifestSignature>& field) {
    // Two readers are nested here: the outer one deals with an optional value, the inner one reads
    // the record when there is one.
    return in_.read_optional(field, [this](ManifestSignature& signature) {
      return in_.read_record(kSignatureSchema, signature, [this](ManifestSignature& s, std::size_t f) {
        return read_signature_field(s, f);
      });
    });
  }

  JsonRecordReader in_;
  std::size_t json_bytes_;
  std::string text_;
};

}  // namespace

Result<std::string> serialize_manifest_json(const Manifest& manifest, std::size_t limit) {
  std::string out;
  // root and the entry objects append to the same string, so each entry object must be ended
  // before root goes on.
  auto root = json_begin_object(out);
  json_write_string_entry(root, "format", manifest.format);
  json_write_u32_entry(root, "version", manifest.version);
  json_write_i64_entry(root, "created_unix", manifest.created_unix);
  json_write_string_entry(root, "tool", manifest.tool);
  json_write_u64_entry(root, "data_frames", manifest.data_frames);
  json_write_u64_entry(root, "total_size", manifest.total_size);
  json_write_key(root, "entries");
  // The brackets and commas are written by hand, as write_entry appends just the object.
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
  // The closing bracket, the signature and the closing brace come after the loop's last check, so
  // the size is compared once more. A text of exactly `limit` bytes passes.
  if (out.size() > limit) return fail(too_many_files_error());
  return out;
}

Result<Manifest> parse_manifest_json(std::string_view json) {
  auto manifest = ManifestParser(json, json.size()).parse();
  if (!manifest) return fail(manifest_json_error(manifest.error()));
  return std::move(*manifest);
}

// `length` is used to reserve the entry list; it does not bound what is read from `json`.
Result<Manifest> parse_manifest_json(ByteReader& json, std::size_t length) {
  auto manifest = ManifestParser(json, length).parse();
  if (!manifest) return fail(manifest_json_error(manifest.error()));
  return std::move(*manifest);
}

// Lower case, as parse_sha256_text demands; upper-case digits would make a written manifest
// unreadable.
std::string sha256_text(const Sha256Digest& digest) { return hex_lower(bytes_text(digest)); }

CoreError manifest_json_error(std::string_view description) {
  return CoreError::corrupted("spis plikow: " + std::string(description));
}

CoreError manifest_mismatch_error() { return CoreError::tampered("spis plikow nie pasuje do archiwum"); }

Status check_manifest(const Manifest& manifest, std::uint64_t frame_index, std::uint32_t block_size) {
  // The manifest has to state the frame count the caller passes in. After that its own count can
  // serve as the total that the entries must fill.
  if (manifest.format != kManifestFormat || manifest.data_frames != frame_index) {
    return fail(manifest_mismatch_error());
  }
  return check_frame_count(manifest.entries, block_size, manifest.data_frames);
}

Status check_frame_count(std::span<const Entry> entries, std::uint32_t block_size,
                         std::uint64_t data_frames) {
  // Files must cover the frames in list order without gaps or overlaps. With a block size of
  // 65,536, a file of 100,000 bytes at frame 0 with 2 frames fits its capacity of 131,072 and
  // moves next_frame to 2. An empty file at frame 2 with 0 frames leaves it there, and a one-frame
  // file at frame 2 ends at 3, which data_frames must equal.
  std::uint64_t next_frame = 0;
  for (const Entry& entry : entries) {
    // A directory takes no frames, and its frame fields are not checked.
    if (entry.kind == EntryKind::Dir) continue;
    std::uint64_t capacity = 0;
    // `frames` comes from the text and can be as large as 2^64 - 1. On overflow the capacity
    // becomes the 64-bit maximum, because the true product exceeds any size an entry can state.
    if (__builtin_mul_overflow(entry.frames, std::uint64_t{block_size}, &capacity)) {
      capacity = std::numeric_limits<std::uint64_t>::max();
    }
    // first_frame has to be compared before the last term moves next_frame on, so the terms must
    // keep this order. More frames than the size needs are accepted. An empty file may have no
    // frames but still needs its digest.
    const bool consistent = entry.first_frame == next_frame && entry.size <= capacity &&
                            (entry.size == 0 || entry.frames > 0) && entry.sha256.has_value() &&
                            !__builtin_add_overflow(next_frame, entry.frames, &next_frame);
    if (!consistent) return fail(CoreError::tampered("niespojny wpis w spisie: " + entry.path));
  }
  // Catches data frames after the last file's, which no entry accounts for.
  if (next_frame != data_frames) return fail(CoreError::tampered("liczba ramek nie zgadza sie ze spisem"));
  return {};
}

std::uint64_t total_file_size(std::span<const Entry> entries) {
  // Starts at zero and goes through add_file_size, so an empty list gives 0 and a sum built up
  // entry by entry gives the same result.
  std::uint64_t total = 0;
  for (const Entry& entry : entries) total = add_file_size(total, entry);
  return total;
}

std::uint64_t add_file_size(std::uint64_t total, const Entry& entry) {
  // A directory's size field is ignored, and the sum saturates instead of wrapping round to a
  // small number.
  return entry.kind == EntryKind::File ? saturating_add(total, entry.size) : total;
}

}  // namespace kovra
