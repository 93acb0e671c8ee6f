/*
 * Checks how files that hold one compressed stream are named and read. Names are worked out from a
 * path alone, while the other tests write small inputs into a temporary tree and open them with
 * open_decompressing_reader. Opening already has to report a wrong format, a missing part or a
 * window that is too large; read is called once a stream was opened.
 */
#include "core/formats/stream_read.hpp"

#include <gtest/gtest.h>

#include <array>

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
  // The ending is dropped whatever its case, and the rest of the name keeps its own. If the name
  // does not end in the ending known for the format, or nothing would be left as with ".gz",
  // ".rozpakowany" is added to the whole name.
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
  // The cut falls inside the gzip data, so neither part can be unpacked alone. Opening by part 002
  // must still start from part 001.
  const std::size_t half = gz.size() / 2;
  tree.file("x.gz.001", std::string(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(half)));
  tree.file("x.gz.002", std::string(gz.begin() + static_cast<std::ptrdiff_t>(half), gz.end()));
  auto stream = open_decompressing_reader(tree.at("x.gz.002"), ArchiveFormat::Gz);
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  // Larger than the 5003 bytes expected, so the loop ends on a read of 0 and not on a full buffer.
  std::string out(6000, '\0');
  std::size_t filled = 0;
  for (auto got = (*stream)->read(std::as_writable_bytes(std::span(out)).subspan(filled)); got && *got > 0;
       got = (*stream)->read(std::as_writable_bytes(std::span(out)).subspan(filled))) {
    filled += *got;
  }
  EXPECT_EQ(out.substr(0, filled), std::string(text.begin(), text.end()));

  // The file is valid gzip, so the refusal comes from the requested format and not from the
  // contents.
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

// A zstd frame asking for a 2 GiB window (what zstd --long=31 writes from a pipe), behind a
// skippable frame or not, is refused by the file's name before any memory is taken; 128 MiB reads.
TEST(StreamReadTest, AZstdWindowAbove128MiBIsRefusedByName) {
  testing::TempTree tree("stream-window");
  // Both frames carry the single byte 'z' and differ in the window descriptor alone, so the window
  // decides which one is refused.
  const auto frame = [](unsigned char descriptor) {
    return std::string{'\x28', '\xB5', '\x2F', '\xFD', '\x00', static_cast<char>(descriptor), '\x09', '\x00', '\x00', 'z'};
  };
  // The exponent sits above the low three bits and counts from 2^10: 21 gives 2^31 bytes, or 2
  // GiB, and 17 gives 2^27, exactly the 128 MiB still accepted.
  tree.file("big.zst", frame(21 << 3));
  tree.file("fits.zst", frame(17 << 3));
  const auto refused = open_decompressing_reader(tree.at("big.zst"), ArchiveFormat::Zst);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);
  EXPECT_NE(refused.error().message().find("big.zst"), std::string::npos) << refused.error().message();
  EXPECT_NE(refused.error().message().find("128 MiB"), std::string::npos) << refused.error().message();
  auto fits = open_decompressing_reader(tree.at("fits.zst"), ArchiveFormat::Zst);
  ASSERT_TRUE(fits.has_value()) << fits.error().message();
  std::array<std::byte, 8> out{};
  const auto got = (*fits)->read(out);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, 1u);
}

}  // namespace
}  // namespace kovra
