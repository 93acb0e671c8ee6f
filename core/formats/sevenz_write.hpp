// The 7z format writer of the pack job: folders first, then the files in blocks (see
// sevenz_blocks.hpp) compressed with LZMA2 at the level's xz preset, and a header compressed
// with LZMA. With a password every block is encrypted with 7zAES (one salt per archive, an IV
// per block and for the header, 2^19 key-stretching rounds, the key derived once); with the
// hide-names flag the header too, so names, sizes and dates need the password.
//
//   auto written = write_sevenz_archive(request);   // request.file: the job's temporary file
//
// The budgets of large blocks can be turned down (SevenZWriteOptions) so that tests see blocks
// wait for spill space and encoder threads on small files; every pack uses the defaults.
//
// Budgets: a quarter of the installed memory (512 MiB .. 16 GiB) bounds the block workers and
// the threads of the parallel encoders of large files; a quarter of the free disk space of the
// target's folder bounds their temporary files. A password that is no UTF-8 text is
// InvalidInput "Hasło musi być tekstem UTF-8." before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/names.hpp"
#include "core/formats/sevenz_blocks.hpp"
#include "core/formats/writer.hpp"

namespace kovra {

inline constexpr std::uint64_t kSevenZMinMemoryBudget = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kSevenZMaxMemoryBudget = 16ull * 1024 * 1024 * 1024;
// What a block worker is counted to need beside twelve times its dictionary.
inline constexpr std::uint64_t kSevenZWorkerBaseBytes = 104ull * 1024 * 1024;
inline constexpr std::uint64_t kSevenZMinChunkBytes = 4ull * 1024 * 1024;
inline constexpr std::string_view kSevenZAesLabel = "7z AES-256";
inline constexpr std::string_view kSevenZHiddenNamesLabel = "7z AES-256 z ukrytymi nazwami";

struct SevenZLevelSettings {
  std::uint32_t preset = 6;
  std::uint32_t dictionary = 0;
};

// Store -> preset 0 (256 KiB), Fast -> 1 (1 MiB), Normal -> 6 (8 MiB), Max -> 9 (64 MiB).
SevenZLevelSettings sevenz_level_settings(CompressionLevel level);

struct SevenZBudgets {
  std::uint64_t encoder_threads = 1;  // T
  std::uint64_t workers = 1;          // N
};

// A quarter of the installed memory within the limits above; the minimum when it is unknown.
std::uint64_t sevenz_memory_budget(std::optional<std::uint64_t> installed);
// T and N for a dictionary, a memory budget and the thread count asked for (0 counts as 1).
SevenZBudgets sevenz_budgets(std::uint32_t dictionary, std::uint64_t budget, std::uint64_t threads);

std::string_view sevenz_protection_label(bool password, bool hide_names);

struct SevenZWriteOptions {
  std::uint64_t block_max_bytes = kSevenZBlockMaxBytes;  // one file above it is a large block
  std::optional<std::uint64_t> spill_limit;              // none: a quarter of the free disk space
  SevenZBlockObserver observer;
};

Result<FormatWriteResult> write_sevenz_archive(const FormatWriteRequest& request);
Result<FormatWriteResult> write_sevenz_archive(const FormatWriteRequest& request, const SevenZWriteOptions& options);

}  // namespace kovra
