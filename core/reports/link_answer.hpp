// The link worker's answer on its standard output: {"Ok":report} for a finished analysis, or
// {"Err":[code,message]} for a refused one (code 1 password required, 2 wrong password, 0 any
// other error, message its display text). The worker writes it; the launcher reads it back as
// strictly as a value from outside the program deserves.
//
//   const std::string answer = write_link_worker_answer(analyse_file_links(path, password));
//   auto result = link_worker_result(answer);  // the Report, or the error it stands for
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/error.hpp"
#include "core/base/json_reader.hpp"
#include "core/reports/links.hpp"

namespace kovra {

struct LinkWorkerFailure {
  std::uint8_t code = 0;
  std::string message;
};

using LinkWorkerAnswer = std::variant<Report, LinkWorkerFailure>;

std::string write_link_worker_answer(const Result<Report>& result);

// The answer read back: one object with the single key "Ok" or "Err"; a report as an object
// with "links" and "notes" (other keys skipped) or as the array of the two; each link as an
// object with "target" and "source" or as the array of the two. Errors: the reader's message
// with its line and column.
JsonResult<LinkWorkerAnswer> parse_link_worker_answer(std::string_view text);

// The report, or PasswordRequired (code 1), WrongPassword (code 2), InvalidInput with the
// worker's message (any other code), or InvalidInput with the reader's message for an answer
// that does not read.
Result<Report> link_worker_result(std::string_view text);

}  // namespace kovra
