/*
 * Checks what an update download leaves on disk and which error it reports. Packages are described
 * by address, hash and size, then fetched through a scripted transport that answers by path or
 * through a loopback server. download_error reduces a result to its message, so refusals can be
 * compared as text. After a refusal the folder must be empty, so a partly written file fails the
 * test as well.
 */
#include "core/services/update_download.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_tree.hpp"
#include "tests/support/update_fixtures.hpp"
#include "tests/support/update_server.hpp"
#include "tests/support/update_transport.hpp"

namespace kovra {
namespace {

using testing::package_of;
using testing::ScriptedAnswer;
using testing::ScriptedTransportGuard;
using testing::TempTree;

const std::string kBody = "zawartosc paczki aktualizacji";

// Worked out anew at each call, also as a default argument, and far enough away that the deadline
// cannot be the reason for another failure.
UpdateClock::time_point far_deadline() { return UpdateClock::now() + std::chrono::hours(1); }

// The text for success is no real message, so a download that should have been refused shows up as
// a plain mismatch.
std::string download_error(const Package& package, const std::filesystem::path& folder,
                           UpdateClock::time_point deadline = far_deadline()) {
  const auto result = download_package(package, folder, deadline, nullptr);
  return result ? "(downloaded)" : result.error().message();
}

TEST(UpdateDownload, GoodPackageIsKeptUnderItsName) {
  ScriptedTransportGuard guard;
  // Two chunks, 5 bytes and the remaining 24, so that progress is reported more than once.
  guard.transport->answers["/r/paczka.tar"] = ScriptedAnswer(200, {kBody.substr(0, 5), kBody.substr(5)});
  guard.transport->answers["/r/"] = ScriptedAnswer(200, {kBody});
  TempTree tree("update-download");
  auto package = package_of("https://kovra.invalid/r/paczka.tar", kBody);
  // The hash is put in upper case to show that its comparison ignores the case of the hex digits.
  for (char& c : package.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::uint64_t> progress;
  // Nothing in the test creates nowy/folder, so the download has to. The callback returns true to
  // let the download go on.
  const auto file = download_package(package, tree.at("nowy/folder"), far_deadline(),
                                     [&](std::uint64_t received) {
                                       progress.push_back(received);
                                       return true;
                                     });
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(*file, tree.at("nowy/folder/paczka.tar"));
  EXPECT_EQ(testing::contents(*file), kBody);
  // Progress is the running total and not the size of the chunk: 5 and then 29.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{5, kBody.size()}));

  // The address ends in a slash and so gives no file name; a fixed name is used instead.
  const auto unnamed = download_package(package_of("https://kovra.invalid/r/", kBody), tree.root(), far_deadline(), nullptr);
  ASSERT_TRUE(unnamed) << unnamed.error().message();
  EXPECT_EQ(unnamed->filename(), "kovra-update.bin");
}

// Every refusal leaves the folder without a file.
TEST(UpdateDownload, RefusalsLeaveNoFile) {
  ScriptedTransportGuard guard;
  auto& answers = guard.transport->answers;
  answers["/p.bin"] = ScriptedAnswer(200, {kBody});
  // The body is complete, yet the answer ends in a timeout, so the download must fail even though
  // the right bytes arrived.
  answers["/cut.bin"] = ScriptedAnswer(200, {kBody}, {}, NetworkError{NetworkFailure::timeout, {}});
  const std::string tampered = "Naruszona integralność archiwum: pobrany plik ma inna sume SHA-256 niz podpisany opis - odrzucony";
  const auto good = package_of("https://kovra.invalid/p.bin", kBody);
  auto wrong_digit = good;
  // The digit is certain to change: 0 becomes 1 and anything else becomes 0.
  wrong_digit.sha256[10] = wrong_digit.sha256[10] == '0' ? '1' : '0';
  // The body has 29 bytes. A declared 30 is found out at the end and reported like a wrong hash; a
  // declared 28 is exceeded while the body arrives and gives the size message.
  auto one_more = good;
  one_more.size += 1;
  auto one_less = good;
  one_less.size -= 1;
  auto missing = good;
  missing.url = "https://kovra.invalid/missing.bin";
  auto cut = package_of("https://kovra.invalid/cut.bin", kBody);
  struct Case {
    Package package;
    std::string error;
  };
  // On Windows CON is a device name, a trailing dot is dropped and a colon names a stream, so none
  // of the three makes an ordinary file. Their paths have no scripted answer and would end in code
  // 404 if they were requested, so the name message shows that the refusal comes earlier.
  const std::vector<Case> cases = {
      {wrong_digit, tampered},
      {one_more, tampered},
      {one_less, "Aktualizacja: plik wiekszy niz dozwolony"},
      {missing, "Aktualizacja: serwer zwrocil kod 404"},
      {cut, "Aktualizacja: przekroczono czas oczekiwania na serwer"},
      {Package{"https://kovra.invalid/CON.zip", good.sha256, 1}, "Aktualizacja: niedozwolona nazwa pliku"},
      {Package{"https://kovra.invalid/x.", good.sha256, 1}, "Aktualizacja: niedozwolona nazwa pliku"},
      {Package{"https://kovra.invalid/a:b", good.sha256, 1}, "Aktualizacja: niedozwolona nazwa pliku"},
      {Package{"https://evil.example/p.bin", good.sha256, 1},
       "Aktualizacja: niedozwolony serwer evil.example - aktualizacje pobieram tylko z kovra.invalid"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a file left by one cannot blur the next.
    TempTree tree("update-refused");
    EXPECT_EQ(download_error(c.package, tree.root()), c.error) << c.package.url << " " << c.package.size;
    EXPECT_EQ(testing::tree_of(tree.root()), std::vector<std::string>{}) << c.package.url;
  }
}

TEST(UpdateDownload, SizeLimitIsCheckedBeforeAnyRequest) {
  ScriptedTransportGuard guard;
  TempTree tree("update-size");
  // The limit is inclusive. A package of exactly this size gets as far as the request and its 404,
  // while one byte more is refused with no request recorded.
  const Package at_limit{"https://kovra.invalid/big.bin", std::string(64, '0'), kMaxUpdatePackageBytes};
  auto over = at_limit;
  over.size += 1;
  EXPECT_EQ(download_error(over, tree.root()), "Aktualizacja: paczka jest za duza");
  EXPECT_TRUE(guard.transport->requests.empty());
  EXPECT_EQ(download_error(at_limit, tree.root()), "Aktualizacja: serwer zwrocil kod 404");
  EXPECT_EQ(guard.transport->requests.size(), 1u);
}

TEST(UpdateDownload, ChunkAfterTheDeadlineStopsTheDownload) {
  ScriptedTransportGuard guard;
  guard.transport->answers["/p.bin"] = ScriptedAnswer(200, {kBody});
  TempTree tree("update-late");
  // A deadline one second in the past gives the same outcome at each run, without waiting.
  EXPECT_EQ(download_error(package_of("https://kovra.invalid/p.bin", kBody), tree.root(),
                           UpdateClock::now() - std::chrono::seconds(1)),
            "Aktualizacja: przekroczony czas pobierania");
  EXPECT_EQ(testing::tree_of(tree.root()), std::vector<std::string>{});
}

// A starter that stops waiting (the window ending) ends the download at its next chunk, with no
// file left behind.
TEST(UpdateDownload, StoppedChannelEndsTheDownload) {
  ScriptedTransportGuard guard;
  guard.transport->answers["/p.bin"] = ScriptedAnswer(200, {kBody.substr(0, 5), kBody.substr(5)});
  TempTree tree("update-stopped");
  auto channel = std::make_shared<DownloadChannel>();
  // Stopped before the download begins, so the first chunk already meets the stop.
  channel->stop();
  run_update_download(package_of("https://kovra.invalid/p.bin", kBody), tree.root(), far_deadline(), channel);
  // The messages are read after the download has returned, with a deadline of now, so nothing is
  // waited for. The last one must carry the final result.
  std::optional<DownloadMessage> last;
  while (auto message = channel->receive_until(UpdateClock::now())) last = std::move(message);
  ASSERT_TRUE(last && last->done);
  ASSERT_FALSE(*last->done);
  EXPECT_EQ(last->done->error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(testing::tree_of(tree.root()), std::vector<std::string>{});
}

TEST(UpdateDownload, AllowanceGrowsWithTheSize) {
  // 600 seconds plus one for each whole 32768 bytes: 32767 adds none and 32768 adds one. The
  // largest package adds 16384, so a change of kMaxUpdatePackageBytes changes the last number.
  EXPECT_EQ(download_allowance(0).count(), 600);
  EXPECT_EQ(download_allowance(32767).count(), 600);
  EXPECT_EQ(download_allowance(32768).count(), 601);
  EXPECT_EQ(download_allowance(kMaxUpdatePackageBytes).count(), 16984);
}

TEST(UpdateDownloadLoopback, TricklingServerMissesTheDeadline) {
  testing::UpdateServer server;
  KOVRA_REQUIRE_UPDATE_SERVER(server);
  // The body has to be large enough that the slow route cannot send it within the 700 milliseconds
  // below.
  const std::string body(20 * 1024, 'x');
  server.put("slow.bin", body);
  TempTree tree("update-trickle");
  const auto started = UpdateClock::now();
  EXPECT_EQ(download_error(package_of("https://kovra.invalid/trickle/slow.bin", body), tree.root(),
                           started + std::chrono::milliseconds(700)),
            "Aktualizacja: przekroczony czas pobierania");
  EXPECT_EQ(testing::tree_of(tree.root()), std::vector<std::string>{});
}

TEST(UpdateDownloadLoopback, WholeAndCutBodies) {
  testing::UpdateServer server;
  KOVRA_REQUIRE_UPDATE_SERVER(server);
  std::string body(300'000, '\0');
  // The pattern repeats after 253 bytes, which does not line up with buffers sized in powers of
  // two, so a lost or repeated block changes the content.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
  server.put("p.bin", body);
  TempTree tree("update-loopback");
  const auto file = download_package(package_of("https://kovra.invalid/p.bin", body), tree.root(), far_deadline(), nullptr);
  ASSERT_TRUE(file) << file.error().message();
  // Compared inside EXPECT_TRUE so that a failure does not print 300,000 bytes.
  EXPECT_TRUE(testing::contents(*file) == body);
  // The server announces one byte more than it sends, then closes.
  TempTree cut("update-liar");
  // The package declares the extra byte too, so the size limit does not stop the transfer and the
  // short body itself must be noticed. Which error reports it is left open.
  auto longer = package_of("https://kovra.invalid/liar/p.bin", body);
  longer.size += 1;
  EXPECT_NE(download_error(longer, cut.root()), "(downloaded)");
  EXPECT_EQ(testing::tree_of(cut.root()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kovra
