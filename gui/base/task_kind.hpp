// The kinds of background task the window runs, one per request type of the task engine. The
// window routes a finished task's result, titles its failure and picks its waiting line by kind.
//
//   if (app.tasks.kind() == TaskKind::Open) ...the open flow owns the result...
#pragma once

#include <cstdint>

namespace kovra::gui {

enum class TaskKind : std::uint8_t {
  Preview = 0,
  Links = 1,
  Pack = 2,
  Open = 3,
  Extract = 4,
  Verify = 5,
  Hash = 6,
  Check = 7,
  Repair = 8,
  Send = 9,
  Identity = 10,
  PdfLock = 11,
};

}  // namespace kovra::gui
