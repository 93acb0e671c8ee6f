// The benchmarks' corpus of more than 1 GiB: text, already-compressed files, random data and
// 20,000 small files, the same bytes on every machine and every run.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kovra {

inline constexpr std::uint64_t kMiB = 1024 * 1024;
inline constexpr std::uint64_t kGiB = 1024 * kMiB;

struct CorpusFigures {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// Writes the corpus into `root`.
CorpusFigures make_corpus(const std::filesystem::path& root);
// The files and bytes below `root`.
CorpusFigures measure_corpus(const std::filesystem::path& root);
// The corpus in `root`, made first when the folder is missing (a kept corpus is used again).
CorpusFigures ensure_corpus(const std::filesystem::path& root);

}  // namespace kovra
