/*
 * Makes a password-protected copy of a PDF and refuses sources it could not copy faithfully. The
 * request passes the password checks, then the source is read, parsed and its pages counted; a
 * second copy of the parsed document is set aside, because encryption changes the objects in
 * place. The encrypted objects are serialized in memory, read back with the password and compared
 * with the copy set aside. The output path is written as the last step, so a failure before it
 * leaves no output behind.
 */
#include "core/pdf/pdf_protect.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/crypto/random.hpp"
#include "core/pdf/pdf_security.hpp"
#include "core/pdf/saslprep.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// Each seed byte becomes two hex digits, so the owner password has 64 ASCII characters, within the
// 127 bytes that revision 6 takes.
constexpr std::size_t kOwnerSeedSize = 32;
constexpr std::size_t kDocumentIdSize = 16;
constexpr std::string_view kHexDigits = "0123456789abcdef";

CoreError refused(std::string_view text) { return CoreError::invalid_input(tr_owned(text)); }

CoreError check_failed(std::string_view detail) {
  return CoreError::corrupted(tr_owned("kontrola zaszyfrowanego PDF nie przeszła") + ": " + std::string(detail));
}

std::string error_text(const CoreError& error) { return error.detail().empty() ? error.message() : error.detail(); }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character:
// "żółw" is 7 bytes and counts 4. The result has meaning for valid UTF-8, which check_pdf_password
// tests first.
std::size_t utf8_char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Resolving both paths catches two spellings of one file. When either cannot be resolved, the
// paths are compared as they were given.
bool same_file(const std::filesystem::path& source, const std::filesystem::path& output) {
  const auto source_final = resolve_final_path(source);
  const auto output_final = resolve_final_path(output);
  if (source_final && output_final) return *source_final == *output_final;
  return source == output;
}

// Data that starts with the header passes at any length from 5 bytes. A header behind leading
// bytes is accepted when the data fills kPdfHeaderWindow and the header lies wholly within it.
bool looks_like_pdf(std::string_view data) {
  if (data.size() < 5) return false;
  if (data.starts_with("%PDF-")) return true;
  return data.size() >= kPdfHeaderWindow && data.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos;
}

const PdfDictionary* dictionary_of(const PdfIndirect& object) {
  if (const auto* stream = std::get_if<PdfStream>(&object)) return &stream->dictionary;
  return std::get_if<PdfDictionary>(&std::get<PdfObject>(object).value);
}

// Takes a null object as "not that name", so the result of find can be passed straight in. A
// reference is not followed: a name stored as an indirect object does not match.
bool is_name(const PdfObject* object, std::string_view name) {
  const auto* value = object != nullptr ? std::get_if<PdfName>(&object->value) : nullptr;
  return value != nullptr && value->text == name;
}

// Object streams and cross-reference streams are containers of the source file's layout. Their
// contents have been loaded as objects of their own, so the copy leaves them out, and
// verify_encrypted_pdf must skip the same ones or it would report them missing.
bool is_structure_stream(const PdfIndirect& object) {
  const auto* stream = std::get_if<PdfStream>(&object);
  return stream != nullptr && (is_name(stream->dictionary.find("Type"), "ObjStm") || is_name(stream->dictionary.find("Type"), "XRef"));
}

// Encrypts in place: the strings at each level of a direct object, or a stream's dictionary
// strings and then its data. An error can leave the object half encrypted, so the caller has to
// give up the whole document.
Status encrypt_object(PdfIndirect& object, std::span<const std::byte, kPdfFileKeySize> key) {
  const PdfStringChange encrypt = [key](std::string_view bytes) { return pdf_aes256_encrypt(key, bytes); };
  if (auto* direct = std::get_if<PdfObject>(&object)) return change_pdf_strings(*direct, encrypt, kPdfMaxNesting);
  auto& stream = std::get<PdfStream>(object);
  if (auto strings = change_pdf_strings(stream.dictionary, encrypt, kPdfMaxNesting); !strings) return strings;
  auto sealed = pdf_aes256_encrypt(key, stream.data);
  if (!sealed) return std::unexpected(sealed.error());
  stream.data = std::move(*sealed);
  return {};
}

PdfDictionary encryption_dictionary(const PdfSecurityValues& values) {
  // The two Length values use different units: 32 bytes here in the crypt filter, 256 bits in the
  // outer dictionary.
  PdfDictionary standard_filter{{"Type", PdfName{"CryptFilter"}},
                                {"CFM", PdfName{"AESV3"}},
                                {"Length", 32},
                                {"AuthEvent", PdfName{"DocOpen"}}};
  // P and EncryptMetadata must agree with the values given to make_aes256_security, since in
  // revision 6 Perms holds an encrypted copy of both and a reader may compare them. StmF and StrF
  // name the one filter, so streams and strings are encrypted alike.
  return PdfDictionary{{"Filter", PdfName{"Standard"}},
                       {"V", 5},
                       {"R", 6},
                       {"Length", 256},
                       {"CF", PdfDictionary{{"StdCF", std::move(standard_filter)}}},
                       {"StmF", PdfName{"StdCF"}},
                       {"StrF", PdfName{"StdCF"}},
                       {"EncryptMetadata", PdfBoolean{true}},
                       {"O", PdfHexString{values.owner}},
                       {"U", PdfHexString{values.user}},
                       {"OE", PdfHexString{values.owner_key}},
                       {"UE", PdfHexString{values.user_key}},
                       {"Perms", PdfHexString{values.permissions}},
                       {"P", kPdfAllPermissions}};
}

// An ID that the source has is kept. A new one uses the same 16 random bytes for both parts, as is
// usual for a file that has not been updated since it was made.
Status add_document_id(PdfFile& document) {
  if (document.trailer().find("ID") != nullptr) return {};
  std::array<std::byte, kDocumentIdSize> id;
  if (auto filled = fill_random(id); !filled) return filled;
  const std::string bytes(reinterpret_cast<const char*>(id.data()), id.size());
  document.trailer().set("ID", PdfArray{{PdfHexString{bytes}, PdfHexString{bytes}}});
  return {};
}

PdfDictionary output_trailer(const PdfDictionary& trailer, PdfReference encrypt) {
  PdfDictionary out;
  // Other keys are dropped because entries such as Prev, XRefStm or W describe the source's
  // cross-reference data and would mislead a reader of the copy.
  for (const std::string_view key : {"Root", "Info", "ID"}) {
    if (const PdfObject* value = trailer.find(key)) out.set(key, *value);
  }
  out.set("Encrypt", encrypt);
  return out;
}

// The encrypted file of the document, its security values made from the password, a fresh
// owner password and a fresh file key, both wiped before this returns.
Result<std::string> encrypted_file(PdfFile document, std::span<const std::byte> password) {
  Wiped<std::array<std::byte, kPdfFileKeySize>> key;
  Wiped<std::array<std::byte, kOwnerSeedSize>> owner_seed;
  if (auto drawn = secret_random_bytes(key.bytes()); !drawn) return std::unexpected(drawn.error());
  if (auto drawn = secret_random_bytes(owner_seed.bytes()); !drawn) return std::unexpected(drawn.error());
  Wiped<std::array<char, 2 * kOwnerSeedSize>> owner;
  for (std::size_t i = 0; i < kOwnerSeedSize; ++i) {
    // The high four bits come first: a byte 0x3f becomes the characters 3 and f.
    const auto value = std::to_integer<unsigned>((*owner_seed)[i]);
    (*owner)[2 * i] = kHexDigits[value >> 4];
    (*owner)[2 * i + 1] = kHexDigits[value & 0xF];
  }
  wipe(owner_seed.bytes());
  auto values = make_aes256_security(password, owner.bytes(), *key, kPdfAllPermissions, true);
  if (!values) return std::unexpected(CoreError::invalid_input(tr_owned("szyfrowanie PDF") + ": " + error_text(values.error())));
  // Holds pointers into the document, which this function owns, so they stay valid until the
  // serialization at the end.
  std::vector<NumberedPdfObject> objects;
  std::uint32_t highest = 0;
  for (auto& [reference, object] : document.objects()) {
    if (is_structure_stream(object)) continue;
    if (auto done = encrypt_object(object, *key); !done) {
      return std::unexpected(CoreError::invalid_input(tr_owned("szyfrowanie PDF") + ": " + error_text(done.error())));
    }
    objects.push_back({reference, &object});
    // Structure streams were skipped above and do not count, so their numbers may be used again:
    // with objects up to 41 and a cross-reference stream 42, the encryption dictionary becomes
    // object 42. A document without objects would give it number 1.
    highest = std::max(highest, reference.number);
  }
  // From here on nothing needs the key, so it is gone before the file is put together.
  wipe(key.bytes());
  // Added after the loop so that it stays unencrypted: a reader needs its strings to work out the
  // key in the first place.
  const PdfIndirect encrypt{PdfObject(encryption_dictionary(*values))};
  const PdfReference encrypt_reference{highest + 1, 0};
  objects.push_back({encrypt_reference, &encrypt});
  return serialize_pdf_objects(document.version(), objects, output_trailer(document.trailer(), encrypt_reference));
}

std::string unreadable_text(std::string_view reason) {
  return tr_owned("nie można odczytać pliku PDF") + ": " + std::string(reason) + ". " + tr_owned("Spakuj go do archiwum z hasłem.");
}

CoreError unreadable(std::string_view reason) { return CoreError::corrupted(unreadable_text(reason)); }

// A file the reader stopped at one of its bounds (its memory budget, its nesting) may be sound:
// it is refused as beyond the limit, never called damaged.
CoreError unreadable(const CoreError& error) {
  if (error.kind() == ErrorKind::Limit) return CoreError::limit(unreadable_text(error.detail()));
  return unreadable(error_text(error));
}

// Follows trailer, Root, Pages and Count, and gives nothing as soon as one of them is missing or
// Count is not an integer.
std::optional<std::int64_t> stated_page_count(const PdfFile& document) {
  const PdfDictionary* catalog = document.resolve_dictionary(document.trailer().find("Root"));
  const PdfDictionary* root = catalog != nullptr ? document.resolve_dictionary(catalog->find("Pages")) : nullptr;
  const PdfObject* count = root != nullptr ? root->find("Count") : nullptr;
  const auto* value = count != nullptr ? std::get_if<std::int64_t>(&document.resolve(*count).value) : nullptr;
  return value != nullptr ? std::optional(*value) : std::nullopt;
}

// A copy must show every page that other readers find in the source, and they find them through
// the tree and its root's Count: a tree that leads to a missing page even after the reader's
// rebuild, or whose Count is not the number of its pages, is refused rather than copied.
Result<std::uint64_t> count_pages(const PdfFile& document) {
  const PdfPageTree tree = pdf_page_tree(document);
  if (!tree.complete) return std::unexpected(unreadable("the page tree leads to pages that cannot be read"));
  if (tree.pages.empty()) return std::unexpected(refused("Dokument PDF nie ma stron."));
  const auto stated = stated_page_count(document);
  // A missing Count is an empty optional, which differs from any number, so it is refused as well.
  if (stated != static_cast<std::int64_t>(tree.pages.size())) {
    return std::unexpected(unreadable("the page tree has " + std::to_string(tree.pages.size()) + " pages, its Count says " +
                                      (stated ? std::to_string(*stated) : "nothing")));
  }
  return tree.pages.size();
}

// The header test comes before the parser so that a file of another type is told apart from a
// damaged PDF. A signature covers the file's bytes through its ByteRange, so a rewritten copy
// could not keep it valid.
Result<PdfFile> load_source(std::string_view data) {
  if (!looks_like_pdf(data)) return std::unexpected(refused("To nie jest plik PDF."));
  auto document = PdfFile::open(data);
  if (!document) return std::unexpected(unreadable(document.error()));
  if (document->encrypted()) return std::unexpected(refused("Ten PDF ma już hasło."));
  if (pdf_has_signature(*document)) {
    return std::unexpected(refused("Ten PDF jest podpisany elektronicznie - zaszyfrowanie unieważniłoby podpis. Spakuj go do archiwum z hasłem."));
  }
  return document;
}

// The order of the steps matters: the password and path checks cost little and come before up to
// 512 MiB are read, and the page count is taken before anything changes.
Result<PdfLockResult> protect_with_password(const PdfLockRequest& request, std::span<const std::byte> password) {
  const std::string_view text(reinterpret_cast<const char*>(password.data()), password.size());
  if (auto checked = check_pdf_password(text); !checked) return std::unexpected(checked.error());
  if (same_file(request.source, request.output)) return std::unexpected(refused("Zapisz zaszyfrowaną kopię pod inną nazwą niż oryginał."));
  auto bytes = read_small_file(request.source, kPdfLockMaxSourceSize, refused("Plik PDF jest za duży (najwyżej 512 MB)."));
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto document = load_source(data);
  if (!document) return std::unexpected(document.error());
  const auto pages = count_pages(*document);
  if (!pages) return std::unexpected(pages.error());
  // Taken before the version, the ID and the objects are changed: this is what the written copy is
  // compared with. It holds the whole document a second time in memory.
  const PdfFile source_copy = *document;
  // The versions compare as text: "1.4" is raised to "1.7", while "2.0" stays.
  if (document->version() < kPdfLockMinVersion) document->set_version(std::string(kPdfLockMinVersion));
  if (auto added = add_document_id(*document); !added) return std::unexpected(added.error());
  auto written = encrypted_file(std::move(*document), password);
  if (!written) return std::unexpected(written.error());
  // Must come before the write: a copy that fails the comparison is dropped while it exists in
  // memory alone.
  if (auto verified = verify_encrypted_pdf(source_copy, *written, password); !verified) return std::unexpected(verified.error());
  if (auto stored = write_file_atomic(request.output, std::as_bytes(std::span(written->data(), written->size()))); !stored) {
    return std::unexpected(stored.error());
  }
  return PdfLockResult{request.output, *pages, written->size()};
}

// The writer keeps the order of the entries, so each is first looked for at its own place; a
// hash of the copy's keys serves the rest, so a dictionary of many keys costs no search per key.
bool dictionaries_match(const PdfDictionary& source, const PdfDictionary& copy) {
  // With equal counts checked first, looking up the source's keys in the copy is enough, and index
  // i is valid in both lists.
  if (source.entries.size() != copy.entries.size()) return false;
  std::unordered_map<std::string_view, const PdfObject*> by_key;
  const auto find = [&](std::size_t i) -> const PdfObject* {
    if (copy.entries[i].key == source.entries[i].key) return &copy.entries[i].value;
    // Filled at the first key that is out of place and used for the later ones. The keys are views
    // into the copy's entries.
    if (by_key.empty()) {
      for (const PdfDictionaryEntry& entry : copy.entries) by_key.emplace(entry.key, &entry.value);
    }
    const auto found = by_key.find(source.entries[i].key);
    return found != by_key.end() ? found->second : nullptr;
  };
  for (std::size_t i = 0; i < source.entries.size(); ++i) {
    const PdfObject* other = find(i);
    if (other == nullptr || !pdf_objects_match(source.entries[i].value, *other)) return false;
  }
  return true;
}

// Lets an integer stand for a whole real, as a real 12.0 written as "12" is read back as an
// integer. The comparison is made in float, the type the reader keeps reals in.
bool number_matches(const PdfObject& integer, const PdfObject& real) {
  const auto* whole = std::get_if<std::int64_t>(&integer.value);
  const auto* fraction = std::get_if<float>(&real.value);
  return whole != nullptr && fraction != nullptr && static_cast<float>(*whole) == *fraction;
}

bool pdf_objects_equal(const PdfObject& source, const PdfObject& copy) {
  // The equal index is what makes the std::get below valid. Literal and hex strings are different
  // kinds here, so a string must also keep its form.
  if (source.value.index() != copy.value.index()) return false;
  return std::visit(
      [&copy](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, PdfArray> || std::is_same_v<T, PdfDictionary>) {
          return false;  // compared by pdf_objects_match
        } else {
          return value == std::get<T>(copy.value);
        }
      },
      source.value);
}

}  // namespace

// The order matters: the later checks rely on valid UTF-8. The minimum counts characters and the
// maximum counts bytes, so eight letters "ż" pass as 8 characters in 16 bytes, while 64 of them
// are 128 bytes and too long.
Status check_pdf_password(std::string_view password) {
  if (!is_valid_utf8(password)) return std::unexpected(refused("Hasło zawiera niedozwolone znaki."));
  // Revision 6 prepares passwords with SASLprep. A password that SASLprep leaves alone gives the
  // same bytes in a reader that applies it and in one that does not.
  if (saslprep(password) != password) {
    return std::unexpected(refused(
        "Hasło zawiera niewidoczne znaki albo niestandardowe spacje (np. twardą spację z edytora tekstu). Wpisz je ponownie "
        "zwykłymi znakami."));
  }
  if (utf8_char_count(password) < kPdfLockMinPasswordChars) {
    return std::unexpected(CoreError::invalid_input(
        tr_format("Hasło PDF musi mieć co najmniej {0} znaków.", {std::to_string(kPdfLockMinPasswordChars)})));
  }
  if (password.size() > kPdfPasswordMaxBytes) {
    return std::unexpected(refused("Hasło PDF jest za długie - najwyżej 127 bajtów UTF-8 (polska litera zajmuje 2 bajty)."));
  }
  return {};
}

Result<PdfLockResult> protect_pdf(const PdfLockRequest& request) {
  Wiped<std::vector<std::byte>> password;
  {
    // The secret stays exposed for the length of this copy alone; the long work below uses the
    // wiped copy.
    const ExposedSecret exposed(request.password);
    password = Wiped<std::vector<std::byte>>(std::in_place, exposed.bytes().begin(), exposed.bytes().end());
  }
  // A large source is held several times over, as bytes, parsed objects, set-aside copy and
  // output, so running out of memory is an expected outcome and is reported as a Limit error.
  try {
    return protect_with_password(request, *password);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CoreError::limit(tr_owned("Za mało pamięci, by zaszyfrować ten PDF.")));
  }
}

bool pdf_has_signature(const PdfFile& document) {
  // Looks at objects that are themselves dictionaries, not at dictionaries nested in them. A
  // signature written directly inside its field is still found, through the field's FT and V.
  for (const auto& [reference, object] : document.objects()) {
    const auto* direct = std::get_if<PdfObject>(&object);
    const auto* dictionary = direct != nullptr ? std::get_if<PdfDictionary>(&direct->value) : nullptr;
    if (dictionary == nullptr) continue;
    if (dictionary->find("ByteRange") != nullptr) return true;
    if (is_name(dictionary->find("Type"), "Sig") || is_name(dictionary->find("Type"), "DocTimeStamp")) return true;
    // A signature field without V is an empty place to sign, which does not count as a signature.
    if (is_name(dictionary->find("FT"), "Sig") && dictionary->find("V") != nullptr) return true;
  }
  return false;
}

// Walks both objects together: arrays item by item in order, dictionaries by key whatever their
// order, and the rest as single values. References are compared as numbers and not followed, so
// cycles between objects do no harm.
bool pdf_objects_match(const PdfObject& source, const PdfObject& copy) {
  if (const auto* array = std::get_if<PdfArray>(&source.value)) {
    const auto* other = std::get_if<PdfArray>(&copy.value);
    return other != nullptr && array->items.size() == other->items.size() &&
           std::equal(array->items.begin(), array->items.end(), other->items.begin(),
                      [](const PdfObject& a, const PdfObject& b) { return pdf_objects_match(a, b); });
  }
  if (const auto* dictionary = std::get_if<PdfDictionary>(&source.value)) {
    const auto* other = std::get_if<PdfDictionary>(&copy.value);
    return other != nullptr && dictionaries_match(*dictionary, *other);
  }
  if (number_matches(source, copy) || number_matches(copy, source)) return true;
  return pdf_objects_equal(source, copy);
}

bool pdf_objects_match(const PdfIndirect& source, const PdfIndirect& copy) {
  // Keeps the two std::get calls below from throwing when one side is a stream and the other is
  // not.
  if (source.index() != copy.index()) return false;
  if (const auto* stream = std::get_if<PdfStream>(&source)) {
    const auto& other = std::get<PdfStream>(copy);
    // The data is compared as stored, with its filters still applied, so nothing is decompressed
    // here.
    return dictionaries_match(stream->dictionary, other.dictionary) && stream->data == other.data;
  }
  return pdf_objects_match(std::get<PdfObject>(source), std::get<PdfObject>(copy));
}

std::string pdf_object_kind_text(const PdfIndirect& object) {
  if (const PdfDictionary* dictionary = dictionary_of(object)) {
    const auto* type = dictionary->find("Type") ? std::get_if<PdfName>(&dictionary->find("Type")->value) : nullptr;
    if (type != nullptr) return type->text;
    return std::holds_alternative<PdfStream>(object) ? "Stream" : "Dictionary";
  }
  // The order must follow the alternatives of PdfObject's value, because the variant's index picks
  // the text. "String" stands twice for the literal and the hex form.
  static constexpr std::array<std::string_view, 10> kKinds = {"Integer", "Real",  "Name",    "String",    "String",
                                                              "Reference", "Array", "Dictionary", "Null", "Boolean"};
  return std::string(kKinds[std::get<PdfObject>(object).value.index()]);
}

Status verify_encrypted_pdf(const PdfFile& source, std::string_view written, std::span<const std::byte> password) {
  // Opened without the password first, to see that the file parses as it stands and states its
  // encryption. A recovered file means the cross-reference table just written did not work, which
  // a tolerant reader would otherwise hide.
  auto locked = PdfFile::open(written);
  if (!locked) return std::unexpected(check_failed(error_text(locked.error())));
  if (!locked->encrypted()) return std::unexpected(check_failed("brak szyfrowania"));
  if (locked->recovered()) return std::unexpected(check_failed("tablica odsyłaczy"));
  auto opened = PdfFile::open(written, password);
  if (!opened) return std::unexpected(check_failed(error_text(opened.error())));
  if (opened->version() < kPdfLockMinVersion) return std::unexpected(check_failed("nagłówek PDF"));
  for (const auto& [reference, object] : source.objects()) {
    if (is_structure_stream(object)) continue;
    const std::string name = "obiekt " + std::to_string(reference.number) + " " + std::to_string(reference.generation) + " (" +
                             pdf_object_kind_text(object) + ")";
    // Objects keep their number and generation in the copy, so each is looked up by the source's
    // reference. The search runs from source to copy; the added encryption dictionary has no
    // counterpart and is not compared.
    const PdfIndirect* copy = opened->find(reference);
    if (copy == nullptr) return std::unexpected(check_failed(name + " - brak"));
    if (!pdf_objects_match(object, *copy)) return std::unexpected(check_failed(name + " - inna treść"));
  }
  if (pdf_page_count(*opened) != pdf_page_count(source)) return std::unexpected(check_failed("liczba stron"));
  return {};
}

}  // namespace kovra
