// Background tasks of the windowed program: one long operation at a time (packing, extracting,
// verifying, hashing) on its own thread, so that the window keeps painting, shows the job's
// progress and can cancel it. The window owns a TaskEngine; the engine hands the request to a
// thread of its background jobs, which runs the core job with the task's progress slot and
// cancel flag, stores the result and calls the window's notifier (which posts the
// task-finished message). The window takes the result exactly once. The quiet work beside the
// task (side jobs) runs on the same background jobs, so that the window's end stops and waits
// for all of it in one place.
//
//   if (!engine.start(std::move(request), post_finished)) ...refuse: a task runs...
//   // on the 100 ms timer:        auto view = engine.progress();
//   // on the finished message:    if (auto result = engine.finish()) show(*result);
//   // after the message loop:     engine.shutdown();
//
// A task never takes the window down: an internal fault of the job's pipeline (PipelineFault)
// or any other exception becomes the TaskFault result, as the command line reports it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/identity.hpp"
#include "core/disk/extract_report.hpp"
#include "core/disk/sink.hpp"
#include "core/jobs/listing.hpp"
#include "core/jobs/pack.hpp"
#include "core/jobs/repair.hpp"
#include "core/pdf/pdf_protect.hpp"
#include "core/services/checksum_list.hpp"
#include "core/reports/parcel.hpp"
#include "core/services/checksums.hpp"
#include "core/services/pdf_preview_run.hpp"
#include "gui/flows/background_jobs.hpp"
#include "gui/base/task_kind.hpp"
#include "gui/flows/identity_state.hpp"
#include "gui/flows/link_task.hpp"

namespace kovra::gui {

// The identity file that signs a pack and the password that unlocks it.
struct SigningChoice {
  std::filesystem::path identity;
  SecretBuffer password;
};
struct PackRequest {
  std::vector<std::filesystem::path> sources;
  std::filesystem::path output;
  PackOptions options;
  // The case reference of a chain-of-custody report written beside an own archive; none for
  // no report.
  std::optional<std::string> custody_case;
  // The own identity that signs the archive, unlocked on the task thread; none for no signature.
  std::optional<SigningChoice> signing;
};
// Opens the archive with the extraction driver and extracts it into `target`; an archive the
// window has already opened is extracted as it is, without asking for its secrets again.
struct ExtractRequest {
  std::filesystem::path archive;
  std::filesystem::path target;
  OpenSecrets secrets;
  ExtractOptions options;
  std::shared_ptr<const ArchiveContents> opened;
};
// An extraction that did not finish into a folder that was not there before leaves no empty
// folders behind: every folder under `target` that holds no file goes, `target` too when it ends
// up empty. A file, and the folders that lead to it, stay.
void remove_folders_left_empty(const std::filesystem::path& target);
// The outermost folder on the way to `target` that is not there yet, which an extraction into
// `target` makes with every folder below it; none when `target` is there.
std::optional<std::filesystem::path> first_missing_folder(const std::filesystem::path& target);
// Reads every member back and writes nothing.
struct VerifyRequest {
  std::filesystem::path archive;
  OpenSecrets secrets;
  std::shared_ptr<const ArchiveContents> opened;
};
struct HashRequest {
  std::vector<std::filesystem::path> paths;
  std::vector<HashAlgorithm> algorithms;
};
// Checks the files a list of sums names against it.
struct CheckRequest {
  std::filesystem::path list;
};
// Salvages what can be read from a damaged archive into `output`.
struct RepairRequest {
  std::filesystem::path archive;
  std::filesystem::path output;
  OpenSecrets secrets;
};
// A parcel for a recipient, after the workstation policy has accepted its password choice.
struct SendRequest {
  ParcelRequest parcel;
};
// Lists the archive with the typed password, or, without one, with each candidate in turn until
// one opens it; then hashes the whole archive for the contents screen.
struct OpenRequest {
  std::filesystem::path archive;
  std::vector<SecretBuffer> candidates;
  OpenFactors factors;
  std::optional<SecretBuffer> password;
};
// A new identity written to `output` under the password, with a FIDO2 key when asked.
struct IdentityCreate {
  std::filesystem::path output;
  std::string name;
  SecretBuffer password;
  bool add_fido2 = false;
};
// The identity at `file` unlocked with the current password and written back under the new
// one, with a FIDO2 key added or all of them removed.
struct IdentityChange {
  std::filesystem::path file;
  SecretBuffer current;
  SecretBuffer password;
  bool add_fido2 = false;
  bool remove_fido2 = false;
};
// The window's handle owns the FIDO2 prompts; the Argon2id parameters are the ones both
// programs write unless a test asks for cheaper ones.
struct IdentityRequest {
  std::variant<IdentityCreate, IdentityChange> form;
  ParentWindow parent = nullptr;
  Argon2Params argon2 = kIdentityArgon2Params;
};
// Ten pages of a PDF from `first_page` on, drawn by the preview worker; the document is shared
// with the preview screen, the password is the task's own copy.
struct PreviewRenderRequest {
  SharedDocument document;
  std::optional<SecretBuffer> password;
  std::uint32_t first_page = 0;
};
using TaskRequest = std::variant<PackRequest, ExtractRequest, VerifyRequest, HashRequest, CheckRequest,
                                 RepairRequest, PdfLockRequest, SendRequest, OpenRequest, IdentityRequest,
                                 LinksRequest, PreviewRenderRequest>;

TaskKind task_kind(const TaskRequest& request);

struct VerifyResult {
  ExtractReport report;
};
// The listed archive, shared with the extract and verify tasks that follow; the password that
// opened it; the SHA-256 and byte count over all its parts (empty and 0 when hashing failed).
struct OpenResult {
  std::shared_ptr<const ArchiveContents> archive;
  std::shared_ptr<const SecretBuffer> password;
  std::string sha256;
  std::uint64_t size = 0;
};
// An internal fault of the program, not of the user's data: the text and its cause.
struct TaskFault {
  std::string text;
  std::string cause;
};
// The identity file written and what it now holds.
struct IdentityResult {
  bool created = false;
  std::filesystem::path file;
  PublicKey key;
  std::size_t fido2_keys = 0;
};
IdentityOutcome identity_outcome(const IdentityResult& result);
using TaskResult = std::variant<PackResult, ExtractReport, VerifyResult, std::vector<FileHash>,
                                CoreError, TaskFault, CheckOutcome, RepairReport, PdfLockResult, ParcelOutcome,
                                OpenResult, IdentityResult, LinksResult, PreviewPages>;

// What runs on the task thread: the core job of the request's kind, with the task's progress
// callback and cancel flag. Errors come back as the CoreError result; exceptions escape (the
// thread body turns them into TaskFault).
TaskResult run_background_task(TaskRequest request, const ProgressCallback& progress, const CancelFlag& cancel);

// The record shared by the window and the task thread; each holds one reference.
struct TaskShared {
  std::chrono::steady_clock::time_point started;
  TaskProgressSlot progress;
  std::mutex result_lock;
  std::optional<TaskResult> result;
  CancelFlag cancel{0};
};

// The latest report and the seconds since the start, for one tick of the progress screen.
struct TaskProgressView {
  std::optional<Progress> last;
  double elapsed = 0;
};

enum class CancelOutcome : std::uint8_t {
  NotRunning,
  NotCancellable,  // identity and PDF protection tasks cannot stop half-way
  Requested,
};

// What the window tells the user when a task has ended, until the result screens take over:
// the text and whether it reports a failure.
struct TaskOutcomeText {
  bool failed = false;
  std::string text;
};
TaskOutcomeText task_outcome_text(const TaskResult& result);
// The same for a task that ended while the window was closing: nothing when the close's cancel
// stopped it, since the user asked for that. A task that ended before the cancel reached it
// (a pack whose archive was already in place) still reports, so no archive appears unannounced.
std::optional<TaskOutcomeText> closing_outcome_text(const TaskResult& result);

class TaskEngine {
 public:
  using Runner = std::function<TaskResult(TaskRequest, const ProgressCallback&, const CancelFlag&)>;
  // Called on the task thread once the result is stored; posts the finished message.
  using Notifier = std::function<void()>;

  explicit TaskEngine(Runner runner = run_background_task) : runner_(std::move(runner)) {}

  // Starts the task unless one runs already: a second start is refused (returns false) and
  // the request dropped, so a running task is never orphaned. After shutdown, or when the
  // system would start no thread, nothing starts either.
  bool start(TaskRequest request, Notifier notifier);
  // Work beside the task that needs no progress screen; false when it could not start.
  bool start_side_job(BackgroundJobs::Job job) { return jobs_->start(std::move(job)); }
  // The window's end: the task is asked to stop, every side job sees its stop signal, and
  // all of them are waited for; nothing starts afterwards.
  void shutdown();
  bool running() const { return task_ != nullptr; }
  // The kind of the running task, or of the last one while its result is being taken.
  TaskKind kind() const { return kind_; }
  CancelOutcome cancel();
  bool cancel_requested() const;
  // The result of the running task once its thread has stored it; the task then counts as
  // ended. Nothing when no task runs or the result is not there yet: a second finished
  // message finds nothing.
  std::optional<TaskResult> finish();
  std::optional<TaskProgressView> progress() const;

 private:
  Runner runner_;
  std::unique_ptr<BackgroundJobs> jobs_ = std::make_unique<BackgroundJobs>();
  std::shared_ptr<TaskShared> task_;
  TaskKind kind_ = TaskKind::Preview;
};

// For the driven tests of the window: the runner's job stops at each report of work done while
// the file `hold` exists and no cancel was asked, so a task stays running, its progress shown,
// for as long as a test needs on any machine; the test removes the file to let it end. The
// window uses it only when its automation is switched on.
TaskEngine::Runner held_task_runner(std::filesystem::path hold, TaskEngine::Runner runner = run_background_task);

}  // namespace kovra::gui
