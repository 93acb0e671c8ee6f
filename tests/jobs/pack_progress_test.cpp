// The progress a pack reports, for every format it writes, with and without parts: the packing
// phase must move while the data is being compressed, not only once the last block is written
// (a 7z of one large file used to sit at 0% for its whole compression), and splitting into parts
// must move as the parts are copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/jobs/pack.hpp"
#include "core/jobs/pack_finish.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;

// Text that compresses, with a pseudo-random stretch in every 64 KiB so the codecs still work.
void write_compressible_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::string piece;
  for (std::uint64_t done = 0; done < size; done += piece.size()) {
    piece.clear();
    for (int line = 0; piece.size() < 60'000; ++line) {
      piece += "wiersz " + std::to_string(line) + " protokołu oględzin\n";
    }
    while (piece.size() < 65'536) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      piece += static_cast<char>(state & 0xFF);
    }
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done)));
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

// Two files of 5 and 4 MiB: more than one block of plain TAR, one block of 7z.
class PackSources {
 public:
  PackSources() {
    write_compressible_file(tree_.folder("dane") / "nagranie.bin", 5 * kMiB);
    write_compressible_file(tree_.folder("dane") / "zdjecia.bin", 4 * kMiB);
  }
  fs::path folder() const { return tree_.at("dane"); }

 private:
  testing::TempTree tree_{"pack-progress"};
};

const PackSources& pack_sources() {
  static const PackSources sources;
  return sources;
}

std::vector<Progress> reports_of(const std::vector<Progress>& reports, ProgressPhase phase) {
  std::vector<Progress> kept;
  std::copy_if(reports.begin(), reports.end(), std::back_inserter(kept),
               [&](const Progress& report) { return report.phase == phase; });
  return kept;
}

// The phase's reports never go back, end complete, and rise in steps: the first rise comes in the
// first half of the total, and at least two values lie strictly between 0 and the total.
void expect_rising(const std::vector<Progress>& reports, ProgressPhase phase) {
  const auto kept = reports_of(reports, phase);
  ASSERT_FALSE(kept.empty()) << progress_phase_name(phase);
  const std::uint64_t total = kept.back().total;
  ASSERT_GT(total, 0u) << progress_phase_name(phase);
  std::vector<std::uint64_t> inside;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].total, total) << progress_phase_name(phase) << " report " << i;
    if (i > 0) {
      EXPECT_GE(kept[i].done, kept[i - 1].done) << progress_phase_name(phase) << " report " << i;
    }
    if (kept[i].done > 0 && kept[i].done < total) inside.push_back(kept[i].done);
  }
  EXPECT_EQ(kept.back().done, total) << progress_phase_name(phase);
  inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
  ASSERT_GE(inside.size(), 2u) << progress_phase_name(phase);
  EXPECT_LE(inside.front(), total / 2) << progress_phase_name(phase);
}

struct ProgressCase {
  const char* name;
  ArchiveFormat format;
  bool parts;
};

class PackProgressTest : public ::testing::TestWithParam<ProgressCase> {
 protected:
  testing::ScratchDir out_{"kovra-pack-progress-"};
  ProgressRecorder recorder_;
  CancelFlag cancel_{0};
};

TEST_P(PackProgressTest, PackingAndSplittingRiseWhileTheyWork) {
  const ProgressCase& c = GetParam();
  PackOptions options;
  options.format = c.format;
  options.level = CompressionLevel::Fast;
  options.threads = 2;
  options.block_size = 256 * 1024;  // the own format's frames
  if (c.parts) options.volume_size = kMinVolumeSize;  // the archives compress well: many parts still
  const fs::path target = out_.path() / ("archiwum." + std::string(archive_format_extension(c.format)));
  auto result = run_pack_job({pack_sources().folder()}, target, options, recorder_.callback(), cancel_);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const auto reports = recorder_.reports();
  expect_rising(reports, ProgressPhase::Packing);
  // Splitting comes last, after all the packing.
  const auto is_splitting = [](const Progress& report) { return report.phase == ProgressPhase::Splitting; };
  const auto first_split = std::find_if(reports.begin(), reports.end(), is_splitting);
  EXPECT_EQ(first_split != reports.end(), c.parts);
  if (!c.parts) return;
  EXPECT_GT(result->parts.size(), 1u);
  EXPECT_TRUE(std::none_of(first_split, reports.end(),
                           [](const Progress& report) { return report.phase == ProgressPhase::Packing; }));
  expect_rising(reports, ProgressPhase::Splitting);
}

INSTANTIATE_TEST_SUITE_P(Writers, PackProgressTest,
                         ::testing::Values(ProgressCase{"kvip", ArchiveFormat::Kovra, false},
                                           ProgressCase{"kvip_parts", ArchiveFormat::Kovra, true},
                                           ProgressCase{"zip", ArchiveFormat::Zip, false},
                                           ProgressCase{"zip_parts", ArchiveFormat::Zip, true},
                                           ProgressCase{"sevenz", ArchiveFormat::SevenZ, false},
                                           ProgressCase{"sevenz_parts", ArchiveFormat::SevenZ, true},
                                           ProgressCase{"tar", ArchiveFormat::Tar, false},
                                           ProgressCase{"tar_gz", ArchiveFormat::TarGz, false},
                                           ProgressCase{"tar_bz2", ArchiveFormat::TarBz2, false},
                                           ProgressCase{"tar_xz", ArchiveFormat::TarXz, false},
                                           ProgressCase{"tar_zst", ArchiveFormat::TarZst, false},
                                           ProgressCase{"tar_zst_parts", ArchiveFormat::TarZst, true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kovra
