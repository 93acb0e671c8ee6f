/*
 * Checks three helpers that work on file names alone: the extension taken for saving, the shortcut
 * test and the pattern list for archives.
 */
#include "gui/shell/dialog_names.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(DialogNames, SaveExtension) {
  // Only text after the last dot counts, and both sides of that dot must be non-empty:
  // "dane.tar.gz" gives "gz", while ".kvip" and "akta." give nothing.
  const std::pair<std::wstring_view, std::optional<std::wstring>> cases[] = {
      {L"akta.kvip", L"kvip"}, {L"dane.tar.gz", L"gz"}, {L"akta", std::nullopt}, {L".kvip", std::nullopt},
      {L"..", std::nullopt},   {L"akta.", std::nullopt}, {L"a.b.c", L"c"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(save_extension(name), extension);
}

TEST(DialogNames, Shortcuts) {
  for (std::wstring_view name : {L"Raport.LNK", L"a.lnk", L"x.Lnk"}) EXPECT_TRUE(is_shortcut_name(name));
  for (std::wstring_view name : {L".lnk", L"a.lnkx", L"alnk", L"a.ln", L"a.lnk."}) EXPECT_FALSE(is_shortcut_name(name));
}

TEST(DialogNames, ArchiveFilter) {
  const std::wstring pattern = archive_filter_pattern();
  EXPECT_EQ(pattern.substr(0, 13), L"*.kvip;*.zip;");
  EXPECT_EQ(pattern.substr(pattern.size() - 11), L"*.001;*.exe");
  // Nineteen separators mean twenty patterns.
  EXPECT_EQ(std::count(pattern.begin(), pattern.end(), L';'), 19);
}

}  // namespace
}  // namespace kovra::gui
