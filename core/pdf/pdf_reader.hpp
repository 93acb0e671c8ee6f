// The PDF object reader: opens a whole file held in memory into the object model of
// pdf_objects.hpp. It reads classic cross-reference tables and cross-reference streams (with
// their predictors), objects inside object streams, and incremental updates (the newest
// section wins); a file whose cross-reference data is broken is recovered by scanning it for
// "N G obj". Encrypted files (the standard security handler, RC4, AES-128 or AES-256) open
// decrypted with their password, or with none when their user password is empty; else as
// stored.
//
// Every length and offset read from the file is checked before use, nesting of arrays and
// dictionaries is bounded by kPdfMaxNesting, chains of references by kPdfMaxReferenceChain,
// and stream data is decoded within the limits of pdf_filters.hpp. Reading is linear in the
// file: a rebuild scans it once, a dictionary's repeated keys are dropped through a hash, and
// everything parsed or decoded while opening is charged to one memory budget
// (pdf_memory_budget), so a small hostile file is refused instead of claiming gigabytes.
//
//   auto file = PdfFile::open(bytes);
//   const PdfObject& root = file->resolve(*file->trailer().find("Root"));
//   for (const auto& [reference, object] : file->objects()) ...
//   auto content = file->stream_data(stream);
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/pdf/pdf_lexer.hpp"
#include "core/pdf/pdf_objects.hpp"

namespace kovra {

struct PdfFileKey;
class PdfMemoryBudget;

inline constexpr std::size_t kPdfMaxReferenceChain = 32;
inline constexpr std::size_t kPdfMaxXrefSections = 1024;
inline constexpr std::size_t kPdfMaxObjectsInStream = 1'000'000;
// The memory that opening one file may spend on parsed objects, stream data and decoded object
// streams: kPdfMemoryPerFileByte for each byte of the file plus kPdfMemoryFloor, never more
// than kPdfMemoryCeiling. Ordinary files compress 3-10x, so the per-byte share carries them; the
// floor is kept small because a refusal comes only after the whole floor was decoded, and for a
// small file that work is what the reader's time is measured against.
inline constexpr std::uint64_t kPdfMemoryPerFileByte = 64;
inline constexpr std::uint64_t kPdfMemoryFloor = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kPdfMemoryCeiling = std::uint64_t{512} << 20;

class PdfFile {
 public:
  // Opens without a password: an encrypted file is decrypted when its user password is empty,
  // else its strings and streams stay as stored. When the cross-reference data is broken, or
  // the pages cannot all be reached through it, the file is rebuilt from a scan for "N G obj"
  // (the rebuild is kept when it reaches more pages). Errors: Corrupted with the reason when
  // neither the cross-reference data nor a scan of the file finds a document; Limit from the
  // bounds above, naming the memory budget when that is what ran out.
  static Result<PdfFile> open(std::string_view bytes);
  // Opens and decrypts with the user or the owner password; a file without encryption opens
  // as with open(bytes). Errors: those of open(bytes) and of unlock_pdf_security.
  static Result<PdfFile> open(std::string_view bytes, std::span<const std::byte> password);

  // The header's version, "1.4" for "%PDF-1.4".
  const std::string& version() const { return version_; }
  void set_version(std::string version) { version_ = std::move(version); }
  const PdfDictionary& trailer() const { return trailer_; }
  PdfDictionary& trailer() { return trailer_; }
  bool encrypted() const { return trailer_.find("Encrypt") != nullptr; }
  // Whether the strings and streams of an encrypted file were decrypted.
  bool decrypted() const { return decrypted_; }
  // Whether the cross-reference data was broken and the objects were found by a scan.
  bool recovered() const { return recovered_; }

  // The live objects by number and generation. Streams hold their data as stored (still
  // encoded); their Length is the size of that data.
  const std::map<PdfReference, PdfIndirect>& objects() const { return objects_; }
  std::map<PdfReference, PdfIndirect>& objects() { return objects_; }
  const PdfIndirect* find(PdfReference reference) const;
  // The object numbers that the cross-reference data lists as in use (at an offset or inside an
  // object stream), ascending; kept also when the objects had to be found by a scan, so a
  // caller can tell which listed objects could not be read.
  const std::vector<std::uint32_t>& listed_in_use() const { return listed_in_use_; }
  // Follows references to a direct object; a reference to a missing object or a stream, or a
  // chain longer than kPdfMaxReferenceChain, gives null.
  const PdfObject& resolve(const PdfObject& object) const;
  // The dictionary a value is or refers to, or null.
  const PdfDictionary* resolve_dictionary(const PdfObject* object) const;
  // The decoded data; Filter and DecodeParms may be references. With a budget, the decoded
  // bytes are charged to it as they are produced (pdf_filters.hpp).
  Result<std::string> stream_data(const PdfStream& stream, PdfMemoryBudget* budget = nullptr) const;
  // The size of the file this was read from.
  std::size_t source_size() const { return source_size_; }

 private:
  friend class PdfLoader;

  static Result<PdfFileKey> unlock_file(const PdfFile& file, std::span<const std::byte> password);
  static Result<PdfFile> decrypt(std::string_view bytes, PdfFile file, PdfFileKey key);

  std::string version_;
  PdfDictionary trailer_;
  std::map<PdfReference, PdfIndirect> objects_;
  std::vector<std::uint32_t> listed_in_use_;
  std::size_t source_size_ = 0;
  bool recovered_ = false;
  bool decrypted_ = false;
};

std::uint64_t pdf_memory_budget(std::size_t file_size);

// The tree deeper than this is not walked.
inline constexpr std::size_t kPdfPageTreeMaxDepth = 64;

// The leaves of the page tree in page order; each node is visited once. `complete` is false
// when the catalog or the tree's root is missing, a kid is not a dictionary (a dangling
// reference) or the tree is deeper than kPdfPageTreeMaxDepth: other readers may then find
// pages that this walk does not.
struct PdfPageTree {
  std::vector<const PdfDictionary*> pages;
  bool complete = true;
};
// Stops after `limit` pages (then `complete` says nothing of the rest).
PdfPageTree pdf_page_tree(const PdfFile& file, std::size_t limit = SIZE_MAX);

// The leaves of the page tree, counted; the root's Count is not trusted.
std::uint64_t pdf_page_count(const PdfFile& file);

}  // namespace kovra
