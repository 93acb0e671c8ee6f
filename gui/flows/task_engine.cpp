/*
 * Runs one job at a time on a background thread and hands its result back to the window. start
 * wraps the request into a job; on the thread run_background_task picks the function for the
 * request's type, and the result, error or caught exception is stored under a lock in a TaskShared
 * before the notifier is called. The engine stays busy until finish has taken that result, so it
 * must be collected before another start can succeed. Progress flows out and the cancel flag flows
 * in through the same shared object.
 */
#include "gui/flows/task_engine.hpp"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/config/policy_password.hpp"
#include "core/formats/probe.hpp"
#include "core/kvip/volumes.hpp"
#include "core/reports/custody.hpp"
#include "core/reports/custody_steps.hpp"
#include "core/reports/link_worker.hpp"
#include "core/services/pdf_engine.hpp"
#include "gui/flows/identity_state.hpp"
#include "gui/flows/open_flow.hpp"
#include "gui/flows/tool_summaries.hpp"

namespace kovra::gui {

namespace {

// The signing identity's keys; its FIDO2 section (with the factor key) has done its work once
// they are out.
Result<std::shared_ptr<const UnlockedIdentity>> unlock_signer(const SigningChoice& signing) {
  // The identity tasks pass request.parent here; a signing choice brings none, so nullptr is
  // passed.
  auto unlocked = unlock_identity_file(signing.identity, signing.password, nullptr);
  if (!unlocked) return std::unexpected(unlocked.error());
  unlocked->fido2.reset();
  return std::make_shared<const UnlockedIdentity>(std::move(*unlocked));
}

// The window checked the policy when the pack was asked for; the task checks it again with the
// very options it packs with, so that no way of starting a pack gets past it.
Status pack_allowed(const PackOptions& options) {
  PackPolicyRequest policy;
  policy.format = options.format;
  // Every setting other than Keep counts as deleting the sources for the policy.
  policy.delete_sources = options.delete_sources != DeleteSources::Keep;
  policy.has_recipients = !options.recipients.empty();
  return check_policy_with_password(policy, options.password);
}

TaskResult run_pack(PackRequest request, const ProgressCallback& progress, const CancelFlag& cancel) {
  // A refusal comes before the signing identity is unlocked and before any source is read.
  if (Status allowed = pack_allowed(request.options); !allowed) return allowed.error();
  if (request.signing) {
    auto signer = unlock_signer(*request.signing);
    // Drops the signing choice, and the password in it, before the pack starts and also when
    // unlocking failed. From here on only the unlocked signer is needed.
    request.signing.reset();
    if (!signer) return signer.error();
    request.options.signer = std::move(*signer);
  }
  auto packed = run_pack_job(request.sources, request.output, request.options, progress, cancel);
  if (!packed) return packed.error();
  // A case given with another archive format is passed over; the report is written only after the
  // pack has succeeded.
  if (request.custody_case && request.options.format == ArchiveFormat::Kovra) {
    write_pack_custody_report(*packed, *request.custody_case, progress, cancel);
  }
  return std::move(*packed);
}

Result<ExtractReport> open_and_extract(const std::filesystem::path& archive, const OpenSecrets& secrets,
                                       const std::optional<std::filesystem::path>& target,
                                       const ExtractOptions& options, const ProgressCallback& progress,
                                       const CancelFlag& cancel) {
  auto contents = open_archive_for_extraction(archive, secrets);
  if (!contents) return std::unexpected(contents.error());
  return extract_any_archive(*contents, target, options, progress, cancel);
}

Result<ExtractReport> extract_opened_or_path(const std::shared_ptr<const ArchiveContents>& opened,
                                             const std::filesystem::path& archive, const OpenSecrets& secrets,
                                             const std::optional<std::filesystem::path>& target,
                                             const ExtractOptions& options, const ProgressCallback& progress,
                                             const CancelFlag& cancel) {
  // An archive the window already holds open is used as it is, so the secrets are needed only on
  // the other path.
  if (opened) return extract_any_archive(*opened, target, options, progress, cancel);
  return open_and_extract(archive, secrets, target, options, progress, cancel);
}

TaskResult run_extract(ExtractRequest request, const ProgressCallback& progress, const CancelFlag& cancel) {
  // Has to be noted before extraction: afterwards, folders made by this run look the same as those
  // that were there before.
  const auto made = first_missing_folder(request.target);
  auto report = extract_opened_or_path(request.opened, request.archive, request.secrets, request.target,
                                       request.options, progress, cancel);
  if (!report) {
    // Starts at the topmost folder this run had to make, so folders that existed earlier are not
    // touched. Files already extracted stay, and so do the folders holding them.
    if (made) remove_folders_left_empty(*made);
    return report.error();
  }
  return std::move(*report);
}

}  // namespace

// Climbs from the target towards the root and keeps the last folder found missing. For "D:\a\b\c"
// with only "D:\a" present it returns "D:\a\b"; for an existing target it returns nothing.
std::optional<std::filesystem::path> first_missing_folder(const std::filesystem::path& target) {
  std::error_code error;
  std::optional<std::filesystem::path> missing;
  // An error from exists ends the climb as well, so a folder whose state is unknown is never
  // reported as missing.
  for (std::filesystem::path folder = target; !folder.empty() && !std::filesystem::exists(folder, error) && !error;
       folder = folder.parent_path()) {
    missing = folder;
    // A root is its own parent, so without this break a missing drive would loop for ever.
    if (folder == folder.parent_path()) break;
  }
  return missing;
}

void remove_folders_left_empty(const std::filesystem::path& target) {
  std::error_code error;
  // symlink_status does not follow links, so a target that is itself a link is left alone.
  if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::directory) return;
  std::vector<std::filesystem::path> folders;
  // The error_code forms are used throughout, because this cleanup runs after a failed extraction
  // and an exception would replace the error the user should see.
  for (auto it = std::filesystem::recursive_directory_iterator(target, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Links to folders are not collected, so they are not removed, and a folder that contains one
    // does not count as empty.
    if (it->symlink_status(error).type() == std::filesystem::file_type::directory) folders.push_back(it->path());
  }
  // The deepest first, so that a folder whose folders all went is empty in its turn.
  std::ranges::sort(folders, std::ranges::greater{}, [](const auto& folder) { return std::distance(folder.begin(), folder.end()); });
  // The target contains all the others, so it can only be empty once they have been dealt with.
  folders.push_back(target);
  for (const auto& folder : folders) {
    // A folder that cannot be read or removed is left behind and the loop goes on with the next.
    if (std::filesystem::is_empty(folder, error) && !error) std::filesystem::remove(folder, error);
    error.clear();
  }
}

namespace {

TaskResult run_verify(VerifyRequest request, const ProgressCallback& progress, const CancelFlag& cancel) {
  // Verifying takes the extraction path without a target folder. The report is then wrapped in its
  // own type, so that the result variant can tell a check from an extraction.
  auto report = extract_opened_or_path(request.opened, request.archive, request.secrets, std::nullopt,
                                       ExtractOptions{}, progress, cancel);
  if (!report) return report.error();
  return VerifyResult{std::move(*report)};
}

// Only a password problem justifies another candidate; any other failure would come back the same
// with each of them.
bool candidate_may_follow(const CoreError& error) {
  return error.kind() == ErrorKind::PasswordRequired || error.kind() == ErrorKind::WrongPassword;
}

// Keeps the password that worked beside the listing, so that it can travel on into the OpenResult.
// It is empty when the archive opened without one.
struct OpenedWith {
  ArchiveContents contents;
  std::optional<SecretBuffer> password;
};

std::optional<SecretBuffer> clone_of(const std::optional<SecretBuffer>& password) {
  if (!password) return std::nullopt;
  return secret_clone(*password);
}

// A typed password is tried alone: when it is wrong, the user hears so. Without one the
// candidates are tried in order; a wrong one is passed over silently.
Result<OpenedWith> list_with_candidates(OpenRequest& request) {
  // Also taken when there is neither a password nor a candidate: the archive is then listed once
  // without a password.
  if (request.password || request.candidates.empty()) {
    // The copy must be made before the next line moves the password into the secrets.
    std::optional<SecretBuffer> typed = clone_of(request.password);
    auto listed = list_archive_entries(request.archive, OpenSecrets{request.factors, std::move(request.password)});
    if (!listed) return std::unexpected(listed.error());
    return OpenedWith{std::move(*listed), std::move(typed)};
  }
  for (SecretBuffer& candidate : request.candidates) {
    // The attempt gets a clone so that the original is still there to be returned on success. If
    // the second of three candidates fits, the third is never tried.
    auto listed = list_archive_entries(request.archive, OpenSecrets{request.factors, secret_clone(candidate)});
    if (listed) return OpenedWith{std::move(*listed), std::move(candidate)};
    if (!candidate_may_follow(listed.error())) return std::unexpected(listed.error());
  }
  // Reports a missing password rather than a wrong one, since the user has not typed any in this
  // case.
  return std::unexpected(CoreError::password_required());
}

TaskResult run_open(OpenRequest request, const ProgressCallback&, const CancelFlag&) {
  auto opened = list_with_candidates(request);
  if (!opened) return name_missing_part(request.archive, opened.error());
  OpenResult result;
  if (opened->password) result.password = std::make_shared<const SecretBuffer>(std::move(*opened->password));
  result.archive = std::make_shared<const ArchiveContents>(std::move(opened->contents));
  // The checksum is shown beside the contents; an open is never cancelled half-way through it.
  const CancelFlag never{0};
  // A failed checksum does not fail the open: the contents are still returned, with the checksum
  // and size left unset.
  if (const auto hashed = hash_whole_archive(request.archive, ignore_progress(), never)) {
    result.sha256 = hashed->sha256;
    result.size = hashed->bytes;
  }
  return result;
}

TaskResult run_send(SendRequest request, const ProgressCallback& progress, const CancelFlag& cancel) {
  // Checked on the task's own thread with the parcel's real password, before any of the parcel is
  // prepared.
  PackPolicyRequest policy;
  policy.format = ArchiveFormat::Kovra;
  if (auto allowed = check_policy_with_password(policy, request.parcel.password); !allowed) return allowed.error();
  auto parcel = prepare_parcel(request.parcel, progress, cancel);
  if (!parcel) return parcel.error();
  return std::move(*parcel);
}

// The checksum job takes no cancel flag: a hash task runs to its end.
TaskResult run_hash(HashRequest request, const ProgressCallback&, const CancelFlag&) {
  return hash_files(request.paths, request.algorithms, 0);
}

// The list is read whole and its files hashed on every processor; nothing to cancel.
TaskResult run_check(CheckRequest request, const ProgressCallback&, const CancelFlag&) {
  auto outcome = check_checksum_list(request.list, 0);
  if (!outcome) return outcome.error();
  return std::move(*outcome);
}

TaskResult run_repair(RepairRequest request, const ProgressCallback& progress, const CancelFlag& cancel) {
  auto report = repair_archive(request.archive, request.secrets, request.output, progress, cancel);
  if (!report) return report.error();
  return std::move(*report);
}

// The password lives in the request and is wiped with it, whatever the outcome.
TaskResult run_pdf_lock(PdfLockRequest request, const ProgressCallback&, const CancelFlag&) {
  auto locked = protect_pdf(request);
  if (!locked) return locked.error();
  return std::move(*locked);
}

// An identity without a FIDO2 section has zero keys.
std::size_t fido2_key_count(const UnlockedIdentity& identity) {
  return identity.fido2 ? identity.fido2->slots.size() : 0;
}

// Copies only the public key and the key count into the result; the unlocked identity itself stays
// with the caller and ends there.
TaskResult identity_written(bool created, const std::filesystem::path& file, const UnlockedIdentity& identity) {
  return IdentityResult{created, file, identity.keys.public_key, fido2_key_count(identity)};
}

// Nothing is written when the FIDO2 key cannot be registered; the file is replaced in one step.
TaskResult create_identity(IdentityCreate& create, const IdentityRequest& request) {
  auto identity = new_identity(create.name);
  if (!identity) return identity.error();
  if (create.add_fido2) {
    // The new key is added to the identity in memory, so it has to come before the write to be
    // part of the file.
    if (auto added = add_identity_fido2_key(*identity, request.parent); !added) return added.error();
  }
  if (auto written = write_password_identity(*identity, create.output, create.password, request.argon2); !written) {
    return written.error();
  }
  return identity_written(true, create.output, *identity);
}

TaskResult change_identity(IdentityChange& change, const IdentityRequest& request) {
  auto identity = unlock_identity_file(change.file, change.current, request.parent);
  // The current password has done its work whether or not the unlock succeeded, so it is replaced
  // before the FIDO2 prompt and the key derivation that may follow.
  change.current = SecretBuffer{};
  if (!identity) return identity.error();
  // Removal comes before adding, so asking for both swaps the old keys for the new one. The other
  // way round, the key just registered would be dropped too.
  if (change.remove_fido2) identity->fido2.reset();
  if (change.add_fido2) {
    if (auto added = add_identity_fido2_key(*identity, request.parent); !added) return added.error();
  }
  // The first write to the file; a failure in any step above leaves it as it was, with its old
  // password.
  if (auto written = write_password_identity(*identity, change.file, change.password, request.argon2); !written) {
    return written.error();
  }
  return identity_written(false, change.file, *identity);
}

// Key derivation and FIDO2 prompts cannot stop half-way: the task takes no cancel flag. The
// passwords live in the request and are wiped with it, whatever the outcome.
TaskResult run_identity(IdentityRequest request, const ProgressCallback&, const CancelFlag&) {
  if (auto* create = std::get_if<IdentityCreate>(&request.form)) return create_identity(*create, request);
  // With a third form in the variant this get would throw, and run_guarded would turn that into a
  // TaskFault.
  return change_identity(std::get<IdentityChange>(request.form), request);
}

// The engine is looked for first, so that without it no worker is ever started. The header
// holds the only plain copy of the password, inside a SecretBuffer, and is wiped once written.
TaskResult run_preview(PreviewRenderRequest request, const ProgressCallback&, const CancelFlag& cancel) {
  if (!pdf_engine_present()) return missing_pdf_engine_error();
  // Read now because the document is moved into the worker call below; a request without a
  // document announces a length of 0.
  const std::uint64_t length = request.document ? request.document->size() : 0;
  auto header = preview_request_header(request.password, request.first_page, length);
  // Possible only now that the header has been built from it; it keeps the request from holding
  // the password while the worker runs.
  request.password.reset();
  auto pages = run_preview_worker(preview_worker_command(), std::move(header), std::move(request.document), cancel);
  if (!pages) return pages.error();
  return std::move(*pages);
}

// The thread's body: whatever the job throws ends as a result the window can show.
TaskResult run_guarded(const TaskEngine::Runner& runner, TaskRequest request, const ProgressCallback& progress,
                       const CancelFlag& cancel) {
  try {
    return runner(std::move(request), progress, cancel);
  } catch (const PipelineFault& fault) {
    // Handled apart from other exceptions because it carries its own cause next to the text.
    return TaskFault{fault.what(), fault.cause()};
  } catch (const std::exception& error) {
    // Here what() goes into the cause, behind a fixed text.
    return TaskFault{"nieoczekiwany wyjątek", error.what()};
  }
}

void run_task_thread(const TaskEngine::Runner& runner, TaskRequest request, const std::shared_ptr<TaskShared>& task,
                     const TaskEngine::Notifier& notifier) {
  // The job runs without the lock; the window reads progress and sets the cancel flag meanwhile
  // without waiting for it.
  TaskResult result = run_guarded(runner, std::move(request), task_progress_callback(task->progress), task->cancel);
  {
    // The block ends the lock before the notifier is called, so finish can take the same lock
    // straight away. The result is stored first, so whoever reacts to the notification finds it.
    const std::lock_guard guard(task->result_lock);
    task->result = std::move(result);
  }
  notifier();
}

// A tool's outcome told in a box: its summary's title and first line.
TaskOutcomeText summary_outcome(const ToolSummary& summary) {
  // Needs a summary with at least one line, since front() on an empty vector is undefined.
  return {!summary.ok, summary.title + "\n" + summary.lines.front()};
}

}  // namespace

// Reduces the key to its name and fingerprint, which is all the message needs.
IdentityOutcome identity_outcome(const IdentityResult& result) {
  return {result.created, result.key.name, fingerprint_text(result.key), result.fido2_keys};
}

TaskKind task_kind(const TaskRequest& request) {
  // Indexed by the position of the alternative in TaskRequest, so both must keep the same order:
  // index 2 has to be the verify request. A new or moved alternative needs the same change here,
  // because the compiler does not notice a wrong order.
  constexpr TaskKind kinds[] = {TaskKind::Pack,   TaskKind::Extract, TaskKind::Verify, TaskKind::Hash, TaskKind::Check,
                                TaskKind::Repair, TaskKind::PdfLock, TaskKind::Send,   TaskKind::Open, TaskKind::Identity,
                                TaskKind::Links, TaskKind::Preview};
  return kinds[request.index()];
}

TaskResult run_background_task(TaskRequest request, const ProgressCallback& progress, const CancelFlag& cancel) {
  // The decayed type strips the reference from auto&&, so that is_same can match. Each branch is
  // compiled only for its own request type, and the typed request is moved into exactly one
  // runner.
  return std::visit(
      [&](auto&& typed) -> TaskResult {
        using T = std::decay_t<decltype(typed)>;
        if constexpr (std::is_same_v<T, PackRequest>) return run_pack(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, ExtractRequest>) return run_extract(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, VerifyRequest>) return run_verify(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, HashRequest>) return run_hash(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, CheckRequest>) return run_check(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, RepairRequest>) return run_repair(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, PdfLockRequest>) return run_pdf_lock(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, SendRequest>) return run_send(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, OpenRequest>) return run_open(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, IdentityRequest>) return run_identity(std::move(typed), progress, cancel);
        if constexpr (std::is_same_v<T, LinksRequest>) {
          // The function that starts the worker is handed in as an argument, so run_links_task
          // does not choose it itself.
          return run_links_task(std::move(typed), progress, cancel, run_link_worker);
        }
        if constexpr (std::is_same_v<T, PreviewRenderRequest>) return run_preview(std::move(typed), progress, cancel);
      },
      std::move(request));
}

TaskOutcomeText task_outcome_text(const TaskResult& result) {
  // The types are compared exactly, so the order of the branches does not matter. The last branch
  // takes what remains, TaskFault; another result type would compile there only if it had a text
  // and a cause.
  return std::visit(
      [](const auto& typed) -> TaskOutcomeText {
        using T = std::decay_t<decltype(typed)>;
        if constexpr (std::is_same_v<T, PackResult>) {
          return {false, tr_format("Archiwum zapisane: {0}", {typed.output.string()})};
        } else if constexpr (std::is_same_v<T, ExtractReport>) {
          return {false, std::string(tr("Archiwum rozpakowane."))};
        } else if constexpr (std::is_same_v<T, VerifyResult>) {
          return {false, std::string(tr("Archiwum sprawdzone."))};
        } else if constexpr (std::is_same_v<T, std::vector<FileHash>>) {
          // Counts the entries of the result vector, one for each hash record returned.
          return {false, tr_format("Obliczono sumy kontrolne plików: {0}.", {std::to_string(typed.size())})};
        } else if constexpr (std::is_same_v<T, CheckOutcome>) {
          return summary_outcome(check_summary(typed));
        } else if constexpr (std::is_same_v<T, RepairReport>) {
          return summary_outcome(repair_summary(typed, std::nullopt));
        } else if constexpr (std::is_same_v<T, PdfLockResult>) {
          return summary_outcome(pdf_lock_summary(typed));
        } else if constexpr (std::is_same_v<T, ParcelOutcome>) {
          return {false, tr_format("Przesyłka gotowa: {0}", {path_to_utf8(typed.folder)})};
        } else if constexpr (std::is_same_v<T, OpenResult>) {
          return {false, std::string(tr("Archiwum otwarte."))};
        } else if constexpr (std::is_same_v<T, IdentityResult>) {
          return {false, identity_outcome_message(identity_outcome(typed))};
        } else if constexpr (std::is_same_v<T, LinksResult>) {
          return {false, tr_format("Sprawdzono pliki: {0}.", {std::to_string(typed.answers.size())})};
        } else if constexpr (std::is_same_v<T, PreviewPages>) {
          // Page indexes start at 0 and are shown from 1, so index 0 reads as page 1. An answer
          // without pages shows 0.
          return {false, tr_format("Strona {0} z {1}", {std::to_string(typed.pages.empty() ? 0 : typed.pages.front().index + 1),
                                                        std::to_string(typed.page_count)})};
        } else if constexpr (std::is_same_v<T, CoreError>) {
          return {true, typed.message()};
        } else {
          return {true, tr_format("Błąd wewnętrzny programu: {0} ({1})", {typed.text, typed.cause})};
        }
      },
      result);
}

std::optional<TaskOutcomeText> closing_outcome_text(const TaskResult& result) {
  const auto* error = std::get_if<CoreError>(&result);
  // The user asked for the cancellation, so there is nothing to tell; every other error still gets
  // its text.
  if (error != nullptr && error->kind() == ErrorKind::Cancelled) return std::nullopt;
  return task_outcome_text(result);
}

// Returns false while a task is running or its result is uncollected, and when the job cannot be
// started. In the second case the request has already been moved into the job body and is gone
// with it.
bool TaskEngine::start(TaskRequest request, Notifier notifier) {
  if (running()) return false;
  // Read before the request is moved into the lambda below.
  const TaskKind kind = task_kind(request);
  auto task = std::make_shared<TaskShared>();
  task->started = std::chrono::steady_clock::now();
  // A job is copyable and the request's secrets are not: the request rides in a shared pointer
  // and is moved out once, on the task's thread.
  auto body = [runner = runner_, request = std::make_shared<TaskRequest>(std::move(request)), task,
               notifier = std::move(notifier)](const StopSignal&) {
    run_task_thread(runner, std::move(*request), task, notifier);
  };
  // The members are set only after the job was accepted, so a refused start leaves the engine idle
  // and ready for another.
  if (!jobs_->start(std::move(body))) return false;
  task_ = std::move(task);
  kind_ = kind;
  return true;
}

void TaskEngine::shutdown() {
  // The flag goes up before the wait, so a job that watches it ends early. One that ignores it,
  // such as a hash task, is waited for to its end.
  if (running()) task_->cancel.exchange(1);
  jobs_->stop_and_wait();
}

CancelOutcome TaskEngine::cancel() {
  if (!running()) return CancelOutcome::NotRunning;
  // These two run to their end whatever the flag says, so it is left alone and the caller can tell
  // the user.
  if (kind_ == TaskKind::Identity || kind_ == TaskKind::PdfLock) return CancelOutcome::NotCancellable;
  // Only asks: the task goes on until it notices the flag, and the engine stays busy until finish
  // has collected the result.
  task_->cancel.exchange(1);
  return CancelOutcome::Requested;
}

// Turns false again once finish has released the task, even if it was cancelled.
bool TaskEngine::cancel_requested() const { return running() && task_->cancel.load() != 0; }

// Meant to be called repeatedly: it returns nothing when idle and nothing while the job still
// works. A result is handed out once, and taking it makes the engine free for the next start.
std::optional<TaskResult> TaskEngine::finish() {
  if (!running()) return std::nullopt;
  std::optional<TaskResult> result;
  {
    const std::lock_guard guard(task_->result_lock);
    // exchange leaves the slot empty; a plain move would leave an optional that still counts as
    // holding a value.
    result = std::exchange(task_->result, std::nullopt);
  }
  // Done outside the block because the lock lives inside the task: dropping the last owner while
  // the guard held it would destroy a locked mutex.
  if (result) task_.reset();
  return result;
}

std::optional<TaskProgressView> TaskEngine::progress() const {
  if (!running()) return std::nullopt;
  // A steady clock is used so that a change of the system time cannot make the elapsed time jump.
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - task_->started;
  return TaskProgressView{read_task_progress(task_->progress), std::max(0.0, elapsed.count())};
}

// Wraps a runner so that its task stops at a progress report for as long as the file at hold
// exists. Deleting the file or setting the cancel flag lets it go on.
TaskEngine::Runner held_task_runner(std::filesystem::path hold, TaskEngine::Runner runner) {
  return [hold = std::move(hold), runner = std::move(runner)](TaskRequest request, const ProgressCallback& progress,
                                                              const CancelFlag& cancel) {
    const auto held = [&hold, &cancel] {
      std::error_code error;
      // The cancel flag is asked first, so a held task can still be cancelled. If the path cannot
      // be checked, exists returns false and the task is released rather than stuck.
      return !is_cancel_set(cancel) && std::filesystem::exists(hold, error);
    };
    const ProgressCallback holding = [&](const Progress& report) {
      // The report is passed on before the wait, so the window shows the very state in which the
      // task is held. Reports with nothing done yet do not hold it.
      if (progress) progress(report);
      while (report.done > 0 && held()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    return runner(std::move(request), holding, cancel);
  };
}

}  // namespace kovra::gui
