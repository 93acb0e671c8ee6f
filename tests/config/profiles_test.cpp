/*
 * Pins how profiles are listed, saved, removed and converted to and from JSON. The name is the key
 * throughout: all_profiles lays the user's list over the built-in one by name, and save_profile,
 * put_profile and remove_profile edit the user's list in place. The list tests therefore compare
 * whole name sequences, so order and count are checked along with content. The JSON tests start
 * from one complete record and change a field at a time, which separates what the reader tolerates
 * from what it refuses.
 */
#include "core/config/profiles.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kovra {
namespace {

// Only name and format are set; the other fields keep Profile's defaults, so two results differ
// just where a test means them to.
Profile user_profile(std::string name, ArchiveFormat format = ArchiveFormat::Kovra) {
  Profile profile;
  profile.name = std::move(name);
  profile.format = format;
  return profile;
}

// Keeps list order and duplicates, so one comparison catches a missing, extra or misplaced
// profile.
std::vector<std::string> names_of(const std::vector<Profile>& profiles) {
  std::vector<std::string> names;
  for (const auto& profile : profiles) names.push_back(profile.name);
  return names;
}

// The order matters: later tests use index 0 for "Normalne", 1 for "Szybkie pakowanie" and 7 for
// the first user profile after these seven.
const std::vector<std::string> kBuiltinNames = {
    "Normalne", "Szybkie pakowanie", "Maksymalna kompresja", "Bezpieczna wysyłka",
    "Załącznik e-mail (części 19 MB)", "Zgodny ZIP (AES-256)", "7z (AES-256, ukryte nazwy)"};

TEST(ProfilesTest, BuiltinProfilesInOrder) {
  const auto& builtins = builtin_profiles();
  EXPECT_EQ(names_of(builtins), kBuiltinNames);
  using enum CompressionLevel;
  // Holds only the settings that vary between built-ins; the ones they share are checked in the
  // loop below.
  struct Row {
    ArchiveFormat format;
    CompressionLevel level;
    CipherSuite suite;
    bool password;
    std::uint64_t volume_size;
  };
  // Rows are matched to built-ins by index, so they must follow the order of kBuiltinNames. The
  // fifth volume size is 19 * 1024 * 1024 = 19922944 bytes, the 19 MB of its name; 0 stands in the
  // rows whose names mention no parts.
  const Row rows[] = {
      {ArchiveFormat::Kovra, Normal, CipherSuite::Cascade, false, 0},
      {ArchiveFormat::Kovra, Fast, CipherSuite::Cascade, false, 0},
      {ArchiveFormat::Kovra, Max, CipherSuite::Cascade, false, 0},
      {ArchiveFormat::Kovra, Normal, CipherSuite::Cascade3, true, 0},
      {ArchiveFormat::Kovra, Normal, CipherSuite::Cascade, true, 19922944},
      {ArchiveFormat::Zip, Normal, CipherSuite::Aes256, true, 0},
      {ArchiveFormat::SevenZ, Normal, CipherSuite::Aes256, true, 0},
  };
  // Must stop the test on a mismatch, since the loop uses the built-in index to read rows.
  ASSERT_EQ(builtins.size(), std::size(rows));
  for (std::size_t i = 0; i < builtins.size(); ++i) {
    const Profile& p = builtins[i];
    EXPECT_EQ(p.format, rows[i].format) << p.name;
    EXPECT_EQ(p.level, rows[i].level) << p.name;
    EXPECT_EQ(p.suite, rows[i].suite) << p.name;
    EXPECT_EQ(p.password, rows[i].password) << p.name;
    EXPECT_EQ(p.volume_size, rows[i].volume_size) << p.name;
    EXPECT_TRUE(p.hide_names && p.builtin) << p.name;
    EXPECT_FALSE(p.sfx || p.padding || p.strong_kdf) << p.name;
    EXPECT_EQ(p.delete_sources, DeleteSources::Keep) << p.name;
  }
}

TEST(ProfilesTest, MergedListReplacesByNameInPlace) {
  EXPECT_EQ(all_profiles({}), builtin_profiles());

  Profile zip = user_profile("Normalne", ArchiveFormat::Zip);
  zip.builtin = true;  // a stored flag never survives into the merged list
  const auto with_override = all_profiles({zip});
  // Still seven entries: the user's "Normalne" took over slot 0 instead of being appended.
  ASSERT_EQ(with_override.size(), 7u);
  EXPECT_EQ(with_override[0].format, ArchiveFormat::Zip);
  EXPECT_FALSE(with_override[0].builtin);

  // Three profiles add only two entries, because the second "A" overwrites the first within the
  // merged list as well.
  const auto merged = all_profiles({user_profile("A", ArchiveFormat::Zip), user_profile("B"),
                                    user_profile("A", ArchiveFormat::Tar)});
  auto expected = kBuiltinNames;
  expected.push_back("A");
  expected.push_back("B");
  EXPECT_EQ(names_of(merged), expected);
  EXPECT_EQ(merged[7].format, ArchiveFormat::Tar);  // the later A, in the earlier A's place
}

TEST(ProfilesTest, SaveChecksNamesAndKeepsListOnFailure) {
  std::vector<Profile> list = {user_profile("A")};
  // A copy to compare against, since save_profile edits the list it is given and a refused save
  // must leave it untouched.
  const std::vector<Profile> before = list;

  struct Case {
    // Empty when a new profile is added; otherwise the name of the profile being edited.
    std::optional<std::string> old_name;
    std::string new_name;
    std::string message;
  };
  // Blank names are refused, including ones made of non-ASCII spaces. Duplicates are checked
  // against the built-ins too: "Normalne" is refused although the list holds only "A". The last
  // case shows that a rename goes through the same check.
  const Case refused[] = {
      {std::nullopt, "   ", "Wpisz nazwę profilu."},
      {std::nullopt, "", "Wpisz nazwę profilu."},
      {std::nullopt, "\xC2\xA0\t", "Wpisz nazwę profilu."},
      {std::nullopt, "Normalne", "Profil o tej nazwie już istnieje. Wybierz inną nazwę."},
      {std::nullopt, "A", "Profil o tej nazwie już istnieje. Wybierz inną nazwę."},
      {std::string("A"), "Szybkie pakowanie", "Profil o tej nazwie już istnieje. Wybierz inną nazwę."},
  };
  for (const auto& c : refused) {
    const auto saved = save_profile(list, c.old_name, user_profile(c.new_name));
    ASSERT_FALSE(saved) << c.new_name;
    EXPECT_EQ(saved.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(saved.error().message(), c.message);
    EXPECT_EQ(list, before);
  }

  // Names are case-sensitive and stored untrimmed.
  ASSERT_TRUE(save_profile(list, std::nullopt, user_profile("normalne")));
  ASSERT_TRUE(save_profile(list, std::nullopt, user_profile(" B ")));
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "normalne", " B "}));
}

TEST(ProfilesTest, EditRenameAndRemove) {
  std::vector<Profile> list = {user_profile("A"), user_profile("C")};

  // Editing without renaming replaces in place, with no duplicate check.
  ASSERT_TRUE(save_profile(list, std::string("A"), user_profile("A", ArchiveFormat::Zip)));
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(list[0].format, ArchiveFormat::Zip);

  // A rename removes the old name; the new one goes to the end.
  ASSERT_TRUE(save_profile(list, std::string("A"), user_profile("B")));
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"C", "B"}));

  // Editing a built-in without renaming stores an override; renaming it leaves the built-in.
  ASSERT_TRUE(save_profile(list, std::string("Normalne"), user_profile("Normalne", ArchiveFormat::Tar)));
  EXPECT_EQ(all_profiles(list)[0].format, ArchiveFormat::Tar);
  // The edited name belongs to a built-in, so there is nothing to remove from the list; only "Moje
  // szybkie" is added, and slot 1 stays as shipped.
  ASSERT_TRUE(save_profile(list, std::string("Szybkie pakowanie"), user_profile("Moje szybkie")));
  EXPECT_EQ(all_profiles(list)[1], builtin_profiles()[1]);

  // Removing the override brings the built-in back; an unknown name changes nothing.
  remove_profile(list, "Normalne");
  EXPECT_EQ(all_profiles(list)[0], builtin_profiles()[0]);
  const auto before = list;
  remove_profile(list, "nie ma takiego");
  EXPECT_EQ(list, before);

  // Duplicates can't come from save_profile, so the list is built by hand; removal must drop each
  // match, not just the first.
  std::vector<Profile> twins = {user_profile("X"), user_profile("Y"), user_profile("X")};
  remove_profile(twins, "X");
  EXPECT_EQ(names_of(twins), (std::vector<std::string>{"Y"}));

  // put_profile replaces the entry of the same name and clears the built-in flag, so a user's list
  // can't hold a profile that claims to be built in.
  Profile flagged = user_profile("Y", ArchiveFormat::Zip);
  flagged.builtin = true;
  put_profile(twins, flagged);
  ASSERT_EQ(twins.size(), 1u);
  EXPECT_EQ(twins[0].format, ArchiveFormat::Zip);
  EXPECT_FALSE(twins[0].builtin);
}

// Returns a fresh object on each call, so tests can erase or overwrite keys freely. The volume
// size is the largest 64-bit unsigned value, which would lose digits if it ever passed through a
// double.
nlohmann::json full_profile_json() {
  return nlohmann::json::parse(R"({"name":"P","format":"tar_gz","level":"max","suite":"twofish",
    "password":true,"hide_names":false,"volume_size":18446744073709551615,"delete_sources":"wipe",
    "sfx":true,"padding":true,"strong_kdf":true,"builtin":true})");
}

TEST(ProfilesTest, JsonRoundTripKeepsEveryField) {
  const auto read = profile_from_json(full_profile_json());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->format, ArchiveFormat::TarGz);
  EXPECT_EQ(read->level, CompressionLevel::Max);
  EXPECT_EQ(read->suite, CipherSuite::Twofish);
  EXPECT_EQ(read->volume_size, UINT64_MAX);
  EXPECT_EQ(read->delete_sources, DeleteSources::Wipe);
  EXPECT_TRUE(read->password && read->sfx && read->padding && read->strong_kdf && read->builtin);

  const auto written = profile_to_json(*read);
  // Comparing the dumped text also fixes the key order, which a comparison of parsed objects would
  // not notice.
  EXPECT_EQ(written.dump(),
            R"({"name":"P","format":"tar_gz","level":"max","suite":"twofish","password":true,)"
            R"("hide_names":false,"volume_size":18446744073709551615,"delete_sources":"wipe","sfx":true,)"
            R"("padding":true,"strong_kdf":true,"builtin":true})");
  const auto again = profile_from_json(nlohmann::json::parse(written.dump()));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *read);
}

TEST(ProfilesTest, ReadingAcceptsAliasesAndArrayForm) {
  auto json = full_profile_json();
  // Aliases are accepted on reading only: "szybka" becomes Fast, whose own name is "fast".
  json["level"] = "szybka";
  json["format"] = "seven_z";
  json.erase("padding");
  json.erase("strong_kdf");
  json.erase("builtin");
  json["unknown"] = {{"nested", 1}};
  auto read = profile_from_json(json);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->level, CompressionLevel::Fast);
  EXPECT_EQ(compression_level_name(read->level), "fast");
  EXPECT_EQ(read->format, ArchiveFormat::SevenZ);
  // These three keys are optional and read as false when absent.
  EXPECT_FALSE(read->padding || read->strong_kdf || read->builtin);

  // Matching is exact and lower case, and other text falls back to Keep, so a misspelt or
  // unfamiliar value can't cause source files to be deleted.
  for (const char* keep : {"keep", "", "Delete", "WIPE", "usun"}) {
    json["delete_sources"] = keep;
    read = profile_from_json(json);
    ASSERT_TRUE(read) << keep;
    EXPECT_EQ(read->delete_sources, DeleteSources::Keep) << keep;
  }
  json["delete_sources"] = "delete";
  EXPECT_EQ(profile_from_json(json)->delete_sources, DeleteSources::Delete);

  // The array form carries the values in the order the keys are written. Nine elements end at sfx,
  // the last required field; the level "6" is another alias for Normal.
  const auto array = profile_from_json(
      nlohmann::json::parse(R"(["Q","zip","6","aes256",false,true,0,"keep",false])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->name, "Q");
  EXPECT_EQ(array->level, CompressionLevel::Normal);
  EXPECT_FALSE(array->padding);
  // Twelve elements fill the three optional fields too.
  const auto array_full = profile_from_json(
      nlohmann::json::parse(R"(["Q","zip","6","aes256",false,true,0,"keep",false,true,true,true])"));
  ASSERT_TRUE(array_full);
  EXPECT_TRUE(array_full->padding && array_full->strong_kdf && array_full->builtin);
}

TEST(ProfilesTest, ReadingRefusesWhatDoesNotFit) {
  struct Case {
    const char* key;
    nlohmann::json value;
    const char* message;  // when the message is fixed
  };
  // In the rows with two nullptr, the first becomes a JSON null and the second means no fixed
  // message. The last volume size is 2^64, one more than fits, and is parsed from text because no
  // standard integer literal can hold it. Unlike unknown text, a delete_sources value that is not
  // a string is an error.
  const Case cases[] = {
      {"format", "rar", "nieznany format rar"},
      {"format", "SEVEN_Z", "nieznany format SEVEN_Z"},
      {"level", "5", "nieznany poziom 5"},
      {"level", " normal", "nieznany poziom  normal"},
      {"suite", "AES256", nullptr},
      {"suite", "chacha", nullptr},
      {"delete_sources", 1, nullptr},
      {"delete_sources", nullptr, nullptr},
      {"name", nullptr, nullptr},
      {"password", 1, nullptr},
      {"padding", "true", nullptr},
      {"volume_size", -1, nullptr},
      {"volume_size", 1.5, nullptr},
      {"volume_size", nlohmann::json::parse("18446744073709551616"), nullptr},
  };
  for (const auto& c : cases) {
    // Starting from a valid record each time means the changed key alone explains the refusal.
    auto json = full_profile_json();
    json[c.key] = c.value;
    const auto read = profile_from_json(json);
    ASSERT_FALSE(read) << c.key << " " << c.value.dump();
    if (c.message != nullptr) {
      EXPECT_EQ(read.error(), c.message);
    }
  }

  // The other three keys, padding, strong_kdf and builtin, may be absent.
  for (const char* required : {"name", "format", "level", "suite", "password", "hide_names", "volume_size",
                               "delete_sources", "sfx"}) {
    auto json = full_profile_json();
    json.erase(required);
    EXPECT_FALSE(profile_from_json(json)) << required;
  }
  // Eight elements leave out sfx, and thirteen below are one more than there are fields; both are
  // refused.
  EXPECT_FALSE(profile_from_json(nlohmann::json::parse(R"(["Q","zip","6","aes256",false,true,0,"keep"])")));
  EXPECT_FALSE(profile_from_json(
      nlohmann::json::parse(R"(["Q","zip","6","aes256",false,true,0,"keep",false,true,true,true,true])")));
  EXPECT_FALSE(profile_from_json("Q"));
}

}  // namespace
}  // namespace kovra
