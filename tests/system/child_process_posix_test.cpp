// The supervised child run, with /bin/sh as the child: the request reaches it through the writer
// thread, its answer comes back capped, and cancel and the time limit end it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/system/child_process.hpp"

namespace kovra {
namespace {

ChildRun shell(std::string script, std::size_t cap, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return ChildRun{{"/bin/sh", {"-c", std::move(script)}}, 1ULL << 30, cap, limit, std::chrono::milliseconds(10)};
}

ChildInputWriter sends(std::string text) {
  return [text = std::move(text)](ByteWriter& input) {
    return input.write(std::as_bytes(std::span(text.data(), text.size()))).has_value();
  };
}

TEST(ChildProcessPosixTest, RequestAndAnswerTravelThroughThePipes) {
  const CancelFlag never{0};
  // A request larger than any pipe buffer, echoed while it is written: neither side may stall.
  const std::string big(3 * 1024 * 1024, 'k');
  struct Case {
    std::string script;
    std::string input;
    std::size_t cap;
    std::uint32_t exit_code;
    std::string output;
  };
  const Case cases[] = {
      {"cat; exit 3", "zapytanie", 100, 3, "zapytanie"},
      {"cat", big, big.size() + 1, 0, big},
      // The reader stops at the cap and closes its pipe; the child writing on must not hang.
      {"cat; exit 0", big, 1000, 0, std::string(1000, 'k')},
      {"printf ''", "", 10, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto ended = run_child(shell(c.script, c.cap), sends(c.input), never);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(ended->end, ChildEnd::exited);
    EXPECT_FALSE(ended->output_lost);
    ASSERT_TRUE(ended->output);
    EXPECT_EQ(ended->output->size(), c.output.size());
    EXPECT_TRUE(*ended->output == c.output);
    if (c.cap > c.output.size()) {
      EXPECT_EQ(ended->exit_code, c.exit_code);
    }
  }
}

TEST(ChildProcessPosixTest, AChildThatIgnoresItsInputFailsTheWriteWithoutEndingUs) {
  const CancelFlag never{0};
  auto ended = run_child(shell("exec 0<&-; echo fertig; exit 4", 100), sends(std::string(4 * 1024 * 1024, 'x')), never);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->end, ChildEnd::exited);
  EXPECT_EQ(ended->exit_code, 4u);
  EXPECT_FALSE(ended->input_written);
  EXPECT_EQ(*ended->output, "fertig\n");
}

TEST(ChildProcessPosixTest, CancelAndTheTimeLimitEndTheChild) {
  CancelFlag cancel{0};
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.store(1);
  });
  const auto start = std::chrono::steady_clock::now();
  auto cancelled = run_child(shell("exec sleep 30", 10), sends(""), cancel);
  later.join();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->end, ChildEnd::cancelled);

  const CancelFlag never{0};
  auto timed_out = run_child(shell("exec sleep 30", 10, std::chrono::milliseconds(300)), sends(""), never);
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->end, ChildEnd::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ChildProcessPosixTest, AProgramThatCannotStartIsAnIoError) {
  const CancelFlag never{0};
  const ChildRun run{{"/nonexistent/kovra-worker", {}}, 1ULL << 30, 10, std::chrono::seconds(5)};
  auto ended = run_child(run, sends(""), never);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kovra
