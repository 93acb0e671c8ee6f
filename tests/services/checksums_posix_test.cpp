// Hashing and checking refuse a FIFO and a device instead of waiting on them: opening a FIFO
// alone blocks until some writer comes, and a device may never end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "core/services/checksum_list.hpp"
#include "core/services/checksums.hpp"
#include "tests/support/known_digests.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::TempTree;

TEST(ChecksumsPosixTest, AFifoOrADeviceIsAnErrorLineAndTheOtherFilesAreHashed) {
  TempTree tree("checksums-fifo");
  const auto fifo = tree.at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto file = tree.file("abc.txt", "abc");
  const auto results = hash_files({fifo, "/dev/zero", file}, {}, 2);
  ASSERT_EQ(results.size(), 3U);
  for (std::size_t at = 0; at < 2; ++at) {
    EXPECT_EQ(results[at].error, std::string(kNotRegularFileToHash)) << at;
    EXPECT_FALSE(results[at].sha256);
  }
  EXPECT_EQ(results[2].sha256, std::string(testing::kAbcSha256));
}

TEST(ChecksumsPosixTest, AChecksumListThatIsAFifoIsRefusedByName) {
  TempTree tree("checksums-fifo-list");
  const auto fifo = tree.at("SHA256SUMS");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto outcome = check_checksum_list(fifo, 1);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), ErrorKind::InvalidInput);
  EXPECT_NE(outcome.error().message().find("SHA256SUMS"), std::string::npos);
  EXPECT_NE(outcome.error().message().find(kNotRegularFileToHash), std::string::npos);
}

}  // namespace
}  // namespace kovra
