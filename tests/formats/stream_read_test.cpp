#include "core/formats/stream_read.hpp"

#include <gtest/gtest.h>

#include "tests/support/format_samples.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

TEST(StreamReadTest, SingleStreamMemberNames) {
  struct Case {
    std::string file;
    ArchiveFormat format;
    std::string member;
  };
  const std::vector<Case> cases = {
      {"data.gz", ArchiveFormat::Gz, "data"},
      {"Report.PDF.GZ", ArchiveFormat::Gz, "Report.PDF"},
      {"data.gzip", ArchiveFormat::Gz, "data.gzip.rozpakowany"},
      {".gz", ArchiveFormat::Gz, ".gz.rozpakowany"},
      {"log.bz2", ArchiveFormat::Bz2, "log"},
      {"log.xz", ArchiveFormat::Xz, "log"},
      {"log.ZST", ArchiveFormat::Zst, "log"},
      {"log.tar.zst.001", ArchiveFormat::Zst, "log.tar.zst.001.rozpakowany"},
  };
  for (const auto& c : cases) EXPECT_EQ(single_stream_member_name(path_from_utf8("dir/" + c.file), c.format), c.member);
}

TEST(StreamReadTest, PartsAreOneStreamAndOtherFormatsAreRefused) {
  testing::TempTree tree("stream-read");
  const testing::Bytes text = testing::text_bytes(std::string(5000, 'q') + "end");
  const testing::Bytes gz = testing::gzip(text);
  const std::size_t half = gz.size() / 2;
  tree.file("x.gz.001", std::string(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(half)));
  tree.file("x.gz.002", std::string(gz.begin() + static_cast<std::ptrdiff_t>(half), gz.end()));
  auto stream = open_decompressing_reader(tree.at("x.gz.002"), ArchiveFormat::Gz);
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  std::string out(6000, '\0');
  std::size_t filled = 0;
  for (auto got = (*stream)->read(std::as_writable_bytes(std::span(out)).subspan(filled)); got && *got > 0;
       got = (*stream)->read(std::as_writable_bytes(std::span(out)).subspan(filled))) {
    filled += *got;
  }
  EXPECT_EQ(out.substr(0, filled), std::string(text.begin(), text.end()));

  for (const auto format : {ArchiveFormat::Kovra, ArchiveFormat::Zip, ArchiveFormat::SevenZ, ArchiveFormat::Rar,
                            ArchiveFormat::Other}) {
    const auto refused = open_decompressing_reader(tree.at("x.gz.001"), format);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              CoreError::unsupported(std::string(archive_format_label(format)) + " nie jest formatem tar"));
  }
  const auto missing = open_decompressing_reader(tree.at("y.gz.002"), ArchiveFormat::Gz);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace kovra
