/*
 * Keeps one process-wide list of hidden variable names behind a mutex, filters the environment by
 * it, and joins entries into a single NUL-terminated block.
 */
#include "core/system/environment.hpp"

#include <mutex>

namespace kovra {
namespace {

struct HiddenNames {
  std::mutex lock;
  std::vector<std::string> names;
};

HiddenNames& hidden_names() {
  static HiddenNames hidden;
  return hidden;
}

}  // namespace

OsString environment_block(std::span<const OsString> entries) {
  OsString block;
  for (const OsString& entry : entries) {
    block += entry;
    block.push_back(OsChar(0));
  }
  // With no entries the block is still two NULs; A=1 and B=2 give A=1, NUL, B=2, NUL, NUL.
  if (entries.empty()) block.push_back(OsChar(0));
  block.push_back(OsChar(0));
  return block;
}

void hide_environment_from_children(std::vector<std::string> names) {
  HiddenNames& hidden = hidden_names();
  const std::lock_guard guard(hidden.lock);
  hidden.names.insert(hidden.names.end(), names.begin(), names.end());
}

std::vector<OsString> environment_for_children() {
  HiddenNames& hidden = hidden_names();
  const std::lock_guard guard(hidden.lock);
  return child_environment(hidden.names);
}

}  // namespace kovra
