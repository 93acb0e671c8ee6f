/*
 * Tables of inputs and expected results pin the mapping between enum values and their codes,
 * names, labels and accepted spellings. Archive formats have two readers with different rules: one
 * for typed names and one for serialised names, which returns an error text instead of an empty
 * optional. Compression levels and hash algorithms are parsed from text, while the policy modes
 * are read from JSON values. The refused spellings matter as much as the accepted ones, since they
 * fix where each parser stops being lenient.
 */
#include "core/base/names.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kovra {
namespace {

using F = ArchiveFormat;

TEST(ArchiveFormatTest, CodesNamesExtensionsAndLabels) {
  struct Row {
    std::uint8_t code;
    const char* name;
    const char* extension;
    const char* label;
  };
  const Row rows[] = {
      {0, "kovra", "kvip", "Kovra"},        {1, "zip", "zip", "ZIP"},
      {2, "seven_z", "7z", "7z"},           {3, "tar", "tar", "TAR"},
      {4, "tar_gz", "tar.gz", "TAR.GZ"},    {5, "tar_bz2", "tar.bz2", "TAR.BZ2"},
      {6, "tar_xz", "tar.xz", "TAR.XZ"},    {7, "tar_zst", "tar.zst", "TAR.ZST"},
      {8, "gz", "gz", "GZIP"},              {9, "bz2", "bz2", "BZIP2"},
      {10, "xz", "xz", "XZ"},               {11, "zst", "zst", "ZSTD"},
      {12, "rar", "rar", "RAR"},            {13, "iso", "iso", "ISO"},
      {14, "cab", "cab", "CAB"},            {15, "other", "", "archiwum"},
  };
  for (const auto& row : rows) {
    const auto format = archive_format_from_code(row.code);
    // The code is widened to int because a uint8_t would be streamed as a character.
    ASSERT_TRUE(format.has_value()) << int{row.code};
    EXPECT_EQ(archive_format_name(*format), row.name);
    EXPECT_EQ(archive_format_extension(*format), row.extension);
    EXPECT_EQ(archive_format_label(*format), row.label);
    // Writable formats take the codes 0 to 7, so tar_zst (7) is writable and gz (8) is not; a
    // format inserted in between would break this comparison.
    EXPECT_EQ(is_writable_format(*format), row.code <= 7) << row.name;
  }
  // 16 is the first code past the last format, and 255 is the largest a uint8_t can hold.
  EXPECT_FALSE(archive_format_from_code(16).has_value());
  EXPECT_FALSE(archive_format_from_code(255).has_value());
}

TEST(ArchiveFormatTest, NameParser) {
  struct Case {
    const char* text;
    std::optional<ArchiveFormat> expected;
  };
  // Leading dots are dropped, however many, and ASCII case is ignored: "...ZIP" becomes "zip".
  // Trailing dots, spaces and the non-ASCII "İ" are not forgiven. "seven_z" is matched only in
  // exact lower case, and formats that cannot be written are refused even by their own names.
  const Case cases[] = {
      {"kovra", F::Kovra},   {"KVIP", F::Kovra},     {"KoVrA", F::Kovra},
      {"zip", F::Zip},       {".zip", F::Zip},       {"...ZIP", F::Zip},
      {"7z", F::SevenZ},     {"7Z", F::SevenZ},      {"7zip", F::SevenZ},
      {"seven_z", F::SevenZ}, {"SEVEN_Z", {}},       {"Seven_z", {}},
      {"tar", F::Tar},       {"tgz", F::TarGz},      {"targz", F::TarGz},
      {"TAR.GZ", F::TarGz},  {".tgz", F::TarGz},     {"tbz2", F::TarBz2},
      {"tarbz2", F::TarBz2}, {"tar.bz2", F::TarBz2}, {"txz", F::TarXz},
      {"tarxz", F::TarXz},   {"tar.xz", F::TarXz},   {"tzst", F::TarZst},
      {"tarzst", F::TarZst}, {"tar.zst", F::TarZst},
      // Only the serialised-name reader reads "_" as ".".
      {"tar_gz", {}},
      {"gz", {}},   {"bz2", {}},  {"xz", {}},   {"zst", {}},     {"rar", {}},
      {"iso", {}},  {"cab", {}},  {"other", {}}, {"", {}},       {"...", {}},
      {" zip", {}}, {"zip ", {}}, {"zi", {}},    {"zipx", {}},   {"tar.", {}},
      {"z.ip", {}}, {"ZİP", {}},  {"7z.", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_format_from_name(c.text), c.expected) << c.text;
}

TEST(ArchiveFormatTest, SerialisedNameReader) {
  struct Case {
    const char* text;
    std::optional<ArchiveFormat> expected;
  };
  // After "_" is read as ".", the rules for typed names apply: "_tgz" becomes ".tgz" and then
  // "tgz", while "tar__gz" becomes "tar..gz" and matches nothing. "seven_z" has to be recognised
  // with its underscore intact, since "seven.z" is refused.
  const Case cases[] = {
      {"kovra", F::Kovra},     {"zip", F::Zip},         {"seven_z", F::SevenZ},
      {"7Z", F::SevenZ},       {"tar", F::Tar},         {"tar_gz", F::TarGz},
      {"TAR_GZ", F::TarGz},    {"tar.gz", F::TarGz},    {".tgz", F::TarGz},
      {"_tgz", F::TarGz},      {"tar_bz2", F::TarBz2},  {"tar_xz", F::TarXz},
      {"tar_zst", F::TarZst},  {"SEVEN_Z", {}},         {"seven.z", {}},
      {"gz", {}},              {"rar", {}},             {"other", {}},
      {"", {}},                {"tar__gz", {}},
  };
  for (const auto& c : cases) {
    const auto read = read_archive_format(c.text);
    if (c.expected) {
      EXPECT_EQ(read, *c.expected) << c.text;
    } else {
      // The assertion ends the test here, because error() may be read only when there is no value.
      ASSERT_FALSE(read.has_value()) << c.text;
      // The message repeats the text as it was given, before any change of case or underscores.
      EXPECT_EQ(read.error(), std::string("nieznany format ") + c.text);
    }
  }
}

TEST(CompressionLevelTest, NamesAndZstdLevels) {
  struct Row {
    std::uint8_t code;
    const char* name;
    int data;
    int manifest;
  };
  // The manifest level never drops below 6, even when the data is stored at 0 or compressed at 1;
  // only max raises it, to 19, together with the data.
  const Row rows[] = {{0, "store", 0, 6}, {1, "fast", 1, 6}, {2, "normal", 6, 6}, {3, "max", 19, 19}};
  for (const auto& row : rows) {
    const auto level = compression_level_from_code(row.code);
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(compression_level_name(*level), row.name);
    EXPECT_EQ(kovra_data_zstd_level(*level), row.data) << row.name;
    EXPECT_EQ(kovra_manifest_zstd_level(*level), row.manifest) << row.name;
  }
  EXPECT_FALSE(compression_level_from_code(4).has_value());
}

TEST(CompressionLevelTest, LevelParser) {
  using L = CompressionLevel;
  struct Case {
    const char* text;
    std::optional<CompressionLevel> expected;
  };
  // The digits are not the enum's codes: "6" selects Normal, whose code is 2, while "2" itself is
  // refused. "19" is refused too, although it is the zstd level that Max leads to. Words must
  // match in full apart from case, so "maximum" fails.
  const Case cases[] = {
      {"0", L::Store},       {"store", L::Store},       {"brak", L::Store},
      {"BRAK", L::Store},    {"1", L::Fast},            {"fast", L::Fast},
      {"szybka", L::Fast},   {"6", L::Normal},          {"normal", L::Normal},
      {"Normalna", L::Normal}, {"9", L::Max},           {"max", L::Max},
      {"MAX", L::Max},       {"maksymalna", L::Max},
      {"2", {}}, {"3", {}}, {"5", {}}, {"7", {}}, {"8", {}}, {"19", {}}, {"00", {}},
      {" max", {}}, {"max ", {}}, {"", {}}, {"maximum", {}}, {"ultra", {}}, {"szybką", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_level_name(c.text), c.expected) << c.text;
  EXPECT_EQ(unknown_level_message("ultra"), "nieznany poziom ultra");
}

TEST(HashAlgorithmTest, LabelsAndParser) {
  using H = HashAlgorithm;
  EXPECT_EQ(hash_algorithm_label(H::Sha256), "SHA-256");
  EXPECT_EQ(hash_algorithm_label(H::Sha512), "SHA-512");
  EXPECT_EQ(hash_algorithm_label(H::Sha3_256), "SHA3-256");
  EXPECT_EQ(hash_algorithm_label(H::Blake3), "BLAKE3");
  struct Case {
    const char* text;
    std::optional<HashAlgorithm> expected;
  };
  // "-" and "_" are ignored wherever they stand, so "s-h_a-2_5-6" reduces to "sha256" and "--" to
  // an empty text that matches nothing. Spaces and dots are kept and make the name unknown. A bare
  // "sha3" means the 256-bit variant.
  const Case cases[] = {
      {"sha256", H::Sha256},   {"SHA-256", H::Sha256},   {"sha_256", H::Sha256},
      {"-sha256-", H::Sha256}, {"s-h_a-2_5-6", H::Sha256}, {"SHA512", H::Sha512},
      {"sha-512", H::Sha512},  {"sha3", H::Sha3_256},    {"SHA3-256", H::Sha3_256},
      {"sha3_256", H::Sha3_256}, {"blake3", H::Blake3},  {"BLAKE-3", H::Blake3},
      {"B3", H::Blake3},       {"_b3_", H::Blake3},
      {"sha1", {}}, {"SHA-1", {}}, {"md5", {}}, {"sha", {}}, {"sha384", {}},
      {"blake2", {}}, {"", {}}, {"--", {}}, {" sha256", {}}, {"sha.256", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hash_algorithm(c.text), c.expected) << c.text;
}

TEST(PolicyModeTest, NamesRoundTrip) {
  for (const auto mode : {UpdatesMode::Auto, UpdatesMode::Manual, UpdatesMode::Off}) {
    // The name goes through a JSON string, the form in which the reader receives it.
    EXPECT_EQ(read_updates_mode(nlohmann::json(updates_mode_name(mode))), mode);
  }
  for (const auto mode : {ProxyMode::Auto, ProxyMode::Direct}) {
    EXPECT_EQ(read_proxy_mode(nlohmann::json(proxy_mode_name(mode))), mode);
  }
  // Literal names are checked as well, because a round trip would still pass if a name changed in
  // the writer and the reader alike.
  EXPECT_EQ(updates_mode_name(UpdatesMode::Manual), "manual");
  EXPECT_EQ(proxy_mode_name(ProxyMode::Direct), "direct");
}

TEST(PolicyModeTest, ReadersOfNamedValues) {
  const auto json = [](const char* text) { return nlohmann::json::parse(text); };
  // Besides a plain string, an object whose single key is the name and whose value is null is
  // accepted.
  EXPECT_EQ(read_updates_mode(json(R"({"off": null})")), UpdatesMode::Off);
  EXPECT_EQ(read_proxy_mode(json(R"({"direct": null})")), ProxyMode::Direct);

  const char* const updates = "expected one of `auto`, `manual`, `off`";
  struct Case {
    const char* json;
    const char* quoted;
  };
  // A string, or the sole key of an object holding null, is quoted bare in the error; other values
  // are quoted as compact JSON. The object with two keys comes back with "auto" first, because
  // nlohmann::json keeps object keys sorted. Names are case-sensitive here, unlike in the parsers
  // above.
  const Case refused[] = {
      {R"("Auto")", "Auto"},
      {R"("")", ""},
      {R"(" off")", " off"},
      {R"("wyłączone")", "wyłączone"},
      {R"({"Off": null})", "Off"},
      {R"({"off": 1})", R"({"off":1})"},
      {R"({"off": null, "auto": null})", R"({"auto":null,"off":null})"},
      {R"(2)", "2"},
      {R"(null)", "null"},
      {R"(["off"])", R"(["off"])"},
  };
  for (const auto& c : refused) {
    const auto read = read_updates_mode(json(c.json));
    ASSERT_FALSE(read.has_value()) << c.json;
    EXPECT_EQ(read.error(), std::string("unknown variant `") + c.quoted + "`, " + updates);
  }
  // "manual" is valid for updates but not for the proxy, whose message lists its own two names.
  const auto proxy = read_proxy_mode(json(R"("manual")"));
  ASSERT_FALSE(proxy.has_value());
  EXPECT_EQ(proxy.error(), "unknown variant `manual`, expected one of `auto`, `direct`");
}

}  // namespace
}  // namespace kovra
