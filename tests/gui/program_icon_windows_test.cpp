// The three programs carry the Kovra icon: one icon group with every size Explorer and the
// task bar ask for, each of which loads at its own size.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

#pragma pack(push, 2)
// Laid directly over the resource bytes, so the packing of 2 matters: the fields add up to 14
// bytes, and default alignment would pad the struct to 16 and misread the second entry onwards.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

const std::set<int> kIconSizes = {16, 24, 32, 48, 256};

struct Module {
  HMODULE handle;
  // Maps the program as data so its resources can be read without running its code.
  explicit Module(const std::filesystem::path& path)
      : handle(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Module() { FreeLibrary(handle); }
};

// A missing or truncated group gives an empty set, which then fails the comparison with
// kIconSizes.
std::set<int> group_icon_sizes(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  if (found == nullptr) return {};
  const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, found)));
  if (header == nullptr || SizeofResource(module, found) < sizeof(GroupIconHeader)) return {};
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
  std::set<int> sizes;
  for (WORD i = 0; i < header->count; ++i) {
    EXPECT_EQ(entries[i].width, entries[i].height);
    EXPECT_EQ(entries[i].bit_count, 32);
    // A width of 256 does not fit in a BYTE and is stored as 0.
    sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
  }
  return sizes;
}

// Returns 0 when loading fails, which matches none of the sizes asked for.
int loaded_icon_width(HMODULE module, int size) {
  auto* icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
  if (icon == nullptr) return 0;
  ICONINFO info{};
  BITMAP bitmap{};
  if (GetIconInfo(icon, &info)) {
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    // GetIconInfo creates both bitmaps for the caller, who must delete them apart from the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  DestroyIcon(icon);
  return bitmap.bmWidth;
}

class ProgramIcon : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramIcon, CarriesEverySizeOfTheKovraIcon) {
  const std::filesystem::path program = GetParam();
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  // Index -1 asks for the number of icons instead of extracting one.
  EXPECT_EQ(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1U);
  Module module(program);
  ASSERT_NE(module.handle, nullptr);
  EXPECT_EQ(group_icon_sizes(module.handle), kIconSizes);
  for (int size : kIconSizes) EXPECT_EQ(loaded_icon_width(module.handle, size), size) << size;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramIcon,
                         ::testing::Values(KOVRA_GUI_PATH, KOVRA_CLI_PATH, KOVRA_SFX_PATH));

}  // namespace
