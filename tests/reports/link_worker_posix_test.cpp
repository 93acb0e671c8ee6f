// The launcher of the link worker against stand-in workers (shell scripts started with the
// worker's arguments): what it sends, and how each way a worker can end becomes the result.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "core/reports/link_worker.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

class StandInWorker {
 public:
  // Like the real worker, the stand-in reads its whole request first, unless its body does.
  explicit StandInWorker(std::string_view body, bool body_reads_request = false) : tree_("linkworker") {
    program_ = tree_.at("worker.sh");
    // The stream is a temporary that closes at the end of this statement. The script must be
    // closed before it is started, since Linux refuses to execute a file that is still open for
    // writing.
    std::ofstream(program_) << "#!/bin/sh\n" << (body_reads_request ? "" : "cat >/dev/null\n") << body << "\n";
    ::chmod(program_.c_str(), 0700);
  }
  Result<Report> run(const CancelFlag& cancel, const SecretBuffer* password = nullptr, std::uint64_t seconds = 20) {
    return run_link_worker_program(program_, "/tmp/ein dokument.txt", cancel, password, seconds);
  }

 private:
  testing::TempTree tree_;
  std::filesystem::path program_;
};

// An answer padded with blanks to exactly `size` bytes.
std::string padded_answer(std::size_t size) {
  const std::string answer = R"({"Ok":{"links":[],"notes":[]}})";
  // The script prints the 30-byte answer, then turns zero bytes into blanks for the rest. Blanks
  // after a JSON value are allowed, so only the length decides. `size` must be at least 30, or the
  // subtraction wraps round.
  return "printf '%s' '" + answer + "'; head -c " + std::to_string(size - answer.size()) + " /dev/zero | tr '\\0' ' '";
}

TEST(LinkWorkerPosixTest, EachEndOfTheWorkerGivesItsResult) {
  const CancelFlag never{0};
  const std::string unfinished(kLinkWorkerUnfinishedText);
  struct Case {
    std::string body;
    ErrorKind kind;
    std::string detail;  // of Limit and InvalidInput errors; empty: not compared
    std::uint64_t seconds = 20;
  };
  // An exit with 0 but no answer is invalid input, while a failing exit code, a signal or one byte
  // too many counts as unfinished work. In an Err answer the number selects the kind, and 300 is
  // not a known one; an Ok answer without notes is refused as well. In the last case exec makes
  // the sleep the worker process itself, so stopping the worker leaves no child behind that holds
  // its output open.
  const Case cases[] = {
      {"exit 0", ErrorKind::InvalidInput, ""},
      {"exit 2", ErrorKind::Limit, unfinished},
      {"kill -9 $$", ErrorKind::Limit, unfinished},
      {padded_answer(kLinkAnswerMaxBytes + 1), ErrorKind::Limit, unfinished},
      {R"(printf '{"Err":[1,"x"]}')", ErrorKind::PasswordRequired, ""},
      {R"(printf '{"Err":[2,"x"]}')", ErrorKind::WrongPassword, ""},
      {R"(printf '{"Err":[7,"Analiza linków: PDF, TXT, HTML i URL."]}')", ErrorKind::InvalidInput,
       "Analiza linków: PDF, TXT, HTML i URL."},
      {R"(printf '{"Err":[300,"x"]}')", ErrorKind::InvalidInput, ""},
      {R"(printf '{"Ok":{"links":[]}}')", ErrorKind::InvalidInput, ""},
      {"exec sleep 30", ErrorKind::Limit, "Analiza przekroczyła limit 1 sekund.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    StandInWorker worker(c.body);
    const auto result = worker.run(never, nullptr, c.seconds);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind) << result.error().message();
    if (!c.detail.empty()) {
      EXPECT_EQ(result.error().detail(), c.detail);
    }
  }
}

TEST(LinkWorkerPosixTest, AcceptedAnswersGiveTheReport) {
  const CancelFlag never{0};
  // The limit itself is accepted; the case above with one byte more is refused.
  StandInWorker exact(padded_answer(kLinkAnswerMaxBytes));
  const auto blank = exact.run(never);
  ASSERT_TRUE(blank) << blank.error().message();
  EXPECT_TRUE(blank->links.empty());

  // Keys are found by name, so their order does not matter, and the unknown "extra" is ignored.
  StandInWorker reordered(
      R"(printf '{"Ok":{"notes":["n"],"extra":1,"links":[{"source":"Tekst","target":"https://a.example/"}]}}')");
  const auto report = reordered.run(never);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->links.size(), 1u);
  EXPECT_EQ(report->links[0].target, "https://a.example/");
  EXPECT_EQ(report->notes, std::vector<std::string>{"n"});
}

TEST(LinkWorkerPosixTest, TheWorkerGetsItsSwitchThePathTheStartByteAndThePassword) {
  const CancelFlag never{0};
  // The worker echoes its arguments and the hex of its input as notes.
  StandInWorker echo(R"(input=$(od -An -tx1 | tr -d ' \n'); printf '{"Ok":{"links":[],"notes":["%s","%s","%s"]}}' "$1" "$2" "$input")",
                     true);
  const std::string password = "tajne";
  // The password is copied as raw bytes without a closing zero, which would otherwise show up in
  // the echoed hex.
  const auto secret = secret_from_slice(std::as_bytes(std::span(password.data(), password.size())));
  const auto with = echo.run(never, &secret);
  ASSERT_TRUE(with) << with.error().message();
  // The path has a blank and still arrives as one argument. The input is the start byte 01
  // followed at once by the password: 74 61 6a 6e 65 is "tajne".
  EXPECT_EQ(with->notes, (std::vector<std::string>{"--inspect-links-worker", "/tmp/ein dokument.txt", "0174616a6e65"}));
  const auto without = echo.run(never);
  ASSERT_TRUE(without);
  // Without a password the input ends after the start byte.
  EXPECT_EQ(without->notes.back(), "01");
}

TEST(LinkWorkerPosixTest, CancelEndsTheWorkerAndGivesCancelled) {
  CancelFlag cancel{0};
  StandInWorker slow("exec sleep 30");
  // run() blocks until the worker ends, so the flag has to be set from a second thread while it
  // waits.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.store(1);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto result = slow.run(cancel);
  // The join comes before the first ASSERT, because a failed ASSERT returns from the test, and
  // destroying a thread that can still be joined ends the whole program.
  later.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  // Ten seconds is well below both the 20-second limit of run() and the 30-second sleep, so
  // neither of them can be what ended the worker.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kovra
