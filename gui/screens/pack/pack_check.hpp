// What "Spakuj" decides before a pack starts: the checks in their fixed order, each ending in
// one message for the user, one Yes/No question, or the start with the final output path; and
// the PackOptions the choices make. The function is pure: the window asks the question, and
// on Yes calls it again with the answer given, so every check before the question runs again
// on the same input and the order never changes.
//
//   PackCheckInput input{...};
//   for (;;) {
//     const PackCheck check = check_pack_request(input, app.state, app.pack.choices);
//     if (check.kind != PackCheck::Kind::Ask) break;          // Message or Start
//     if (!ask_yes_no(window, check.title, check.text)) break; // declined: stop quietly
//     give_answer(input.answers, check.question);
//   }
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/policy.hpp"
#include "core/jobs/pack.hpp"
#include "gui/screens/pack/pack_choices.hpp"

namespace kovra::gui {

enum class PackQuestion : std::uint8_t { ReplaceTarget, WeakPassword, DeleteSources };

struct PackAnswers {
  bool replace_target = false;
  bool weak_password = false;
  bool delete_sources = false;
};
void give_answer(PackAnswers& answers, PackQuestion question);

struct PackCheckInput {
  std::size_t source_count = 0;
  std::string_view output_text;  // the output field as typed
  std::size_t recipients = 0;
  bool sign = false;
  // Why signing cannot go ahead (no identity file, no identity password); none when it can.
  std::optional<std::string> identity_missing;
  // Plain copies of the two password fields, owned and wiped by the caller.
  std::string_view password;
  std::string_view repeat;
  PackAnswers answers;
  std::function<bool(std::string_view)> exists;  // something is at that path
  bool sfx_stub_present = false;
  // The policy's refusal text for the request, none when it allows it.
  std::function<std::optional<std::string>(const PackPolicyRequest&)> policy_refusal;
};

struct PackCheck {
  enum class Kind : std::uint8_t { Message, Ask, Start };
  Kind kind = Kind::Message;
  std::string text;   // the message or the question
  std::string title;  // the question's title
  PackQuestion question = PackQuestion::ReplaceTarget;
  bool focus_password = false;  // after a password message or a declined weak password
  std::string output;           // Start: the path to pack into
  bool overwrite = false;       // Start: the user agreed to replace what is there
};
PackCheck check_pack_request(const PackCheckInput& input, const ScreenState& state, const PackChoices& choices);

// The output path of step three: as typed when it already ends with the extension the choices
// give (ASCII case ignored), else with that extension put in place of a known one.
std::string pack_output_path(std::string_view typed, const ScreenState& state);

// The delete mode: wipe with secure deletion, delete, or keep.
DeleteSources delete_mode(const ScreenState& state);

// The options of a pack that passed the checks.
struct PackOptionInput {
  std::optional<SecretBuffer> password;
  bool overwrite = false;
  bool has_recipients = false;
  std::optional<std::filesystem::path> sfx_stub;  // used only for a self-extracting own archive
};
PackOptions pack_options_for(const ScreenState& state, const PackChoices& choices, PackOptionInput input);

}  // namespace kovra::gui
