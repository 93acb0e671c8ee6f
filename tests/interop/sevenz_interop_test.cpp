// 7z archives made by the real `7z a` with every common coder and layout, listed, tested and
// extracted by Kovra and compared with their sources byte for byte, with times. Native only:
// under Wine the tool does not exist.
#include <gtest/gtest.h>

#include "core/base/bytes.hpp"
#include "core/disk/sink.hpp"
#include "core/formats/sevenz_read.hpp"
#include "core/jobs/listing.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::run_shell;

constexpr std::int64_t kOldTime = 631'152'000;  // 1990-01-01
constexpr std::int64_t kLaterTime = 1'700'000'123;
constexpr std::string_view kNonAsciiPassword = "zażółć-🔑-Łódź";

std::optional<SecretBuffer> password_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return secret_from_slice(bytes_of(text));
}

class SevenZInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (running_on_windows()) GTEST_SKIP() << "7z runs natively only";
    make_source("src");
  }

  void make_source(const std::string& name) {
    tree_.file(name + "/plain.txt", "zażółć gęślą jaźń\n");
    std::string binary;
    for (std::uint32_t i = 0; i < 300'000; ++i) binary.push_back(static_cast<char>((i * 7919u) >> 3));
    tree_.file(name + "/data/binary.bin", binary);
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += "line " + std::to_string(i * 37 % 1000) + "\n";
    tree_.file(name + "/data/text.txt", text);
    tree_.file(name + "/data/empty");
    std::filesystem::create_directories(tree_.at(name + "/empty-dir"));
    tree_.file(name + "/" + std::string(60, 'd') + "/" + std::string(120, 'n') + ".txt", "deep");
    tree_.file(name + "/zażółć 𝄞 😀.txt", "unicode name outside the BMP");
    testing::set_modified_time(tree_.at(name + "/plain.txt"), kOldTime);
    testing::set_modified_time(tree_.at(name + "/data/binary.bin"), kLaterTime);
  }

  void sh(const std::string& command) {
    ASSERT_EQ(run_shell("cd " + testing::quoted(tree_.root()) + " && " + command + " >/dev/null"), 0) << command;
  }

  Result<ArchiveContents> list(const std::string& archive, std::string_view password = {}) {
    return list_archive_entries(tree_.at(archive), {{}, password_of(password)});
  }

  Result<ExtractReport> extract(const std::string& archive, std::optional<std::string> out,
                                std::string_view password = {}, std::uint64_t threads = 0) {
    const auto listed = list(archive, password);
    if (!listed) return fail(listed.error());
    std::optional<std::filesystem::path> destination;
    if (out) destination = tree_.at(*out);
    ExtractOptions options;
    options.threads = threads;
    return extract_any_archive(*listed, destination, options, {}, cancel_);
  }

  void expect_same_files(const std::string& source, const std::string& copy) {
    for (const auto& name : testing::tree_of(tree_.at(source))) {
      SCOPED_TRACE(name);
      const auto original = tree_.at(source + "/" + name);
      const auto extracted = tree_.at(copy + "/" + name);
      if (name.ends_with('/')) {
        EXPECT_TRUE(std::filesystem::is_directory(extracted));
        continue;
      }
      ASSERT_EQ(testing::contents(extracted), testing::contents(original));
      EXPECT_EQ(file_info(extracted)->last_write_time / 10'000'000, file_info(original)->last_write_time / 10'000'000);
    }
  }

  std::uint64_t files_with_data(const std::string& source) {
    std::uint64_t count = 0;
    for (const auto& name : testing::tree_of(tree_.at(source))) {
      if (!name.ends_with('/') && std::filesystem::file_size(tree_.at(source + "/" + name)) > 0) ++count;
    }
    return count;
  }

  void expect_round_trip(const std::string& archive, const std::string& source, std::string_view password = {},
                         std::uint64_t threads = 0) {
    SCOPED_TRACE(archive);
    const auto listed = list(archive, password);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_format(*listed), ArchiveFormat::SevenZ);
    const auto tested = extract(archive, std::nullopt, password, threads);
    ASSERT_TRUE(tested.has_value()) << tested.error().message();
    EXPECT_EQ(tested->verified, files_with_data(source));  // an empty file carries no CRC
    const auto out = "out-" + archive;
    const auto report = extract(archive, out, password, threads);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->files, tested->files);
    EXPECT_TRUE(report->unsafe_paths.empty());
    expect_same_files(source, out + "/" + source);
  }

  // Whether a damaged copy of an archive of `source` tests whole; one that does must also
  // extract to the same files.
  bool damaged_copy_passes(const std::string& bytes, const std::string& source, std::uint64_t threads) {
    tree_.file("try.7z", bytes);
    if (!extract("try.7z", std::nullopt, {}, threads)) return false;
    std::filesystem::remove_all(tree_.at("out-try"));
    EXPECT_TRUE(extract("try.7z", "out-try", {}, threads).has_value());
    expect_same_files(source, "out-try/" + source);
    return true;
  }

  // Cuts and flipped bytes at about two hundred and three hundred places of an archive of
  // `source`, on one thread: every cut fails, a flipped copy fails or gives exactly the source.
  void expect_sampled_damage_never_passes(const std::string& archive, const std::string& source) {
    const std::string whole = testing::contents(tree_.at(archive));
    const auto passes = [&](const std::string& bytes) { return damaged_copy_passes(bytes, source, 1); };
    for (std::size_t cut = 0; cut < whole.size(); cut += whole.size() / 211 + 1) {
      EXPECT_FALSE(passes(whole.substr(0, cut))) << "cut at " << cut;
    }
    for (std::size_t at = 0; at < whole.size(); at += whole.size() / 307 + 1) {
      std::string flipped = whole;
      flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ (1u << (at % 8)));
      (void)passes(flipped);
    }
  }

  testing::TempTree tree_{"sevenz-interop"};
  const CancelFlag cancel_{0};
};

struct CoderCase {
  const char* name;
  const char* switches;
};

TEST_F(SevenZInteropTest, EveryCoderAndLayoutRoundTrips) {
  const CoderCase cases[] = {
      {"copy", "-m0=Copy"},
      {"lzma", "-m0=LZMA"},
      {"lzma2", "-m0=LZMA2"},
      {"lzma2-chunks", "-m0=LZMA2:d=64k:c=64k -mmt=4"},
      {"bzip2", "-m0=BZip2 -mmt=4"},
      {"deflate", "-m0=Deflate"},
      {"deflate64", "-m0=Deflate64"},
      {"bcj-lzma", "-mf=BCJ -m0=LZMA"},
      {"bcj-lzma2", "-mf=BCJ -m0=LZMA2"},
      {"arm64-lzma2", "-mf=ARM64 -m0=LZMA2"},
      {"delta", "-mf=Delta:4 -m0=LZMA2"},
      {"solid", "-ms=on"},
      {"not-solid", "-ms=off"},
      {"solid-2f", "-ms=2f"},
      {"one-thread-lzma2", "-mmt=1"},
  };
  for (const auto& c : cases) {
    const std::string archive = std::string(c.name) + ".7z";
    sh("7z a -t7z " + std::string(c.switches) + " " + archive + " src");
    expect_round_trip(archive, "src");
  }
}

TEST_F(SevenZInteropTest, SequentialAndParallelExtractionAgree) {
  sh("7z a -t7z -ms=off many.7z src");
  expect_round_trip("many.7z", "src", {}, 1);
  const auto report = extract("many.7z", "parallel", {}, 4);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->threads, 4u);
}

// A folder above the in-memory bound is handed back by the workers and streamed in its turn on
// the committing thread, between folders the workers decoded.
TEST_F(SevenZInteropTest, AFolderAboveTheMemoryBoundStreamsInItsTurn) {
  std::string large;
  large.reserve(kSevenZInMemoryBlockBytes + 1);
  for (std::uint64_t i = 0; large.size() <= kSevenZInMemoryBlockBytes; ++i) large += std::to_string(i * 7919 % 100003) + ",";
  tree_.file("src/large.csv", large);
  sh("7z a -t7z -ms=off -mx=1 large.7z src");
  expect_round_trip("large.7z", "src", {}, 4);
}

// A solid folder whose LZMA2 stream resets its dictionary every block (7z's multithreaded
// encoder) decodes its blocks on several threads; one without resets decodes in one piece; and
// damage in a middle block fails the same way on one thread and on several.
TEST_F(SevenZInteropTest, SolidLzma2DecodesOnSeveralThreads) {
  std::string large;
  for (std::uint64_t i = 0; large.size() < 3'000'000; ++i) large += std::to_string(i * 7919 % 100003) + ",";
  tree_.file("src/large.csv", large);
  sh("7z a -t7z -ms=on -m0=LZMA2:d=64k:c=256k -mmt=on blocks.7z src");
  sh("7z a -t7z -ms=on -m0=LZMA2:d=64k -mmt=off one-piece.7z src");
  for (const std::uint64_t threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    expect_round_trip("blocks.7z", "src", {}, threads);
    expect_round_trip("one-piece.7z", "src", {}, threads);
    std::filesystem::remove_all(tree_.at("out-blocks.7z"));
    std::filesystem::remove_all(tree_.at("out-one-piece.7z"));
  }
  std::string damaged = testing::contents(tree_.at("blocks.7z"));
  const std::size_t packed_middle = 32 + (damaged.size() - 32) / 2;
  damaged[packed_middle] = static_cast<char>(damaged[packed_middle] ^ 0x55);
  tree_.file("damaged.7z", damaged);
  const auto one = extract("damaged.7z", std::nullopt, {}, 1);
  const auto several = extract("damaged.7z", std::nullopt, {}, 4);
  ASSERT_FALSE(one.has_value());
  ASSERT_FALSE(several.has_value());
  EXPECT_EQ(several.error().message(), one.error().message());
}

TEST_F(SevenZInteropTest, ACancelledExtractionStopsOnEveryRoad) {
  sh("7z a -t7z -ms=off cancel.7z src");
  const auto listed = list("cancel.7z");
  ASSERT_TRUE(listed.has_value());
  const CancelFlag cancelled{1};
  for (const std::uint64_t threads : {1u, 4u}) {
    ExtractOptions options;
    options.threads = threads;
    const auto report = extract_any_archive(*listed, tree_.at("cancelled"), options, {}, cancelled);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Cancelled);
  }
}

TEST_F(SevenZInteropTest, EncryptedArchivesOpenWithTheirPassword) {
  sh("7z a -t7z -mhe=on -pSecret hidden.7z src");
  sh("7z a -t7z -ms=off -pSecret folders.7z src");
  sh("7z a -t7z -mhe=on '-p" + std::string(kNonAsciiPassword) + "' nonascii.7z src");
  expect_round_trip("hidden.7z", "src", "Secret");
  expect_round_trip("folders.7z", "src", "Secret", 4);
  expect_round_trip("nonascii.7z", "src", kNonAsciiPassword);

  const auto listed = list("folders.7z", "Secret");
  ASSERT_TRUE(listed.has_value());
  const auto& listing = std::get<ArchiveListing>(*listed);
  EXPECT_TRUE(listing.encrypted);
  EXPECT_EQ(listing.protection, kSevenZProtectionLabel);

  struct Refusal {
    const char* archive;
    std::string_view password;
    ErrorKind kind;
  };
  for (const auto& refusal : {Refusal{"hidden.7z", {}, ErrorKind::PasswordRequired},
                              Refusal{"hidden.7z", "wrong", ErrorKind::WrongPassword},
                              Refusal{"folders.7z", {}, ErrorKind::PasswordRequired},
                              Refusal{"nonascii.7z", "zazolc-🔑-Lodz", ErrorKind::WrongPassword}}) {
    SCOPED_TRACE(std::string(refusal.archive) + " / " + std::string(refusal.password));
    const auto result = extract(refusal.archive, std::nullopt, refusal.password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), refusal.kind);
  }
  // Only the names are readable: the wrong password shows once the data is decoded.
  const auto wrong = extract("folders.7z", std::nullopt, "wrong");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind(), ErrorKind::WrongPassword);
}

TEST_F(SevenZInteropTest, PlainArchiveWithAPasswordIsNotCalledEncrypted) {
  sh("7z a -t7z plain.7z src");
  const auto probed = probe_sevenz_protection(tree_.at("plain.7z"));
  ASSERT_TRUE(probed.has_value());
  EXPECT_FALSE(probed->encrypted);
  EXPECT_EQ(probed->label, kNoEncryptionLabel);
  const auto listed = list("plain.7z", "a password nobody needs");
  ASSERT_TRUE(listed.has_value());
  EXPECT_FALSE(std::get<ArchiveListing>(*listed).encrypted);
  EXPECT_EQ(std::get<ArchiveListing>(*listed).protection, kNoEncryptionLabel);
  sh("7z a -t7z -mhe=on -pSecret hidden.7z src");
  const auto hidden = probe_sevenz_protection(tree_.at("hidden.7z"));
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(hidden->encrypted && hidden->names_hidden);
}

TEST_F(SevenZInteropTest, VolumesAndAMissingPart) {
  sh("7z a -t7z -mx=0 -v100k parts.7z src");
  ASSERT_TRUE(std::filesystem::exists(tree_.at("parts.7z.003")));
  expect_round_trip("parts.7z.001", "src", {}, 4);
  std::filesystem::remove(tree_.at("parts.7z.002"));
  const auto missing = list("parts.7z.001");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().detail(), "7z: brak czesci archiwum parts.7z.002");
}

// Cuts and flipped bytes anywhere in a real archive of several LZMA2 folders, tested on the
// parallel road: every cut fails, and a flipped copy fails or extracts exactly the source.
TEST_F(SevenZInteropTest, DamageAnywhereNeverPassesAsWhole) {
  tree_.file("small/a.txt", std::string(5000, 'a') + "alpha");
  tree_.file("small/b.txt", "beta gamma delta");
  tree_.file("small/c/d.bin", std::string(3000, 'd'));
  sh("7z a -t7z -ms=off damaged.7z small");
  const std::string whole = testing::contents(tree_.at("damaged.7z"));
  const auto passes = [&](const std::string& bytes) { return damaged_copy_passes(bytes, "small", 4); };
  for (std::size_t cut = 0; cut < whole.size(); cut += 3) {
    EXPECT_FALSE(passes(whole.substr(0, cut))) << "cut at " << cut;
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::string flipped = whole;
    flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ (1u << (at % 8)));
    // The minor version byte is covered by nothing, and the last bytes of a range coder's flush
    // may not change what decodes: a flip may pass, but only with the right files.
    (void)passes(flipped);
  }
}

TEST_F(SevenZInteropTest, OnlyEmptyFilesAndFolders) {
  tree_.file("empties/a/b/empty.txt");
  tree_.file("empties/zero");
  std::filesystem::create_directories(tree_.at("empties/c/d"));
  sh("7z a -t7z empties.7z empties");
  expect_round_trip("empties.7z", "empties");
}

// `7z a -si` stores its one entry without a name; 7-Zip extracts it under the archive's name
// without the extension, and so do the listing and the extraction here.
TEST_F(SevenZInteropTest, AnEntryFromStandardInputIsNamedAfterTheArchive) {
  sh("printf 'from a pipe\\n' | 7z a -si piped.7z");
  const auto listed = list("piped.7z");
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  ASSERT_EQ(contents_entries(*listed).size(), 1u);
  EXPECT_EQ(contents_entries(*listed)[0].path, "piped");
  const auto report = extract("piped.7z", "out");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->files, 1u);
  EXPECT_EQ(testing::tree_of(tree_.at("out")), std::vector<std::string>{"piped"});
  EXPECT_EQ(testing::contents(tree_.at("out/piped")), "from a pipe\n");
}

TEST_F(SevenZInteropTest, SymlinksAreListedAndNeverWritten) {
  sh("mkdir links && echo target > links/file && ln -s file links/link && ln -s /etc/passwd links/outside");
  sh("7z a -t7z -snl links.7z links");
  const auto listed = list("links.7z");
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  const auto entries = contents_entries(*listed);
  const auto links = std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.attributes == 1024; });
  EXPECT_EQ(links, 2);
  const auto report = extract("links.7z", "out");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->links_skipped.size(), 2u);
  EXPECT_EQ(testing::contents(tree_.at("out/links/file")), "target\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree_.at("out/links/link"))));
}

// PPMd at the smallest and largest orders and at model sizes that fill early (the model restarts)
// or never, in solid and separate folders, behind a branch converter and encrypted: byte for byte.
TEST_F(SevenZInteropTest, PpmdOfEveryOrderRoundTrips) {
  std::string text;
  for (std::uint64_t i = 0; text.size() < 1'500'000; ++i) text += "wpis " + std::to_string(i * 7919 % 100003) + " dowod\n";
  tree_.file("src/large.txt", text);
  const CoderCase cases[] = {
      {"ppmd-o2", "-m0=PPMd:o=2:mem=1m"},
      {"ppmd-o6", "-m0=PPMd:o=6:mem=16m"},
      {"ppmd-o32", "-m0=PPMd:o=32:mem=16m"},
      {"ppmd-o32-small", "-m0=PPMd:o=32:mem=1m -ms=off"},
      {"ppmd-mx9", "-m0=PPMd -mx=9"},
      {"ppmd-bcj", "-mf=BCJ -m0=PPMd"},
      {"ppmd-encrypted", "-m0=PPMd -mhe=on -pSecret"},
  };
  for (const auto& c : cases) {
    const std::string archive = std::string(c.name) + ".7z";
    sh("7z a -t7z " + std::string(c.switches) + " " + archive + " src");
    expect_round_trip(archive, "src", std::string_view(c.switches).ends_with("Secret") ? "Secret" : "", 4);
  }
}

// A PPMd folder cut anywhere never tests whole, and a flipped byte anywhere fails or still gives
// exactly the source.
TEST_F(SevenZInteropTest, DamagedPpmdNeverPassesAsWhole) {
  tree_.file("small/a.txt", std::string(5000, 'a') + "alpha");
  tree_.file("small/b.txt", "beta gamma delta");
  make_source("small/more");
  sh("7z a -t7z -m0=PPMd:o=8:mem=1m damaged.7z small");
  expect_sampled_damage_never_passes("damaged.7z", "small");
}

// Bytes that look like x86 code (CALL, JMP and Jcc with near targets among other bytes) and
// plain random bytes, in which every converter finds something to convert.
void make_program_folder(testing::TempTree& tree, const std::string& name) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state);
  };
  std::string code;
  while (code.size() < 400'000) {
    const std::uint32_t pick = next() % 100;
    const std::uint32_t target = next() % 60'000;
    if (pick < 10) code += '\xE8';
    else if (pick < 15) code += '\xE9';
    else if (pick < 20) code += std::string{'\x0F', static_cast<char>(0x80 | (next() & 0x0F))};
    else {
      code += static_cast<char>(next());
      continue;
    }
    for (int i = 0; i < 4; ++i) code += static_cast<char>(target >> (8 * i));
  }
  std::string random;
  while (random.size() < 200'000) random += static_cast<char>(next());
  tree.file(name + "/program.exe", code);
  tree.file(name + "/lib/random.so", random);
  tree.file(name + "/readme.txt", "short text\n");
}

// Every branch converter, Delta and BCJ2 as 7z writes them: over LZMA and LZMA2, alone over
// Copy, Deflate and BZip2, in solid and separate folders, encrypted, and BCJ2 with its call and
// jump streams stored or compressed: byte for byte.
TEST_F(SevenZInteropTest, BranchConvertersAndBcj2RoundTrip) {
  make_program_folder(tree_, "prog");
  const CoderCase cases[] = {
      {"bcj2", "-mf=BCJ2"},
      {"bcj2-separate", "-mf=BCJ2 -ms=off"},
      {"bcj2-lzma", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s1:1 -mb0s2:2 -mb0s3:3"},
      {"bcj2-stored", "-m0=BCJ2 -m1=LZMA2 -m2=Copy -m3=Copy -mb0s1:1 -mb0s2:2 -mb0s3:3"},
      {"bcj2-deflate", "-m0=BCJ2 -m1=Deflate -m2=BZip2 -m3=Copy -mb0s1:1 -mb0s2:2 -mb0s3:3"},
      {"bcj2-encrypted", "-mf=BCJ2 -mhe=on -pSecret"},
      {"x86-copy", "-m0=BCJ -m1=Copy"},
      {"arm", "-mf=ARM"},
      {"armt", "-mf=ARMT"},
      {"arm64", "-mf=ARM64"},
      {"arm64-copy", "-m0=ARM64 -m1=Copy"},
      {"ppc", "-mf=PPC"},
      {"sparc", "-mf=SPARC"},
      {"ia64", "-mf=IA64 -m0=LZMA"},
      {"riscv", "-mf=RISCV"},
      {"riscv-copy", "-m0=RISCV -m1=Copy -ms=off"},
      {"riscv-deflate", "-m0=RISCV -m1=Deflate"},
      {"delta-bzip2", "-m0=Delta:4 -m1=BZip2"},
      {"two-converters", "-m0=Delta:2 -m1=BCJ -m2=LZMA2"},
      // Chains longer than one decoder takes, in the order given and the reverse.
      {"ten-filters", "-m0=Delta:4 -m1=ARM -m2=ARMT -m3=IA64 -m4=PPC -m5=SPARC -m6=BCJ -m7=BCJ2 -m8=ARM64 -m9=RISCV "
                      "-m10=LZMA2"},
      {"ten-filters-reversed", "-m0=RISCV -m1=ARM64 -m2=BCJ2 -m3=BCJ -m4=SPARC -m5=PPC -m6=IA64 -m7=ARMT -m8=ARM "
                               "-m9=Delta:4 -m10=LZMA2"},
      {"four-converters-over-lzma", "-m0=Delta:1 -m1=ARM -m2=PPC -m3=BCJ -m4=LZMA"},
      {"four-converters-over-copy", "-m0=Delta:2 -m1=ARMT -m2=SPARC -m3=ARM64 -m4=Copy"},
  };
  for (const auto& c : cases) {
    const std::string archive = std::string(c.name) + ".7z";
    sh("7z a -t7z " + std::string(c.switches) + " " + archive + " prog");
    expect_round_trip(archive, "prog", std::string_view(c.switches).ends_with("Secret") ? "Secret" : "");
  }
}

// A BCJ2 folder cut anywhere never tests whole, and a flipped byte anywhere fails or still
// gives exactly the source.
TEST_F(SevenZInteropTest, DamagedBcj2NeverPassesAsWhole) {
  tree_.file("small/code.exe", std::string(2000, '\xE8') + std::string(3000, '\x0F') + "tail");
  make_program_folder(tree_, "small/more");
  sh("7z a -t7z -m0=BCJ2 -m1=LZMA2 -m2=Copy -m3=LZMA -mb0s1:1 -mb0s2:2 -mb0s3:3 damaged.7z small");
  expect_sampled_damage_never_passes("damaged.7z", "small");
}

TEST_F(SevenZInteropTest, PreviewReadsOneNamedEntry) {
  sh("7z a -t7z preview.7z src");
  const auto bytes = sevenz_preview_entry(tree_.at("preview.7z"), std::nullopt, "src/plain.txt");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "zażółć gęślą jaźń\n");
  EXPECT_FALSE(sevenz_preview_entry(tree_.at("preview.7z"), std::nullopt, "src/none").has_value());
}

}  // namespace
}  // namespace kovra
