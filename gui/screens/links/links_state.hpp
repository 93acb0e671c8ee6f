// What the link analysis keeps between messages: the session's files with their answers, the
// PDFs that wait for a password and the one the password prompt asks for now, and the report
// server of the last saved report page (a newer page stops it).
#pragma once

#include <deque>
#include <filesystem>
#include <optional>

#include "core/reports/link_session.hpp"
#include "core/reports/report_server.hpp"
#include "gui/flows/link_task.hpp"

namespace kovra::gui {

struct LinkFlowState {
  LinkSession session;
  std::deque<LinkPdfWait> pdf_queue;
  std::optional<std::filesystem::path> pdf_pending;
  std::optional<StartedReportServer> report_server;
};

}  // namespace kovra::gui
