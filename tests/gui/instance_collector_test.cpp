/*
 * Checks how paths handed over by other program instances are accepted and put in order. A path
 * arrives as a tag plus bytes that hold a token and UTF-16 text; accepted_handover_path returns it
 * as UTF-8 or returns nothing. The accepted paths are then sorted and freed of duplicates by
 * ordered_collected_paths. The file system is replaced by a callback, so no real files are needed.
 */
#include "gui/shell/instance_collector.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kovra::gui {
namespace {

// The bytes count up from 0xA0, so they all differ and a token read from a shifted position would
// not match.
const HandoverToken kToken = [] {
  HandoverToken token{};
  for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<std::byte>(0xA0 + i);
  return token;
}();

// The set is moved into the returned function, which therefore stays valid after this call. Paths
// match only as exact text.
std::function<bool(std::string_view)> existing(std::set<std::string> paths) {
  return [paths = std::move(paths)](std::string_view path) { return paths.contains(std::string(path)); };
}

TEST(InstanceCollector, TagIsKvrpInTheLowFourBytes) {
  EXPECT_EQ(kHandoverTag & 0xFF, static_cast<std::uint64_t>('P'));
  // The shift keeps whatever lies above the low 24 bits, so equality with 'K' also proves that the
  // upper 32 bits are zero.
  EXPECT_EQ(kHandoverTag >> 24, static_cast<std::uint64_t>('K'));
  EXPECT_EQ(collector_mutex_name("pack"), "Local\\Kovra.ctx.pack");
}

TEST(InstanceCollector, AcceptsOnlyOurAbsoluteExistingPaths) {
  const auto exists = existing({"C:\\Sprawy\\a.txt", "C:\\Sprawy\\zdjęcie.jpg", "\\\\serwer\\udzial\\b"});
  HandoverToken other = kToken;
  other[0] = std::byte{0};
  struct Case {
    std::uint64_t tag;
    std::vector<std::byte> data;
    std::optional<std::string> accepted;
  };
  // Each refused row breaks one condition: the tag, the token, an absolute path, an existing path
  // or the length. "C:Sprawy" names a drive but is relative to that drive's current folder, and
  // eight bytes are shorter than the token.
  const std::vector<Case> cases = {
      {kHandoverTag, handover_payload(kToken, u"C:\\Sprawy\\a.txt"), "C:\\Sprawy\\a.txt"},
      {kHandoverTag, handover_payload(kToken, u"C:\\Sprawy\\zdjęcie.jpg"), "C:\\Sprawy\\zdjęcie.jpg"},
      {kHandoverTag, handover_payload(kToken, u"\\\\serwer\\udzial\\b"), "\\\\serwer\\udzial\\b"},
      {0x5052564B, handover_payload(kToken, u"C:\\Sprawy\\a.txt"), std::nullopt},           // bytes reversed
      {kHandoverTag | (1ull << 32), handover_payload(kToken, u"C:\\Sprawy\\a.txt"), std::nullopt},
      {kHandoverTag, handover_payload(other, u"C:\\Sprawy\\a.txt"), std::nullopt},
      {kHandoverTag, handover_payload(kToken, u"Sprawy\\a.txt"), std::nullopt},            // relative
      {kHandoverTag, handover_payload(kToken, u"C:Sprawy\\a.txt"), std::nullopt},
      {kHandoverTag, handover_payload(kToken, u"C:\\Sprawy\\brak.txt"), std::nullopt},     // missing
      {kHandoverTag, std::vector<std::byte>(kToken.begin(), kToken.begin() + 8), std::nullopt},
      {kHandoverTag, {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(accepted_handover_path(c.tag, c.data, kToken, exists), c.accepted);
}

TEST(InstanceCollector, LoneSurrogateAndOddByteAreTolerated) {
  std::u16string path = u"C:\\x";
  path.push_back(char16_t{0xD800});
  std::vector<std::byte> data = handover_payload(kToken, path);
  data.push_back(std::byte{0x41});
  std::string seen;
  const auto record = [&](std::string_view p) {
    seen = p;
    return true;
  };
  // The unpaired 0xD800 becomes U+FFFD, which is EF BF BD in UTF-8, and the single byte left after
  // the last 16-bit unit is ignored. The existence check sees the same converted text.
  EXPECT_EQ(accepted_handover_path(kHandoverTag, data, kToken, record), "C:\\x\xef\xbf\xbd");
  EXPECT_EQ(seen, "C:\\x\xef\xbf\xbd");
}

TEST(InstanceCollector, OrderIsByComponentsAndDuplicatesGo) {
  struct Case {
    std::vector<std::string> arrived;
    std::vector<std::string> ordered;
  };
  const std::vector<Case> cases = {
      {{"C:\\b", "C:\\a", "C:\\c"}, {"C:\\a", "C:\\b", "C:\\c"}},
      // Component order, not text order: "a b" sorts after "a" whose component ends first.
      {{"C:\\a b", "C:\\a\\x", "C:\\a"}, {"C:\\a", "C:\\a\\x", "C:\\a b"}},
      // Bytewise and case-sensitive: upper case first, then lower, then non-ASCII.
      {{"C:\\ą", "C:\\b", "C:\\B"}, {"C:\\B", "C:\\b", "C:\\ą"}},
      // Separators and repeated ones do not matter; the first arrival's form stays.
      {{"C:\\own\\x", "C:/own/x", "C:\\own\\\\x\\"}, {"C:\\own\\x"}},
      {{"C:/z", "C:\\a", "C:\\z"}, {"C:\\a", "C:/z"}},
      {{"C:\\only"}, {"C:\\only"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ordered_collected_paths(c.arrived), c.ordered);
}

TEST(InstanceCollector, ThirtyShuffledArrivalsComeOutSorted) {
  std::vector<std::string> expected;
  // Starting at 100 keeps the numbers at three digits, so text order equals number order.
  for (int i = 0; i < 30; ++i) expected.push_back("C:\\dane\\plik" + std::to_string(100 + i) + ".txt");
  std::vector<std::string> arrived;
  // 7 and 30 share no factor, so i * 7 % 30 visits each index once: 0, 7, 14, 21, 28, 5 and so on.
  for (int i = 0; i < 30; ++i) arrived.push_back(expected[static_cast<std::size_t>((i * 7) % 30)]);
  arrived.push_back(expected[3]);
  EXPECT_EQ(ordered_collected_paths(arrived), expected);
}

}  // namespace
}  // namespace kovra::gui
