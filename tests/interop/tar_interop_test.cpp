// Archives made by the real tools (GNU tar in each format, bsdtar, git, pigz, lbzip2, pixz,
// xz -T0, zstd -T0 and --long=31, xorriso, gcab, cpio) listed, tested and extracted by Kovra and
// compared with their sources byte for byte, with times. Native only: under Wine none of the
// tools exists.
#include <gtest/gtest.h>

#include "core/disk/sink.hpp"
#include "core/jobs/listing.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::run_shell;

// Both fixed times are whole seconds, which every TAR header can hold, and the second one falls on
// an odd second, so a reader that rounded to two-second steps would be caught.
constexpr std::int64_t kOldTime = 631'152'000;  // 1990-01-01
constexpr std::int64_t kLaterTime = 1'700'000'123;

// Each test gets its own temporary tree with a fresh `src`. A test makes archives there through
// sh(), then expect_round_trip() lists, tests and extracts one and hands the result to
// expect_same_files(). Tests that look for an error, a warning or a skipped entry call extract()
// and read its report themselves.
class TarInteropTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so no source tree is made
  // on Windows.
  void SetUp() override {
    if (running_on_windows()) GTEST_SKIP() << "GNU tar, bsdtar, git and the compressors run natively only";
    make_source("src", false);
  }

  // Builds a tree with non-ASCII text and names, an empty file, a deep path and binary data. It
  // holds no empty folder, which git could not store, so the same tree serves every writer.
  void make_source(const std::string& name, bool very_long_name) {
    tree_.file(name + "/plain.txt", "zażółć gęślą jaźń\n");
    std::string binary;
    // The product stays below 2^32 (299'999 * 7919 = 2'375'692'081), so nothing wraps. The byte
    // kept depends on the product modulo 2048, so the pattern repeats every 2048 bytes: it
    // compresses well but is not one repeated byte. Tests below rely on the size of 300'000.
    for (std::uint32_t i = 0; i < 300'000; ++i) binary.push_back(static_cast<char>((i * 7919u) >> 3));
    tree_.file(name + "/data/binary.bin", binary);
    tree_.file(name + "/data/empty");
    // For `src` this path is 3 + 1 + 60 + 1 + 34 = 99 bytes, which still fits the 100-byte name
    // field of the oldest TAR header with its closing NUL. A longer name here would break the v7
    // archives.
    tree_.file(name + "/" + std::string(60, 'd') + "/" + std::string(30, 'n') + ".txt", "deep");
    tree_.file(name + "/zażółć.txt", "unicode name");
    // A single component of 154 bytes cannot be split at a slash into the ustar prefix and name,
    // so it needs a GNU long-name entry or a pax header. That is why only some formats are given
    // this tree.
    if (very_long_name) tree_.file(name + "/" + std::string(150, 'L') + ".txt", "long");
    // The times are set after all files are written, because writing a file would move its time
    // again. The other files keep the time of their creation.
    testing::set_modified_time(tree_.at(name + "/plain.txt"), kOldTime);
    testing::set_modified_time(tree_.at(name + "/data/binary.bin"), kLaterTime);
  }

  // The assertion leaves only this helper: a failed command marks the test as failed, but the test
  // body goes on. For a pipeline the shell reports the status of its last command, so a failure
  // earlier in the pipe shows up only through the archive it spoiled.
  void sh(const std::string& command) {
    ASSERT_EQ(run_shell("cd " + testing::quoted(tree_.root()) + " && " + command), 0) << command;
  }

  // Lists first and then runs the extraction on that listing. An error from either step comes back
  // the same way, so a caller that expects a refusal need not know which step refused. Without
  // `out` there is no destination and the archive is only tested.
  Result<ExtractReport> extract(const std::string& archive, std::optional<std::string> out) {
    const auto listed = list_archive_entries(tree_.at(archive), {});
    if (!listed) return fail(listed.error());
    std::optional<std::filesystem::path> destination;
    if (out) destination = tree_.at(*out);
    return extract_any_archive(*listed, destination, {}, {}, cancel_);
  }

  // Every file under `source` is under `copy` with the same bytes and, when asked, the same time.
  void expect_same_files(const std::string& source, const std::string& copy, bool times) {
    for (const auto& name : testing::tree_of(tree_.at(source))) {
      SCOPED_TRACE(name);
      const auto original = tree_.at(source + "/" + name);
      const auto extracted = tree_.at(copy + "/" + name);
      // Folders are checked for existence only; their times are not compared.
      if (name.ends_with('/')) {
        EXPECT_TRUE(std::filesystem::is_directory(extracted));
        continue;
      }
      // A difference in bytes ends the whole comparison here, before the times of that file are
      // looked at.
      ASSERT_EQ(testing::contents(extracted), testing::contents(original));
      if (times) {
        // Dividing by 10'000'000 turns 100-nanosecond units into whole seconds. Files without a
        // set time carry a fraction of a second that plain TAR headers do not store, so an exact
        // comparison would fail for them.
        EXPECT_EQ(file_info(extracted)->last_write_time / 10'000'000, file_info(original)->last_write_time / 10'000'000);
      }
    }
  }

  // `source` must also be the top folder inside the archive, because the copy is looked for under
  // it: `gnu.tar` with source `long` is compared at `out-gnu.tar/long`. Pass false for `times`
  // when the writer does not keep the times of the files.
  void expect_round_trip(const std::string& archive, ArchiveFormat format, const std::string& source, bool times) {
    SCOPED_TRACE(archive);
    const auto listed = list_archive_entries(tree_.at(archive), {});
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_format(*listed), format);
    const auto tested = extract(archive, std::nullopt);
    ASSERT_TRUE(tested.has_value()) << tested.error().message();
    const auto out = "out-" + archive;
    const auto report = extract(archive, out);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    // The test run and the real extraction must count the same files, so neither may pass over an
    // entry in silence.
    EXPECT_EQ(report->files, tested->files);
    EXPECT_TRUE(report->unsafe_paths.empty());
    expect_same_files(source, out + "/" + source, times);
  }

  testing::TempTree tree_{"interop"};
  const CancelFlag cancel_{0};
};

TEST_F(TarInteropTest, GnuTarInEveryFormat) {
  // The second tree adds the 154-byte name, which the formats with long-name support must carry.
  make_source("long", true);
  sh("tar --format=gnu -cf gnu.tar src long");
  sh("tar --format=posix -cf posix.tar src long");
  // The ustar archive leaves out `long`, since GNU tar cannot store its longest name in that
  // format.
  sh("tar --format=ustar -cf ustar.tar src");
  sh("tar --format=oldgnu -cf oldgnu.tar src long");
  expect_round_trip("gnu.tar", ArchiveFormat::Tar, "long", true);
  expect_round_trip("posix.tar", ArchiveFormat::Tar, "long", true);
  expect_round_trip("ustar.tar", ArchiveFormat::Tar, "src", true);
  expect_round_trip("oldgnu.tar", ArchiveFormat::Tar, "src", true);
  // v7 has no magic: it is known by its name and read through the system's tool.
  sh("tar --format=v7 -cf v7.tar src");
  expect_round_trip("v7.tar", ArchiveFormat::Other, "src", true);
}

TEST_F(TarInteropTest, SparseFilesComeOutWhole) {
  // Leaves a file of 20'971'523 bytes: a hole, `mid` at offset 9'000'000, another hole, and `end`
  // appended after the first 20 MiB. notrunc keeps dd from cutting the file behind `mid`.
  sh("mkdir sparse && truncate -s 20M sparse/holes && printf 'mid' | dd of=sparse/holes bs=1 seek=9000000 "
     "conv=notrunc 2>/dev/null && printf 'end' >> sparse/holes");
  for (const std::string format : {"gnu", "posix --sparse-version=0.0", "posix --sparse-version=0.1",
                                   "posix --sparse-version=1.0"}) {
    const std::string name = "sparse-" + std::to_string(format.size()) + format.substr(format.size() - 1) + ".tar";
    // The format is deliberately unquoted, so for the posix cases the shell splits it into the
    // format and a separate --sparse-version option. -S makes tar store the holes as a map instead
    // of as zeros.
    sh("tar -S --format=" + format + " -cf " + name + " sparse");
    expect_round_trip(name, ArchiveFormat::Tar, "sparse", true);
  }
}

TEST_F(TarInteropTest, OtherWritersAndParallelCompressors) {
  sh("bsdtar -cf bsd.tar src");
  // The identity is given on the command line, so the commit does not depend on a git
  // configuration of the machine.
  sh("git init -q repo && cp -r src repo/ && cd repo && git add -A && git -c user.name=t -c user.email=t@t "
     "commit -qm c && git archive --format=tar -o ../git.tar HEAD");
  sh("tar -cf - src | pigz -p 4 > pigz.tar.gz");
  sh("tar -cf - src | lbzip2 -n 4 > lbzip2.tar.bz2");
  sh("tar -cf - src | pixz > pixz.tar.xz");
  // binary.bin alone is larger than four blocks of 64 KiB, so the stream has at least five blocks
  // and reading only the first would lose data.
  sh("tar -cf - src | xz -T0 --block-size=64KiB > xzmt.tar.xz");
  sh("tar -cf - src | zstd -q -T0 -B65536 > zstdmt.tar.zst");
  // Compressing from a file lets zstd see the size and shrink the window to fit it, so this
  // archive opens despite --long=31. plain.tar is also the input of the two zstd commands further
  // down.
  sh("tar -cf plain.tar src && zstd -q --long=31 plain.tar -o long.tar.zst");
  // Puts a 12-byte skippable frame (magic, length 4, `meta`) before the real one, so the archive
  // has to be recognised although its first frame holds no data.
  sh("python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack(\"<II\", 0x184D2A5A, 4) + b\"meta\")' > "
     "skippable.tar.zst && zstd -q -c plain.tar >> skippable.tar.zst");
  expect_round_trip("bsd.tar", ArchiveFormat::Tar, "src", true);
  // git archive stamps every entry with the time of the commit, so the times of the sources cannot
  // be expected.
  expect_round_trip("git.tar", ArchiveFormat::Tar, "src", false);
  expect_round_trip("pigz.tar.gz", ArchiveFormat::TarGz, "src", true);
  expect_round_trip("lbzip2.tar.bz2", ArchiveFormat::TarBz2, "src", true);
  expect_round_trip("pixz.tar.xz", ArchiveFormat::TarXz, "src", true);
  expect_round_trip("xzmt.tar.xz", ArchiveFormat::TarXz, "src", true);
  expect_round_trip("zstdmt.tar.zst", ArchiveFormat::TarZst, "src", true);
  expect_round_trip("long.tar.zst", ArchiveFormat::TarZst, "src", true);
  expect_round_trip("skippable.tar.zst", ArchiveFormat::TarZst, "src", true);
  // From a pipe the frame declares the whole 2 GiB window, which would cost a gigabyte before the
  // first byte: refused, as zstd itself refuses it without --memory, with a message that says why.
  sh("zstd -q --long=31 < plain.tar > piped.zst");
  // The file has to exist before this call, and the refusal may come from the listing or from the
  // extraction; both end in the same error.
  const auto piped = extract("piped.zst", "piped-out");
  ASSERT_FALSE(piped.has_value());
  EXPECT_NE(piped.error().message().find("okna wiekszego niz 128 MiB"), std::string::npos) << piped.error().message();
}

// What bsdtar extracts whole although it strays from the format: GNU tar's archive without its
// end blocks (as node-tar ends its archives), .tgz and .tbz with data after the compressed
// stream, and names in Latin-1. Every member comes out, with a note of what was let pass.
TEST_F(TarInteropTest, WhatOtherReadersExtractWholeIsExtractedWithANote) {
  // With -b1 tar does not pad the archive to a full 10 KiB record, so its last 1024 bytes are
  // exactly the two zero blocks that end it. Cutting them off leaves every member whole.
  sh("tar -b1 -cf no-end.tar src && truncate -s -1024 no-end.tar");
  sh("tar -czf garbage.tgz src && printf 'trailing garbage' >> garbage.tgz");
  sh("tar -cjf garbage.tbz src && printf 'trailing garbage' >> garbage.tbz");
  // Octal 351 and 350 are the Latin-1 bytes E9 and E8, which are not valid UTF-8 in these names.
  // The different contents, 1 and 2, show below that the two names were not mixed up.
  sh("mkdir latin && printf 1 > latin/\"$(printf 'caf\\351')\" && printf 2 > latin/\"$(printf 'caf\\350')\" && "
     "tar -cf latin.tar latin");
  struct Case {
    std::string archive;
    ArchiveFormat format;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"no-end.tar", ArchiveFormat::Tar, "brak znacznika konca archiwum"},
      {"garbage.tgz", ArchiveFormat::TarGz, "pominieto nieznane dane"},
      {"garbage.tbz", ArchiveFormat::TarBz2, "pominieto nieznane dane"},
  };
  for (const auto& c : cases) {
    expect_round_trip(c.archive, c.format, "src", true);
    // expect_round_trip() keeps its reports to itself, so the archive is tested once more to read
    // the warnings.
    const auto report = extract(c.archive, std::nullopt);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    ASSERT_EQ(report->warnings.size(), 1u);
    EXPECT_NE(report->warnings[0].find(c.note), std::string::npos) << report->warnings[0];
  }
  const auto latin = extract("latin.tar", "latin-out");
  ASSERT_TRUE(latin.has_value()) << latin.error().message();
  EXPECT_EQ(latin->files, 2u);
  // Reading the Latin-1 bytes as Unicode letters does not count as renaming a file.
  EXPECT_TRUE(latin->renamed.empty());
  EXPECT_EQ(testing::contents(tree_.at("latin-out/latin/caf\u00E9")), "1");
  EXPECT_EQ(testing::contents(tree_.at("latin-out/latin/caf\u00E8")), "2");
}

TEST_F(TarInteropTest, NumberedPartsReadAsOneStream) {
  // split cuts by size alone, so the boundaries fall at arbitrary places inside the gzip stream
  // and no part after the first starts with a gzip header.
  sh("tar -czf whole.tar.gz src && split -n 3 -d -a 3 --numeric-suffixes=1 whole.tar.gz parts.tar.gz.");
  ASSERT_TRUE(std::filesystem::exists(tree_.at("parts.tar.gz.003")));
  expect_round_trip("parts.tar.gz.001", ArchiveFormat::TarGz, "src", true);
}

// A TAR from before POSIX has no magic: compressed, it is still a TAR whose files are extracted,
// not one compressed file.
TEST_F(TarInteropTest, PrePosixTarsInEveryCompressor) {
  sh("tar --format=v7 -cf v7.tar src && gzip -c v7.tar > v7.tar.gz && bzip2 -c v7.tar > v7.tbz && "
     "xz -c v7.tar > v7.txz");
  // Uncompressed, the same v7 archive is reported as Other; inside a compressor it has to be
  // reported as a compressed TAR.
  expect_round_trip("v7.tar.gz", ArchiveFormat::TarGz, "src", true);
  expect_round_trip("v7.tbz", ArchiveFormat::TarBz2, "src", true);
  expect_round_trip("v7.txz", ArchiveFormat::TarXz, "src", true);
}

TEST_F(TarInteropTest, SingleStreamsOfEveryCompressor) {
  struct Case {
    std::string command;
    std::string archive;
    ArchiveFormat format;
    std::string output;
  };
  // The output name is the archive name without its known extension, matched without regard to
  // case (`P.BIN.GZ` gives `P.BIN`). `.gzip` is not taken off, so the last case gets a suffix
  // added instead, which keeps the output name different from the archive's.
  const std::vector<Case> cases = {
      {"gzip -c", "b.bin.gz", ArchiveFormat::Gz, "b.bin"},
      {"pigz -c", "P.BIN.GZ", ArchiveFormat::Gz, "P.BIN"},
      {"bzip2 -c", "b.bin.bz2", ArchiveFormat::Bz2, "b.bin"},
      {"xz -T0 -c", "b.bin.xz", ArchiveFormat::Xz, "b.bin"},
      {"zstd -q -c", "b.bin.zst", ArchiveFormat::Zst, "b.bin"},
      {"gzip -c", "b.gzip", ArchiveFormat::Gz, "b.gzip.rozpakowany"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // The second archive is the first one written twice in a row, giving two complete compressed
    // units in one file.
    sh(c.command + " src/data/binary.bin > " + c.archive + " && cat " + c.archive + " " + c.archive + " > twice-" + c.archive);
    const auto listed = list_archive_entries(tree_.at(c.archive), {});
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_format(*listed), c.format);
    ASSERT_EQ(contents_entries(*listed).size(), 1u);
    EXPECT_EQ(contents_entries(*listed)[0].path, c.output);
    const auto report = extract(c.archive, "single");
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->verified, 1u);
    EXPECT_EQ(testing::contents(tree_.at("single/" + c.output)), testing::contents(tree_.at("src/data/binary.bin")));
    // Two units one after another read as their concatenation.
    const auto twice = extract("twice-" + c.archive, "twice");
    ASSERT_TRUE(twice.has_value()) << twice.error().message();
    EXPECT_EQ(twice->bytes, 2 * 300'000u);
    // Three cases share the output name `b.bin`. Without this cleanup the default conflict mode
    // would write `b.bin (2)`, and the comparison would read the file left by an earlier case.
    std::filesystem::remove_all(tree_.at("single"));
    std::filesystem::remove_all(tree_.at("twice"));
  }
}

TEST_F(TarInteropTest, ImagesOfTheSystemToolBranch) {
  sh("xorriso -as mkisofs -quiet -R -o image.iso src 2>/dev/null");
  sh("cd src && gcab -c ../cabinet.cab plain.txt data/binary.bin");
  // The archive is written outside `src`, so that find does not pick up the archive being made.
  sh("cd src && find . -type f | cpio --quiet -o -H newc > ../newc.cpio");
  struct Case {
    std::string archive;
    ArchiveFormat format;
  };
  for (const auto& c : {Case{"image.iso", ArchiveFormat::Iso}, Case{"cabinet.cab", ArchiveFormat::Cab},
                        Case{"newc.cpio", ArchiveFormat::Other}}) {
    SCOPED_TRACE(c.archive);
    const auto listed = list_archive_entries(tree_.at(c.archive), {});
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_format(*listed), c.format);
    // std::get throws if the listing holds another alternative, so this line also requires the
    // general listing type for all three formats.
    const auto& listing = std::get<ArchiveListing>(*listed);
    EXPECT_EQ(listing.warnings.size(), 1u);
    const auto tested = extract_any_archive(*listed, std::nullopt, {}, {}, cancel_);
    ASSERT_TRUE(tested.has_value()) << tested.error().message();
    // A lower bound, because the cabinet holds two files and the others the whole tree; binary.bin
    // alone accounts for 300'000 bytes.
    EXPECT_GE(tested->bytes, 300'000u);
    const auto report = extract_any_archive(*listed, tree_.at("img-" + c.archive), {}, {}, cancel_);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    const auto out = "img-" + c.archive;
    // Only these two files are in all three archives. They were packed from inside `src`, so their
    // paths have no `src/` in front.
    EXPECT_EQ(testing::contents(tree_.at(out + "/data/binary.bin")), testing::contents(tree_.at("src/data/binary.bin")));
    EXPECT_EQ(testing::contents(tree_.at(out + "/plain.txt")), testing::contents(tree_.at("src/plain.txt")));
    // The temporary folder is gone.
    for (const auto& name : testing::tree_of(tree_.at(out))) {
      EXPECT_FALSE(name.starts_with(".kvip-tmp-")) << name;
    }
  }
}

// A RAR cut into numbered parts reaches the system tool joined in order, through any of its
// parts. The RAR (version 4, stored) is written here byte by byte: no RAR writer is installed.
TEST_F(TarInteropTest, ARarInNumberedPartsReachesTheToolWhole) {
  // The script writes 4259 bytes: 7 of signature, 13 of main header, 39 + 550 and 43 + 3600 for
  // the two files with their headers, and 7 of end block. Cut every 1000 bytes, that makes five
  // parts, the last of 259. Each header carries the low 16 bits of its CRC-32, so changing a field
  // needs no other edit.
  testing::write_whole_file(tree_.at("rar.py"), R"(import struct, zlib
def block(kind, flags, body, data=b""):
    head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + data
def stored(name, data):
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 3, zlib.crc32(data), 0x5A210000, 20, 0x30, len(name),
                       0o100644) + name
    return block(0x74, 0x8000, body, data)
files = [(b"one.txt", b"first file\n" * 50), (b"dir/two.txt", b"second file\n" * 300)]
rar = b"Rar!\x1a\x07\x00" + block(0x73, 0, bytes(6)) + b"".join(stored(n, d) for n, d in files)
rar += block(0x7B, 0x4000, b"")
for part in range(0, len(rar), 1000):
    open("parts.rar.%03d" % (part // 1000 + 1), "wb").write(rar[part:part + 1000])
)");
  sh("python3 rar.py");
  ASSERT_TRUE(std::filesystem::exists(tree_.at("parts.rar.005")));
  // Part 003 covers bytes 2000 to 2999, which lie wholly inside the data of dir/two.txt. It has no
  // signature or header of its own, so opening it works only if the first part is found from its
  // name.
  for (const std::string part : {"parts.rar.001", "parts.rar.003"}) {
    SCOPED_TRACE(part);
    const auto listed = list_archive_entries(tree_.at(part), {});
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_format(*listed), ArchiveFormat::Rar);
    EXPECT_EQ(contents_entries(*listed).size(), 2u);
    const auto tested = extract_any_archive(*listed, std::nullopt, {}, {}, cancel_);
    ASSERT_TRUE(tested.has_value()) << tested.error().message();
    // 50 lines of 11 bytes and 300 lines of 12 bytes.
    EXPECT_EQ(tested->bytes, 550u + 3600u);
    const auto report = extract_any_archive(*listed, tree_.at("out-" + part), {}, {}, cancel_);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(testing::contents(tree_.at("out-" + part + "/dir/two.txt")).size(), 3600u);
  }
}

TEST_F(TarInteropTest, SystemToolOutputLimitAndConflicts) {
  sh("mkdir bomb && head -c 3000000 /dev/zero > bomb/zeros && cd bomb && find . -type f | cpio --quiet -o -H newc "
     "> ../bomb.cpio");
  ExtractOptions tight;
  // The test run stops on the output limit (1 MB here); the extraction, which bsdtar ends before
  // the folder is first measured, in the move (max_bytes).
  tight.limits = {.ratio = 0, .floor_bytes = 1'000'000, .max_entries = 10, .max_bytes = 1'000'000};
  const auto listed = list_archive_entries(tree_.at("bomb.cpio"), {});
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  // The first pass extracts to a folder and the second only tests; both must end in the same kind
  // of error.
  for (const auto& destination : {std::optional(tree_.at("bomb-out")), std::optional<std::filesystem::path>()}) {
    const auto report = extract_any_archive(*listed, destination, tight, {}, cancel_);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Limit) << report.error().message();
  }
  // Overwrite replaces the user's file in one step; rename keeps it.
  sh("cd src && find . -type f | cpio --quiet -o -H newc > ../again.cpio");
  tree_.file("keep/plain.txt", "the user's version");
  const auto again = list_archive_entries(tree_.at("again.cpio"), {});
  ASSERT_TRUE(again.has_value());
  // The options are left at their defaults, so this also fixes renaming as the default way to
  // settle a conflict.
  ExtractOptions rename;
  const auto renamed = extract_any_archive(*again, tree_.at("keep"), rename, {}, cancel_);
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message();
  EXPECT_EQ(testing::contents(tree_.at("keep/plain.txt")), "the user's version");
  EXPECT_EQ(testing::contents(tree_.at("keep/plain (2).txt")), testing::contents(tree_.at("src/plain.txt")));
  ExtractOptions overwrite;
  overwrite.conflict = ConflictMode::overwrite;
  // Runs into the same folder as the renaming pass, so `plain.txt` still holds the user's version
  // until this call.
  const auto replaced = extract_any_archive(*again, tree_.at("keep"), overwrite, {}, cancel_);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  EXPECT_EQ(testing::contents(tree_.at("keep/plain.txt")), testing::contents(tree_.at("src/plain.txt")));
}

// GNU tar and bsdtar extract the rest of an archive in which a file is followed by an entry
// below its name: that entry alone is left out and listed.
TEST_F(TarInteropTest, AnEntryBelowAFileIsLeftOutAndTheRestExtracted) {
  // The archive gets its members in a fixed order: d/x as a file, then d/x/child, then d/later.
  // Between the two tar runs the file on disk is replaced by a folder of the same name, which is
  // how the conflicting path gets in. -C keeps `below/` out of the names.
  sh("mkdir -p below/d && echo file > below/d/x && tar -C below -cf below.tar d/x && rm below/d/x && "
     "mkdir below/d/x && echo child > below/d/x/child && echo later > below/d/later && "
     "tar -C below -rf below.tar d/x/child d/later");
  const auto report = extract("below.tar", "below-out");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(testing::contents(tree_.at("below-out/d/x")), "file\n");
  // This member comes after the conflicting one, so it shows that the extraction went on.
  EXPECT_EQ(testing::contents(tree_.at("below-out/d/later")), "later\n");
  EXPECT_EQ(report->skipped, std::vector<std::string>{"d/x/child"});
}

// Times that GNU tar and bsdtar read: pax times with fractions, before 1970, past 2106 and past
// the 64-bit range, and a base-256 header time past that range (held at the range's end).
TEST_F(TarInteropTest, TimesOutsideTheUsualRangeAreReadNotRefused) {
  // In the second archive the script patches the first header: 0x80 marks the time as base-256,
  // and eleven FF bytes make it 2^88 - 1. The checksum is then summed again with its own field
  // filled with spaces, as the format requires; without that the header would be rejected for its
  // checksum and the time never reached.
  testing::write_whole_file(tree_.at("times.py"), R"(import io, sys, tarfile
def member(archive, name, mtime):
    info = tarfile.TarInfo(name)
    info.size, info.mtime = 3, mtime
    archive.addfile(info, io.BytesIO(b"abc"))
with tarfile.open("pax-times.tar", "w", format=tarfile.PAX_FORMAT) as archive:
    for name, mtime in [("fraction", 1700000000.25), ("before-1970", -1000.5), ("after-2106", 2**33 + 0.5),
                        ("past-64-bits", 10**20), ("negative-past-64-bits", -10**20)]:
        member(archive, name, mtime)
    member(archive, "after", 0)
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as archive:
    member(archive, "overflow", 5)
    member(archive, "after", 0)
data = bytearray(out.getvalue())
data[136:148] = b"\x80" + b"\xff" * 11
data[148:156] = b" " * 8
data[148:156] = b"%06o\0 " % sum(data[:512])
open("ustar-overflow.tar", "wb").write(data)
)");
  sh("python3 times.py");
  for (const std::string archive : {"pax-times.tar", "ustar-overflow.tar"}) {
    SCOPED_TRACE(archive);
    const auto report = extract(archive, "out-" + archive);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    // `after` is the last member of both archives, so finding it shows that no odd time stopped
    // the reading before it.
    EXPECT_EQ(testing::contents(tree_.at("out-" + archive + "/after")), "abc");
  }
  // Compared exactly, without rounding to seconds: the stored 1700000000.25 has to come out as the
  // whole second.
  EXPECT_EQ(file_info(tree_.at("out-pax-times.tar/fraction"))->last_write_time,
            file_time_from_unix(1'700'000'000));
}

}  // namespace
}  // namespace kovra
