// A folder under the system's temporary folder, removed with everything in it when the test
// ends, and the few helpers that build small file trees in it. Names are UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.hpp"
#include "core/disk/sink.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra::testing {

class TempTree {
 public:
  explicit TempTree(std::string_view tag) {
    std::array<std::byte, 8> random{};
    EXPECT_TRUE(fill_random(random));
    root_ = std::filesystem::temp_directory_path() /
            ("kovra-" + std::string(tag) + "-" +
             hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size())));
    std::filesystem::create_directories(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path at(std::string_view relative) const { return root_ / path_from_utf8(relative); }

  // Writes a file (making its folders) and returns its path.
  std::filesystem::path file(std::string_view relative, std::string_view content = {}) const {
    const auto path = at(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(out.good()) << relative;
    return path;
  }

  std::filesystem::path folder(std::string_view relative) const {
    const auto path = at(relative);
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  std::filesystem::path root_;
};

// A FIFO natively (Windows has no named pipes in its file systems); false when none could be made.
inline bool make_fifo(const std::filesystem::path& path) {
  if (running_on_windows()) return false;
  const std::string command = "mkfifo '" + path.string() + "'";
  return std::system(command.c_str()) == 0;
}

// A file's bytes, or "<missing>" when it cannot be opened.
inline std::string contents(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return "<missing>";
  std::string out;
  std::array<std::byte, 64 * 1024> chunk{};
  for (;;) {
    auto got = file->read(chunk);
    if (!got || *got == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
}

// Every file and folder below the folder, relative, with "/" separators, sorted.
inline std::vector<std::string> tree_of(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    std::string name = path_to_utf8(entry.path().lexically_relative(folder));
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(name + (entry.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline bool is_writable(const std::filesystem::path& path) {
  return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) !=
         std::filesystem::perms::none;
}

// Gives an existing file a last-write time in Unix seconds.
inline void set_modified_time(const std::filesystem::path& path, std::int64_t seconds) {
  auto file = File::open(path, FileOpen::read_write_existing);
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(set_file_times(*file, 0, file_time_from_unix(seconds)));
}

}  // namespace kovra::testing
