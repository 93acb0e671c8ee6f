#include "core/base/task_team.hpp"

#include <algorithm>
#include <system_error>

namespace kovra {

struct TaskTeam::Step {
  const std::function<void(std::size_t)>* work;
  std::size_t count;
  std::size_t next = 0;      // the first piece nobody has claimed
  std::size_t finished = 0;  // pieces that have run to the end
};

namespace {

// A piece that throws ends the process here, before the step it belongs to is left dangling.
void run_piece(const std::function<void(std::size_t)>& work, std::size_t index) noexcept { work(index); }

}  // namespace

TaskTeam::TaskTeam(std::size_t threads) : size_(std::max<std::size_t>(threads, 1)) {}

// Called with the lock held; the new helpers wait for it like every other.
void TaskTeam::start_helpers() {
  started_ = true;
  try {
    for (std::size_t i = 1; i < size_; ++i) helpers_.emplace_back([this] { help(); });
  } catch (const std::system_error&) {
    // Fewer helpers: the caller and the helpers that did start do the work.
  }
}

TaskTeam::~TaskTeam() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void TaskTeam::run(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 1 || size_ == 1) {
    for (std::size_t i = 0; i < count; ++i) run_piece(work, i);
    return;
  }
  if (count == 0) return;
  Step step{&work, count};
  std::unique_lock lock(mutex_);
  if (!started_) start_helpers();
  waiting_.push_back(&step);
  changed_.notify_all();
  while (step.finished < step.count) {
    Step* claimed = nullptr;
    std::size_t index = 0;
    // Own pieces first, so the step ends as soon as it can; then anybody's.
    if (claim(&step, claimed, index) || claim(nullptr, claimed, index)) {
      lock.unlock();
      run_piece(*claimed->work, index);
      lock.lock();
      finish_piece(*claimed);
      continue;
    }
    changed_.wait(lock);
  }
}

void TaskTeam::help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Step* claimed = nullptr;
    std::size_t index = 0;
    if (claim(nullptr, claimed, index)) {
      lock.unlock();
      run_piece(*claimed->work, index);
      lock.lock();
      finish_piece(*claimed);
      continue;
    }
    if (stopping_) return;
    changed_.wait(lock);
  }
}

bool TaskTeam::claim(Step* step, Step*& claimed, std::size_t& index) {
  // The newest step first: it is the innermost of nested steps, whose end the others wait for.
  const auto found = step != nullptr ? std::find(waiting_.begin(), waiting_.end(), step)
                                     : (waiting_.empty() ? waiting_.end() : std::prev(waiting_.end()));
  if (found == waiting_.end()) return false;
  claimed = *found;
  index = claimed->next++;
  if (claimed->next == claimed->count) waiting_.erase(found);
  return true;
}

void TaskTeam::finish_piece(Step& step) {
  if (++step.finished == step.count) changed_.notify_all();
}

}  // namespace kovra
