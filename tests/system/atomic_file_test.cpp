/*
 * Checks that a file written through a temporary neighbour and a rename ends up either fully
 * replaced or untouched, with no temporary file left behind. The fixture gives each test its own
 * scratch folder, and helpers there seed targets and filled temporary files, which the tests then
 * commit, drop or let fail. Folder listings after an operation are compared with exact name lists,
 * so a stray temporary file shows up as a failure. Where the retry behaviour matters, the commit
 * gets a CommitSystem holding a rename and a sleep function, so a test can count tries, script
 * errors or replace the clock.
 */
#include "core/system/atomic_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::bytes_of;
using testing::fits_shape;
using testing::ScratchDir;

using namespace std::chrono_literals;

// Reads in 256-byte chunks until a read returns zero or fails. A read error therefore looks like
// an early end of file, and the caller sees it as a content mismatch. EXPECT is used with a manual
// return because the ASSERT macros only work in functions returning void.
std::string contents(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  EXPECT_TRUE(file) << path_to_utf8(path);
  if (!file) return {};
  std::string out;
  std::array<std::byte, 256> chunk{};
  while (true) {
    auto got = file->read(chunk);
    if (!got || *got == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
}

// Sorted because directory iteration has no defined order, so callers must list their expected
// names in byte order. Folders are listed as well as files, by name only and without descending
// into them.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The two commits: the one that resolves the target's folder, and the one given only a name for
// the temporary file's own folder. Every commit test runs through both.
struct CommitRoad {
  const char* what;
  // The temporary file is taken by value, so the commit owns it and the caller has nothing left to
  // clean up, whether the commit succeeds or fails.
  Status (*commit)(AtomicTemp temp, const std::filesystem::path& target, RenameFlags flags, const CommitSystem& system);
  bool resolves;  // takes a target in any folder
};
// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// CommitRoad.
const CommitRoad kCommitRoads[] = {
    {"resolving the folder",
     [](AtomicTemp temp, const std::filesystem::path& target, RenameFlags flags, const CommitSystem& system) {
       return atomic_temp_commit_with(std::move(temp), target, flags, system);
     },
     true},
    {"beside the temporary file",
     [](AtomicTemp temp, const std::filesystem::path& target, RenameFlags flags, const CommitSystem& system) {
       // Only the last component is passed on, so the target's folder is lost here:
       // "missing/a.kvip" would become "a.kvip" beside the temporary file. That is why this entry
       // has resolves set to false, and why tests must skip it when the folder itself is the
       // point.
       return atomic_temp_commit_beside_with(std::move(temp), target.filename(), flags, system);
     },
     false},
};

class AtomicFileTest : public ::testing::Test {
 protected:

  // Writes straight to the final name, without a temporary file, so the starting state does not
  // depend on the code under test. Truncating lets a loop call it again to put the target back to
  // its old content for the next round.
  std::filesystem::path write_plain(const std::string& name, std::string_view content) {
    const auto path = dir_ / name;
    auto file = File::open(path, FileOpen::create_or_truncate);
    EXPECT_TRUE(file);
    if (file) {
      EXPECT_TRUE(file->write(bytes_of(content)));
    }
    return path;
  }

  // A temporary file for `target` holding `content`.
  AtomicTemp temp_with(const std::filesystem::path& target, std::string_view content) {
    auto temp = atomic_temp_create(target);
    EXPECT_TRUE(temp);
    EXPECT_TRUE(temp->file().write(bytes_of(content)));
    return std::move(*temp);
  }

  ScratchDir scratch_{"kovra-atomic-test-"};
  // Must stay below scratch_: members are initialized in declaration order, and this reference is
  // taken from the already built scratch folder.
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(AtomicFileTest, TemporaryNameAndDrop) {
  const auto target = dir_ / "archive.kvip";
  std::filesystem::path first_path;
  {
    auto first = atomic_temp_create(target);
    auto second = atomic_temp_create(target);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // A copy, since the path is still needed for comparison after the temporary file has been
    // moved from.
    first_path = first->path();
    EXPECT_EQ(first_path.parent_path(), dir_);
    EXPECT_TRUE(fits_shape(path_to_utf8(first_path.filename()), ".kovra-********************************.tmp"))
        << path_to_utf8(first_path);
    EXPECT_NE(first->path(), second->path());
    EXPECT_TRUE(std::filesystem::exists(first_path));
    EXPECT_EQ(names_in(dir_).size(), 2u);

    // Moving hands over the duty to delete. At the end of this block the moved-to object, second
    // and the moved-from first are all destroyed, and the folder must then be empty.
    AtomicTemp moved = std::move(*first);
    EXPECT_EQ(moved.path(), first_path);
  }
  EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(AtomicFileTest, CreateRefusesTargetsWithoutName) {
  struct Case {
    std::filesystem::path target;
    const char* message;
  };
  // Joining an empty name leaves a path ending in a separator, whose filename is empty; a root
  // path has no filename either. The explicit length 8 keeps the embedded NUL in the view, which
  // would otherwise stop after "a".
  const Case cases[] = {
      {dir_ / "", "Brak nazwy archiwum docelowego."},
      {dir_.root_path(), "Brak nazwy archiwum docelowego."},
      {dir_ / path_from_utf8(std::string_view("a\0b.kvip", 8)), "Ścieżka zawiera znak NUL."},
  };
  for (const auto& c : cases) {
    const auto temp = atomic_temp_create(c.target);
    ASSERT_FALSE(temp) << path_to_utf8(c.target);
    EXPECT_EQ(temp.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(temp.error().message(), c.message);
  }
  // Creating a temporary file does not create the target's folder, so this is an Io error from the
  // system and not InvalidInput. write_file_atomic differs here, as it makes missing folders
  // itself.
  const auto no_folder = atomic_temp_create(dir_ / "missing" / "a.kvip");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(AtomicFileTest, WriteCreatesFoldersAndReplaces) {
  const auto target = dir_ / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, bytes_of("first")));
  EXPECT_EQ(contents(target), "first");
  ASSERT_TRUE(write_file_atomic(target, bytes_of("second, longer")));
  EXPECT_EQ(contents(target), "second, longer");
  // Empty content is a valid write: it must leave an existing file of zero length, not skip the
  // replacement and keep the longer text.
  ASSERT_TRUE(write_file_atomic(target, {}));
  EXPECT_EQ(contents(target), "");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicFileTest, WriteWithoutReplacingLeavesAnExistingTargetAlone) {
  const auto target = write_plain("identity.kvid", "old");
  // The refusal has to be recognizable as "already exists" through its io_code, and the new
  // content must vanish along with its temporary file. The second write below shows that the same
  // flag still allows a name that is free.
  const auto written = write_file_atomic(target, bytes_of("new"), RenameFlags::none);
  ASSERT_FALSE(written);
  EXPECT_TRUE(is_file_exists_error(written.error().io_code()));
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"identity.kvid"});
  ASSERT_TRUE(write_file_atomic(dir_ / "fresh.kvid", bytes_of("new"), RenameFlags::none));
  EXPECT_EQ(contents(dir_ / "fresh.kvid"), "new");
}

// A private file stays private from its first byte: the temporary file is made owner-only, so
// there is no moment where others can open it, and a replaced target's wider rights are not kept.
TEST_F(AtomicFileTest, OwnerOnlyWriteMakesAPrivateFileAlsoWhenReplacing) {
  const auto fresh = dir_ / "new.kvid";
  const auto replaced = write_plain("old.kvid", "old");
  // Sets rights wider than owner-only explicitly, so the result does not depend on the process
  // umask and the later check can tell replaced rights from inherited ones.
  std::filesystem::permissions(replaced, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  ASSERT_TRUE(write_file_atomic(fresh, bytes_of("new"), RenameFlags::none, FileReaders::owner_only));
  ASSERT_TRUE(write_file_atomic(replaced, bytes_of("newer"), RenameFlags::replace_existing, FileReaders::owner_only));
  EXPECT_EQ(contents(fresh), "new");
  EXPECT_EQ(contents(replaced), "newer");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"new.kvid", "old.kvid"}));
  // Windows keeps the owner in the file's access list, which the permission bits do not show.
  if (!running_on_windows()) {
    for (const auto& path : {fresh, replaced}) {
      EXPECT_EQ(std::filesystem::status(path).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << path_to_utf8(path);
    }
  }
}

// The parent "plain" is a regular file, so the folder cannot be made and the write must fail
// before anything is left in the scratch folder.
TEST_F(AtomicFileTest, WriteFailsWhenAFolderIsAFile) {
  write_plain("plain", "x");
  const auto written = write_file_atomic(dir_ / "plain" / "x.json", bytes_of("y"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::Io);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"plain"});
}

TEST_F(AtomicFileTest, CommitWithoutReplacingRefusesAnExistingTarget) {
  for (const CommitRoad& road : kCommitRoads) {
    SCOPED_TRACE(road.what);
    const auto target = write_plain("taken.kvip", "old");
    int tries = 0;
    // Does the real rename but counts it, and fails the test on any sleep. An existing target is a
    // final answer when replacing is not allowed, so exactly one try and no wait are expected.
    const CommitSystem counting{[&](const auto& from, const auto& to, bool replace) {
                                  ++tries;
                                  return rename_file(from, to, replace);
                                },
                                [](std::chrono::milliseconds) { FAIL() << "no wait expected"; }};
    const auto committed = road.commit(temp_with(target, "new"), target, RenameFlags::none, counting);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(is_file_exists_error(committed.error().io_code()));
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"taken.kvip"});
  }
}

TEST_F(AtomicFileTest, CommitOntoFreshAndExistingTargets) {
  const auto fresh = dir_ / "fresh.kvip";
  ASSERT_TRUE(atomic_temp_commit(temp_with(fresh, "a"), fresh, RenameFlags::none));
  EXPECT_EQ(contents(fresh), "a");
  ASSERT_TRUE(atomic_temp_commit(temp_with(fresh, "b"), fresh, RenameFlags::replace_existing));
  EXPECT_EQ(contents(fresh), "b");
  // The beside variant gets a bare filename and must place the file in the folder where its
  // temporary file already lies.
  const auto beside = dir_ / "beside.kvip";
  ASSERT_TRUE(atomic_temp_commit_beside(temp_with(beside, "c"), beside.filename(), RenameFlags::none));
  EXPECT_EQ(contents(beside), "c");
  ASSERT_TRUE(atomic_temp_commit_beside(temp_with(beside, "d"), beside.filename(), RenameFlags::replace_existing));
  EXPECT_EQ(contents(beside), "d");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"beside.kvip", "fresh.kvip"}));
}

TEST_F(AtomicFileTest, FailedCommitsLeaveNoTemporaryFile) {
  struct Case {
    std::filesystem::path target;
    ErrorKind kind;
    const char* message;  // InvalidInput only
    // Marks a case whose fault lies in the folder part of the target. It only makes sense for a
    // commit that resolves folders, because the other one never sees that part.
    bool names_a_folder;
  };
  const Case cases[] = {
      {dir_ / "", ErrorKind::InvalidInput, "Brak nazwy archiwum.", false},
      {dir_ / path_from_utf8(std::string_view("x\0y", 3)), ErrorKind::InvalidInput, "Ścieżka zawiera znak NUL.", false},
      {dir_ / "missing" / "a.kvip", ErrorKind::Io, "", true},
  };
  for (const CommitRoad& road : kCommitRoads) {
    for (const auto& c : cases) {
      if (c.names_a_folder && !road.resolves) continue;
      SCOPED_TRACE(road.what);
      const auto committed =
          road.commit(temp_with(dir_ / "a.kvip", "data"), c.target, RenameFlags::replace_existing, default_commit_system());
      ASSERT_FALSE(committed) << path_to_utf8(c.target);
      EXPECT_EQ(committed.error().kind(), c.kind);
      if (c.kind == ErrorKind::InvalidInput) {
        EXPECT_EQ(committed.error().message(), c.message);
      }
      EXPECT_TRUE(names_in(dir_).empty());
    }
  }
}

TEST_F(AtomicFileTest, TargetThroughALinkedFolderLandsInTheRealFolder) {
  const auto real = dir_ / "real";
  std::filesystem::create_directories(real);
  std::error_code error;
  std::filesystem::create_directory_symlink(real, dir_ / "link", error);
  // Creating folder links may be refused, for example for lack of rights on Windows, and then
  // there is nothing to test.
  if (error) GTEST_SKIP() << "no folder links here: " << error.message();
  ASSERT_TRUE(write_file_atomic(dir_ / "link" / "out.kvip", bytes_of("through")));
  EXPECT_EQ(contents(real / "out.kvip"), "through");
  // The link must survive: the rename replaces a file inside the folder it leads to, not the link.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link"));
  EXPECT_EQ(names_in(real), std::vector<std::string>{"out.kvip"});
}

// The commit's retry schedule, driven through a rename that fails as scripted on a virtual clock.
TEST_F(AtomicFileTest, RetrySchedule) {
  // Returns the error of a try at `waited` ms (try number `index`), or nothing to do the real move.
  using Script = std::function<std::optional<std::uint32_t>(std::chrono::milliseconds waited, int index)>;
  struct Case {
    const char* what;
    Script script;
    bool succeeds;
    int tries;
    std::chrono::milliseconds waited;
    std::uint32_t error;  // when it fails
  };
  // Fails with the code while the waited time is below the limit, then lets the real rename run.
  // The inner lambda copies both values because it outlives this call. A limit of 1h lies far
  // beyond the longest wait expected here, so it means failing for ever.
  const auto fail_with = [](std::uint32_t code, std::chrono::milliseconds until) -> Script {
    return [=](std::chrono::milliseconds waited, int) -> std::optional<std::uint32_t> {
      if (waited < until) return code;
      return std::nullopt;
    };
  };
  // Tries are one more than the pauses of 50 ms, as the first try comes before any pause: 2000 /
  // 50 = 40 pauses give 41 tries. Codes 32 and 33 share one budget of 3000 ms, with a last try at
  // exactly 3000, while code 5 gets 1000 ms. The budget is judged by the latest error against the
  // total time waited, so access denied first seen at 1500 ms ends the commit at once, after 31
  // tries.
  const Case cases[] = {
      {"sharing violation for 2 s", fail_with(32, 2000ms), true, 41, 2000ms, 0},
      {"sharing violation for ever", fail_with(32, 1h), false, 61, 3000ms, 32},
      {"lock violation for ever", fail_with(33, 1h), false, 61, 3000ms, 33},
      {"sharing and lock violations alternate",
       [](auto, int index) -> std::optional<std::uint32_t> { return index % 2 == 0 ? 32u : 33u; }, false, 61,
       3000ms, 32},
      {"alternating until the last try",
       [](auto waited, int index) -> std::optional<std::uint32_t> {
         if (waited >= 3000ms) return std::nullopt;
         return index % 2 == 0 ? 32u : 33u;
       },
       true, 61, 3000ms, 0},
      {"access denied for ever", fail_with(5, 1h), false, 21, 1000ms, 5},
      {"access denied for half a second", fail_with(5, 500ms), true, 11, 500ms, 0},
      {"access denied after 1.5 s of sharing violations",
       [](auto waited, int) -> std::optional<std::uint32_t> { return waited < 1500ms ? 32u : 5u; }, false, 31,
       1500ms, 5},
      {"already exists is not retried", fail_with(183, 1h), false, 1, 0ms, 183},
      {"file not found is not retried", fail_with(2, 1h), false, 1, 0ms, 2},
  };
  for (const CommitRoad& road : kCommitRoads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.what) + ": " + c.what);
      // Restores "old" for each case, since a successful case before it has left "new" in the same
      // file.
      const auto target = write_plain("target.kvip", "old");
      int tries = 0;
      std::chrono::milliseconds waited{0};
      const CommitSystem scripted{[&](const auto& from, const auto& to, bool replace) {
                                    const auto scripted_error = c.script(waited, tries++);
                                    // A scripted error returns without touching the disk, so the
                                    // target keeps its old content. Without one the real rename
                                    // runs, and the content check below proves that the file
                                    // really moved.
                                    return scripted_error ? win32_error(*scripted_error) : rename_file(from, to, replace);
                                  },
                                  [&](std::chrono::milliseconds pause) {
                                    EXPECT_EQ(pause, 50ms);
                                    // Time advances only here, so the schedule is tested exactly
                                    // and without real waiting.
                                    waited += pause;
                                  }};
      const auto committed = road.commit(temp_with(target, "new"), target, RenameFlags::replace_existing, scripted);
      EXPECT_EQ(committed.has_value(), c.succeeds);
      EXPECT_EQ(tries, c.tries);
      EXPECT_EQ(waited, c.waited);
      if (!committed) {
        EXPECT_EQ(committed.error().kind(), ErrorKind::Io);
        EXPECT_EQ(committed.error().io_code(), win32_error(c.error));
      }
      EXPECT_EQ(contents(target), c.succeeds ? "new" : "old");
      EXPECT_EQ(names_in(dir_), std::vector<std::string>{"target.kvip"});
    }
  }
}

// The real thing: another program holds the target open without letting it be deleted, and lets
// go while the commit is waiting.
TEST_F(AtomicFileTest, TargetHeldOpenByAnotherProgram) {
  if (!running_on_windows()) GTEST_SKIP() << "POSIX renames over open files at once";
  for (const CommitRoad& road : kCommitRoads) {
    SCOPED_TRACE(road.what);
    const auto target = write_plain("held.kvip", "old");
    // Sharing is granted for reading and writing but not for deleting, which is what makes Windows
    // refuse to replace the file while this handle is open.
    auto held = File::open(target, FileOpen::read_existing, FileShare::read_write);
    ASSERT_TRUE(held);

    std::vector<std::error_code> failures;
    // Real renames and real sleeps, with each failure recorded, so the test can prove afterwards
    // that the commit did run into the open handle.
    const CommitSystem watching{[&](const auto& from, const auto& to, bool replace) {
                                  const auto error = rename_file(from, to, replace);
                                  if (error) failures.push_back(error);
                                  return error;
                                },
                                default_commit_system().sleep};
    // Made before the thread starts, so that preparing it does not use up the 200 ms during which
    // the target is held.
    auto temp = temp_with(target, "new");
    std::thread holder([&held] {
      // 200 ms is well inside both retry budgets, 1000 ms for access denied and 3000 ms for a
      // sharing violation, so the commit should outlast the holder.
      std::this_thread::sleep_for(200ms);
      held->close();
    });
    const auto committed = road.commit(std::move(temp), target, RenameFlags::replace_existing, watching);
    // Joined before any ASSERT can return from the test: destroying a running std::thread ends the
    // process, and the thread uses held by reference.
    holder.join();
    ASSERT_TRUE(committed) << committed.error().message();
    // Windows answers a sharing violation (32); Wine answers access denied (5).
    ASSERT_FALSE(failures.empty());
    // Asks only that the first error is one the commit waits for, so the test accepts either code.
    EXPECT_GT(busy_file_retry_limit(failures.front()), 0ms) << failures.front().value();
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"held.kvip"});
  }
}

}  // namespace
}  // namespace kovra
