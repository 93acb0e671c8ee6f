// The case form the saved link report page posts to the local report server: an
// application/x-www-form-urlencoded body in UTF-8 with the nine case fields and action=pdf.
// Decoding is strict: every key may appear once, only the ten known keys are accepted, every
// percent escape must be complete, and each decoded key and value must be UTF-8; the field
// limits of the report apply before the action is looked at.
//
//   auto posted = parse_case_form(body);
//   if (posted) compose_link_report_pdf(posted->form, rows);
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/reports/link_session.hpp"

namespace kovra {

inline constexpr std::size_t kCaseFormMaxStoredFields = 10;
inline constexpr std::string_view kCaseFormPdfAction = "pdf";

struct PostedCaseForm {
  CaseForm form;
  std::string action;  // always kCaseFormPdfAction in a form that parsed
};

// The form and its action, or InvalidInput with the message of the first broken rule (Limit
// for the long texts).
Result<PostedCaseForm> parse_case_form(std::string_view body);

// One key or value: '+' as a space, %XX as that byte, the rest copied; the result must be UTF-8.
Result<std::string> decode_form_component(std::string_view component);

}  // namespace kovra
