// The parallel LZMA2 encoder's stream, joined from pieces compressed on several threads, read
// by xz as raw LZMA2 with the dictionary the stream's property names. Natively only: under Wine
// there is no xz. scripts/setup.sh installs it; a missing xz fails the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codecs/lzma_encoder.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::quoted;

class StringOut final : public ByteWriter {
 public:
  IoResult<void> write(std::span<const std::byte> data) override {
    bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    return {};
  }
  std::string bytes;
};

// Text and noise in runs, so that some chunks compress and some are stored.
std::string mixed(std::size_t size) {
  std::string out;
  out.reserve(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; out.size() < size; ++i) {
    state = state * 1103515245u + 12345u;
    out += (i / 50'000) % 3 == 2 ? static_cast<char>(state >> 24) : "wiersz dziennika numer "[i % 23];
  }
  return out;
}

TEST(Lzma2InteropTest, XzReadsTheJoinedStream) {
  if (testing::kWindowsPaths) GTEST_SKIP() << "xz runs natively only";
  ASSERT_EQ(testing::run_shell("command -v xz >/dev/null"), 0) << "xz is missing: run scripts/setup.sh";
  const std::string input = mixed((3 << 20) + 77);
  StringOut out;
  auto encoder = make_parallel_lzma2_writer({.lzma = {.preset = 6, .dictionary = 1 << 20}, .threads = 4, .chunk = 1 << 20}, out);
  ASSERT_TRUE(encoder.has_value());
  ASSERT_TRUE((*encoder)->write(testing::bytes_of(input)).has_value());
  ASSERT_TRUE((*encoder)->finish().has_value());

  const testing::ScratchDir dir;
  testing::write_whole_file(dir.path() / "strumien.lzma2", out.bytes);
  ASSERT_EQ(testing::run_shell("xz --format=raw --lzma2=dict=1MiB -dc " + quoted(dir.path() / "strumien.lzma2") + " > " +
                               quoted(dir.path() / "wynik")),
            0);
  EXPECT_TRUE(testing::read_whole_file(dir.path() / "wynik") == input);
}

}  // namespace
}  // namespace kovra
