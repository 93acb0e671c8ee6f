/*
 * Checks the shell integration as plain lists of registry values and keys; the tests themselves
 * read and write no registry. One function yields the values to write and another the keys to
 * remove, and the tests compare the two, so a menu added to one side has to be matched on the
 * other. Expected counts are spelled out from the menu structure, which makes them the first thing
 * to adjust when a row or an extension is added.
 */
#include "gui/shell/shell_registration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace kovra::gui {
namespace {

constexpr std::string_view kProgram = "C:\\Program Files\\Kovra\\kovra.exe";

std::string text_of(const std::vector<RegistryValue>& values, std::string_view key, std::string_view name) {
  for (const RegistryValue& value : values) {
    if (value.key == key && value.name == name) return std::get<std::string>(value.data);
  }
  return "<none>";
}

TEST(ShellRegistration, TreeHoldsEveryMenuAndTheAssociation) {
  const std::vector<RegistryValue> values = shell_integration_values(kProgram);
  std::set<std::string> cascades;
  for (const RegistryValue& value : values) {
    if (value.name == "SubCommands") cascades.insert(value.key);
  }
  // Files, folders, the ProgID and each of the 18 archive extensions.
  EXPECT_EQ(cascades.size(), 21u);
  EXPECT_TRUE(cascades.contains("Software\\Classes\\SystemFileAssociations\\.001\\shell\\Kovra"));

  const std::string files = "Software\\Classes\\*\\shell\\Kovra";
  EXPECT_EQ(text_of(values, files, "MUIVerb"), "Kovra");
  EXPECT_EQ(text_of(values, files, "SubCommands"), "");
  EXPECT_EQ(text_of(values, files, "Icon"), "\"C:\\Program Files\\Kovra\\kovra.exe\",0");
  EXPECT_EQ(text_of(values, files, "AppliesTo"), applies_to_condition());
  EXPECT_EQ(text_of(values, "Software\\Classes\\Directory\\shell\\Kovra", "AppliesTo"), "<none>");
  // Both the program path and %1 stand in quotes, since either may contain spaces.
  EXPECT_EQ(text_of(values, files + "\\shell\\03unpackhere\\command", ""),
            "\"C:\\Program Files\\Kovra\\kovra.exe\" --ctx unpack-here \"%1\"");
  EXPECT_EQ(text_of(values, files + "\\shell\\02packpw", "MUIVerb"), "Spakuj z hasłem…");
  EXPECT_EQ(text_of(values, files + "\\shell\\00send", "MultiSelectModel"), "Player");

  EXPECT_EQ(text_of(values, "Software\\Classes\\.kovra", ""), "Kovra.Archive");
  EXPECT_EQ(text_of(values, "Software\\Classes\\.kvip", "Content Type"), "application/x-kovra");
  EXPECT_EQ(text_of(values, "Software\\Classes\\Kovra.Archive", ""), "Archiwum Kovra");
  EXPECT_EQ(text_of(values, "Software\\Classes\\Kovra.Archive\\shell", ""), "open");
  EXPECT_EQ(text_of(values, "Software\\Classes\\Kovra.Archive\\shell\\open", "MUIVerb"), "Otwórz w Kovra");
  EXPECT_EQ(text_of(values, "Software\\Classes\\Kovra.Archive\\shell\\open\\command", ""),
            "\"C:\\Program Files\\Kovra\\kovra.exe\" --ctx open \"%1\"");
  EXPECT_EQ(text_of(values, "Software\\Classes\\SystemFileAssociations\\.zip\\shell\\Kovra\\shell\\05repair", "MUIVerb"),
            "Napraw uszkodzone archiwum…");
}

TEST(ShellRegistration, SeparatorsOnlyWhereTheMenusDrawThem) {
  std::set<std::string> flagged;
  for (const RegistryValue& value : shell_integration_values(kProgram)) {
    if (value.name != "CommandFlags") continue;
    EXPECT_EQ(std::get<std::uint32_t>(value.data), kSeparatorBefore);
    // Keeps the last part of the key, so "...\Kovra\shell\01pack" becomes "01pack". The set merges
    // the same row from different menus.
    flagged.insert(value.key.substr(value.key.rfind('\\') + 1));
  }
  EXPECT_EQ(flagged, (std::set<std::string>{"01pack", "04hash", "04verify", "07send"}));
}

TEST(ShellRegistration, ConditionExcludesEveryArchiveExtensionInOrder) {
  const std::string condition = applies_to_condition();
  EXPECT_TRUE(condition.starts_with("NOT System.FileExtension:=.kvip AND NOT System.FileExtension:=.kovra AND "));
  EXPECT_TRUE(condition.ends_with(" AND NOT System.FileExtension:=.001"));
  // Counting starts at one because the joins are one fewer than the terms: 19 times " AND " makes
  // 20 terms.
  std::size_t terms = 1;
  for (std::size_t at = condition.find(" AND "); at != std::string::npos; at = condition.find(" AND ", at + 1)) ++terms;
  EXPECT_EQ(terms, 20u);
}

TEST(ShellRegistration, RemovalCoversEveryWrittenKeyButTheExtensions) {
  const std::vector<std::string> removed = shell_integration_keys();
  ASSERT_EQ(removed.size(), 21u);
  EXPECT_EQ(removed[0], "Software\\Classes\\*\\shell\\Kovra");
  // The ProgID is removed as a whole key, which takes its menu and open command with it. The
  // archive extensions follow at indexes 3 to 20.
  EXPECT_EQ(removed[2], "Software\\Classes\\Kovra.Archive");
  EXPECT_EQ(removed[20], "Software\\Classes\\SystemFileAssociations\\.001\\shell\\Kovra");
  const std::vector<std::string> extensions = own_extension_keys();
  for (const RegistryValue& value : shell_integration_values(kProgram)) {
    // The backslash is added before comparing so that a key which merely begins with the same
    // letters does not count as lying below.
    const bool under_removed = std::ranges::any_of(removed, [&](const std::string& key) {
      return value.key == key || value.key.starts_with(key + "\\");
    });
    const bool extension = std::ranges::find(extensions, value.key) != extensions.end();
    // The inequality works as an exclusive or: a written key fails if neither list has it, and
    // also if both do.
    EXPECT_TRUE(under_removed != extension) << value.key;
  }
}

TEST(ShellRegistration, OnlyOurProgIdIsRecognised) {
  EXPECT_TRUE(names_our_prog_id("Kovra.Archive"));
  // The length is given because a view made from the literal alone would stop at the first NUL: 13
  // characters and 2 NULs make 15. Registry text can come with such trailing NULs.
  EXPECT_TRUE(names_our_prog_id(std::string_view("Kovra.Archive\0\0", 15)));
  EXPECT_FALSE(names_our_prog_id("kovra.archive"));
  EXPECT_FALSE(names_our_prog_id("Inny.Program"));
  EXPECT_FALSE(names_our_prog_id(""));
}

TEST(ShellRegistration, TreeIsTheSameEachTime) {
  EXPECT_EQ(shell_integration_values(kProgram), shell_integration_values(kProgram));
  // Files (with AppliesTo), folders, the two extensions, the ProgID's own five, then 19 archive
  // cascades of three values, eight rows of three and two separators each.
  const std::size_t file_menu = 3 + 7 * 3 + 2;
  // With 26 values in a file menu this is 27 + 26 + 4 + 5 + 19 * 29 = 613. The 19 are the ProgID
  // and the 18 archive extensions.
  EXPECT_EQ(shell_integration_values(kProgram).size(), (file_menu + 1) + file_menu + 2 * 2 + 5 + 19 * (3 + 8 * 3 + 2));
}

}  // namespace
}  // namespace kovra::gui
