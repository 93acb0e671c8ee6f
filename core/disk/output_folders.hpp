// The folders of one extraction as the sink meets them. Each output folder is made (or found)
// once per run and its canonical path is asked of the system at most once, so a file costs no
// look-ups of the folders above it. A folder made in this run held nothing before, so everything
// in it came from this extraction: whether a name in it is taken, the extraction's own records
// tell without asking the disk.
//
//   OutputFolders folders;
//   folders.add_root(destination, made);             // the folder the sink created or found
//   if (auto ok = folders.make(path.parent_path()); !ok) return ok;
//   if (folders.made_here(path.parent_path())) ...   // nothing else can be in it
//   auto folder = folders.canonical(path.parent_path());
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/base/error.hpp"
#include "core/disk/output_plan.hpp"

namespace kovra {

class OutputFolders {
 public:
  // The destination folder: `made` when the sink created it, so that it was empty.
  void add_root(const std::filesystem::path& root, bool made);

  // Creates the folder and those of its parents not met yet, from the nearest one met before
  // down. A folder that exists is taken as found, unless it is a symbolic link, junction or mount
  // point: that is UnsafePath naming it, since files made through it would land wherever it
  // points. Other failures (a file in the way, no right to create, a path too long): Io.
  Status make(const std::filesystem::path& folder);

  // Whether the folder was created in this run, rather than found.
  bool made_here(const std::filesystem::path& folder) const;

  // The folders met in this run that existed before it, the destination first when it did: the
  // places where the run's own files and folders sit among others'.
  const std::vector<std::filesystem::path>& found_folders() const { return found_list_; }

  // Whether a folder met in this run has the path, compared as output_name_key compares names.
  bool holds_folder(const std::filesystem::path& path) const;

  // The canonical path (canonical_path) of a folder met before: a folder made here is its
  // parent's canonical path and its own name, any other is asked of the system once. None when
  // the system cannot tell, or for a folder never met.
  std::optional<std::filesystem::path> canonical(const std::filesystem::path& folder);

 private:
  void remember(const std::filesystem::path& folder, bool made);
  bool met(const std::filesystem::path& folder) const;
  bool met(std::span<const std::byte> native) const;
  std::optional<std::filesystem::path> find_canonical(const std::filesystem::path& folder);
  std::optional<std::filesystem::path> asked_canonical(const std::filesystem::path& folder);

  // Every folder met is in one of the two, by its native path: an extraction may meet millions.
  NameSet made_;
  NameSet found_;
  NameSet keys_;  // output_name_key of every folder met
  std::vector<std::filesystem::path> found_list_;  // the found ones in order: few, they existed before
  // The canonical paths the system was asked for: folders found, and a destination made here.
  std::unordered_map<std::filesystem::path::string_type, std::optional<std::filesystem::path>> asked_;
  // The last answer, since the files of one folder mostly come one after another.
  std::filesystem::path last_folder_;
  std::optional<std::filesystem::path> last_canonical_;
};

}  // namespace kovra
