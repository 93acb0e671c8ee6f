// A few threads kept for the length of one job, for work that splits into pieces many times over
// (hashing one large file piece by piece): starting threads for every piece would cost more than
// the piece. The thread that asks for a step works on it too, so a team of N threads has N - 1
// helpers.
//
//   TaskTeam team(3);                                          // the caller and three helpers
//   team.run(pieces, [&](std::size_t i) { hash(piece[i]); });  // returns when all have run
//
// A piece may itself call run on the same team: while a thread waits for its own pieces it runs
// pieces of any step that still has some, so nested steps share the threads and never deadlock.
// Pieces must not throw; an exception that escapes one anyway ends the process (std::terminate),
// as a fault in a thread would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kovra {

class TaskTeam {
 public:
  // A team of `threads` threads in all (the caller counted); 0 and 1 both mean the caller alone.
  // The helpers start with the first step of more than one piece, so a job that never splits
  // its work pays nothing for them. Helpers that cannot be started leave a smaller team, which
  // is only slower.
  explicit TaskTeam(std::size_t threads);
  ~TaskTeam();
  TaskTeam(const TaskTeam&) = delete;
  TaskTeam& operator=(const TaskTeam&) = delete;

  // The threads that work on a step: the helpers and the caller.
  std::size_t size() const { return size_; }

  // Runs work(0) ... work(count - 1), each once, on the team; returns when all have finished.
  void run(std::size_t count, const std::function<void(std::size_t)>& work);

 private:
  struct Step;

  void start_helpers();
  void help();
  // Claims the next piece of the step, or of any waiting step when `step` is null; false when
  // there is none. Called with the lock held.
  bool claim(Step* step, Step*& claimed, std::size_t& index);
  void finish_piece(Step& step);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step*> waiting_;  // steps with pieces nobody has claimed yet
  bool stopping_ = false;
  bool started_ = false;
  const std::size_t size_;
  std::vector<std::thread> helpers_;
};

}  // namespace kovra
