/*
 * Checks how paths are judged and normalised before they join a list of files to pack, and how
 * that list changes as paths are added. The plain tests feed path texts to the helpers and compare
 * exact results. The fixture tests create real files, links and pipes in a temporary tree and add
 * them to a selection, which either refuses a path, counts it as skipped, or stores its display
 * form. The selection's three lists run in parallel, so an index means the same item in each.
 * Expected paths go through the same resolving step as the stored ones.
 */
#include "core/disk/selection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// These texts are compared character for character, so a change of wording in the checked code
// must be made here too. They also tell the refusals apart, since device names, pipes, links and
// folders all come back as InvalidInput.
constexpr std::string_view kDeviceNameText = "Nie można dodawać urządzeń ani potoków jako plików.";
constexpr std::string_view kNotRegularText = "Dodaj zwykły plik lub folder, nie urządzenie lub potok.";
constexpr std::string_view kLinkText = "Do archiwum dodaj plik lub folder docelowy, zamiast dowiązania symbolicznego.";
constexpr std::string_view kFilesOnlyText = "Dodaj pliki, nie foldery.";

// The display form the selection keeps for an existing path.
fs::path display_of(const fs::path& path) {
  // Resolving needs the path to exist, so create the file first. On failure the test is marked
  // failed but goes on with an empty path instead of reading a missing result.
  auto resolved = resolve_final_path(path);
  EXPECT_TRUE(resolved) << path;
  return resolved ? strip_verbatim_prefix(*resolved) : fs::path();
}

// The first assertion is fatal because error() has no meaning on a success. It leaves only this
// helper; the calling test carries on.
void expect_invalid_input(const Status& status, std::string_view text) {
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(status.error().message(), text);
}

// Drops the value of a result and keeps its error, so that results of any type can go to
// expect_invalid_input.
template <class T>
Status status_of(const Result<T>& result) {
  if (result) return {};
  return fail(result.error());
}

TEST(RejectDeviceName, RefusesDevicesPipesAndBareVerbatimPaths) {
  struct Case {
    const char* path;
    bool refused;
  };
  // The near misses matter as much as the refusals. "pipes" is an ordinary share while "Pipe" is
  // not, so the share name is compared whole and without regard to case. After the verbatim
  // prefix, "UNC" passes in capitals and "unc" is refused. An empty path is not a device name.
  const Case cases[] = {
      {R"(\\.\PhysicalDrive0)", true},
      {R"(\\.\pipe\kovra)", true},
      {R"(//./COM1)", true},
      {R"(//?/C:/data)", true},  // with forward slashes the verbatim prefix is a device path
      {R"(\\?\GLOBALROOT\Device\Harddisk0)", true},
      {R"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\x)", true},
      {R"(\\?\unc\server\share\x)", true},
      {R"(\\server\IPC$)", true},
      {R"(\\server\ipc$\x)", true},
      {R"(\\server\Pipe\x)", true},
      {R"(//server/MAILSLOT/x)", true},
      {R"(\\?\UNC\server\pipe\x)", true},
      {R"(\\?\C:\data\a.txt)", false},
      {R"(\\?\C:)", false},
      {R"(\\?\UNC\server\share\x)", false},
      {R"(\\server\share\x)", false},
      {R"(\\server\pipes\x)", false},
      {R"(C:\data\a.txt)", false},
      {R"(relative\a.txt)", false},
      {"/tmp/a.txt", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Status status = reject_device_name(path_from_utf8(c.path));
    if (c.refused) {
      expect_invalid_input(status, kDeviceNameText);
    } else {
      EXPECT_TRUE(status);
    }
  }
}

TEST(StripVerbatimPrefix, KeepsThePrefixWhereTheShortFormMeansSomethingElse) {
  struct Case {
    std::string path;
    std::string display;
  };
  const std::string long_name(256, 'a');  // "C:\" + 256 = 259 units: the longest short form
  std::string emoji;
  for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";  // 128 surrogate pairs: 256 units
  const std::string smile = "\xF0\x9F\x98\x80";
  // The prefix may go only if the short form still names the same file. Device names count up to
  // the first dot, so "AUX.tar.gz" keeps it while "COM.txt", which has no digit, loses it. A
  // component ending in a dot or space keeps it, because Windows drops those endings from short
  // paths. One unit beyond 259 keeps it too: 3 + 256 + 1 = 260. The emoji name has 512 UTF-8 bytes
  // but 256 units and is still shortened, so units are counted, not bytes.
  const Case cases[] = {
      {R"(\\?\C:\Users\Ania\raport.pdf)", R"(C:\Users\Ania\raport.pdf)"},
      {R"(\\?\UNC\server\share\a.txt)", R"(\\server\share\a.txt)"},
      {R"(\\?\C:\dane\COM.txt)", R"(C:\dane\COM.txt)"},
      {R"(\\?\C:\dane\żółw.txt)", R"(C:\dane\żółw.txt)"},
      {R"(\\?\C:\dane\AUX.tar.gz)", R"(\\?\C:\dane\AUX.tar.gz)"},
      {R"(\\?\C:\dane\aux)", R"(\\?\C:\dane\aux)"},
      {R"(\\?\C:\dane\lpt0.log)", R"(\\?\C:\dane\lpt0.log)"},
      {R"(\\?\C:\dane\com9)", R"(\\?\C:\dane\com9)"},
      {R"(\\?\C:\dane\conout$)", R"(\\?\C:\dane\conout$)"},
      {R"(\\?\UNC\server\share\NUL.txt)", R"(\\?\UNC\server\share\NUL.txt)"},
      {R"(\\?\C:\dane.\a.txt)", R"(\\?\C:\dane.\a.txt)"},
      {R"(\\?\C:\dane\a.txt )", R"(\\?\C:\dane\a.txt )"},
      {"\\\\?\\C:\\" + long_name, "C:\\" + long_name},
      {"\\\\?\\C:\\" + long_name + "b", "\\\\?\\C:\\" + long_name + "b"},
      {"\\\\?\\C:\\" + emoji, "C:\\" + emoji},
      {"\\\\?\\C:\\" + emoji + smile, "\\\\?\\C:\\" + emoji + smile},
      {R"(\\?\Volume{x}\a.txt)", R"(\\?\Volume{x}\a.txt)"},
      {R"(\\?\C:)", R"(\\?\C:)"},
      {R"(C:\dane\aux.txt)", R"(C:\dane\aux.txt)"},
      {"/home/ania/a.txt", "/home/ania/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    EXPECT_EQ(path_to_utf8(strip_verbatim_prefix(path_from_utf8(c.path))), c.display);
  }
}

// The system's full-path rule: verbatim paths stay as they are (the C++ library's rule put the
// current drive in front of them), "." and ".." resolve, and a trailing separator goes except at
// a root.
TEST(FullPath, KeepsVerbatimPathsAndResolvesOthers) {
  struct Case {
    std::string_view given;
    std::string_view full;
  };
  // The tables differ by system because drive letters and backslashes have their meaning only on
  // Windows.
  const std::vector<Case> cases = running_on_windows()
                                      ? std::vector<Case>{{R"(\\?\C:\wynik\x.zip)", R"(\\?\C:\wynik\x.zip)"},
                                                          {R"(\\?\UNC\server\share\x)", R"(\\?\UNC\server\share\x)"},
                                                          {R"(\\?\C:\wynik\)", R"(\\?\C:\wynik)"},
                                                          {R"(\\?\C:\)", R"(\\?\C:\)"},
                                                          {R"(C:\a\..\b\)", R"(C:\b)"},
                                                          {R"(C:\)", R"(C:\)"}}
                                      : std::vector<Case>{{"/a/../b/", "/b"}, {"/a/./b", "/a/b"}, {"/", "/"}};
  for (const Case& c : cases) {
    const auto full = full_path(path_from_utf8(c.given));
    ASSERT_TRUE(full) << c.given;
    EXPECT_EQ(path_to_utf8(*full), c.full) << c.given;
  }
  // A relative name is put below the current folder, and "x" need not exist for that.
  EXPECT_EQ(full_path("x").value(), fs::current_path() / "x");
}

TEST(SelectionPaths, CompareByWholeComponents) {
  // Repeated separators, "." components and the direction of the slashes make no difference here.
  EXPECT_TRUE(same_path_components(path_from_utf8(R"(C:\dane\a.txt)"), path_from_utf8("C:/dane//./a.txt")));
  EXPECT_TRUE(same_path_components(path_from_utf8("/home/a/"), path_from_utf8("/home//a")));
  EXPECT_FALSE(same_path_components(path_from_utf8(R"(C:\Dane\a.txt)"), path_from_utf8(R"(C:\dane\a.txt)")));
  EXPECT_FALSE(same_path_components(path_from_utf8("/home/a"), path_from_utf8("home/a")));
  // ".." is compared as a component and not resolved, so paths must be made full before they are
  // compared.
  EXPECT_FALSE(same_path_components(path_from_utf8("/home/a/.."), path_from_utf8("/home")));

  EXPECT_TRUE(path_within(path_from_utf8(R"(C:\dane\x\y.txt)"), path_from_utf8(R"(C:\dane)")));
  EXPECT_TRUE(path_within(path_from_utf8("/dane/x"), path_from_utf8("/dane/x/")));
  // A plain text prefix test would accept this one, since "C:\danex" begins with "C:\dane".
  EXPECT_FALSE(path_within(path_from_utf8(R"(C:\danex\y.txt)"), path_from_utf8(R"(C:\dane)")));
  EXPECT_FALSE(path_within(path_from_utf8(R"(C:\dane)"), path_from_utf8(R"(C:\dane\x)")));

  EXPECT_EQ(path_below(path_from_utf8(R"(\\?\C:\dane\x\y.txt)"), path_from_utf8(R"(\\?\C:\dane)")),
            fs::path("x") / "y.txt");
  // An empty path means "the folder itself", while nullopt means "not below it"; callers must keep
  // the two apart.
  EXPECT_EQ(path_below(path_from_utf8("/dane"), path_from_utf8("/dane/")), fs::path());
  EXPECT_EQ(path_below(path_from_utf8("/danex/y"), path_from_utf8("/dane")), std::nullopt);
}

// Each test gets its own temporary tree and an empty selection. Calls to add within one test work
// on the same selection, so their effects build up.
class SelectionTest : public ::testing::Test {
 protected:
  // Yields the number of paths skipped as already covered, not the number added. The defaults are
  // those of packing: folders allowed, with the pack limit.
  Result<std::size_t> add(std::vector<fs::path> paths, bool files_only = false,
                          std::size_t max = kPackSelectionMaxEntries) {
    return selection_add_path_checked(selection_, std::move(paths), files_only, max);
  }

  std::vector<fs::path> displays(std::initializer_list<fs::path> paths) {
    std::vector<fs::path> out;
    for (const fs::path& path : paths) out.push_back(display_of(path));
    return out;
  }

  TempTree tree_{"selection"};
  Selection selection_;
};

TEST_F(SelectionTest, DuplicatesByIdentityAndByPathAreCounted) {
  const fs::path file = tree_.file("dane/raport.pdf", "x");
  // The folder has to exist, because on POSIX systems "dane/sub/.." resolves only through a real
  // "sub".
  tree_.folder("dane/sub");
  std::error_code error;
  // A hard link has a path of its own, so comparing paths cannot reveal it; only the file's
  // identity shows that it is the same file.
  fs::create_hard_link(file, tree_.at("dane/twin.pdf"), error);
  ASSERT_FALSE(error) << error.message();

  // Four paths name one file. The first is stored and the other three are counted: 4 - 1 = 3.
  auto skipped = add({file, file, tree_.at("dane/sub/../raport.pdf"), tree_.at("dane/twin.pdf")});
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(*skipped, 3u);
  EXPECT_EQ(selection_.paths, displays({file}));
  ASSERT_TRUE(selection_.identities[0].has_value());
  EXPECT_FALSE(selection_.folders[0]);
  EXPECT_EQ(selection_.paths.size(), selection_.identities.size());
  EXPECT_EQ(selection_.paths.size(), selection_.folders.size());
}

TEST_F(SelectionTest, FolderSwallowsItsContentsAndRefusesThemLater) {
  const fs::path other = tree_.file("inne.txt", "o");
  const fs::path a = tree_.file("dane/a.txt", "a");
  const fs::path b = tree_.file("dane/głęboko/b.txt", "b");
  const fs::path folder = tree_.at("dane");

  // The folder comes last and removes the two files already listed below it, which makes the
  // skipped count 2. "inne.txt" keeps its place ahead of the folder, and the folder flags move
  // along with the paths.
  auto skipped = add({a, other, b, folder});
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(*skipped, 2u);
  EXPECT_EQ(selection_.paths, displays({other, folder}));
  EXPECT_EQ(selection_.folders, (std::vector<bool>{false, true}));

  // A file inside a listed folder is a success with one skipped item, not an error.
  skipped = add({a});
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, 1u);
  EXPECT_EQ(selection_.paths, displays({other, folder}));
}

TEST_F(SelectionTest, LinksAreRefusedAndTheirTargetsAccepted) {
  const fs::path target = tree_.file("cel.txt", "t");
  const fs::path folder = tree_.folder("katalog");
  std::error_code error;
  fs::create_symlink(target, tree_.at("link.txt"), error);
  // The second link is tried only if the first worked, so one error code decides for both whether
  // the test can run.
  if (!error) fs::create_directory_symlink(folder, tree_.at("link-katalog"), error);
  if (error) GTEST_SKIP() << "no symbolic links here (the Windows C++ library makes none; Wine only pretends to): " << error.message();

  expect_invalid_input(status_of(add({tree_.at("link.txt")})), kLinkText);
  expect_invalid_input(status_of(add({tree_.at("link-katalog")})), kLinkText);
  EXPECT_TRUE(selection_.paths.empty());
  ASSERT_TRUE(add({target, folder}));
  EXPECT_EQ(selection_.paths, displays({target, folder}));

  // The link queue takes files only and reads no link's own metadata: a link to a file is its target.
  Selection queue;
  // In files-only mode the link resolves to "cel.txt" and is stored as that, so the target given
  // next is the duplicate.
  auto skipped = selection_add_path_checked(queue, {tree_.at("link.txt"), target}, true, kLinkQueueMaxEntries);
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(*skipped, 1u);
  EXPECT_EQ(queue.paths, displays({target}));
}

TEST_F(SelectionTest, DevicesPipesAndMissingPathsAreRefused) {
  const fs::path device = running_on_windows() ? fs::path("NUL") : fs::path("/dev/null");
  auto identity = reject_non_regular_file(device);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().message(), kNotRegularText);

  // A missing path is an Io error, which separates it from the InvalidInput of a refused kind.
  auto missing = add({tree_.at("brak.txt")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);

  // On systems other than Windows this is just the name of a file that does not exist. Getting the
  // device text rather than an Io error shows that the name is judged before the disk is asked.
  expect_invalid_input(status_of(add({path_from_utf8(R"(\\.\pipe\kovra)")})), kDeviceNameText);

  const fs::path fifo = tree_.at("potok");
  // This check stays last, because skipping ends the test and would drop whatever followed.
  if (!testing::make_fifo(fifo)) GTEST_SKIP() << "no FIFO on this system";
  expect_invalid_input(status_of(add({fifo})), kNotRegularText);
}

TEST_F(SelectionTest, PlainFilesAreNeitherFoldersLinksNorPipes) {
  const fs::path file = tree_.file("dane/a.pdf", "a");
  EXPECT_TRUE(is_plain_file(file));
  EXPECT_FALSE(is_plain_file(tree_.at("dane")));
  EXPECT_FALSE(is_plain_file(tree_.at("dane/brak.pdf")));
  std::error_code error;
  fs::create_symlink(file, tree_.at("link.pdf"), error);
  // Without link support only this check is left out, so the pipe check below still runs.
  if (!error) {
    EXPECT_FALSE(is_plain_file(tree_.at("link.pdf")));
  }
  const fs::path fifo = tree_.at("potok.pdf");
  if (testing::make_fifo(fifo)) {
    EXPECT_FALSE(is_plain_file(fifo));
  }
}

// Adding to a selection in place is not all or nothing: paths are handled in order, and an error
// keeps what was stored before it.
TEST_F(SelectionTest, FilesOnlyModeRefusesFolders) {
  const fs::path file = tree_.file("dane/a.txt", "a");
  expect_invalid_input(status_of(add({file, tree_.at("dane")}, true, kLinkQueueMaxEntries)), kFilesOnlyText);
  // The file before the failing folder stays.
  EXPECT_EQ(selection_.paths, displays({file}));
}

TEST_F(SelectionTest, LimitStopsNewItemsButStillCountsDuplicates) {
  const fs::path a = tree_.file("a.txt");
  const fs::path b = tree_.file("b.txt");
  ASSERT_TRUE(add({a, b}, false, 2));

  // The list is full with two items, yet a known path passes, so duplicates are recognised before
  // the limit is applied.
  auto skipped = add({a}, false, 2);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, 1u);

  auto over = add({tree_.file("c.txt")}, false, 2);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), ErrorKind::Limit);
  EXPECT_EQ(over.error().message(), "Przerwano ze względów bezpieczeństwa: Maksymalnie 2 elementów na liście.");
  EXPECT_EQ(selection_.paths.size(), 2u);
}

TEST_F(SelectionTest, ListsOfUnequalLengthAreEvenedOutNotOverrun) {
  const fs::path a = tree_.file("a.txt");
  const fs::path b = tree_.file("b.txt");
  // Only the paths are filled in, leaving the other two lists empty. The add has to bring them to
  // the same length before it uses a shared index: one known path and one new one give two items
  // in each.
  selection_.paths = displays({a});
  auto skipped = add({a, b});
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(*skipped, 1u);
  EXPECT_EQ(selection_.paths, displays({a, b}));
  EXPECT_EQ(selection_.identities.size(), 2u);
  EXPECT_EQ(selection_.folders, (std::vector<bool>{false, false}));
}

TEST_F(SelectionTest, AddPathsIsAllOrNothingAndRebuildsTheLists) {
  const fs::path folder = tree_.folder("dane");
  const fs::path inside = tree_.file("dane/ą.txt", "x");
  const fs::path outside = tree_.file("ę.txt", "y");
  const std::vector<fs::path> current = displays({folder});

  // The first path is good and the second is missing. The result then holds only the error, with
  // no partly extended list, unlike adding to a selection in place.
  auto failed = selection_add_paths(current, {outside, tree_.at("brak")}, false, kPackSelectionMaxEntries);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Io);

  // The current folder's flag is rebuilt from the disk, so its file is recognised as inside it.
  auto added = selection_add_paths(current, {inside, outside}, false, kPackSelectionMaxEntries);
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->skipped, 1u);
  EXPECT_EQ(added->paths, displays({folder, outside}));
  // The second path is the newly added one, and it too must come back in display form, without the
  // verbatim prefix.
  if (running_on_windows()) {
    EXPECT_FALSE(path_to_utf8(added->paths[1]).starts_with("\\\\?\\"));
  }
}

}  // namespace
}  // namespace kovra
