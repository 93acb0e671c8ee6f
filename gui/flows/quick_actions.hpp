// The two start actions that work without asking anything: packing the paths at once into a
// free own archive beside them, and extracting archives beside themselves. Both become tasks of
// the window's task engine, so they show the progress screen and one result like any task.
//
//   auto request = quick_pack_request(paths);
//   if (!request) show_error_box(window, "Błąd", request.error().message());
//   else start_task(app, std::move(*request), tr("Pakowanie"));
#pragma once

#include <span>
#include <string>

#include "core/base/error.hpp"
#include "core/jobs/pack.hpp"
#include "gui/flows/task_engine.hpp"

namespace kovra::gui {

// The options of a quick pack: own format, no password, hidden names, normal compression,
// automatic threads, 4 MiB blocks, the standard Argon2id cost, sources kept, nothing replaced.
PackOptions quick_pack_options();

// Packs the paths into default_output_name(paths, "kvip") beside them; refused when the
// workstation policy forbids the own format.
Result<PackRequest> quick_pack_request(std::span<const std::string> paths);

}  // namespace kovra::gui
