// The two start actions that work without asking anything: packing the paths at once into a
// free own archive beside them, and extracting each archive into its own folder. They run on the
// calling thread for now; start_quick_action is the one place that will hand them to the task
// engine once the window has one.
//
//   const QuickOutcome outcome = run_quick_pack(paths);
//   show_info_box(window, "Kovra", outcome.text);
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/jobs/pack.hpp"

namespace kovra::gui {

// The options of a quick pack: own format, no password, hidden names, normal compression,
// automatic threads, 4 MiB blocks, the standard Argon2id cost, sources kept, nothing replaced.
PackOptions quick_pack_options();

struct QuickOutcome {
  bool success = false;
  std::vector<std::string> lines;  // one per archive written or extracted (or refused)
};

// Packs the paths into default_output_name(paths, "kvip"), after the workstation policy's check.
QuickOutcome run_quick_pack(std::span<const std::string> paths);
// Extracts each archive beside itself; an archive that needs a password or fails is a line of
// its own and the others go on.
QuickOutcome run_unpack_beside(std::span<const std::string> archives);

}  // namespace kovra::gui
