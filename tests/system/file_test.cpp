/*
 * Runs File and the free functions around it against real files in a scratch folder. The fixture's
 * make writes a file and lets its handle go before returning the path; the tests then open that
 * path again in the mode under study and drain it with read_all, which starts at the current
 * position. Two result conventions meet here: File::open and the File calls test true on success,
 * while rename_file and remove_file return an error that tests false on success. Where the
 * platforms differ, running_on_windows() chooses the expectation or skips the test.
 */
#include "core/system/file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::bytes_of;
using testing::fits_shape;
using testing::ScratchDir;
using testing::verbatim_path;

// Reads from the current position, so a caller that has just written must seek first. Zero bytes
// mean the end of the file. A failed read is recorded and ends the loop too, returning what was
// gathered so far, so an error cannot make it spin.
std::string read_all(File& file) {
  std::string out;
  std::array<std::byte, 7> chunk{};  // small on purpose: several reads per file
  for (;;) {
    auto got = file.read(chunk);
    EXPECT_TRUE(got);
    if (!got || *got == 0) return out;
    // Only the first *got bytes are fresh, since a short read leaves older bytes behind them. With
    // full reads "hello, world" arrives as 7 bytes and then 5.
    out.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
}

class FileTest : public ::testing::Test {
 protected:

  // The name may contain subfolders, but they must exist already. Failures are recorded with
  // EXPECT because ASSERT needs a void function, so the path comes back even if the file could not
  // be made.
  std::filesystem::path make(const std::string& name, std::string_view content) {
    const auto path = dir_ / name;
    auto file = File::open(path, FileOpen::create_or_truncate);
    EXPECT_TRUE(file);
    if (file) {
      EXPECT_TRUE(file->write(bytes_of(content)));
    }
    return path;
  }

  // Must stay declared before dir_, which is initialised from it: members are initialised in
  // declaration order.
  ScratchDir scratch_{"kovra-file-test-"};
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(FileTest, WriteSeekReadBack) {
  auto file = File::open(dir_ / "a.bin", FileOpen::create_new);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(bytes_of("hello, world")));
  ASSERT_TRUE(file->sync());
  EXPECT_EQ(file->size(), 12u);
  EXPECT_EQ(file->position(), 12u);
  // "hello, " takes 7 bytes, so offset 7 is the first letter of "world".
  ASSERT_TRUE(file->seek(7));
  EXPECT_EQ(read_all(*file), "world");

  ASSERT_TRUE(file->seek(0));
  std::array<std::byte, 64> buffer{};
  // A buffer larger than the file is no error: read_full stops at the end with 12 of 64 bytes, and
  // the next plain read reports 0.
  EXPECT_EQ(file->read_full(buffer), 12u);
  EXPECT_EQ(file->read(buffer), 0u);

  ASSERT_TRUE(file->resize(5));
  EXPECT_EQ(file->size(), 5u);
  EXPECT_EQ(file->position(), 12u);  // resizing keeps the position
  // The position 12 now lies past the new end at 5, so without this seek nothing would be read.
  ASSERT_TRUE(file->seek(0));
  EXPECT_EQ(read_all(*file), "hello");
}

TEST_F(FileTest, OpenModes) {
  const auto path = make("m.txt", "original");

  const auto again = File::open(path, FileOpen::create_new);
  ASSERT_FALSE(again);
  EXPECT_TRUE(is_file_exists_error(again.error()));

  {
    // This mode keeps the content and starts at offset 0, so one written byte turns "original"
    // into "Original". The block closes the handle before the file is read again.
    auto existing = File::open(path, FileOpen::read_write_existing);
    ASSERT_TRUE(existing);
    ASSERT_TRUE(existing->write(bytes_of("O")));
  }
  auto reader = File::open_read(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(read_all(*reader), "Original");
  EXPECT_FALSE(reader->write(bytes_of("x")));  // opened for reading only

  { ASSERT_TRUE(File::open(path, FileOpen::create_or_truncate)); }
  // The unnamed File above is gone at the end of its statement, so the size is taken from a closed
  // file.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  const auto missing = File::open_read(dir_ / "missing");
  ASSERT_FALSE(missing);
  // A missing file must not be mistaken for a name collision, which callers tell apart through
  // is_file_exists_error.
  EXPECT_FALSE(is_file_exists_error(missing.error()));
  EXPECT_FALSE(File::open(dir_ / "missing", FileOpen::read_write_existing));
  // Creating a file does not create the folder it should lie in.
  EXPECT_FALSE(File::open(dir_ / "no-folder" / "x", FileOpen::create_new));
}

TEST_F(FileTest, PrivateFilesAreNewAndTheOwnersOnly) {
  const auto path = dir_ / "key.bin";
  {
    auto file = File::open(path, FileOpen::create_new_private);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(bytes_of("secret")));
  }
  const auto again = File::open(path, FileOpen::create_new_private);
  ASSERT_FALSE(again);
  EXPECT_TRUE(is_file_exists_error(again.error()));
  auto reader = File::open_read(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(read_all(*reader), "secret");
  // Windows keeps the owner in the file's access list, which the permission bits do not show.
  if (!running_on_windows()) {
    // Compared for equality, so a single group, other or execute bit fails the test.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST_F(FileTest, TemporaryFilesAreNewUnsharedAndGoneWhenClosed) {
  const auto path = dir_ / "block.tmp";
  // An ordinary file takes the name first, and its handle closes within this statement. It has to
  // be removed before the temporary file can claim the same name.
  ASSERT_TRUE(File::open(path, FileOpen::create_new));
  EXPECT_FALSE(File::open(path, FileOpen::create_new_temporary)) << "an existing name is refused";
  ASSERT_TRUE(std::filesystem::remove(path));
  {
    auto file = File::open(path, FileOpen::create_new_temporary);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(bytes_of("spilled")));
    ASSERT_TRUE(file->seek(0));
    EXPECT_EQ(read_all(*file), "spilled");
    // Checked while the first handle is still open; after the block the open would fail merely
    // because the file is gone.
    EXPECT_FALSE(File::open_read(path)) << "nobody else opens it";
  }
  // Nothing removed the file explicitly: leaving the block closed the handle, and that deleted it.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FileTest, ReadsAtOffsets) {
  const auto path = make("offsets.txt", "0123456789");
  auto file = File::open_read(path);
  ASSERT_TRUE(file);
  std::array<std::byte, 4> buffer{};
  // At offset 7 only 3 of the 10 bytes remain, so the 4-byte buffer is filled partly. An offset at
  // the end or far past it succeeds with 0 bytes.
  const struct {
    std::uint64_t offset;
    std::size_t count;
    std::string_view bytes;
  } cases[] = {{0, 4, "0123"}, {7, 3, "789"}, {10, 0, ""}, {1000, 0, ""}};
  for (const auto& c : cases) {
    const auto got = file->read_at(c.offset, buffer);
    ASSERT_TRUE(got) << c.offset;
    EXPECT_EQ(*got, c.count) << c.offset;
    // The buffer is not cleared between cases, so only the first *got bytes may be compared.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got), c.bytes) << c.offset;
  }
}

TEST_F(FileTest, MoveAndClose) {
  auto opened = File::open_read(make("c.txt", "abc"));
  ASSERT_TRUE(opened);
  File file = std::move(*opened);
  // A moved-from File must report itself closed, as ownership of the handle has passed on.
  EXPECT_FALSE(opened->is_open());
  EXPECT_TRUE(file.is_open());
  File other;
  other = std::move(file);
  EXPECT_EQ(read_all(other), "abc");
  other.close();
  // Closing a second time must do no harm.
  other.close();
  EXPECT_FALSE(other.is_open());
}

TEST_F(FileTest, ReadersDoNotBlockOthers) {
  const auto path = make("shared.txt", "one");
  auto reader = File::open_read(path);
  ASSERT_TRUE(reader);
  auto second = File::open_read(path);
  ASSERT_TRUE(second);
  // Opened for writing while both readers still hold the file; all three handles stay open through
  // the removal below.
  auto writer = File::open(path, FileOpen::read_write_existing);
  ASSERT_TRUE(writer);
  // A file open for reading can still be deleted, and its readers keep their data.
  EXPECT_FALSE(remove_file(path));
  EXPECT_EQ(read_all(*reader), "one");
}

TEST_F(FileTest, ReadWriteShareKeepsRenameAndDeleteAway) {
  if (!running_on_windows()) GTEST_SKIP() << "POSIX has no share modes";
  const auto path = make("held.txt", "x");
  // Sharing read and write but not delete is what blocks the two calls below, because Windows
  // needs delete sharing for renaming as well as for removing.
  auto held = File::open(path, FileOpen::read_existing, FileShare::read_write);
  ASSERT_TRUE(held);
  EXPECT_TRUE(File::open_read(path));
  EXPECT_TRUE(remove_file(path));
  EXPECT_TRUE(rename_file(path, dir_ / "moved.txt", false));
  held->close();
  // The same call failed a moment ago, so the open handle was the only obstacle.
  EXPECT_FALSE(rename_file(path, dir_ / "moved.txt", false));
  EXPECT_FALSE(remove_file(dir_ / "moved.txt"));
}

TEST_F(FileTest, InfoFollowsTheFile) {
  const auto path = make("i.txt", "12345");
  const auto info = file_info(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 5u);
  EXPECT_FALSE(info->is_directory);
  const auto unix_now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // File times count 100 ns steps from 1601, which lies 11,644,473,600 seconds before the Unix
  // epoch; one second is 10,000,000 steps.
  const auto now = (static_cast<std::uint64_t>(unix_now) + 11'644'473'600ull) * 10'000'000ull;
  const std::uint64_t hour = 3600ull * 10'000'000ull;
  EXPECT_LT(info->last_write_time, now + hour);
  EXPECT_GT(info->last_write_time, now - hour);

  const auto folder = file_info(dir_);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory);
  EXPECT_FALSE(file_info(dir_ / "missing"));
}

TEST_F(FileTest, FinalPaths) {
  const auto path = make("f.txt", "");
  auto file = File::open_read(path);
  ASSERT_TRUE(file);
  const auto final_file = file->final_path();
  ASSERT_TRUE(final_file);
  EXPECT_EQ(final_file->filename(), "f.txt");
  const auto final_dir = resolve_final_path(dir_);
  ASSERT_TRUE(final_dir);
  // Compared with the resolved folder, not with dir_ itself, which may be reached through a link
  // or another spelling.
  EXPECT_EQ(final_file->parent_path(), *final_dir);
  EXPECT_EQ(resolve_final_path(path), *final_file);
  EXPECT_FALSE(resolve_final_path(dir_ / "missing"));
}

// Folders of 100 characters under base until the path is longer than `length`.
std::filesystem::path long_folder(const std::filesystem::path& base, std::size_t length) {
  std::filesystem::path folder = base;
  // Each step adds 101 characters, the separator included. From a base of 50 and a length of 300
  // the path grows to 151, 252 and then 353, where the loop ends. The folders are only named here,
  // not created.
  for (char letter = 'a'; folder.native().size() <= length; ++letter) folder /= std::string(100, letter);
  return folder;
}

// Past MAX_PATH (260) and far past it: Wine names such files differently from Windows.
TEST_F(FileTest, FinalPathsOfLongPaths) {
  for (const std::size_t length : {std::size_t{300}, std::size_t{1100}}) {
    const auto folder = long_folder(dir_ / std::to_string(length), length);
    std::filesystem::create_directories(folder);
    // make joins its name to dir_, so the folder is first made relative to it.
    const auto path = make((folder / "f.txt").lexically_relative(dir_).string(), "x");
    auto file = File::open_read(path);
    ASSERT_TRUE(file) << length;
    const auto final_file = file->final_path();
    ASSERT_TRUE(final_file) << length << ": " << final_file.error().message();
    EXPECT_EQ(final_file->filename(), "f.txt");
    EXPECT_GT(final_file->native().size(), length);
    const auto final_dir = resolve_final_path(folder);
    ASSERT_TRUE(final_dir) << final_dir.error().message();
    EXPECT_EQ(final_file->parent_path(), *final_dir);
    EXPECT_EQ(resolve_final_path(path), *final_file);
  }
}

// Files named like devices reach Windows from WSL, shares and USB media: they are opened as the
// files they are, never as the device.
TEST_F(FileTest, DeviceNamedFilesAreFiles) {
  for (const std::string name : {"nul.log", "AUX", "COM1.dat", "con.txt"}) {
    const auto path = dir_ / name;
    // Written through the verbatim path so that Windows does not take the name for a device; the
    // plain path is left for open_read, which is under test.
    testing::write_whole_file(verbatim_path(path), name);
    auto file = File::open_read(path);
    ASSERT_TRUE(file) << name << ": " << file.error().message();
    EXPECT_EQ(read_all(*file), name);
    file->close();
    std::filesystem::remove(verbatim_path(path));
  }
}

TEST_F(FileTest, DevicesAreNotFiles) {
  if (!running_on_windows()) GTEST_SKIP() << "natively a device is left out before it is opened";
  for (const char* device : {"NUL", "\\\\.\\NUL", "CONIN$"}) {
    EXPECT_FALSE(File::open_read(device)) << device;
  }
}

TEST_F(FileTest, RenameWithAndWithoutReplacing) {
  const auto target = make("t.txt", "old");
  const auto source = make("s.txt", "new");
  const auto refused = rename_file(source, target, false);
  ASSERT_TRUE(refused);
  // The refusal has to be recognisable as a collision, and the source must survive it.
  EXPECT_TRUE(is_file_exists_error(refused));
  EXPECT_TRUE(std::filesystem::exists(source));

  EXPECT_FALSE(rename_file(source, target, true));
  EXPECT_FALSE(std::filesystem::exists(source));
  {
    auto file = File::open_read(target);
    ASSERT_TRUE(file);
    EXPECT_EQ(read_all(*file), "new");
  }

  EXPECT_FALSE(rename_file(target, dir_ / "fresh.txt", false));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "fresh.txt"));
  EXPECT_FALSE(remove_file(dir_ / "fresh.txt"));
  // Removing a name that is already gone is reported as an error.
  EXPECT_TRUE(remove_file(dir_ / "fresh.txt"));
}

TEST(FileStampTest, ExistingAndMissingFiles) {
  ScratchDir dir;
  const auto path = dir.path() / "raport.txt";
  {
    auto file = File::open(path, FileOpen::create_new);
    ASSERT_TRUE(file);
    const std::byte bytes[5] = {};
    ASSERT_TRUE(file->write(bytes));
  }
  // The caller's value is moved through, so a move-only value works.
  auto stamp = file_report_stamp(path, std::make_unique<int>(7));
  EXPECT_TRUE(stamp.found);
  EXPECT_EQ(stamp.size, 5u);
  EXPECT_EQ(stamp.name, "raport.txt");
  EXPECT_TRUE(fits_shape(stamp.modified, "####-##-## ##:##")) << stamp.modified;
  EXPECT_TRUE(fits_shape(stamp.stamped_at, "####-##-## ##:##:## UTC?##:##"))
      << stamp.stamped_at;
  ASSERT_TRUE(stamp.value);
  EXPECT_EQ(*stamp.value, 7);

  // A missing file still gets a stamp: the name comes from the path and the time of stamping is
  // filled in, while the size stays empty and the modified time becomes a dash.
  const auto missing = file_report_stamp(dir.path() / "brak.pdf", 0);
  EXPECT_FALSE(missing.found);
  EXPECT_FALSE(missing.size);
  EXPECT_EQ(missing.modified, "-");
  EXPECT_EQ(missing.name, "brak.pdf");
  EXPECT_FALSE(missing.stamped_at.empty());

  // Appending an empty name leaves a trailing separator, so the path has no last component to
  // report.
  EXPECT_EQ(file_report_stamp(dir.path() / "", 0).name, "");
}

TEST(FileStampTest, UndecodableNameBytesBecomeReplacementCharacters) {
  if (running_on_windows()) GTEST_SKIP() << "Windows names are UTF-16 and cannot hold stray bytes";
  const auto stamp = file_report_stamp(std::filesystem::path("/nowhere/a\xFF" "b\xC3"), 0);
  // 0xFF never occurs in UTF-8 and 0xC3 begins a two-byte sequence that is not completed; each
  // becomes one U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(stamp.name, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kovra
