// ZIPs written by the streaming writer and the pack job's ZIP writer, read back by the ZIP reader:
// every level, AES-256, hidden names, ZIP64 fields, the time rules and the refusal of an entry
// that passes 4 GiB without ZIP64. tests/interop/zip_write_interop_test.cpp has other tools read
// the same output.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>

#include "core/formats/zip_crypto.hpp"
#include "core/formats/zip_read.hpp"
#include "core/formats/zip_repair.hpp"
#include "core/formats/zip_write.hpp"
#include "core/jobs/listing.hpp"
#include "core/jobs/pack.hpp"
#include "core/system/win.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/unpack_archive.hpp"

namespace kovra {
namespace {

constexpr std::string_view kPassword = "tajne";

// Collects what a writer writes.
class MemoryWriter final : public ByteWriter {
 public:
  IoResult<void> write(std::span<const std::byte> data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
  }
  std::vector<std::byte> bytes;
};

// Counts what a writer writes and keeps nothing: gigabytes of entry data in no memory.
class CountingSink final : public ByteWriter {
 public:
  IoResult<void> write(std::span<const std::byte> data) override {
    // The size of each write is added up and the bytes are dropped, so an entry past 4 GiB can be
    // written without a buffer or a file.
    count += data.size();
    return {};
  }
  std::uint64_t count = 0;
};

// Gives every test a fresh source tree with compressible text, an empty file, a non-ASCII name and
// a file of several pieces. Tests pack src whole, so archive names and unpacked paths begin with
// src/.
class ZipWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    for (int i = 0; i < 20'000; ++i) {
      text += "wiersz ";
      text += std::to_string(i);
      text += '\n';
    }
    tree_.file("src/a.txt", text);
    tree_.file("src/sub/empty");
    tree_.file("src/żółw.bin", std::string(100'000, 'z'));
    // Several source pieces, compressed on several threads and joined into one deflate stream.
    std::string pieces;
    // The product wraps at 32 bits, which is well defined for unsigned values, and the remainder
    // gives one to three digits. The text is the same on every run but has no long repeats like
    // those in żółw.bin.
    for (std::uint32_t i = 0; pieces.size() < 2'600'000; ++i) pieces += std::to_string(i * 2654435761u % 1000);
    tree_.file("src/pieces.txt", pieces);
  }

  // Packs the src folder into the named archive in the tree. The password is set only on request
  // and otherwise stays unset, which is how the tests ask for a plain archive.
  Result<PackResult> pack(const std::string& output, CompressionLevel level, bool password, bool hide) {
    PackOptions options;
    options.format = ArchiveFormat::Zip;
    options.level = level;
    options.hide_names = hide;
    if (password) options.password = testing::test_password(kPassword);
    return run_pack_job({tree_.at("src")}, tree_.at(output), options, {}, cancel_);
  }

  Result<ExtractReport> unpack(const std::string& archive, std::optional<std::string_view> password, const std::string& out) {
    return testing::unpack_archive(tree_.at(archive), password, tree_.at(out), cancel_);
  }

  // Compares the four source files byte for byte with their copies under out/src. EXPECT keeps
  // going after a difference, so one run names all files that differ.
  void expect_same(const std::string& out) {
    for (const auto& name : {"a.txt", "sub/empty", "żółw.bin", "pieces.txt"}) {
      EXPECT_EQ(testing::contents(tree_.at(out + "/src/" + name)), testing::contents(tree_.at(std::string("src/") + name))) << name;
    }
  }

  testing::TempTree tree_{"zip-write"};
  const CancelFlag cancel_{0};
};

TEST_F(ZipWriteTest, EveryLevelRoundTripsWithItsMethod) {
  const std::pair<CompressionLevel, std::uint16_t> levels[] = {{CompressionLevel::Store, kZipMethodStore},
                                                               {CompressionLevel::Fast, kZipMethodDeflate},
                                                               {CompressionLevel::Normal, kZipMethodDeflate},
                                                               {CompressionLevel::Max, kZipMethodDeflate}};
  for (const auto& [level, method] : levels) {
    // The level's number goes into the name, so each level has its own archive and output folder
    // and cannot be checked against another's files.
    const std::string name = std::string(1, 'l') += std::to_string(static_cast<int>(level));
    SCOPED_TRACE(name);
    const auto packed = pack(name + ".zip", level, false, false);
    ASSERT_TRUE(packed.has_value()) << packed.error().message();
    auto archive = open_zip_archive(tree_.at(name + ".zip"));
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    for (const auto& entry : archive->directory.entries) {
      // Folders are left out because the expected method is that of file data.
      if (!entry.is_directory()) {
        EXPECT_EQ(entry.method, method) << entry.name;
      }
    }
    ASSERT_TRUE(unpack(name + ".zip", std::nullopt, name).has_value());
    expect_same(name);
  }
}

// What the pack job writes goes to a file, so the sizes stand in the local headers; streamed
// output keeps them in descriptors. Either, cut before its central directory, is repaired whole.
TEST_F(ZipWriteTest, OurOwnZipCutBeforeItsCentralDirectoryIsRepairedWhole) {
  // Cuts the archive in place, repairs it into a folder of the same name and compares the files.
  // An ASSERT in here leaves the lambda, not the test, and needs the lambda to return void.
  const auto cut_and_repair = [&](const std::string& name) {
    const auto path = tree_.at(name + ".zip");
    const auto whole = testing::contents(path);
    // Must hold before the resize: npos as a new size would ask for an enormous file.
    ASSERT_NE(whole.find("PK\x01\x02"), std::string::npos);
    std::filesystem::resize_file(path, whole.find("PK\x01\x02"));
    const auto report = repair_zip_archive(path, tree_.at(name), {}, cancel_);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_TRUE(report->lost.empty() && report->damaged.empty());
    // The four files; the folders src and src/sub are not counted as recovered entries.
    EXPECT_EQ(report->recovered.size(), 4u);
    expect_same(name);
  };
  for (const auto level : {CompressionLevel::Store, CompressionLevel::Normal}) {
    const std::string name = "own" + std::to_string(static_cast<int>(level));
    SCOPED_TRACE(name);
    ASSERT_TRUE(pack(name + ".zip", level, false, false).has_value());
    auto archive = open_zip_archive(tree_.at(name + ".zip"));
    ASSERT_TRUE(archive.has_value());
    // Shows that this half of the test covers sizes in the local headers; with the descriptor bit
    // set, it would repeat the streamed case below.
    for (const auto& entry : archive->directory.entries) EXPECT_EQ(entry.flags & kZipFlagDescriptor, 0) << entry.name;
    cut_and_repair(name);
  }
  // Declared before the writer, which is given a reference to it, so it is also destroyed after
  // it.
  MemoryWriter memory;
  ZipStreamWriter zip(memory);
  // The entries follow one another: begin_file gives the target for the data, and end_file closes
  // the entry before the next begins. The levels are mixed, so stored and deflated entries, one of
  // them empty, all have to be found by their descriptors.
  for (const auto& [name, level] : {std::pair{"a.txt", CompressionLevel::Normal}, {"sub/empty", CompressionLevel::Store},
                                    {"żółw.bin", CompressionLevel::Store}, {"pieces.txt", CompressionLevel::Fast}}) {
    auto data = zip.begin_file(std::string("src/") + name, zip_entry_options(level, 0, false, false), {});
    ASSERT_TRUE(data.has_value());
    ASSERT_TRUE((*data)->write(bytes_of(testing::contents(tree_.at(std::string("src/") + name)))).has_value());
    ASSERT_TRUE(zip.end_file().has_value());
  }
  // Writes the central directory, without which cut_and_repair would find no signature to cut at.
  ASSERT_TRUE(zip.finish().has_value());
  // The stream is a temporary, closed at the end of this statement, so the file is complete on
  // disk before it is read and cut.
  std::ofstream(tree_.at("streamed.zip"), std::ios::binary)
      .write(reinterpret_cast<const char*>(memory.bytes.data()), static_cast<std::streamsize>(memory.bytes.size()));
  cut_and_repair("streamed");
}

TEST_F(ZipWriteTest, PasswordsGiveAes256AndHiddenNamesOneContainer) {
  ASSERT_TRUE(pack("aes.zip", CompressionLevel::Normal, true, false).has_value());
  ASSERT_TRUE(pack("hidden.zip", CompressionLevel::Normal, true, true).has_value());
  auto aes = open_zip_archive(tree_.at("aes.zip"));
  ASSERT_TRUE(aes.has_value());
  // Folders are skipped, since the AES details are required of file entries alone.
  for (const auto& entry : aes->directory.entries) {
    if (entry.is_directory()) continue;
    ASSERT_TRUE(entry.aes.has_value()) << entry.name;
    EXPECT_EQ(entry.aes->strength, kZipAes256Strength);
    EXPECT_EQ(entry.aes->version, kZipAesVendorAe2);
  }
  auto hidden = open_zip_archive(tree_.at("hidden.zip"));
  ASSERT_TRUE(hidden.has_value());
  ASSERT_EQ(hidden->directory.entries.size(), 1u);
  EXPECT_EQ(hidden->directory.entries[0].name, "zawartosc.zip");
  // An AES entry has 99 in its method field and keeps the real method in an extra field, so
  // data_method() is asked here. The container is stored, with compression left to the archive
  // inside.
  EXPECT_EQ(hidden->directory.entries[0].data_method(), kZipMethodStore);
  // No password is passed: hidden names have to be recognised from the archive alone.
  const auto probed = probe_archive_protection(tree_.at("hidden.zip"));
  ASSERT_TRUE(probed.has_value());
  EXPECT_TRUE(probed->names_hidden);
  ASSERT_TRUE(unpack("aes.zip", kPassword, "aes").has_value());
  expect_same("aes");
  EXPECT_EQ(unpack("aes.zip", "zle", "bad").error().kind(), ErrorKind::WrongPassword);
  ASSERT_TRUE(unpack("hidden.zip", kPassword, "hidden").has_value());
  // The first unpacking yields the inner archive, which opens without a password; the source files
  // appear after this second step.
  ASSERT_TRUE(unpack("hidden/zawartosc.zip", std::nullopt, "inner").has_value());
  expect_same("inner");
}

// The pack job makes each entry's salt and keys on its workers, and extraction derives the keys
// of the entries a window ahead: over several windows every entry still has a salt of its own and
// comes back whole.
TEST(ZipAesKeysTest, ManyEntriesHaveTheirOwnSaltsAndReadBackAcrossKeyWindows) {
  testing::TempTree tree("zip-aes-many");
  constexpr int kFiles = 600;
  // Built by appending: g++'s -Wrestrict misfires on "literal" + std::to_string(...) at -O3.
  const auto name_of = [](int i) { return std::string("f").append(std::to_string(i)).append(".txt"); };
  // Each file's text holds its own number, so data returned under another entry's name would show
  // up.
  const auto text_of = [](int i) { return std::string("plik numer ").append(std::to_string(i)); };
  for (int i = 0; i < kFiles; ++i) tree.file(std::string("src/").append(name_of(i)), text_of(i));
  PackOptions options;
  options.format = ArchiveFormat::Zip;
  options.level = CompressionLevel::Fast;
  options.password = testing::test_password(kPassword);
  const CancelFlag cancel{0};
  ASSERT_TRUE(run_pack_job({tree.at("src")}, tree.at("many.zip"), options, {}, cancel).has_value());
  auto archive = open_zip_archive(tree.at("many.zip"));
  ASSERT_TRUE(archive.has_value());
  // A set drops duplicates, so 600 salts remain only if no two entries share one.
  std::set<std::vector<std::byte>> salts;
  // Counted by index because data_offsets is read at the same position as entries.
  for (std::size_t i = 0; i < archive->directory.entries.size(); ++i) {
    if (archive->directory.entries[i].is_directory()) continue;
    std::vector<std::byte> salt(zip_aes_salt_size(kZipAes256Strength));
    // An AES entry's data begins with its salt. The read is as long as the vector, which is why it
    // gets the salt size first.
    ASSERT_TRUE(archive->volume.read_at(archive->data_offsets[i], salt).has_value());
    salts.insert(salt);
  }
  EXPECT_EQ(salts.size(), static_cast<std::size_t>(kFiles));
  ASSERT_TRUE(testing::unpack_archive(tree.at("many.zip"), kPassword, tree.at("out"), cancel).has_value());
  // ASSERT stops at the first wrong file instead of reporting up to 600 of them.
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(testing::contents(tree.at(std::string("out/src/").append(name_of(i)))), text_of(i)) << name_of(i);
  }
  EXPECT_EQ(testing::unpack_archive(tree.at("many.zip"), "zle", tree.at("bad"), cancel).error().kind(),
            ErrorKind::WrongPassword);
}

TEST_F(ZipWriteTest, TimesFollowTheDosRangeAndTheExtendedStampKeepsSeconds) {
  struct Case {
    std::int64_t unix_time;
    bool kept;
  };
  // DOS dates run from 1980 to 2107. 315,532,800 is the first second of 1980 in UTC, so the lower
  // limit itself has to be kept.
  const Case cases[] = {{1'700'000'123, true}, {315'532'800, true}, {157'766'400 /* 1975 */, false}, {4'417'977'600 /* 2110 */, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unix_time);
    const auto options = zip_entry_options(CompressionLevel::Store, file_time_from_unix(c.unix_time), false, false);
    if (c.kept) {
      // DOS time counts in steps of two seconds, so an odd time loses one: 1,700,000,123 comes
      // back as 1,700,000,122. The extended stamp checked next keeps the 123.
      EXPECT_EQ(file_time_from_dos(options.dos_date, options.dos_time), file_time_from_unix(c.unix_time - c.unix_time % 2));
      EXPECT_EQ(options.unix_time, c.unix_time);
    } else {
      EXPECT_NE(options.unix_time, c.unix_time);  // the time of packing
    }
  }
  const auto odd = zip_entry_options(CompressionLevel::Store, file_time_from_unix(1'700'000'159), false, false);
  // The low five bits hold half the seconds. 1,700,000,159 ends in second 59, and 59 / 2 gives 29,
  // which reads back as 58.
  EXPECT_EQ(odd.dos_time & 0x1F, (59 / 2));  // 59 seconds are stored as 58
}

TEST_F(ZipWriteTest, Zip64FieldsAndTheRefusalPastFourGiB) {
  const std::vector<std::byte> piece(16 * 1024 * 1024);
  // 4 GiB is 256 pieces of 16 MiB, and one more takes the entry past what a 32-bit size field can
  // hold.
  const std::uint64_t past = (std::uint64_t{1} << 32) + piece.size();
  // Writes one stored entry of 257 pieces and returns the first failure, whether it comes from
  // opening, a write, closing or finishing. The test therefore does not depend on which step
  // refuses the entry.
  const auto write_entry = [&](bool large) -> Status {
    CountingSink sink;
    ZipStreamWriter zip(sink);
    auto data = zip.begin_file("big", zip_entry_options(CompressionLevel::Store, 0, false, large), {});
    if (!data) return fail(data.error());
    for (std::uint64_t done = 0; done < past; done += piece.size()) {
      if (auto written = (*data)->write(piece); !written) return fail(CoreError::io(written.error()));
    }
    if (auto ended = zip.end_file(); !ended) return ended;
    return zip.finish();
  };
  const auto refused = write_entry(false);
  ASSERT_FALSE(refused.has_value());
  // The message has to name the option that lifts the limit, so the user learns what to change.
  EXPECT_NE(refused.error().message().find("Large file option"), std::string::npos);
  EXPECT_TRUE(write_entry(true).has_value());
}

TEST_F(ZipWriteTest, Zip64RecordsReadBack) {
  MemoryWriter memory;
  ZipStreamWriter zip(memory);
  // The last argument asks for ZIP64 although the entry has 10 bytes, so the reader meets these
  // fields without gigabytes of data. The folder added below does not ask for it, which puts both
  // kinds in one archive.
  auto data = zip.begin_file("a.txt", zip_entry_options(CompressionLevel::Normal, file_time_from_unix(1'700'000'000), false, true), {});
  ASSERT_TRUE(data.has_value());
  ASSERT_TRUE((*data)->write(bytes_of("zip64 data")).has_value());
  ASSERT_TRUE(zip.end_file().has_value());
  ASSERT_TRUE(zip.add_directory("d", zip_entry_options(CompressionLevel::Normal, 0, false, false)).has_value());
  ASSERT_TRUE(zip.finish().has_value());
  const auto path = tree_.at("z64.zip");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(memory.bytes.data()), static_cast<std::streamsize>(memory.bytes.size()));
  auto archive = open_zip_archive(path);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  ASSERT_EQ(archive->directory.entries.size(), 2u);
  EXPECT_EQ(archive->directory.entries[0].uncompressed_size, 10u);
  // An even number of seconds, so the two-second steps of DOS time could not alter it either.
  EXPECT_EQ(archive->directory.entries[0].modified(), file_time_from_unix(1'700'000'000));
  // The name was given as "d"; the writer adds the slash that marks a folder in a ZIP.
  EXPECT_EQ(archive->directory.entries[1].name, "d/");
  ASSERT_TRUE(unpack("z64.zip", std::nullopt, "z64").has_value());
  EXPECT_EQ(testing::contents(tree_.at("z64/a.txt")), "zip64 data");
}

TEST(ZipPasswordWarningTest, OnlyNonAsciiZipPasswordsAreWarnedAbout) {
  struct Case {
    ArchiveFormat format;
    std::optional<std::string> password;
    bool warned;
  };
  // The ł in the first two passwords is outside ASCII. The same word warns for ZIP and not for 7z,
  // so both the format and the characters decide; digits and punctuation are still ASCII, and no
  // password means no warning.
  const Case cases[] = {{ArchiveFormat::Zip, "hasło", true},       {ArchiveFormat::SevenZ, "hasło", false},
                        {ArchiveFormat::Zip, "haslo-123!", false}, {ArchiveFormat::Zip, std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password.value_or("(none)"));
    std::optional<SecretBuffer> password;
    if (c.password) password = testing::test_password(*c.password);
    const auto warnings = zip_password_ascii_warning(c.format, password);
    // The count is checked in every case, so a warning too many fails as well as a missing one.
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(warnings[0], kZipNonAsciiPasswordWarning);
    }
  }
}

}  // namespace
}  // namespace kovra
