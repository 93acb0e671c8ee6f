/*
 * Tests the way from a list of chosen files to a started sandbox: names are made unique, copies go
 * into a new folder under temp, a configuration for that folder is written beside them, and a
 * SandboxStarter gets the paths. RecordingStarter stands where a real starter would, so the tests
 * launch nothing and read back what it was given. All paths lie under a ScratchDir. The last two
 * tests set entry times back and check what a later sweep deletes.
 */
#include "gui/shell/sandbox.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "core/base/text.hpp"
#include "tests/support/scratch.hpp"

namespace kovra::gui {
namespace {

using testing::ScratchDir;

// Remembers what would have started the sandbox, and can fail like a missing program.
class RecordingStarter final : public SandboxStarter {
 public:
  // The three paths are stored before refuse is looked at, so a set optional proves that the call
  // was made, not that it succeeded.
  Status start(const std::filesystem::path& program, const std::filesystem::path& configuration,
               const std::filesystem::path& staging_folder) override {
    started_program = program;
    started_configuration = configuration;
    started_folder = staging_folder;
    if (refuse) return fail(CoreError::invalid_input("nie uruchomiono"));
    return {};
  }
  bool refuse = false;
  std::optional<std::filesystem::path> started_program, started_configuration, started_folder;
};

// Creates the parent folders, so a test can name a nested path directly. The stream is a temporary
// that closes at the end of its statement, so the next call finds the bytes written.
void write_file(const std::filesystem::path& path, std::size_t bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Binary mode keeps line ends as written, so text compares byte for byte. A file that cannot be
// opened reads as an empty string and fails the comparison instead of throwing.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Looks at the direct entries of temp. The iterator throws when temp is missing, so both callers
// create it beforehand; its order is unspecified, so they compare with one folder or none.
std::vector<std::filesystem::path> staging_folders(const std::filesystem::path& temp) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) {
    if (path_to_utf8(entry.path().filename()).starts_with(kSandboxFolderPrefix)) found.push_back(entry.path());
  }
  return found;
}

TEST(Sandbox, ConfigurationMapsTheFolderReadOnlyAndOpensOneFileOrTheFolder) {
  // Both expectations share this head and the tail and differ in the command alone. In the host
  // path the ampersand, angle brackets and double quotes come out escaped, while the apostrophe
  // stays as it is.
  const std::string head =
      "<Configuration>\r\n  <vGPU>Disable</vGPU>\r\n  <Networking>Disable</Networking>\r\n"
      "  <AudioInput>Disable</AudioInput>\r\n  <VideoInput>Disable</VideoInput>\r\n"
      "  <ProtectedClient>Enable</ProtectedClient>\r\n  <PrinterRedirection>Disable</PrinterRedirection>\r\n"
      "  <ClipboardRedirection>Disable</ClipboardRedirection>\r\n  <MappedFolders>\r\n    <MappedFolder>\r\n"
      "      <HostFolder>C:\\Temp\\R&amp;D &lt;1&gt; &quot;x&quot; it's</HostFolder>\r\n"
      "      <SandboxFolder>C:\\Users\\WDAGUtilityAccount\\Desktop\\Podejrzane</SandboxFolder>\r\n"
      "      <ReadOnly>true</ReadOnly>\r\n    </MappedFolder>\r\n  </MappedFolders>\r\n  <LogonCommand>\r\n";
  const std::string tail = "  </LogonCommand>\r\n</Configuration>\r\n";
  const std::string host = "C:\\Temp\\R&D <1> \"x\" it's";
  EXPECT_EQ(sandbox_configuration(host, {"raport.pdf"}),
            head +
                "    <Command>explorer.exe &quot;C:\\Users\\WDAGUtilityAccount\\Desktop\\Podejrzane\\raport.pdf&quot;"
                "</Command>\r\n" +
                tail);
  EXPECT_EQ(sandbox_configuration(host, {"a.pdf", "b.doc"}),
            head + "    <Command>explorer.exe &quot;C:\\Users\\WDAGUtilityAccount\\Desktop\\Podejrzane&quot;</Command>\r\n" +
                tail);
}

TEST(Sandbox, StagedNamesAreSafeAndUniqueIgnoringCase) {
  // One set serves the whole table, so the rows depend on their order: a.pdf is free, A.PDF meets
  // it ignoring case and becomes A (2).PDF, the next a.pdf becomes a (3).pdf. The number goes
  // before the last extension, and at the end of .bashrc, whose leading dot starts no extension.
  std::set<std::string> used;
  const std::pair<const char*, const char*> cases[] = {
      {"/a/a.pdf", "a.pdf"},
      {"/b/A.PDF", "A (2).PDF"},
      {"/c/a.pdf", "a (3).pdf"},
      {"/a/.bashrc", ".bashrc"},
      {"/b/.bashrc", ".bashrc (2)"},
      {"/a/R&D \"q\" 'x' <y>.txt", "R_D _q_ _x_ _y_.txt"},
      {"/a/Źródło.TXT", "Źródło.TXT"},
      {"/b/źródło.txt", "źródło (2).txt"},
      {"/a/archiwum.tar.gz", "archiwum.tar.gz"},
      {"/b/archiwum.tar.gz", "archiwum.tar (2).gz"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(staged_name(path_from_utf8(path), used), expected) << path;
}

TEST(Sandbox, QuestionCountsInPolishPluralsAndListsTenNames) {
  // The last digit picks the form except in the teens: 2, 4, 22 and 104 take pliki, while 12 and
  // 112 also end in 2 yet take plików, as 0, 5 and 11 do.
  const std::pair<std::size_t, const char*> counts[] = {{0, "0 plików"},   {1, "1 plik"},      {2, "2 pliki"},
                                                        {4, "4 pliki"},    {5, "5 plików"},    {11, "11 plików"},
                                                        {12, "12 plików"}, {22, "22 pliki"},   {112, "112 plików"},
                                                        {104, "104 pliki"}};
  for (const auto& [count, text] : counts) EXPECT_EQ(sandbox_count_text(count), text) << count;

  std::vector<std::filesystem::path> paths;
  // Eleven paths are one more than the question lists, so the tenth name must be followed at once
  // by the line for one more and then the total.
  for (int i = 1; i <= 11; ++i) paths.push_back(path_from_utf8("/dowody/plik" + std::to_string(i) + ".pdf"));
  const std::string question = sandbox_question(paths);
  EXPECT_TRUE(question.starts_with("• plik1.pdf\r\n• plik2.pdf\r\n")) << question;
  EXPECT_NE(question.find("• plik10.pdf\r\n… i jeszcze 1\r\n\r\n11 plików do otwarcia w jednorazowej piaskownicy"),
            std::string::npos)
      << question;
  EXPECT_EQ(question.find("plik11.pdf"), std::string::npos);
  EXPECT_TRUE(question.ends_with("\r\n\r\nUruchomić piaskownicę?"));
}

TEST(Sandbox, StagesCopiesAndStartsWithTheConfiguration) {
  ScratchDir scratch;
  const auto program = scratch.path() / "system" / "WindowsSandbox.exe";
  write_file(program, 1);
  // The two names differ in case alone, so staging them together forces a rename. Sizes of 10 and
  // 20 bytes show which source each copy came from.
  write_file(scratch.path() / "a" / "raport.pdf", 10);
  write_file(scratch.path() / "b" / "RAPORT.pdf", 20);
  const auto temp = scratch.path() / "temp";
  std::filesystem::create_directories(temp);
  RecordingStarter starter;
  ASSERT_TRUE(stage_and_start_sandbox({scratch.path() / "a" / "raport.pdf", scratch.path() / "b" / "RAPORT.pdf"},
                                      program, temp, starter));
  ASSERT_TRUE(starter.started_folder);
  EXPECT_EQ(*starter.started_program, program);
  EXPECT_EQ(staging_folders(temp), std::vector{*starter.started_folder});
  const std::string folder_name = path_to_utf8(starter.started_folder->filename());
  EXPECT_EQ(folder_name.size(), kSandboxFolderPrefix.size() + 16);
  EXPECT_EQ(read_file(*starter.started_folder / "raport.pdf").size(), 10u);
  EXPECT_EQ(read_file(*starter.started_folder / "RAPORT (2).pdf").size(), 20u);
  EXPECT_EQ(*starter.started_configuration, *starter.started_folder / "Kovra-piaskownica.wsb");
  EXPECT_EQ(read_file(*starter.started_configuration),
            sandbox_configuration(path_to_utf8(*starter.started_folder), {"raport.pdf", "RAPORT (2).pdf"}));
}

TEST(Sandbox, RefusalsLeaveNoStagingFolder) {
  ScratchDir scratch;
  const auto program = scratch.path() / "WindowsSandbox.exe";
  write_file(program, 1);
  write_file(scratch.path() / "in" / "one.bin", 1);
  // With the byte before it, one over the total allowed; never read, as the limit comes first.
  write_file(scratch.path() / "in" / "big.bin", 0);
  std::filesystem::resize_file(scratch.path() / "in" / "big.bin", kSandboxMaxBytes);
  std::filesystem::create_directories(scratch.path() / "in" / "folder");
  const auto in = scratch.path() / "in";
  // The same small file repeated: the count is one over the limit while the total size stays tiny,
  // so the count check must answer.
  const std::vector<std::filesystem::path> many(kSandboxMaxFiles + 1, in / "one.bin");
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> paths;
    std::filesystem::path program;
    bool refuse_start;
    ErrorKind kind;
    std::string text;
  };
  // Each row breaks one condition, so the kind and text show which check answered. The folder
  // comes second, so a staging folder made for the first file would be found afterwards. In the
  // last row the starter refuses after being given a staging folder, which must then be gone.
  const Case cases[] = {
      {"no files", {}, program, false, ErrorKind::InvalidInput, "Nie wybrano plików."},
      {"101 files", many, program, false, ErrorKind::Limit, "Do piaskownicy można przekazać najwyżej 100 plików naraz."},
      {"program gone", {in / "one.bin"}, scratch.path() / "brak.exe", false, ErrorKind::InvalidInput,
       "Piaskownica Windows nie jest włączona."},
      {"a folder after a file", {in / "one.bin", in / "folder"}, program, false, ErrorKind::InvalidInput,
       "Do piaskownicy można przekazać tylko pliki, nie foldery."},
      {"one byte over 512 MiB", {in / "one.bin", in / "big.bin"}, program, false, ErrorKind::Limit,
       "Pliki do piaskownicy: razem najwyżej 512 MB."},
      {"start failed", {in / "one.bin"}, program, true, ErrorKind::InvalidInput, "nie uruchomiono"},
  };
  for (const auto& c : cases) {
    const auto temp = scratch.path() / "temp";
    std::filesystem::create_directories(temp);
    RecordingStarter starter;
    starter.refuse = c.refuse_start;
    const auto started = stage_and_start_sandbox(c.paths, c.program, temp, starter);
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error().kind(), c.kind) << c.name;
    EXPECT_EQ(started.error().detail(), c.text) << c.name;
    EXPECT_TRUE(staging_folders(temp).empty()) << c.name;
  }
}

TEST(Sandbox, SweepRemovesOnlyOldStagingFolders) {
  ScratchDir scratch;
  // Read once, so the ages share one origin. 700 and 100 lie well to either side of the limit of
  // 600, and an age of -100 gives now + 100, a time still ahead.
  const auto now = std::filesystem::file_time_type::clock::now();
  const std::pair<const char*, std::chrono::seconds> folders[] = {
      {"Kovra-piaskownica-0000000000000001", std::chrono::seconds(700)},
      {"Kovra-piaskownica-0000000000000002", std::chrono::seconds(100)},
      {"Kovra-piaskownica-0000000000000003", std::chrono::seconds(-100)},  // in the future
      {"kovra-piaskownica-0000000000000004", std::chrono::seconds(700)},   // another case
      {"Inny-folder", std::chrono::seconds(700)},
  };
  // Plain files stand in for the folders: the sweep takes any entry, and a folder's time cannot
  // be set through the standard library on Windows.
  for (const auto& [name, age] : folders) {
    write_file(scratch.path() / name, 1);
    std::filesystem::last_write_time(scratch.path() / name, now - age);
  }
  sweep_sandbox_folders(scratch.path(), 600);
  for (const auto& [name, age] : folders) {
    const bool removed = std::string_view(name) == "Kovra-piaskownica-0000000000000001";
    EXPECT_EQ(std::filesystem::exists(scratch.path() / name), !removed) << name;
  }
}

TEST(Sandbox, SweepRemovesLinksInsideStagingFoldersWithoutEmptyingWhatTheyName) {
  ScratchDir scratch;
  const auto outside = scratch.path() / "dowody";
  const auto staging = scratch.path() / "Kovra-piaskownica-0000000000000009";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(staging / "kopie");
  write_file(outside / "zeznanie.txt", 8);
  write_file(staging / "kopie" / "list.pdf", 8);
  std::error_code linked;
  std::filesystem::create_directory_symlink(outside, staging / "kopie" / "skrot", linked);
  if (linked) GTEST_SKIP() << "no folder links here: " << linked.message();
  std::error_code dated;
  // Set once the contents are in place, since adding an entry renews the folder's own time. Two
  // hours is 7200 seconds, well past the 600 given to the sweep.
  std::filesystem::last_write_time(staging, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2), dated);
  if (dated) GTEST_SKIP() << "a folder's time cannot be set here";
  sweep_sandbox_folders(scratch.path(), 600);
  EXPECT_FALSE(std::filesystem::exists(staging));
  // The link lies two levels down in the staging folder; a removal that followed it would have
  // deleted this file.
  EXPECT_TRUE(std::filesystem::exists(outside / "zeznanie.txt"));
}

}  // namespace
}  // namespace kovra::gui
