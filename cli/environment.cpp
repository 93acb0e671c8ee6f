/*
 * Joins the entries, each closed by a NUL, then adds one more; an empty list gives two.
 */
#include "cli/environment.hpp"

namespace kovra {

OsString environment_block(std::span<const OsString> entries) {
  OsString block;
  for (const OsString& entry : entries) {
    block += entry;
    block.push_back(OsChar(0));
  }
  if (entries.empty()) block.push_back(OsChar(0));
  block.push_back(OsChar(0));
  return block;
}

}  // namespace kovra
