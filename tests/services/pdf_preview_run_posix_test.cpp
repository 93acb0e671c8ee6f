// The preview worker's parent side against small shell workers: what reaches the worker's
// standard input, and how each way a worker can misbehave ends.
#include "core/services/pdf_preview_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/base/le_bytes.hpp"
#include "core/codecs/png_encode.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

// After -c and the script, sh takes the next argument as $0. "worker" fills that place, so the
// given paths arrive as $1 and $2.
ChildCommand shell_worker(const std::string& script, std::vector<std::filesystem::path> arguments = {}) {
  ChildCommand command{"/bin/sh", {"-c", script, "worker"}};
  for (auto& argument : arguments) command.arguments.push_back(std::move(argument));
  return command;
}

SharedDocument document_of(std::string_view text) {
  Bytes bytes;
  append_bytes(bytes, text);
  return std::make_shared<const Bytes>(std::move(bytes));
}

Bytes white_page_reply() {
  // Two rows of a filter byte and nine samples make 20 bytes. They are all zero, which means no
  // filter and black pixels; the tests look only at the size.
  auto png = png_encode_scanlines({3, 2, 8, PngColour::rgb}, std::vector<std::uint8_t>(2 * (1 + 3 * 3), 0));
  std::vector<PreviewRecord> records{{0, 3, 2, std::move(png)}};
  return preview_pages_reply(1, records);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PdfPreviewRunTest, WorkerGetsTheRequestAndItsReplyIsRead) {
  testing::TempTree tree("preview-run");
  const Bytes reply = white_page_reply();
  tree.file("reply", std::string(reinterpret_cast<const char*>(reply.data()), reply.size()));
  const CancelFlag never{0};
  const auto header = preview_request_header(secret_from_slice(std::as_bytes(std::span("tajne", 5))), 10, 4);
  Bytes expected_request;
  {
    // The inner block ends the exposure of the header before it is cloned for the run.
    const ExposedSecret plain(header);
    expected_request.assign(plain.bytes().begin(), plain.bytes().end());
  }
  append_bytes(expected_request, "%PDF");
  // The first cat ends only when its input is closed, so the reply is sent only if the parent
  // closes the pipe after the document. A parent that kept it open would run into the time limit.
  const auto pages = run_preview_worker(shell_worker("cat > \"$1\"; cat \"$2\"", {tree.at("request"), tree.at("reply")}),
                                        secret_clone(header), document_of("%PDF"), never);
  ASSERT_TRUE(pages) << pages.error().message();
  EXPECT_EQ(pages->page_count, 1u);
  ASSERT_EQ(pages->pages.size(), 1u);
  EXPECT_EQ(pages->pages[0].width, 3u);
  const std::string request = file_text(tree.at("request"));
  // Comparing whole files shows that header and document arrive complete, in order and with
  // nothing after them.
  EXPECT_EQ(request, std::string(reinterpret_cast<const char*>(expected_request.data()), expected_request.size()));
}

TEST(PdfPreviewRunTest, MisbehavingWorkersEndInTheirErrors) {
  const std::string unfinished = "Nie ukończono podglądu: limit zasobów albo błąd dokumentu.";
  const std::string too_long = "Podgląd przekroczył limit 45 sekund.";
  using std::chrono::milliseconds;
  struct Case {
    std::string script;
    std::string document;
    milliseconds time_limit;
    std::string detail;
  };
  const milliseconds ample(60'000);
  const milliseconds short_limit(300);
  // Exit code 1 gives the unfinished message even with some output, while the same output with
  // code 0 is judged as a reply and found invalid. With exec the sleep replaces the shell, so
  // ending the worker leaves no child holding the pipes. The 4 MiB documents exceed what a pipe
  // holds. A worker that closes its input and exits with 0 fails for its empty reply, not for the
  // broken write.
  const std::vector<Case> cases{
      {"cat > /dev/null; exit 2", "%PDF", ample, unfinished},
      {"cat > /dev/null; printf KVPV; exit 1", "%PDF", ample, unfinished},
      // One byte beyond the longest reply is read, and that is enough to refuse it.
      {"cat > /dev/null; head -c 100663297 /dev/zero", "%PDF", ample, unfinished},
      {"cat > /dev/null; printf KVPV", "%PDF", ample, invalid_preview_reply_error().detail()},
      {"exec sleep 30", "%PDF", short_limit, too_long},
      // A worker that never reads its input leaves the writer blocked on a full pipe until its end.
      {"exec sleep 30", std::string(4 << 20, 'x'), short_limit, too_long},
      {"exec 0<&-; exit 0", std::string(4 << 20, 'x'), ample, invalid_preview_reply_error().detail()},
  };
  const CancelFlag never{0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The time limit is passed in so the slow cases take 300 ms; the error text names 45 seconds
    // regardless.
    const auto pages = run_preview_worker(shell_worker(c.script), preview_request_header(std::nullopt, 0, c.document.size()),
                                          document_of(c.document), never, c.time_limit);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(pages.error().detail(), c.detail);
  }
}

TEST(PdfPreviewRunTest, CancelEndsARunningWorker) {
  CancelFlag cancel{0};
  std::thread canceller([&] {
    // The delay gives the worker time to start, so the flag is meant to be seen during the wait
    // for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.store(1);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto pages = run_preview_worker(shell_worker("exec sleep 30"), preview_request_header(std::nullopt, 0, 4),
                                        document_of("%PDF"), cancel);
  // Joined before the first ASSERT, which returns on failure: destroying a thread that is still
  // joinable would end the program.
  canceller.join();
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().kind(), ErrorKind::Cancelled);
  // Far below the worker's own 30 s and the 45 s limit: the cancel ended it, not its end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(PdfPreviewRunTest, WorkerThatCannotStartIsAnIoError) {
  const CancelFlag never{0};
  const auto pages = run_preview_worker({"/nonexistent/kovra", {"--pdf-preview-worker"}},
                                        preview_request_header(std::nullopt, 0, 4), document_of("%PDF"), never);
  ASSERT_FALSE(pages);
  // A program that cannot be started is told apart by its kind from a worker that started and
  // failed, which gives InvalidInput.
  EXPECT_EQ(pages.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kovra
