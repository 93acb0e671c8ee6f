#include "core/disk/output_plan.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// Claiming spreads its file-system work over threads only where each gets at least this many
// files or folders, and over no more threads than this.
constexpr std::size_t kClaimItemsPerThread = 64;
constexpr std::size_t kMaxClaimThreads = 8;
// The most numbered names tried for one claim before the extraction gives up.
constexpr std::uint32_t kMaxClaimNumber = 9'999;

// One output claimed in its canonical folder: the numbered name it got instead of the planned
// one, if it did, whether it replaces an existing file, and the canonical path it adds to the
// files claimed. (A path is rebuilt only where its name changed: each one costs allocations.)
struct Claimed {
  std::optional<std::filesystem::path> renamed;
  std::string created;
  bool replaces = false;
};

// One pass of claims in order, and what it left: its placeholders, and the error that ended it
// with the claim that failed.
struct ClaimPass {
  std::vector<std::size_t> claims;
  std::vector<std::filesystem::path> placeholders;
  std::optional<std::pair<std::size_t, CoreError>> failure;
};

// The first free name from the planned one on, made on disk as an empty file.
Result<std::filesystem::path> claim_name(const std::filesystem::path& planned) {
  std::error_code last;
  for (std::uint32_t n = 1; n <= kMaxClaimNumber; ++n) {
    std::filesystem::path candidate = n == 1 ? planned : numbered_file_name(planned, n);
    auto made = File::open(candidate, FileOpen::create_new);
    if (made) return candidate;
    last = made.error();
    if (!is_file_exists_error(last)) break;
  }
  return fail(CoreError::io(last, planned));
}

// Files in different folders never meet on disk, so each canonical folder's claims are made by
// a pass of their own, the passes side by side, and the outcomes are taken in claim order: they
// are those of one pass over all claims, unless links in the destination make files of two
// folders one (the same existing file, or a link to a name claimed elsewhere). That shows as a
// canonical path added by two passes, and then one pass over all claims decides.
class Claiming {
 public:
  Claiming(std::span<OutputClaim> claims, ConflictMode mode, std::size_t threads)
      : claims_(claims), mode_(mode), threads_(threads) {}

  Status run() {
    auto passes = passes_by_canonical_folder();
    if (!passes) return fail(passes.error());
    const std::size_t threads = std::min(threads_for(claims_.size()), passes->size());
    if (threads > 1) {
      auto taken = claim_in_passes(std::move(*passes), threads, true);
      if (!taken) return fail(taken.error());
      if (*taken) return {};
    }
    std::vector<ClaimPass> whole(1);
    for (std::size_t at = 0; at < claims_.size(); ++at) whole[0].claims.push_back(at);
    auto taken = claim_in_passes(std::move(whole), 1, false);
    if (!taken) return fail(taken.error());
    return {};
  }

 private:
  std::size_t threads_for(std::size_t items) const {
    return std::clamp<std::size_t>(std::min(threads_, items / kClaimItemsPerThread), 1, kMaxClaimThreads);
  }

  // Resolves each output folder once (several side by side when there are many), points every
  // claim's target into its canonical folder and gives each canonical folder's claims one pass.
  Result<std::vector<ClaimPass>> passes_by_canonical_folder() {
    std::vector<std::size_t> folder_of(claims_.size());
    std::vector<std::filesystem::path> folders;
    std::unordered_map<std::filesystem::path::string_type, std::size_t> folder_index;
    for (std::size_t at = 0; at < claims_.size(); ++at) {
      if (at > 0 && is_parent_folder(claims_[at].path, folders[folder_of[at - 1]])) {
        folder_of[at] = folder_of[at - 1];
        continue;
      }
      std::filesystem::path folder = claims_[at].path.parent_path();
      const auto [known, fresh] = folder_index.try_emplace(folder.native(), folders.size());
      if (fresh) folders.push_back(std::move(folder));
      folder_of[at] = known->second;
    }
    std::vector<IoResult<std::filesystem::path>> resolved(folders.size());
    for_each_index(folders.size(), threads_for(folders.size()),
                   [&](std::size_t at) { resolved[at] = resolve_final_path(folders[at]); });
    // Folders are numbered as their first claim comes, so the first failure is the earliest claim's.
    std::vector<ClaimPass> passes;
    std::vector<std::size_t> pass_of(folders.size());
    std::unordered_map<std::filesystem::path::string_type, std::size_t> pass_index;
    for (std::size_t at = 0; at < folders.size(); ++at) {
      if (!resolved[at]) return fail(CoreError::io(resolved[at].error(), folders[at]));
      const auto [known, fresh] = pass_index.try_emplace(resolved[at]->native(), passes.size());
      if (fresh) passes.emplace_back();
      pass_of[at] = known->second;
    }
    for (std::size_t at = 0; at < claims_.size(); ++at) {
      const std::filesystem::path& canonical = *resolved[folder_of[at]];
      OutputClaim& claim = claims_[at];
      if (canonical.native() != folders[folder_of[at]].native()) claim.target = canonical / claim.path.filename();
      passes[pass_of[folder_of[at]]].claims.push_back(at);
    }
    return passes;
  }

  // Runs the passes side by side and takes their outcomes (see take_claims); the first error in
  // claim order is the error. Every placeholder goes once all passes have ended, whatever
  // happened, so that a folder reachable under two canonical paths never hands out one name twice.
  Result<bool> claim_in_passes(std::vector<ClaimPass> passes, std::size_t threads, bool strict) {
    std::vector<std::optional<Claimed>> claimed(claims_.size());
    {
      struct Cleanup {
        std::vector<ClaimPass>& passes;
        std::size_t threads;
        ~Cleanup() {
          for_each_index(passes.size(), threads, [this](std::size_t at) {
            for (const auto& path : passes[at].placeholders) remove_file(path);
          });
        }
      } cleanup{passes, threads};
      for_each_index(passes.size(), threads, [&](std::size_t at) { claim_pass(passes[at], claimed); });
    }
    const ClaimPass* first = nullptr;
    for (const ClaimPass& pass : passes) {
      if (pass.failure && (!first || pass.failure->first < first->failure->first)) first = &pass;
    }
    if (first) return fail(first->failure->second);
    return take_claims(claimed, strict);
  }

  // One pass, with its own record of the files it claimed; it ends at its first error. Runs
  // beside other passes: it writes only its own pass and its own claims' slots of `claimed`.
  void claim_pass(ClaimPass& pass, std::vector<std::optional<Claimed>>& claimed) const {
    NameSet created;
    for (const std::size_t at : pass.claims) {
      auto made = claim_file(claims_[at], created, pass.placeholders);
      if (!made) {
        pass.failure.emplace(at, std::move(made.error()));
        return;
      }
      claimed[at] = std::move(*made);
    }
  }

  Result<Claimed> claim_file(const OutputClaim& claim, NameSet& created,
                             std::vector<std::filesystem::path>& placeholders) const {
    const std::filesystem::path& target = claim.final_path();
    if (claim.in_new_folder) {
      std::string key = path_to_utf8(target);
      created.insert(key);
      return Claimed{std::nullopt, std::move(key), false};
    }
    if (mode_ == ConflictMode::overwrite) {
      if (const auto existing = canonical_path(target)) {
        std::string key = path_to_utf8(*existing);
        if (!name_set_insert(created, key)) return Claimed{std::nullopt, std::move(key), true};
      }
    }
    auto made = claim_name(target);
    if (!made) return fail(made.error());
    placeholders.push_back(*made);
    std::string key = path_to_utf8(*made);
    created.insert(key);
    std::optional<std::filesystem::path> renamed;
    if (made->native() != target.native()) renamed = made->filename();
    return Claimed{std::move(renamed), std::move(key), false};
  }

  // Takes the claims in order. With `strict`, a canonical path that two passes both added means
  // that their choices may differ from those of one pass over all claims: nothing is taken then,
  // and the answer is false.
  bool take_claims(const std::vector<std::optional<Claimed>>& claimed, bool strict) {
    if (strict) {
      NameSet created;
      for (const auto& made : claimed) {
        if (name_set_insert(created, made->created)) return false;
      }
    }
    for (std::size_t at = 0; at < claims_.size(); ++at) {
      OutputClaim& claim = claims_[at];
      claim.replaces = claimed[at]->replaces;
      if (const auto& renamed = claimed[at]->renamed) {
        if (!claim.target.empty()) claim.target.replace_filename(*renamed);
        claim.path.replace_filename(*renamed);
        claim.renamed = true;
      }
    }
    return true;
  }

  std::span<OutputClaim> claims_;
  ConflictMode mode_;
  std::size_t threads_;
};

}  // namespace

// ---- Names ----

bool name_set_insert(NameSet& set, std::string_view text) { return !set.insert(text); }

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  auto resolved = resolve_final_path(path);
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

std::filesystem::path numbered_file_name(const std::filesystem::path& path, std::uint32_t n) {
  std::filesystem::path result = path;
  result.replace_filename(path_from_utf8(numbered_name(path_to_utf8(path.filename()), n)));
  return result;
}

// Claims come folder by folder, and taking every claim's path apart for its parent cost more
// than the rest of their pass.
bool is_parent_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // What the platform's paths take apart: "/", and "\" on Windows.
  const auto is_separator = [](std::filesystem::path::value_type c) {
    return c == '/' || c == std::filesystem::path::preferred_separator;
  };
  const auto& text = path.native();
  const auto& prefix = folder.native();
  if (!folder.has_relative_path() || is_separator(prefix.back()) || text.size() <= prefix.size() + 1) return false;
  if (!text.starts_with(prefix) || !is_separator(text[prefix.size()])) return false;
  return std::none_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()) + 1, text.end(), is_separator);
}

std::string output_name_key(const std::filesystem::path& path) { return unicode_lower(name_text(path)); }

// ---- The planner ----

bool UnchangingDestination::keeps(const std::filesystem::path& path) {
  if (kept_.empty()) return false;
  const auto canonical = canonical_path(path);
  return canonical && kept_.contains(path_to_utf8(*canonical));
}

bool UnchangingDestination::holds(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  const auto [known, fresh] = folder_present_.try_emplace(folder.native(), true);
  if (fresh) {
    const auto info = file_info(folder);
    known->second = info || !is_not_found_error(info.error());
  }
  return known->second && exists_on_disk(path);
}

std::optional<std::filesystem::path> OutputPlanner::plan(ExtractReport& report, std::string_view name,
                                                         std::filesystem::path path, bool is_file, OutputDisk& disk) {
  std::string key = output_name_key(path);
  if (is_file) {
    const bool taken_by_entry = names_.contains(key);
    if (taken_by_entry || disk.holds(path)) {
      if (mode_ == ConflictMode::skip) {
        report.skipped.emplace_back(name);
        return std::nullopt;
      }
      const bool overwrite = mode_ == ConflictMode::overwrite && !taken_by_entry && !disk.keeps(path);
      if (!overwrite) {
        path = free_numbered_name(path, disk);
        key = output_name_key(path);
        report.renamed.push_back({std::string(name), path});
      }
    }
  }
  names_.insert(std::move(key));
  return path;
}

std::filesystem::path OutputPlanner::free_numbered_name(const std::filesystem::path& path, OutputDisk& disk) {
  auto& next = next_number_.try_emplace(path.native(), 2).first->second;
  // A folder cannot hold 2^32 files, so a free name comes long before the counter runs out.
  for (std::uint32_t n = next;; ++n) {
    auto candidate = numbered_file_name(path, n);
    if (!names_.contains(output_name_key(candidate)) && !disk.holds(candidate)) {
      next = n + 1;
      return candidate;
    }
  }
}

// ---- Claims on disk ----

Status claim_outputs(std::span<OutputClaim> claims, ConflictMode mode, std::size_t threads) {
  return Claiming(claims, mode, threads).run();
}

}  // namespace kovra
