/*
 * Drives the background task engine through its life: a start with a notifier, progress while the
 * job runs, an optional cancel, and one result to collect after the notifier was called. The first
 * tests swap the job for one they can hold, cancel or make throw, so timing is under their
 * control. The fixtures further down run the real jobs on a scratch folder, with a software key
 * where FIDO2 is needed. An outcome is a variant: the job's own result type, a CoreError for a
 * refusal or cancel, or a TaskFault for an exception that escaped.
 */
#include "gui/flows/task_engine.hpp"
#include "gui/flows/open_flow.hpp"
#include "gui/flows/tool_summaries.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "core/base/pipeline.hpp"
#include "core/crypto/secret.hpp"
#include "core/services/checksums.hpp"
#include "core/crypto/fido2.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/pdf_samples.hpp"
#include "tests/support/report_fonts.hpp"
#include "tests/support/scratch.hpp"

namespace kovra::gui {
namespace {

using namespace std::chrono_literals;

// A notifier the test waits on, as the window waits for its finished message.
struct Finished {
  // Guards the count, which the task's thread raises while the test thread waits on it.
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;

  // The returned function keeps a pointer to this object, which therefore has to live until the
  // notifier has run. Notifying under the lock keeps a waiter from returning, and destroying the
  // condition variable, before notify_all is done.
  TaskEngine::Notifier notifier() {
    return [this] {
      const std::lock_guard guard(lock);
      ++count;
      changed.notify_all();
    };
  }
  // The expected number is a running total over the life of the object, so a second task on the
  // same object waits for 2. The predicate also catches a notification that came before the wait.
  // After 60 seconds the result is false, which turns a hang into a failed test.
  bool wait(int expected = 1) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 60s, [&] { return count >= expected; });
  }
};

// A job that reports once and then waits until it is released or cancelled.
struct HeldJob {
  std::promise<void> release;
  // A shared future can be copied into the runner, which a plain future would not allow. It is
  // initialised from the promise, so the promise has to be declared first.
  std::shared_future<void> released = release.get_future().share();

  TaskEngine::Runner runner() {
    return [future = released](TaskRequest, const ProgressCallback& progress, const CancelFlag& cancel) -> TaskResult {
      progress(Progress{"C:\\a", 5, 10, 2, ProgressPhase::Packing});
      // Waiting in steps of a millisecond lets the job notice both ways out. Once released, the
      // loop ends without another look at the cancel flag, and the job finishes normally.
      while (future.wait_for(1ms) != std::future_status::ready) {
        if (cancel.load() != 0) return CoreError::cancelled();
      }
      // An empty hash list marks the normal end; the tests tell it from a cancel by its type.
      return std::vector<FileHash>{};
    };
  }
};

TaskRequest hash_request() { return HashRequest{}; }

// False both when there is no result yet and when the result is of another type, so callers need
// no separate check before std::get.
template <typename T>
bool holds(const std::optional<TaskResult>& result) {
  return result && std::holds_alternative<T>(*result);
}

TEST(TaskEngine, OneTaskAtATimeAndOneResult) {
  HeldJob job;
  TaskEngine engine(job.runner());
  Finished finished;
  ASSERT_TRUE(engine.start(hash_request(), finished.notifier()));
  EXPECT_EQ(engine.kind(), TaskKind::Hash);
  // A second start while the first runs is refused and leaves the first one alone.
  EXPECT_FALSE(engine.start(TaskRequest(PackRequest{}), finished.notifier()));
  EXPECT_EQ(engine.kind(), TaskKind::Hash);
  EXPECT_EQ(engine.finish(), std::nullopt);  // not there yet: still running
  EXPECT_TRUE(engine.running());

  // The job could not end before this point, which is what makes the checks on the running task
  // above free of races.
  job.release.set_value();
  ASSERT_TRUE(finished.wait());
  EXPECT_TRUE(holds<std::vector<FileHash>>(engine.finish()));
  EXPECT_FALSE(engine.running());
  EXPECT_EQ(engine.finish(), std::nullopt);  // a late second message finds nothing
  EXPECT_EQ(engine.progress(), std::nullopt);
  // A count of one shows that the refused start did not call its notifier either.
  EXPECT_EQ(finished.count, 1);

  // The engine takes the next task once the result was taken.
  HeldJob next;
  TaskEngine again(next.runner());
  // Released before the start, so the job reports once and returns without waiting.
  next.release.set_value();
  ASSERT_TRUE(again.start(hash_request(), finished.notifier()));
  ASSERT_TRUE(finished.wait(2));
  EXPECT_TRUE(holds<std::vector<FileHash>>(again.finish()));
}

TEST(TaskEngine, ProgressIsTheLastReport) {
  HeldJob job;
  TaskEngine engine(job.runner());
  Finished finished;
  ASSERT_TRUE(engine.start(hash_request(), finished.notifier()));
  std::optional<TaskProgressView> view;
  // Progress is polled, since the notifier speaks only at the end. A view can exist before the
  // first report, with its last report still empty, so the loop waits for both. It gives up after
  // 6000 steps of at least a millisecond, about six seconds or more.
  for (int i = 0; i < 6000 && !(view && view->last); ++i) {
    std::this_thread::sleep_for(1ms);
    view = engine.progress();
  }
  ASSERT_TRUE(view && view->last);
  EXPECT_EQ(*view->last, (Progress{"C:\\a", 5, 10, 2, ProgressPhase::Packing}));
  EXPECT_GE(view->elapsed, 0);
  job.release.set_value();
  ASSERT_TRUE(finished.wait());
  EXPECT_TRUE(engine.finish());
}

TEST(TaskEngine, Cancel) {
  using MakeRequest = TaskRequest (*)();
  // The unary plus turns each lambda into a plain function pointer. Without it the lambdas would
  // have different types and could not share one initializer list.
  for (MakeRequest request : {+[] { return TaskRequest(PackRequest{}); }, +[] { return TaskRequest(ExtractRequest{}); },
                              +[] { return TaskRequest(VerifyRequest{}); }}) {
    HeldJob job;
    TaskEngine engine(job.runner());
    Finished finished;
    EXPECT_EQ(engine.cancel(), CancelOutcome::NotRunning);
    ASSERT_TRUE(engine.start(request(), finished.notifier()));
    // This job is not released, so the cancel flag is its way out, and the wait below succeeds
    // only if the request reached the job.
    EXPECT_EQ(engine.cancel(), CancelOutcome::Requested);
    EXPECT_EQ(engine.cancel(), CancelOutcome::Requested);  // twice: no harm
    EXPECT_TRUE(engine.cancel_requested());
    ASSERT_TRUE(finished.wait());
    const auto result = engine.finish();
    ASSERT_TRUE(holds<CoreError>(result));
    EXPECT_EQ(std::get<CoreError>(*result).kind(), ErrorKind::Cancelled);
  }
  // Writing an identity or a protected PDF cannot stop half-way.
  for (MakeRequest request : {+[] { return TaskRequest(IdentityRequest{}); }, +[] { return TaskRequest(PdfLockRequest{}); }}) {
    HeldJob job;
    TaskEngine engine(job.runner());
    Finished finished;
    ASSERT_TRUE(engine.start(request(), finished.notifier()));
    // The refusal must leave the flag unset. The job therefore goes on until it is released, and
    // its normal result below confirms that no cancel reached it.
    EXPECT_EQ(engine.cancel(), CancelOutcome::NotCancellable);
    EXPECT_FALSE(engine.cancel_requested());
    job.release.set_value();
    ASSERT_TRUE(finished.wait());
    EXPECT_TRUE(holds<std::vector<FileHash>>(engine.finish()));
  }
}

// The window's end: a running task is cancelled and waited for, as are the side jobs, which see
// their stop signal; nothing starts afterwards.
TEST(TaskEngine, ShutdownStopsAndWaitsForAllWork) {
  HeldJob job;
  TaskEngine engine(job.runner());
  Finished finished;
  ASSERT_TRUE(engine.start(hash_request(), finished.notifier()));
  // Atomic because the side job writes it on another thread. The lambda refers to this local
  // variable, which is sound because the shutdown waits for the side job to end.
  std::atomic<bool> side_stopped = false;
  // The job stores what its wait returned: true stands for a stop signal that arrived, as opposed
  // to the 60 seconds running out.
  ASSERT_TRUE(engine.start_side_job([&](const StopSignal& stop) { side_stopped = stop.wait_for(60s); }));
  engine.shutdown();
  EXPECT_EQ(finished.count, 1);  // the task's thread has ended: its result is in
  EXPECT_TRUE(side_stopped.load());
  // The result can still be collected after the shutdown; what is refused from then on is new
  // work.
  const auto result = engine.finish();
  ASSERT_TRUE(holds<CoreError>(result));
  EXPECT_EQ(std::get<CoreError>(*result).kind(), ErrorKind::Cancelled);
  EXPECT_FALSE(engine.start(hash_request(), finished.notifier()));
  EXPECT_FALSE(engine.running());
  EXPECT_FALSE(engine.start_side_job([](const StopSignal&) {}));
}

// A job that reports no work, then some, then ends: the hold lets the first report through and
// keeps the job at the second until its file goes, or until a cancel.
TEST(TaskEngine, HeldRunnerWaitsWhileItsFileExistsOrUntilCancel) {
  for (const bool cancel : {false, true}) {
    testing::ScratchDir dir;
    const auto hold = dir.path() / "hold";
    std::ofstream(hold).put('1');
    // Raised after a report returns, so a count of 1 means that the second report is still being
    // held inside the progress call.
    std::atomic<int> reports_passed = 0;
    const TaskEngine::Runner job = [&](TaskRequest, const ProgressCallback& progress, const CancelFlag& flag) -> TaskResult {
      for (const std::uint64_t done : {std::uint64_t{0}, std::uint64_t{4}}) {
        progress(Progress{{}, done, 8, 1, ProgressPhase::Packing});
        ++reports_passed;
      }
      if (flag.load() != 0) return CoreError::cancelled();
      return std::vector<FileHash>{};
    };
    TaskEngine engine(held_task_runner(hold, job));
    Finished finished;
    ASSERT_TRUE(engine.start(hash_request(), finished.notifier()));
    std::optional<TaskProgressView> view;
    // Waits for the second report, the one with 4 of 8 done. The first has 0 done and passes the
    // hold, so seeing just some report would not prove that the job has reached the held one.
    for (int i = 0; i < 6000 && !(view && view->last && view->last->done == 4); ++i) {
      std::this_thread::sleep_for(1ms);
      view = engine.progress();
    }
    ASSERT_TRUE(view && view->last && view->last->done == 4);  // the report still reaches the window
    // Leaves time for a runner that fails to hold to get past the second report, which the count
    // below would then show.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reports_passed.load(), 1);
    EXPECT_EQ(engine.finish(), std::nullopt);
    if (cancel) {
      EXPECT_EQ(engine.cancel(), CancelOutcome::Requested);
    } else {
      std::filesystem::remove(hold);
    }
    ASSERT_TRUE(finished.wait());
    const auto result = engine.finish();
    // A cancel also lets the held report return, so the count reaches 2 in both rounds. The job
    // then reads the flag itself and decides which result to give.
    EXPECT_TRUE(cancel ? holds<CoreError>(result) : holds<std::vector<FileHash>>(result));
    EXPECT_EQ(reports_passed.load(), 2);
  }
}

TEST(TaskEngine, FaultsOfTheJobBecomeResults) {
  // A PipelineFault brings its own text and cause. Another standard exception gets a fixed text,
  // with what() as the cause; the expected cause is taken from std::bad_alloc itself, because that
  // wording differs between standard libraries.
  const std::pair<TaskEngine::Runner, TaskFault> cases[] = {
      {[](TaskRequest, const ProgressCallback&, const CancelFlag&) -> TaskResult {
         throw PipelineFault("worker failed", "queue closed twice");
       },
       {"worker failed", "queue closed twice"}},
      {[](TaskRequest, const ProgressCallback&, const CancelFlag&) -> TaskResult { throw std::bad_alloc(); },
       {"nieoczekiwany wyjątek", std::bad_alloc().what()}},
  };
  for (const auto& [runner, fault] : cases) {
    TaskEngine engine(runner);
    Finished finished;
    ASSERT_TRUE(engine.start(hash_request(), finished.notifier()));
    ASSERT_TRUE(finished.wait());
    const auto result = engine.finish();
    ASSERT_TRUE(holds<TaskFault>(result));
    EXPECT_EQ(std::get<TaskFault>(*result).text, fault.text);
    EXPECT_EQ(std::get<TaskFault>(*result).cause, fault.cause);
  }
}

// The real jobs behind the kinds, run on the task thread: pack a folder, verify the archive,
// extract it, hash what came out.
struct RealJobs : ::testing::Test {
  RealJobs() {
    std::filesystem::create_directories(source);
    std::ofstream(source / "akta.txt") << "zeznanie świadka\n";
    std::ofstream(source / "b.bin") << std::string(300'000, 'x');
  }
  // Makes a new engine with its default runner for each request, so no state carries over between
  // jobs. EXPECT is used because ASSERT needs a function that returns void. If no result came, an
  // empty TaskFault is returned in its place, and the caller's type check fails without reading an
  // empty optional.
  TaskResult run(TaskRequest request) {
    TaskEngine engine;
    Finished finished;
    EXPECT_TRUE(engine.start(std::move(request), finished.notifier()));
    EXPECT_TRUE(finished.wait());
    auto result = engine.finish();
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : TaskResult{TaskFault{}};
  }
  // Has to stay ahead of the two paths: members are initialised in the order of declaration, and
  // both are built from this folder. The constructor body, which writes the sample files, runs
  // after all three.
  testing::ScratchDir scratch;
  std::filesystem::path source = scratch.path() / "sprawa";
  std::filesystem::path archive = scratch.path() / "sprawa.kvip";
};

TEST_F(RealJobs, PackVerifyExtractHash) {
  // The last two fields are the case reference and the signing choice, both left out here.
  const TaskResult packed = run(PackRequest{{source}, archive, PackOptions{}, std::nullopt, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<PackResult>(packed));
  EXPECT_EQ(std::get<PackResult>(packed).files, 2u);

  const TaskResult verified = run(VerifyRequest{archive, {}, nullptr});
  ASSERT_TRUE(std::holds_alternative<VerifyResult>(verified));

  const auto target = scratch.path() / "out";
  const TaskResult extracted = run(ExtractRequest{archive, target, {}, {}, nullptr});
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(extracted));

  // Extraction recreates the packed folder below the target, so the file is at
  // "out/sprawa/akta.txt" and not directly in "out".
  const TaskResult hashed = run(HashRequest{{target / "sprawa" / "akta.txt"}, {}});
  ASSERT_TRUE(std::holds_alternative<std::vector<FileHash>>(hashed));
  const auto& sums = std::get<std::vector<FileHash>>(hashed);
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_TRUE(sums[0].sha256.has_value()) << sums[0].error.value_or("");
}

// A case reference asks for the chain-of-custody report beside an own archive; other formats
// carry none and say nothing about it.
TEST_F(RealJobs, CustodyReportFollowsTheCaseOfAnOwnArchive) {
  const testing::ProgramFontFolder fonts;
  const TaskResult own = run(PackRequest{{source}, archive, PackOptions{}, "II K 12/26", std::nullopt});
  ASSERT_TRUE(std::holds_alternative<PackResult>(own));
  const auto& reports = std::get<PackResult>(own).custody;
  // One report as HTML and one as PDF, both named after the archive without its extension and
  // placed beside it.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "sprawa.raport-utworzenia.html"));
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "sprawa.raport-utworzenia.pdf"));

  PackOptions zip;
  zip.format = ArchiveFormat::Zip;
  const TaskResult other = run(PackRequest{{source}, scratch.path() / "inne.zip", std::move(zip), "II K 12/26", std::nullopt});
  ASSERT_TRUE(std::holds_alternative<PackResult>(other));
  EXPECT_TRUE(std::get<PackResult>(other).custody.empty());
  EXPECT_TRUE(std::get<PackResult>(other).warnings.empty());
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "inne.raport-utworzenia.html"));
}

// The tool tasks call the core jobs and hand their outcome back as it is.
TEST_F(RealJobs, CheckAndRepairTasks) {
  const auto sums = hash_files({source / "akta.txt", source / "b.bin"}, {}, 1);
  // The list uses both line forms of sha256sum: two spaces for text mode and a space with an
  // asterisk for binary. The last line has a digest of the right length, 64 digits, so the entry
  // is well formed and counts as missing because its file does not exist.
  std::ofstream(source / "SHA256SUMS") << *sums[0].sha256 << "  akta.txt\n"
                                       << *sums[1].sha256 << " *b.bin\n"
                                       << std::string(64, '0') << "  brak.txt\n";
  // Appending after the sums were taken makes b.bin differ from its line, while akta.txt still
  // matches.
  std::ofstream(source / "b.bin", std::ios::app) << "zmiana";
  const TaskResult checked = run(CheckRequest{source / "SHA256SUMS"});
  ASSERT_TRUE(std::holds_alternative<CheckOutcome>(checked));
  const auto& outcome = std::get<CheckOutcome>(checked);
  EXPECT_EQ(outcome.ok, std::vector<std::string>{"akta.txt"});
  EXPECT_EQ(outcome.mismatched, std::vector<std::string>{"b.bin"});
  EXPECT_EQ(outcome.missing, std::vector<std::string>{"brak.txt"});
  // A list that cannot be read is an error of the task itself, unlike missing or changed files,
  // which are part of a normal outcome.
  EXPECT_TRUE(std::holds_alternative<CoreError>(run(CheckRequest{source / "BRAK256SUMS"})));

  ASSERT_TRUE(std::holds_alternative<PackResult>(run(PackRequest{{source}, archive, PackOptions{}, std::nullopt, std::nullopt})));
  const TaskResult repaired = run(RepairRequest{archive, scratch.path() / "odzysk", {}});
  ASSERT_TRUE(std::holds_alternative<RepairReport>(repaired));
  // Three files, because the SHA256SUMS written above lies in the packed folder beside akta.txt
  // and b.bin.
  EXPECT_EQ(std::get<RepairReport>(repaired).recovered.size(), 3u);
  EXPECT_TRUE(std::get<RepairReport>(repaired).lost.empty());
}

SecretBuffer password_of(std::string_view text) { return secret_from_slice(std::as_bytes(std::span(text))); }

// The PDF task refuses in the order of its checks: the password first, then the paths, then the
// file; a good request writes the copy.
TEST_F(RealJobs, PdfLockTaskRefusesInOrder) {
  const auto pdf = scratch.path() / "umowa.pdf";
  const auto text = scratch.path() / "notatka.pdf";
  std::ofstream(pdf, std::ios::binary) << testing::sample_pdf({});
  std::ofstream(text) << "zwykły tekst, nie PDF\n";
  const auto out = scratch.path() / "umowa (hasło).pdf";
  struct Case {
    std::filesystem::path source, output;
    std::string_view password;
    std::string_view message;
  };
  // Each case would also fail the checks after the one it names, so the message proves the order.
  // The first has a short password, the same path twice and a file that is no PDF. Its password
  // has 7 letters but 8 bytes in UTF-8, as "ó" takes two, so the limit of 8 counts characters and
  // not bytes.
  const Case cases[] = {
      {text, text, "krótkie", "Hasło PDF musi mieć co najmniej 8 znaków."},
      {text, text, "dobre-haslo-1", "Zapisz zaszyfrowaną kopię pod inną nazwą niż oryginał."},
      {text, out, "dobre-haslo-1", "To nie jest plik PDF."},
  };
  for (const Case& c : cases) {
    const TaskResult refused = run(PdfLockRequest{c.source, c.output, password_of(c.password)});
    ASSERT_TRUE(std::holds_alternative<CoreError>(refused)) << c.message;
    EXPECT_EQ(pdf_lock_failure_text(std::get<CoreError>(refused)), c.message);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const TaskResult locked = run(PdfLockRequest{pdf, out, password_of("dobre-haslo-1")});
  ASSERT_TRUE(std::holds_alternative<PdfLockResult>(locked));
  EXPECT_EQ(std::get<PdfLockResult>(locked).pages, 1u);
  // The reported size is that of the encrypted copy as it lies on the disk, not of the source.
  EXPECT_EQ(std::get<PdfLockResult>(locked).size, std::filesystem::file_size(out));
}

TEST_F(RealJobs, ErrorsAndCancelOfRealJobs) {
  const TaskResult missing = run(ExtractRequest{scratch.path() / "brak.kvip", scratch.path() / "out", {}, {}, nullptr});
  ASSERT_TRUE(std::holds_alternative<CoreError>(missing));

  // The flag is set before the job begins. The job is called directly on this thread, without an
  // engine, because the engine accepts a cancel only while a task is running.
  CancelFlag cancelled{1};
  const TaskResult packed =
      run_background_task(PackRequest{{source}, archive, PackOptions{}, std::nullopt, std::nullopt}, ignore_progress(), cancelled);
  ASSERT_TRUE(std::holds_alternative<CoreError>(packed));
  EXPECT_EQ(std::get<CoreError>(packed).kind(), ErrorKind::Cancelled);
  // A cancelled pack must leave no file under the archive's final name.
  EXPECT_FALSE(std::filesystem::exists(archive));
}

// Natively no PDF engine lies beside the test program: the task refuses before any worker starts.
TEST(TaskEngine, PreviewTaskNeedsTheEngineBesideTheProgram) {
  // Four percent signs are not a PDF, yet the error below speaks of the missing module: the engine
  // is looked for before the content matters.
  PreviewRenderRequest request{std::make_shared<const std::vector<std::byte>>(4, std::byte{'%'}), std::nullopt, 10};
  EXPECT_EQ(task_kind(TaskRequest(PreviewRenderRequest{})), TaskKind::Preview);
  const CancelFlag never{0};
  const TaskResult result = run_background_task(std::move(request), ignore_progress(), never);
  ASSERT_TRUE(std::holds_alternative<CoreError>(result));
  EXPECT_EQ(std::get<CoreError>(result).detail(), "Brak modułu podglądu PDF (pdfium.dll) obok programu.");
}

SecretBuffer secret_text(std::string_view text) { return secret_from_slice(std::as_bytes(std::span(text))); }

std::vector<SecretBuffer> secrets_of(std::initializer_list<std::string_view> texts) {
  std::vector<SecretBuffer> secrets;
  for (std::string_view text : texts) secrets.push_back(secret_text(text));
  return secrets;
}

// Opening tries a typed password alone, else the candidates in order; what opened the archive
// comes back with the listing and the whole-archive checksum, and the listing extracts as it is.
TEST_F(RealJobs, OpenWithCandidatesOrTypedPassword) {
  PackOptions options;
  options.password = secret_text("dobre-haslo-7");
  ASSERT_TRUE(std::holds_alternative<PackResult>(run(PackRequest{{source}, archive, std::move(options), std::nullopt, std::nullopt})));

  // The right password stands between two wrong ones, so a failed candidate must not end the
  // search.
  TaskResult opened = run(OpenRequest{archive, secrets_of({"zle-1", "dobre-haslo-7", "zle-2"}), {}, {}});
  ASSERT_TRUE(std::holds_alternative<OpenResult>(opened)) << task_outcome_text(opened).text;
  const OpenResult& result = std::get<OpenResult>(opened);
  ASSERT_NE(result.password, nullptr);
  const ExposedSecret used(*result.password);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(used.bytes().data()), used.bytes().size()), "dobre-haslo-7");
  EXPECT_EQ(result.sha256.size(), 64u);
  EXPECT_EQ(result.size, std::filesystem::file_size(archive));
  // Three entries: the folder and its two files. The extraction report further down counts files
  // alone and so gives 2.
  EXPECT_EQ(contents_entries(*result.archive).size(), 3u);

  const auto target = scratch.path() / "out";
  // No password is passed, although the archive is encrypted. The job succeeds through the opened
  // archive handed over in the last field, which spares the user a second prompt.
  const TaskResult extracted = run(ExtractRequest{archive, target, {}, {}, result.archive});
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(extracted)) << task_outcome_text(extracted).text;
  EXPECT_EQ(std::get<ExtractReport>(extracted).files, 2u);
  EXPECT_TRUE(std::holds_alternative<VerifyResult>(run(VerifyRequest{archive, {}, result.archive})));

  struct Case {
    const char* name;
    std::vector<SecretBuffer> candidates;
    std::optional<SecretBuffer> typed;
    ErrorKind expected;
  };
  // Failed candidates give PasswordRequired, which leads to a prompt, not WrongPassword, since the
  // user has typed nothing yet. In the third case the right password is among the candidates, but
  // the wrong typed one still decides, so candidates are no fallback for it.
  Case cases[] = {
      {"no candidate opens it", secrets_of({"zle-1", "zle-2"}), std::nullopt, ErrorKind::PasswordRequired},
      {"nothing to try", {}, std::nullopt, ErrorKind::PasswordRequired},
      {"a wrong typed password is final", secrets_of({"dobre-haslo-7"}), secret_text("zle"), ErrorKind::WrongPassword},
  };
  for (Case& c : cases) {
    // The secrets are moved out of the case, which is why the table is not const and a case can be
    // used once.
    const TaskResult failed = run(OpenRequest{archive, std::move(c.candidates), {}, std::move(c.typed)});
    ASSERT_TRUE(std::holds_alternative<CoreError>(failed)) << c.name;
    EXPECT_EQ(std::get<CoreError>(failed).kind(), c.expected) << c.name;
  }
  const TaskResult typed = run(OpenRequest{archive, {}, {}, secret_text("dobre-haslo-7")});
  EXPECT_TRUE(std::holds_alternative<OpenResult>(typed));
}

// An archive protected by a FIDO2 key as well: the window's decisions from its probe and the
// open task with the software key standing in for the hardware one.
TEST_F(RealJobs, OpenFido2ArchiveThroughThePromptAndTheKey) {
  auto key = std::make_shared<fido2_testing::SoftwareAuthenticator>();
  fido2_testing::install_software_authenticator(key);
  // Removes the software key in a destructor, so it also happens when a failed ASSERT leaves the
  // test early. Otherwise the key would stay installed for the tests that follow.
  struct Unplug {
    ~Unplug() { fido2_testing::remove_software_authenticator(); }
  } unplug;
  PackOptions options;
  options.password = secret_text("dobre-haslo-7");
  options.factors.fido2 = true;
  const TaskResult packed = run(PackRequest{{source}, archive, std::move(options), std::nullopt, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<PackResult>(packed)) << task_outcome_text(packed).text;
  // Taken as a baseline, since packing for a FIDO2 key may itself ask for a touch. Later checks
  // compare against this number.
  const int prompts_after_pack = key->prompts();

  const auto probe = probe_archive_protection(archive);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->factors, std::vector<std::string>{"fido2"});
  // Nothing remembered: the prompt, whose line says a key is wanted; no key is asked for yet.
  EXPECT_EQ(open_step(*probe, false, 0).kind, OpenStep::Kind::Prompt);
  EXPECT_TRUE(prompt_detail_line("sprawa.kvip", probe_summary_text(*probe), probe->factors)
                  .ends_with("  ·  wymaga klucza FIDO2"));
  // A remembered password: the open task starts at once and its progress screen asks for a touch.
  const OpenStep with_candidate = open_step(*probe, false, 1);
  EXPECT_EQ(with_candidate.kind, OpenStep::Kind::StartOpen);
  EXPECT_EQ(with_candidate.title, "Otwieranie - dotknij klucza FIDO2");
  // Choosing the step works from the probe alone; the key is first asked when the task runs, which
  // adds exactly one prompt below.
  EXPECT_EQ(key->prompts(), prompts_after_pack);

  const TaskResult opened = run(OpenRequest{archive, secrets_of({"dobre-haslo-7"}), {}, {}});
  ASSERT_TRUE(std::holds_alternative<OpenResult>(opened)) << task_outcome_text(opened).text;
  EXPECT_EQ(key->prompts(), prompts_after_pack + 1);

  // A wrong password cannot be told from another key: the prompt shows again with the reason.
  const TaskResult wrong = run(OpenRequest{archive, {}, {}, secret_text("zle-haslo")});
  ASSERT_TRUE(std::holds_alternative<CoreError>(wrong));
  const FailureStep again = task_failure_step(TaskKind::Open, std::get<CoreError>(wrong));
  EXPECT_EQ(again.kind, FailureStep::Kind::Prompt);
  EXPECT_NE(again.message.find("klucz FIDO2"), std::string::npos) << again.message;

  // The user cancels the key's own prompt: the failure screen, not the password prompt again.
  key->script({.hresult = kHresultUserCancelled});
  // The password is the right one here, so the failure can come only from the cancelled key
  // prompt.
  const TaskResult cancelled = run(OpenRequest{archive, {}, {}, secret_text("dobre-haslo-7")});
  ASSERT_TRUE(std::holds_alternative<CoreError>(cancelled));
  EXPECT_EQ(std::get<CoreError>(cancelled).kind(), ErrorKind::Cancelled);
  EXPECT_EQ(task_failure_step(TaskKind::Open, std::get<CoreError>(cancelled)).kind, FailureStep::Kind::ResultScreen);
}

// A split archive opens from any of its parts; with a part gone, the error names it.
TEST_F(RealJobs, OpenSplitArchiveFromAnyPartAndNameTheMissingOne) {
  {
    // The inner block closes the file at its end, so the bytes are written out before the pack
    // reads them.
    std::ofstream noise(source / "szum.bin", std::ios::binary);
    // A simple generator with a fixed seed gives the same noise on each run. Noise hardly
    // compresses, unlike the repeated letter in b.bin, so the archive stays large enough to split:
    // 300,000 / 65,536 is about 4.6 parts. Unsigned arithmetic wraps by definition, and the top
    // byte is used because the low bits of such a generator repeat soon.
    std::uint32_t state = 12345;
    for (int i = 0; i < 300'000; ++i) {
      state = state * 1103515245u + 12345u;
      noise.put(static_cast<char>(state >> 24));
    }
  }
  PackOptions options;
  options.volume_size = 65'536;
  const TaskResult packed = run(PackRequest{{source}, archive, std::move(options), std::nullopt, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<PackResult>(packed)) << task_outcome_text(packed).text;
  const std::vector<std::filesystem::path> parts = std::get<PackResult>(packed).parts;
  // Checked with ASSERT because the indexes below would otherwise reach past the end.
  ASSERT_GE(parts.size(), 4u);

  EXPECT_TRUE(std::holds_alternative<OpenResult>(run(OpenRequest{parts[1], {}, {}, {}})));
  // Index 2 is the third part, which the message names as number 3: parts are counted from one for
  // the user.
  std::filesystem::remove(parts[2]);
  const TaskResult broken = run(OpenRequest{parts[1], {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<CoreError>(broken));
  EXPECT_EQ(std::get<CoreError>(broken).message(),
            "Archiwum jest uszkodzone: brak części nr 3 (albo część jest uszkodzona)");
}

}  // namespace
}  // namespace kovra::gui

namespace kovra::gui {
namespace {

// The identity task writes a new identity (with a FIDO2 key through the software
// authenticator), re-protects it, and refuses a wrong current password without touching the
// file; a pack then signs with it and encrypts for it as a recipient.
struct IdentityJobs : RealJobs {
  // The base class and the members are complete before this body runs, so the key handed over here
  // already exists. The destructor removes it from the shared place after the test.
  IdentityJobs() { fido2_testing::install_software_authenticator(authenticator); }
  ~IdentityJobs() override { fido2_testing::remove_software_authenticator(); }
  TaskResult create(std::string name, std::string_view password, bool fido2) {
    return run(IdentityRequest{IdentityCreate{kvid, std::move(name), testing::test_password(password), fido2},
                               nullptr, testing::kTestArgon2});
  }
  // The new password replaces the current one in the same step; the two flags register the present
  // FIDO2 key or drop the registered ones.
  TaskResult change(std::string_view current, std::string_view password, bool add, bool remove) {
    return run(IdentityRequest{IdentityChange{kvid, testing::test_password(current), testing::test_password(password),
                                              add, remove},
                               nullptr, testing::kTestArgon2});
  }
  std::shared_ptr<fido2_testing::SoftwareAuthenticator> authenticator =
      std::make_shared<fido2_testing::SoftwareAuthenticator>();
  std::filesystem::path kvid = scratch.path() / "anna.kvid";
};

TEST_F(IdentityJobs, CreateAndReprotect) {
  const TaskResult created = create("Anna Lis", "pierwsze-haslo-12", true);
  ASSERT_TRUE(std::holds_alternative<IdentityResult>(created)) << task_outcome_text(created).text;
  const auto& made = std::get<IdentityResult>(created);
  EXPECT_TRUE(made.created);
  EXPECT_EQ(made.file, kvid);
  EXPECT_EQ(made.key.name, "Anna Lis");
  EXPECT_EQ(made.fido2_keys, 1u);
  // The public key is read without a password, so the file can serve as a contact while it stays
  // locked.
  EXPECT_EQ(load_public_key_file(kvid), made.key);
  EXPECT_EQ(authenticator->credentials().size(), 1u);

  // Each read closes the file again: Windows does not replace a file that is open.
  const auto file_bytes = [&] {
    std::ifstream file(kvid, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  };
  const std::string before = file_bytes();
  const TaskResult wrong = change("zle-haslo-123456", "drugie-haslo-345", false, false);
  ASSERT_TRUE(std::holds_alternative<CoreError>(wrong));
  EXPECT_EQ(std::get<CoreError>(wrong).kind(), ErrorKind::WrongPassword);
  EXPECT_EQ(identity_error_text(std::get<CoreError>(wrong)), "Nieprawidłowe obecne hasło tożsamości.");
  // Comparing the whole file, not just its key, shows that a refused change rewrites nothing.
  EXPECT_EQ(file_bytes(), before);

  // The one software key is already registered: a second registration on it is refused.
  const TaskResult again = change("pierwsze-haslo-12", "drugie-haslo-345", true, false);
  ASSERT_TRUE(std::holds_alternative<CoreError>(again));
  EXPECT_EQ(identity_error_text(std::get<CoreError>(again)), "Ten klucz FIDO2 jest już dodany.");
  EXPECT_EQ(file_bytes(), before);

  // The first password still opens the identity, since neither refused change took effect.
  const TaskResult removed = change("pierwsze-haslo-12", "drugie-haslo-345", false, true);
  ASSERT_TRUE(std::holds_alternative<IdentityResult>(removed)) << task_outcome_text(removed).text;
  EXPECT_FALSE(std::get<IdentityResult>(removed).created);
  EXPECT_EQ(std::get<IdentityResult>(removed).fido2_keys, 0u);
  // Changing the protection keeps the key pair, so archives made for this identity stay readable
  // with it.
  EXPECT_EQ(std::get<IdentityResult>(removed).key, made.key);
  // Without FIDO2 keys the new password alone opens it, with no prompt.
  const int prompts = authenticator->prompts();
  EXPECT_TRUE(unlock_identity_file(kvid, testing::test_password("drugie-haslo-345"), nullptr));
  EXPECT_EQ(authenticator->prompts(), prompts);

  // The same software key was refused above as already registered. After its removal it can be
  // added again, now with the second password as the current one.
  const TaskResult added = change("drugie-haslo-345", "trzecie-haslo-678", true, false);
  ASSERT_TRUE(std::holds_alternative<IdentityResult>(added)) << task_outcome_text(added).text;
  EXPECT_EQ(std::get<IdentityResult>(added).fido2_keys, 1u);
}

TEST_F(IdentityJobs, RefusalsWriteNothing) {
  const TaskResult short_password = create("Anna", "krotkie", false);
  ASSERT_TRUE(std::holds_alternative<CoreError>(short_password));
  EXPECT_EQ(std::get<CoreError>(short_password).kind(), ErrorKind::InvalidInput);
  // Makes the key report a cancel, so creation fails at the registration although the password is
  // acceptable.
  authenticator->script({.hresult = kHresultCancelled});
  const TaskResult cancelled = create("Anna", "pierwsze-haslo-12", true);
  ASSERT_TRUE(std::holds_alternative<CoreError>(cancelled));
  EXPECT_EQ(identity_error_text(std::get<CoreError>(cancelled)), "Anulowano.");
  const TaskResult bad_name = create(" ", "pierwsze-haslo-12", false);
  ASSERT_TRUE(std::holds_alternative<CoreError>(bad_name));
  // One check covers the three refusals above, as nothing in between deletes the file.
  EXPECT_FALSE(std::filesystem::exists(kvid));
}

TEST_F(IdentityJobs, PackSignsAndEncryptsForRecipients) {
  ASSERT_TRUE(std::holds_alternative<IdentityResult>(create("Anna", "pierwsze-haslo-12", false)));
  const PublicKey anna = *load_public_key_file(kvid);
  // Builds new options for each pack, because each request takes its options over. Anna is both
  // signer and recipient, so the verification below can open the archive with her identity.
  const auto for_recipients = [&] {
    PackOptions options;
    options.recipients = {anna, testing::test_identity_keys("Jan", 2).public_key};
    options.suite = CipherSuite::Cascade;
    return options;
  };
  const TaskResult refused =
      run(PackRequest{{source}, archive, for_recipients(), std::nullopt,
                      SigningChoice{kvid, testing::test_password("zle-haslo-123456")}});
  ASSERT_TRUE(std::holds_alternative<CoreError>(refused));
  EXPECT_EQ(std::get<CoreError>(refused).kind(), ErrorKind::WrongPassword);
  // A wrong signing password is found before an archive appears under its final name, so no
  // unsigned archive is left behind.
  EXPECT_FALSE(std::filesystem::exists(archive));

  const TaskResult packed = run(PackRequest{{source}, archive, for_recipients(), std::nullopt,
                                            SigningChoice{kvid, testing::test_password("pierwsze-haslo-12")}});
  ASSERT_TRUE(std::holds_alternative<PackResult>(packed)) << task_outcome_text(packed).text;
  EXPECT_EQ(std::get<PackResult>(packed).signed_by, describe_signer(anna));

  // The archive has no password of its own. The password given here unlocks the identity file, and
  // that identity opens the archive as a recipient.
  OpenFactors factors;
  factors.identity_file = kvid;
  const TaskResult verified =
      run(VerifyRequest{archive, OpenSecrets{factors, testing::test_password("pierwsze-haslo-12")}, nullptr});
  ASSERT_TRUE(std::holds_alternative<VerifyResult>(verified)) << task_outcome_text(verified).text;
}

TEST(TaskEngine, OutcomeTexts) {
  const std::pair<TaskResult, TaskOutcomeText> cases[] = {
      {std::vector<FileHash>(3), {false, "Obliczono sumy kontrolne plików: 3."}},
      {VerifyResult{}, {false, "Archiwum sprawdzone."}},
      {CoreError::cancelled(), {true, CoreError::cancelled().message()}},
      {TaskFault{"worker failed", "queue"}, {true, "Błąd wewnętrzny programu: worker failed (queue)"}},
  };
  for (const auto& [result, expected] : cases) {
    const TaskOutcomeText text = task_outcome_text(result);
    EXPECT_EQ(text.failed, expected.failed) << expected.text;
    EXPECT_EQ(text.text, expected.text);
  }
}

// Closing cancels the task; only that cancel goes unreported. A pack that finished first made
// its archive, and a failure is news too.
TEST(TaskEngine, ClosingOutcomeIsSilentOnlyForTheCancel) {
  PackResult packed;
  packed.output = "dowody.kvip";
  const std::pair<TaskResult, std::optional<TaskOutcomeText>> cases[] = {
      {CoreError::cancelled(), std::nullopt},
      {packed, TaskOutcomeText{false, "Archiwum zapisane: dowody.kvip"}},
      {CoreError::invalid_input("brak miejsca"), TaskOutcomeText{true, CoreError::invalid_input("brak miejsca").message()}},
      {TaskFault{"worker failed", "queue"}, TaskOutcomeText{true, "Błąd wewnętrzny programu: worker failed (queue)"}},
  };
  for (const auto& [result, expected] : cases) {
    const auto text = closing_outcome_text(result);
    // Prints the position of the variant's type, which identifies the failing case when there is
    // no expected text to show.
    ASSERT_EQ(text.has_value(), expected.has_value()) << result.index();
    // A silent outcome has no text to compare, and reading the empty optional would be undefined.
    if (!expected) continue;
    EXPECT_EQ(text->failed, expected->failed) << expected->text;
    EXPECT_EQ(text->text, expected->text);
  }
}

// A cancelled extraction into a new folder leaves no empty folder tree; what it wrote stays.
TEST(TaskEngine, AnUnfinishedExtractionRemovesOnlyTheFoldersLeftEmpty) {
  testing::ScratchDir dir;
  const std::filesystem::path empty_tree = dir.path() / "pusty";
  std::filesystem::create_directories(empty_tree / "akta" / "2026" / "skany");
  // The innermost folder has to go first, because a folder becomes empty only once its subfolders
  // are gone. The folder passed in is removed too when nothing is left in it.
  remove_folders_left_empty(empty_tree);
  EXPECT_FALSE(std::filesystem::exists(empty_tree));

  const std::filesystem::path partly = dir.path() / "czesc";
  std::filesystem::create_directories(partly / "akta" / "pusty");
  std::filesystem::create_directories(partly / "zdjecia");
  std::ofstream(partly / "akta" / "notatka.txt") << "zeznanie";
  // Here "akta" stays because of the file in it, and "czesc" stays because of "akta", while the
  // empty folders beside them go.
  remove_folders_left_empty(partly);
  EXPECT_TRUE(std::filesystem::exists(partly / "akta" / "notatka.txt"));
  EXPECT_FALSE(std::filesystem::exists(partly / "akta" / "pusty"));
  EXPECT_FALSE(std::filesystem::exists(partly / "zdjecia"));

  remove_folders_left_empty(dir.path() / "nie-ma");  // nothing there: nothing happens
}

// An extraction into a folder two levels below the last one there makes both: the cleanup starts
// at the outer one, which would otherwise stay behind empty.
TEST(TaskEngine, TheFoldersAnExtractionMakesStartAtTheFirstMissingOne) {
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "cel");
  EXPECT_EQ(first_missing_folder(dir.path() / "cel"), std::nullopt);
  EXPECT_EQ(first_missing_folder(dir.path() / "cel" / "akta"), dir.path() / "cel" / "akta");
  // Both "nowy" and "akta" are missing, and the outer one is returned. When the target itself
  // exists, as in the first check, there is nothing to clean up and the result is empty.
  EXPECT_EQ(first_missing_folder(dir.path() / "cel" / "nowy" / "akta"), dir.path() / "cel" / "nowy");
  EXPECT_EQ(first_missing_folder(dir.path() / "nowy" / "a" / "b"), dir.path() / "nowy");
}

}  // namespace
}  // namespace kovra::gui
