// The 7z header database over any bytes: parsing must end in a database or a failure, never a
// crash, a read out of range or an allocation the bytes do not pay for. A parsed database is
// checked for the promises the reader relies on: every entry with data points at a folder that
// exists, and each folder's entries lie inside the entry list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/formats/sevenz_header.hpp"

namespace {

// An archive length large enough that pack streams are bounded by the header, not the file.
constexpr std::uint64_t kArchiveLength = 1ull << 40;

void check(const kovra::SevenZDatabase& database) {
  for (const auto& entry : database.entries) {
    if (entry.folder && *entry.folder >= database.folders.size()) std::abort();
  }
  for (std::size_t i = 0; i < database.folders.size(); ++i) {
    if (database.folder_entry_count[i] > 0 &&
        database.folder_first_entry[i] + database.folder_entry_count[i] > database.entries.size()) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  (void)kovra::sevenz_parse_start_header(bytes, size);
  const auto block = kovra::sevenz_parse_header(bytes, kArchiveLength);
  if (block && block->database) check(*block->database);
  return 0;
}
