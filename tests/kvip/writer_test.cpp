#include "core/kvip/writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crypto/keys.hpp"
#include "core/crypto/random.hpp"
#include "core/kvip/extract.hpp"
#include "core/kvip/open.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

constexpr std::uint32_t kBlock = 1'048'576;

// A keyless archive's header and frame context, as the pack job hands them to the writer.
struct KeylessSeal {
  explicit KeylessSeal(const CancelFlag& cancel)
      : header(make_header()), keys(make_keys(header)), hold(keys), frame{keys, cancel, kvip_header_context_hash(header)} {}

  static Result<ArchiveKeys> own_keys(const Header& header) {
    return keyless_archive_keys(header.salt, header.hkdf_salt);
  }
  static Header make_header() {
    Header header;
    header.version = kHeaderVersionKeyless;
    header.suite = CipherSuite::Aes256;
    header.compression = kCompressionZstd;
    header.zstd_level = static_cast<std::uint8_t>(kovra_data_zstd_level(CompressionLevel::Fast));
    header.block_size = kBlock;
    EXPECT_TRUE(fill_random(header.salt));
    EXPECT_TRUE(fill_random(header.hkdf_salt));
    const auto keys = own_keys(header);
    EXPECT_TRUE(keys.has_value());
    if (keys) header.tag = compute_header_tag(keys->header_mac, kvip_serialize_header(header));
    return header;
  }
  static SharedArchiveKeys make_keys(const Header& header) {
    const auto keys = own_keys(header);
    if (!keys) throw std::runtime_error(keys.error().message());
    return clone_archive_keys(static_cast<std::uint8_t>(CipherSuite::Aes256), *keys);
  }

  const Header header;
  const SharedArchiveKeys keys;
  const CipherStackHold hold;
  const FrameContext frame;
};

// Noise that zstd cannot shrink, so every byte of it is a byte held.
std::string noise(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(seed >> 56);
  }
  return out;
}

// Forty small files, one large one and an empty one.
struct WriterInput {
  WriterInput(const testing::TempTree& tree, std::size_t big_file) {
    for (std::uint64_t i = 0; i < 40; ++i) add(tree, "small/" + std::to_string(i) + ".txt", "plik " + std::to_string(i) + noise(5000, i));
    add(tree, "duzy.bin", noise(big_file, 99));
    add(tree, "pusty.txt", "");
  }
  void add(const testing::TempTree& tree, const std::string& name, const std::string& content) {
    entries.push_back({tree.file("in/" + name, content), name, content.size(), 0, 0, 0, false});
    total += content.size();
  }

  std::vector<PackEntry> entries;
  std::uint64_t total = 0;
};

Result<ArchiveWriteResult> write_archive(const std::filesystem::path& path, PendingSeal& seal, const WriterInput& input,
                                         const CancelFlag& cancel, const ProgressCallback& progress) {
  auto file = File::open(path, FileOpen::create_new);
  if (!file) return fail(CoreError::io(file.error()));
  return kvip_write_archive({CipherSuite::Aes256, seal, CompressionLevel::Fast, kBlock, false, nullptr, 4, input.entries,
                             cancel, progress, input.total, *file});
}

struct WriterCase {
  const char* name;
  int ready_after;            // calls of ready() that still answer false; -1: never before get()
  std::size_t big_file;       // bytes of the one large file beside the small ones
  bool derivation_fails = false;
};

// Frames compressed before the key exists wait for it; sealed by the workers or by the
// committing thread, before or after the held ones reach their limit, they come out in order and
// the archive tests whole.
class WriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterTest, FramesMadeBeforeTheKeyComeOutInOrder) {
  const WriterCase& c = GetParam();
  const testing::TempTree tree("writer");
  const WriterInput input(tree, c.big_file);

  const CancelFlag cancel{0};
  const KeylessSeal keyless(cancel);
  std::atomic<int> asked{0};
  PendingSeal seal(
      [&]() -> Result<ArchiveSeal> {
        if (c.derivation_fails) return fail(CoreError::limit("pochodna klucza"));
        return ArchiveSeal{&keyless.header, &keyless.frame};
      },
      [&] { return c.ready_after >= 0 && asked++ >= c.ready_after; });

  const auto path = tree.at("out.kvip");
  const auto written = write_archive(path, seal, input, cancel, {});
  if (c.derivation_fails) {
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().detail(), "pochodna klucza");
    return;
  }
  ASSERT_TRUE(written.has_value()) << written.error().message();

  auto opened = kvip_open_archive(path, SecretBuffer{}, {});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->header, keyless.header);
  const auto report = kvip_extract_parallel(*opened, std::nullopt, 4, ConflictMode::rename, {}, cancel);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->mismatched.empty());
  EXPECT_EQ(report->verified, input.entries.size());
}

// Every frame waits for a key that comes only at the end; a cancel seen in the progress of the
// third held frame written keeps the others out.
TEST(WriterCancelTest, ACancelAmongHeldFramesWritesNoneAfterIt) {
  const testing::TempTree tree("writer-cancel");
  const WriterInput input(tree, 3 * kBlock);
  CancelFlag cancel{0};
  const KeylessSeal keyless(cancel);
  PendingSeal seal([&]() -> Result<ArchiveSeal> { return ArchiveSeal{&keyless.header, &keyless.frame}; },
                   [] { return false; });
  int packing_reports = 0;
  const ProgressCallback progress = [&](const Progress& update) {
    if (update.phase == ProgressPhase::Packing && ++packing_reports == 3) cancel = 1;
  };
  const auto written = write_archive(tree.at("out.kvip"), seal, input, cancel, progress);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), CoreError::cancelled());
  EXPECT_EQ(packing_reports, 3);
}

INSTANTIATE_TEST_SUITE_P(
    KeyMoments, WriterTest,
    ::testing::Values(WriterCase{"key_before_the_first_frame", 0, 3 * kBlock},
                      WriterCase{"key_after_some_frames", 8, 3 * kBlock},
                      WriterCase{"key_only_at_the_end", -1, 3 * kBlock},
                      WriterCase{"held_frames_reach_their_limit", -1, kPackHeldBeforeKey + 5 * kBlock + 123},
                      WriterCase{"derivation_fails", -1, kBlock, true},
                      WriterCase{"derivation_fails_after_some_frames", 8, kBlock, true}),
    [](const ::testing::TestParamInfo<WriterCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kovra
