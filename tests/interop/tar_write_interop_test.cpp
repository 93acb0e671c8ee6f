// What kovra-cli writes in the TAR family, read by the tools people use: GNU tar, bsdtar and
// Python's tarfile (behind its zstandard module for zstd) extract the same tree that was packed,
// and gzip, bzip2, xz and zstd test their files. Natively only: under Wine none of these tools exists. scripts/setup.sh installs
// them; a missing tool fails the test rather than skipping it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/names.hpp"
#include "core/base/text.hpp"
#include "core/system/file.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tar_name_tree.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_shell;

constexpr ArchiveFormat kFamily[] = {ArchiveFormat::Tar, ArchiveFormat::TarGz, ArchiveFormat::TarBz2,
                                     ArchiveFormat::TarXz, ArchiveFormat::TarZst};

// The tool that tests a compressed file of the format; none for plain TAR.
std::string integrity_command(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::TarGz: return "gzip -t";
    case ArchiveFormat::TarBz2: return "bzip2 -t";
    case ArchiveFormat::TarXz: return "xz -t";
    case ArchiveFormat::TarZst: return "zstd -q -t";
    default: return "";
  }
}

// Python's zstandard decodes the frames one by one, each of which must announce the checksum
// of its content, into a plain TAR stream.
std::string python_zstd_decode(const fs::path& archive, const fs::path& into) {
  const std::string script =
      "import sys, zstandard\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "out = bytearray()\n"
      "while data:\n"
      "    assert zstandard.get_frame_parameters(data).has_checksum, 'a frame without its checksum'\n"
      "    frame = zstandard.ZstdDecompressor().decompressobj()\n"
      "    out += frame.decompress(data)\n"
      "    data = frame.unused_data\n"
      "open(sys.argv[2], 'wb').write(out)\n";
  return "/usr/bin/python3 -c " + testing::enclosed(script) + " " + quoted(archive) + " " + quoted(into);
}

// Python reads every format of the family but zstd, whose TAR stream it gets from its zstandard
// module.
std::string python_extract(const fs::path& archive, const fs::path& into, const fs::path& scratch) {
  std::string prepare;
  fs::path readable = archive;
  if (archive.extension() == ".zst") {
    readable = scratch / "strumien.tar";
    prepare = python_zstd_decode(archive, readable) + " && ";
  }
  const std::string script =
      "import sys, tarfile; kw = {'filter': 'data'} if hasattr(tarfile, 'data_filter') else {}; "
      "tarfile.open(sys.argv[1]).extractall(sys.argv[2], **kw)";
  return prepare + "python3 -c " + testing::enclosed(script) + " " + quoted(readable) + " " + quoted(into);
}

class TarWriteInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::kWindowsPaths) GTEST_SKIP() << "the TAR tools run natively only";
    for (const char* tool : {"tar", "bsdtar", "python3", "gzip", "bzip2", "xz", "zstd"}) {
      ASSERT_EQ(run_shell(std::string("command -v ") + tool + " >/dev/null"), 0)
          << tool << " is missing: run scripts/setup.sh";
    }
  }

  void make_source() { testing::make_tar_name_tree(tree_, 9 * 1024 * 1024 + 123); }

  fs::path pack(ArchiveFormat format, const std::string& extra = "") {
    const fs::path archive = out_.path() / ("archiwum." + std::string(archive_format_extension(format)));
    const testing::CliRun packed =
        testing::run_cli(out_.path(), "pack " + quoted(tree_.at("zrodlo")) + " -o " + quoted(archive) + extra);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return archive;
  }

  // Runs the extraction command into a fresh folder and compares what it made with the source.
  void expect_extracted(const std::string& tool, const std::string& command, const fs::path& into) {
    SCOPED_TRACE(tool);
    const fs::path errors = out_.path() / "bledy.txt";
    ASSERT_EQ(run_shell(command + " 2> " + quoted(errors)), 0) << testing::read_whole_file(errors);
    EXPECT_EQ(testing::read_whole_file(errors), "") << "no warnings";
    EXPECT_EQ(testing::tree_with_contents(into / "zrodlo"), testing::tree_with_contents(tree_.at("zrodlo")));
  }

  testing::TempTree tree_{"tar-interop"};
  testing::ScratchDir out_{"kovra-tar-interop-"};
};

TEST_F(TarWriteInteropTest, GnuTarBsdtarAndPythonExtractWhatWasPacked) {
  make_source();
  const auto modified = fs::last_write_time(tree_.at("zrodlo/pusty.txt"));
  for (const ArchiveFormat format : kFamily) {
    SCOPED_TRACE(archive_format_name(format));
    const fs::path archive = pack(format, " --threads 4");
    if (const std::string test = integrity_command(format); !test.empty()) {
      EXPECT_EQ(run_shell(test + " " + quoted(archive)), 0) << test;
    }
    const std::string name(archive_format_name(format));
    const fs::path gnu = out_.path() / (name + "-gnu");
    const fs::path bsd = out_.path() / (name + "-bsd");
    const fs::path python = out_.path() / (name + "-python");
    for (const fs::path& folder : {gnu, bsd, python}) fs::create_directories(folder);
    expect_extracted("GNU tar", "tar -xf " + quoted(archive) + " -C " + quoted(gnu), gnu);
    expect_extracted("bsdtar", "bsdtar -xf " + quoted(archive) + " -C " + quoted(bsd), bsd);
    expect_extracted("tarfile", python_extract(archive, python, out_.path()), python);
    const auto restored = fs::last_write_time(gnu / "zrodlo" / "pusty.txt");
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(restored), std::chrono::floor<std::chrono::seconds>(modified));
  }
}

// A sparse file, so the test needs no 8 GiB of disk: its size needs the base-256 form, and GNU
// tar lists it with its whole size.
TEST_F(TarWriteInteropTest, AFileOver8GiBGetsABase256SizeThatGnuTarReads) {
#ifdef __SANITIZE_ADDRESS__
  // Hashing and compressing 8 GiB through the instrumented packer takes minutes; the header's
  // base-256 form is checked under the sanitizers by the unit tests of the TAR writer and reader.
  GTEST_SKIP() << "too slow under AddressSanitizer; the native run reads the big file";
#endif
  constexpr std::uint64_t kSize = 8ull * 1024 * 1024 * 1024 + 1;
  const fs::path big = tree_.file("zrodlo/rzadki.bin");
  {
    auto file = File::open(big, FileOpen::read_write_existing);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->resize(kSize).has_value());
  }
  const fs::path archive = pack(ArchiveFormat::TarZst, " --level fast");
  const fs::path listing = out_.path() / "lista.txt";
  ASSERT_EQ(run_shell("zstd -q -dc " + quoted(archive) + " | tar -tvf - > " + quoted(listing)), 0);
  EXPECT_NE(testing::read_whole_file(listing).find(" 8589934593 "), std::string::npos)
      << testing::read_whole_file(listing);
  const fs::path head = out_.path() / "naglowki.bin";
  ASSERT_EQ(run_shell("zstd -q -dc " + quoted(archive) + " | head -c 1024 > " + quoted(head)), 0);
  const std::string headers = testing::read_whole_file(head);
  ASSERT_EQ(headers.size(), 1024u);
  EXPECT_EQ(headers.substr(512 + 124, 12), std::string("\x80\0\0\0\0\0\0\x02\0\0\0\x01", 12))
      << "the file's size field, base-256 and big-endian";
}

}  // namespace
}  // namespace kovra
