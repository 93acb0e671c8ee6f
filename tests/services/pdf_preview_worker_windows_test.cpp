// kovra.exe in its preview worker role, started for real beside a stand-in PDF engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/le_bytes.hpp"
#include "core/services/pdf_preview_protocol.hpp"
#include "core/services/pdf_preview_run.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// The exit code and the output belong together, since preview_worker_outcome needs both to tell
// pages from an error. A worker that could not be started keeps the defaults, exit code 0 and no
// output; the failed expectation in run_worker tells that case apart.
struct WorkerRun {
  DWORD exit_code = 0;
  bool killed = false;  // still running at the time limit
  std::vector<std::byte> output;
};

// Binary mode keeps the reply byte for byte, without line end translation. A file that cannot be
// opened reads as empty.
std::vector<std::byte> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::byte> out;
  append_bytes(out, text);
  return out;
}

// Opens a file the child process may use. The TRUE in the attributes makes the handle inheritable;
// without it the values put into STARTUPINFOW would mean nothing in the worker. The caller closes
// the handle.
HANDLE inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the worker of the folder's kovra.exe with the request on standard input.
WorkerRun run_worker(const std::filesystem::path& folder, std::span<const std::byte> request, DWORD limit_ms = 20'000) {
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // whole request is on disk before the file is opened for the worker. With a file as input, a
    // worker that ends without reading cannot block the test as a full pipe could.
    std::ofstream(folder / "in", std::ios::binary)
        .write(reinterpret_cast<const char*>(request.data()), static_cast<std::streamsize>(request.size()));
  }
  const HANDLE input = inheritable(folder / "in", GENERIC_READ, OPEN_EXISTING);
  // CREATE_ALWAYS empties the reply of an earlier run. Tests start several workers in one folder,
  // and an old reply could otherwise pass for a new one.
  const HANDLE output = inheritable(folder / "out", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // Without this flag the three standard handles below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = nullptr;
  // The path is quoted because it may hold spaces. The string is not const because CreateProcessW
  // may write into the command line buffer.
  std::wstring line = L"\"" + (folder / "kovra.exe").wstring() + L"\" --pdf-preview-worker";
  PROCESS_INFORMATION process{};
  WorkerRun run;
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      folder.c_str(), &startup, &process);
  // The child has its own copies by now. Closing ours before the early return covers the failed
  // start as well.
  CloseHandle(input);
  CloseHandle(output);
  EXPECT_TRUE(started);
  if (!started) return run;
  // TerminateProcess only asks for the end, so the second wait is needed before the exit code is
  // final and the output file is complete. A worker ended here reports exit code 1.
  if (WaitForSingleObject(process.hProcess, limit_ms) == WAIT_TIMEOUT) {
    run.killed = true;
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.output = file_bytes(folder / "out");
  return run;
}

// Builds the input as one run of bytes, the header and then the document. For "pages=3" the header
// is told a length of 7 and 7 bytes follow it. No password and a wrong password are different
// requests, hence the optional.
std::vector<std::byte> request(std::string_view document, std::optional<std::string_view> password = std::nullopt,
                               std::uint32_t first_page = 0) {
  std::optional<SecretBuffer> secret;
  if (password) secret = secret_from_slice(std::as_bytes(std::span(password->data(), password->size())));
  const auto header = preview_request_header(secret, first_page, document.size());
  // The header is readable only through this object, so its bytes are copied into the result while
  // it is in scope.
  const ExposedSecret use(header);
  std::vector<std::byte> out(use.bytes().begin(), use.bytes().end());
  append_bytes(out, document);
  return out;
}

class PdfPreviewWorkerWindowsTest : public ::testing::Test {
 protected:
  // A folder holding a copy of kovra.exe and, unless none, the engine given.
  std::filesystem::path program_with(std::optional<std::filesystem::path> engine) {
    // Each call takes a new number, so programs with different engines can stand side by side in
    // one test. copy_file refuses an existing target, so reusing a folder would fail.
    const auto folder = scratch_.path() / std::to_string(next_++);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(KOVRA_GUI_PATH), folder / "kovra.exe");
    // The copy is named pdfium.dll whatever the given file is called, since that is the name the
    // worker reports in its errors.
    if (engine) std::filesystem::copy_file(*engine, folder / "pdfium.dll");
    return folder;
  }

  testing::ScratchDir scratch_;
  int next_ = 0;
};

// The document is plain text that the test engine obeys: "pages=3" gives three pages, and
// "password=abc" locks the document until that password comes.
TEST_F(PdfPreviewWorkerWindowsTest, RendersPagesAndAnswersPasswordsThroughTheEngine) {
  const auto folder = program_with(std::filesystem::path(KOVRA_PDFIUM_STAND_IN));
  const auto run = run_worker(folder, request("pages=3"));
  EXPECT_EQ(run.exit_code, 0u);
  const auto pages = preview_worker_outcome(static_cast<int>(run.exit_code), run.output);
  ASSERT_TRUE(pages) << pages.error().message();
  EXPECT_EQ(pages->page_count, 3u);
  // An assertion rather than an expectation, because the lines below index the third page.
  ASSERT_EQ(pages->pages.size(), 3u);
  EXPECT_EQ(pages->pages[2].width, 1100u);
  EXPECT_EQ(pages->pages[2].height, 1557u);
  EXPECT_EQ(std::vector<std::uint8_t>(pages->pages[2].pixels.begin(), pages->pages[2].pixels.begin() + 4),
            (std::vector<std::uint8_t>{6, 4, 2, 255}));

  // The same locked document is sent without a password and with a wrong one, and the two answers
  // must stay distinct.
  const std::vector<std::pair<std::optional<std::string_view>, ErrorKind>> passwords{
      {std::nullopt, ErrorKind::PasswordRequired}, {"zle", ErrorKind::WrongPassword}};
  for (const auto& [password, kind] : passwords) {
    const auto locked = run_worker(folder, request("pages=2 password=abc", password));
    EXPECT_EQ(preview_worker_outcome(static_cast<int>(locked.exit_code), locked.output).error().kind(), kind);
  }
  // Starting at page 1 of a two-page document leaves one page in the reply, and it keeps its index
  // in the document, 1 and not 0.
  const auto opened = run_worker(folder, request("pages=2 password=abc", "abc", 1));
  const auto second = preview_worker_outcome(static_cast<int>(opened.exit_code), opened.output);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->pages.size(), 1u);
  EXPECT_EQ(second->pages[0].index, 1u);
}

TEST_F(PdfPreviewWorkerWindowsTest, FailuresEndAsTheExchangeSays) {
  const std::string unfinished = "Nie ukończono podglądu: limit zasobów albo błąd dokumentu.";
  const auto folder = program_with(std::filesystem::path(KOVRA_PDFIUM_STAND_IN));
  const auto broken = run_worker(folder, request("broken"));
  EXPECT_EQ(preview_worker_outcome(static_cast<int>(broken.exit_code), broken.output).error().message(),
            "Nie można odczytać dokumentu PDF (uszkodzony albo nieobsługiwany).");
  // Only a nonzero exit code is required, as a crash sets its own.
  const auto crashed = run_worker(folder, request("crash"));
  EXPECT_NE(crashed.exit_code, 0u);
  EXPECT_EQ(preview_worker_outcome(static_cast<int>(crashed.exit_code), crashed.output).error().message(), unfinished);
  const std::vector<std::byte> version_two{std::byte{2}};
  const auto refused = run_worker(folder, version_two);
  EXPECT_EQ(refused.exit_code, static_cast<DWORD>(kPreviewWorkerExitBadRequest));
  EXPECT_TRUE(refused.output.empty());
  // The wait runs its full length here, so the limit is 3 seconds instead of the default 20.
  const auto hung = run_worker(folder, request("hang"), 3000);
  EXPECT_TRUE(hung.killed);
  EXPECT_TRUE(hung.output.empty());

  // Without the engine, or with one that lacks an entry point, the answer comes before the request is read.
  const auto lacking = program_with(std::filesystem::path(KOVRA_PDFIUM_WITHOUT_HEIGHT));
  // The empty request proves the order: a worker that read its input first would find no header
  // and could not name the missing function.
  const auto missing_entry = run_worker(lacking, {});
  EXPECT_EQ(preview_worker_outcome(static_cast<int>(missing_entry.exit_code), missing_entry.output).error().message(),
            "pdfium.dll: brak FPDF_GetPageHeightF");
  const auto bare = program_with(std::nullopt);
  const auto no_engine = run_worker(bare, request("pages=1"));
  const auto message = preview_worker_outcome(static_cast<int>(no_engine.exit_code), no_engine.output).error().message();
  EXPECT_TRUE(message.starts_with("pdfium.dll: ")) << message;
}

// The window's runner against the real worker: the request through a pipe, the reply read back,
// a hanging engine ended at the time limit and a crashing one refused.
TEST_F(PdfPreviewWorkerWindowsTest, RunnerServesAndEndsTheWorker) {
  const auto folder = program_with(std::filesystem::path(KOVRA_PDFIUM_STAND_IN));
  const ChildCommand worker{folder / "kovra.exe", {"--pdf-preview-worker"}};
  // Unlike run_worker, this passes the header and the document separately. The flag stays 0, so
  // cancelling plays no part and only the limit can cut a run short.
  const auto run = [&](std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(40)) {
    std::vector<std::byte> document;
    append_bytes(document, text);
    const CancelFlag never{0};
    // The header must be made before the call below, which moves the document away and with it the
    // size.
    auto header = preview_request_header(std::nullopt, 0, document.size());
    return run_preview_worker(worker, std::move(header),
                              std::make_shared<const std::vector<std::byte>>(std::move(document)), never, limit);
  };
  const auto pages = run("pages=3");
  ASSERT_TRUE(pages) << pages.error().message();
  EXPECT_EQ(pages->page_count, 3u);
  EXPECT_EQ(pages->pages.size(), 3u);
  // The message is a fixed text: it names 45 seconds although this run was given 3.
  EXPECT_EQ(run("hang", std::chrono::seconds(3)).error().message(), "Podgląd przekroczył limit 45 sekund.");
  EXPECT_EQ(run("crash").error().message(), "Nie ukończono podglądu: limit zasobów albo błąd dokumentu.");
}

}  // namespace
}  // namespace kovra
