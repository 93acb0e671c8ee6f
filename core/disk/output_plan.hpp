// Where the entries of an extraction go: the one rule for outputs whose names meet, shared by
// every extraction (the general sink and the own archive's parallel one).
//
// The planner hands out output paths in entry order. A file whose path an earlier entry took, or
// which exists on disk, is skipped, renamed to the first free numbered name ("raport (2).pdf")
// or overwritten, as the conflict mode says; overwriting never replaces an earlier entry's
// output. Names are compared by output_name_key, so entries that differ only in letter case never
// share an output. Folders never conflict; their names are only taken.
//
//   OutputPlanner planner(ConflictMode::rename);
//   UnchangingDestination disk(kept);
//   for (...) if (auto path = planner.plan(report, entry.name, joined, entry.is_file, disk)) ...
//
// Own archives then claim their files' names on disk before any data arrives (claim_outputs),
// which also settles what the names alone cannot tell: names the file system takes for one,
// folders and links in the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/error.hpp"
#include "core/disk/extract_report.hpp"
#include "core/disk/name_set.hpp"

namespace kovra {

// What to do when an output file already exists; the values are those callers pass as a byte.
// The command line names them "rename", "overwrite" and "skip".
enum class ConflictMode : std::uint8_t { rename = 0, overwrite = 1, skip = 2 };

// ---- Names ----

// Inserts the text; answers whether it was already there (the set is then unchanged).
bool name_set_insert(NameSet& set, std::string_view text);
// The final path of an existing file or folder as the system reports it for an open handle.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);
// The path with its final component numbered by numbered_name ("raport.pdf", 2 ->
// "raport (2).pdf"); the folders of the path stay.
std::filesystem::path numbered_file_name(const std::filesystem::path& path, std::uint32_t n);
// Whether `folder` is path.parent_path(), told from their texts without taking `path` apart
// (false also where that needs parent_path() itself: a folder that is a root or ends in a
// separator).
bool is_parent_folder(const std::filesystem::path& path, const std::filesystem::path& folder);
// The key under which an output path enters the planner's names: its UTF-8 text (invalid
// sequences replaced) with every character lower-cased, so that names colliding on a
// case-insensitive file system collide here too.
std::string output_name_key(const std::filesystem::path& path);

// ---- The planner ----

// How the planner sees the destination.
class OutputDisk {
 public:
  virtual ~OutputDisk() = default;
  // Whether a file or folder exists at the path.
  virtual bool holds(const std::filesystem::path& path) = 0;
  // Whether what exists at the path must keep its place even in overwrite mode.
  virtual bool keeps(const std::filesystem::path& path) = 0;
};

// A destination that nothing changes while its outputs are planned: each folder is looked at
// once, and a folder that does not exist holds nothing, so none of its files needs a look of its
// own. Only the files in `kept` (canonical paths as UTF-8: the archive being read) keep their
// place; everything else claim_outputs settles on disk.
class UnchangingDestination final : public OutputDisk {
 public:
  explicit UnchangingDestination(const NameSet& kept) : kept_(kept) {}
  bool holds(const std::filesystem::path& path) override;
  bool keeps(const std::filesystem::path& path) override;

 private:
  const NameSet& kept_;
  std::unordered_map<std::filesystem::path::string_type, bool> folder_present_;
};

class OutputPlanner {
 public:
  explicit OutputPlanner(ConflictMode mode) : mode_(mode) {}

  ConflictMode mode() const { return mode_; }

  // The output of the entry `name` joined under the destination as `path`: none when it is
  // skipped (then listed in report.skipped); a numbered name is listed in report.renamed.
  std::optional<std::filesystem::path> plan(ExtractReport& report, std::string_view name, std::filesystem::path path,
                                            bool is_file, OutputDisk& disk);

 private:
  std::filesystem::path free_numbered_name(const std::filesystem::path& path, OutputDisk& disk);

  ConflictMode mode_;
  NameSet names_;  // output_name_key of every path handed out
  // Per path that needed a numbered name, the number its search goes on from: every number
  // below it was taken then, and names handed out and files on disk stay taken, so the search
  // ends where a search from 2 would, without walking the taken numbers again.
  std::unordered_map<std::filesystem::path::string_type, std::uint32_t> next_number_;
};

// ---- Claims on disk ----

// One file output claimed on disk before its data is written.
struct OutputClaim {
  std::filesystem::path path;    // in: the planned output; out: with the name it got
  std::filesystem::path target;  // out: the same output in its folder's canonical form, if that differs
  bool replaces = false;         // out: it replaces an existing file (overwrite mode only)
  bool renamed = false;          // out: it got a numbered name instead of the planned one
  // in: the output's folder was made by this extraction and no folder of the output's name was
  // met, so only other outputs can stand at that name, and the planner keeps those apart: the
  // name is taken as planned, without a placeholder. (A name the file system alone takes for an
  // earlier one then fails its entry when the file is moved there, as in a sequential
  // extraction, instead of getting a numbered name.)
  bool in_new_folder = false;

  // Where the output is made: a copy of every path that already was canonical cost a tenth of
  // planning an extraction of many files.
  const std::filesystem::path& final_path() const { return target.empty() ? path : target; }
};

// Claims each planned file output with an empty placeholder in its canonical folder (each folder
// resolved once), moving to a numbered name when the planned one is taken there (a name that
// differs only in a way the file system ignores, or a folder of that name); in overwrite mode an
// existing file is replaced instead, unless an earlier claim took that file (through a link).
// The placeholders go again before this returns; the names stay with the claims, so the writers
// create their files in the canonical folders without resolving anything again. The outcomes
// are those of one pass over the claims in order, whatever the number of threads (at most
// `threads`) that share the work. Fails with the first error in claim order.
Status claim_outputs(std::span<OutputClaim> claims, ConflictMode mode, std::size_t threads);

}  // namespace kovra
