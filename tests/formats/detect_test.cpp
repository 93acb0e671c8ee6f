#include "core/formats/detect.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/formats/tar_header.hpp"
#include "core/kvip/kvip.hpp"

#include "tests/support/format_samples.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::bzip2;
using testing::concat;
using testing::gzip;
using testing::tar_archive;
using testing::text_bytes;
using testing::xz;
using testing::zip_archive;
using testing::zstd;

// A zstd frame built by hand with one raw block, declaring a window of 2^window_log bytes.
Bytes zstd_raw_frame(const Bytes& data, unsigned window_log) {
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, static_cast<unsigned char>((window_log - 10) << 3)};
  const std::uint32_t header = static_cast<std::uint32_t>(data.size()) << 3 | 1;  // last block, raw
  frame.push_back(static_cast<unsigned char>(header));
  frame.push_back(static_cast<unsigned char>(header >> 8));
  frame.push_back(static_cast<unsigned char>(header >> 16));
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

class DetectTest : public ::testing::Test {
 protected:

  std::filesystem::path write(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The answer as a serialised name, or the error's message.
  std::string detect(const std::string& name, const Bytes& bytes, const ExecutableProbes& probes) {
    const auto format = detect_archive_format(write(name, bytes), probes);
    return format ? std::string(archive_format_name(*format)) : format.error().message();
  }
  std::string detect(const std::string& name, const Bytes& bytes) {
    return detect(name, bytes, default_executable_probes());
  }

  testing::ScratchDir scratch_;
  const std::filesystem::path& dir_ = scratch_.path();
};

const std::string kUnrecognised = "Nieobs\xC5\x82ugiwane: nierozpoznany format pliku";

TEST_F(DetectTest, Signatures) {
  const Bytes filler(40, 0x11);
  EXPECT_EQ(detect("a.bin", concat(text_bytes("KOVRA\x1A\r\n"), filler)), "kovra");
  EXPECT_EQ(detect("a.bin", concat({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, filler)), "seven_z");
  for (const int third : {0x03, 0x05, 0x07}) {
    EXPECT_EQ(detect("a.bin", {0x50, 0x4B, static_cast<unsigned char>(third), static_cast<unsigned char>(third + 1)}), "zip");
  }
  // The marker of a split archive that came out whole, before the first local header.
  EXPECT_EQ(detect("a.bin", text_bytes("PK00PK\x03\x04")), "zip");
  EXPECT_EQ(detect("a.bin", text_bytes("Rar!\x1A\x07")), "rar");
  EXPECT_EQ(detect("a.bin", text_bytes("MSCF")), "cab");
  EXPECT_EQ(detect("a.bin", tar_archive()), "tar");
  // The TAR test comes before the executable test.
  Bytes mz_tar = tar_archive();
  mz_tar[0] = 'M';
  mz_tar[1] = 'Z';
  EXPECT_EQ(detect("a.exe", mz_tar), "tar");
  // Too short for its signature: a 5-byte "Rar!" 1A is judged by its name.
  EXPECT_EQ(detect("a.bin", text_bytes("Rar!\x1A")), kUnrecognised);
}

// Any part of an archive in numbered parts is the archive's format; without its first part a
// later part is judged by itself.
TEST_F(DetectTest, LaterPartsAreToldByTheFirst) {
  write("dane.kvip.001", concat(text_bytes("KOVRA\x1A\r\n"), Bytes(40, 0x11)));
  EXPECT_EQ(detect("dane.kvip.002", Bytes(100, 0x5A)), "kovra");
  EXPECT_EQ(detect("inne.kvip.002", Bytes(100, 0x5A)), kUnrecognised);
}

TEST_F(DetectTest, CompressedStreamsAreToldApartByTheirContent) {
  const Bytes tar = tar_archive();
  const Bytes text = text_bytes(std::string(300, 'k'));
  const Bytes small = text_bytes("short text");
  EXPECT_EQ(detect("x.gz", gzip(tar)), "tar_gz");
  EXPECT_EQ(detect("x.tgz", gzip(text)), "gz");
  EXPECT_EQ(detect("x.gz", gzip(small)), "gz");
  EXPECT_EQ(detect("x", bzip2(tar)), "tar_bz2");
  EXPECT_EQ(detect("x", bzip2(text)), "bz2");
  EXPECT_EQ(detect("x", xz(tar)), "tar_xz");
  EXPECT_EQ(detect("x", xz(text)), "xz");
  EXPECT_EQ(detect("x", zstd(tar)), "tar_zst");
  EXPECT_EQ(detect("x", zstd(text)), "zst");
  // A skippable frame (any of its sixteen magics) in front of the first frame.
  for (const unsigned char low : {static_cast<unsigned char>(0x50), static_cast<unsigned char>(0x5F)}) {
    EXPECT_EQ(detect("x", concat({low, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'm', 'e', 't'}, zstd(tar))), "tar_zst");
  }
  // Cut short after the first block: what came out before the damage still counts.
  Bytes cut = gzip(concat(tar, Bytes(100000, 0)));
  cut.resize(cut.size() / 2);
  EXPECT_EQ(detect("x", cut), "tar_gz");
}

// The sample TAR as a writer from before POSIX leaves it: no magic, its checksum still right.
Bytes pre_posix_tar() {
  Bytes tar = tar_archive();
  std::fill(tar.begin() + 257, tar.begin() + 265, 0);
  seal_tar_header(std::as_writable_bytes(std::span(tar)).first<kTarBlockBytes>());
  return tar;
}

// Without the magic the first header is told by its checksum; a block whose checksum fails, or
// one of zeros, is still a plain compressed file.
TEST_F(DetectTest, ACompressedTarFromBeforePosixIsToldByItsHeaderChecksum) {
  const Bytes old = pre_posix_tar();
  Bytes broken = old;
  broken[0] ^= 1;
  EXPECT_EQ(detect("x.gz", gzip(old)), "tar_gz");
  EXPECT_EQ(detect("x", bzip2(old)), "tar_bz2");
  EXPECT_EQ(detect("x", xz(old)), "tar_xz");
  EXPECT_EQ(detect("x", zstd(old)), "tar_zst");
  EXPECT_EQ(detect("x.tgz", gzip(broken)), "gz");
  EXPECT_EQ(detect("x.tgz", gzip(Bytes(1024, 0))), "gz");
  EXPECT_EQ(detect("x.tgz", gzip(Bytes(old.begin(), old.begin() + 511))), "gz");
}

TEST_F(DetectTest, ZstdSniffKeepsTheDefaultWindowLimit) {
  EXPECT_EQ(detect("x", zstd_raw_frame(tar_archive(), 20)), "tar_zst");
  EXPECT_EQ(detect("x", zstd_raw_frame(tar_archive(), 28)), "zst");
}

TEST_F(DetectTest, SniffAnswersFalseOnEveryFailure) {
  const auto gz = write("x.gz", gzip(tar_archive()));
  EXPECT_TRUE(sniff_tar_in_stream(gz, ArchiveFormat::Gz));
  EXPECT_FALSE(sniff_tar_in_stream(gz, ArchiveFormat::Bz2));
  EXPECT_FALSE(sniff_tar_in_stream(gz, ArchiveFormat::Zip));
  EXPECT_FALSE(sniff_tar_in_stream(dir_ / "missing.gz", ArchiveFormat::Gz));
}

TEST_F(DetectTest, IsoDescriptorNeedsItsWholeMagic) {
  Bytes iso(32774, 0);
  const std::string_view magic = "CD001";
  std::copy(magic.begin(), magic.end(), iso.begin() + 32769);
  EXPECT_EQ(detect("a.bin", iso), "iso");
  iso.pop_back();
  EXPECT_EQ(detect("a.bin", iso), kUnrecognised);
}

TEST_F(DetectTest, Executables) {
  const Bytes stub = concat(text_bytes("MZ"), Bytes(300, 0x90));
  EXPECT_EQ(detect("setup.exe", concat(stub, zip_archive())), "zip");
  EXPECT_EQ(detect("plain.exe", stub), kUnrecognised);

  ExecutableProbes appended = default_executable_probes();
  appended.has_appended_kovra = [](const std::filesystem::path&) -> Result<bool> { return true; };
  EXPECT_EQ(detect("sfx.exe", stub, appended), "kovra");

  // A failing probe counts as nothing appended.
  ExecutableProbes failing = default_executable_probes();
  failing.has_appended_kovra = [](const std::filesystem::path&) -> Result<bool> {
    return fail(CoreError::io(std::make_error_code(std::errc::io_error)));
  };
  EXPECT_EQ(detect("sfx.exe", concat(stub, zip_archive()), failing), "zip");
  EXPECT_EQ(detect("sfx.cpio", stub, failing), "other");
}

// Data in front that is no executable: the end record finds the archive, whether its offsets
// count from its own start or from the file's; a broken directory leaves the name to judge.
TEST_F(DetectTest, AZipBehindOtherDataIsFoundFromItsEnd) {
  const Bytes header = text_bytes("15 bytes first:");
  EXPECT_EQ(detect("a.bin", concat(header, zip_archive())), "zip");
  Bytes counted_from_file = concat(header, zip_archive());
  counted_from_file[counted_from_file.size() - 6] += static_cast<unsigned char>(header.size());  // directory offset
  counted_from_file[counted_from_file.size() - 22 - 5 - 4] += static_cast<unsigned char>(header.size());  // local offset
  EXPECT_EQ(detect("a.bin", counted_from_file), "zip");
  Bytes broken = concat(header, zip_archive());
  broken[broken.size() - 22 - 5 - 46] = 'X';  // the directory entry's signature
  EXPECT_EQ(detect("a.bin", broken), kUnrecognised);
  EXPECT_EQ(detect("a.cpio", broken), "other");
}

TEST_F(DetectTest, AppendedOwnArchiveIsFoundThroughItsFooter) {
  const Bytes stub = concat(text_bytes("MZ"), Bytes(300, 0x90));
  Bytes archive = concat(text_bytes(kKvipMagic), Bytes(100, 0x42));
  const auto footer = kvip_build_footer(40, archive.size() + kFooterSize);
  for (const std::byte b : footer) archive.push_back(static_cast<unsigned char>(b));
  EXPECT_EQ(detect("sfx.exe", concat(stub, archive)), "kovra");
  // Without the stub the archive begins with its magic; with a damaged footer the executable
  // carries no archive.
  EXPECT_EQ(detect("plain.kvip", archive), "kovra");
  Bytes lying = concat(stub, archive);
  lying[lying.size() - kFooterSize + 16] ^= 1;
  EXPECT_EQ(detect("sfx.exe", lying), kUnrecognised);
}

TEST_F(DetectTest, ZipDirectoryIsFoundFromTheEnd) {
  EXPECT_TRUE(zip_directory_found(write("a.zip", zip_archive())));
  Bytes commented = zip_archive();
  commented[commented.size() - 2] = 3;
  commented.insert(commented.end(), {'a', 'b', 'c'});
  EXPECT_TRUE(zip_directory_found(write("c.zip", concat(text_bytes("MZ stub"), commented))));
  Bytes broken = zip_archive();
  broken[broken.size() - 22 - 5 - 46] = 'X';  // the directory entry's signature
  EXPECT_FALSE(zip_directory_found(write("b.zip", broken)));
  EXPECT_FALSE(zip_directory_found(write("t.zip", Bytes(10, 0))));
}

TEST_F(DetectTest, ExtensionFallback) {
  EXPECT_EQ(detect("x.cpio", {}), "other");
  EXPECT_EQ(detect("x.bin", {}), kUnrecognised);
  EXPECT_EQ(detect("y.LZH", {'M'}), "other");
  EXPECT_EQ(detect("old.TAR", Bytes(1024, 'a')), "other");
  EXPECT_EQ(detect("old.dat", Bytes(1024, 'a')), kUnrecognised);
  EXPECT_EQ(detect(".tar", Bytes(1024, 'a')), kUnrecognised);
  // The system tool reads no ARJ: named, not called unrecognised.
  EXPECT_EQ(detect("x.tar.Arj", {}), "Nieobs\xC5\x82ugiwane: " + std::string(kArjNotReadText));
  EXPECT_EQ(detect_archive_format(write("y.arj", {0x60, 0xEA})).error().kind(), ErrorKind::Unsupported);
}

TEST_F(DetectTest, AMissingFileIsAnIoError) {
  const auto format = detect_archive_format(dir_ / "missing.zip");
  ASSERT_FALSE(format);
  EXPECT_EQ(format.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kovra
