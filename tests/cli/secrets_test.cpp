/*
 * Checks where the command line takes a password from: standard input, an environment variable, a
 * typed prompt, or nowhere. Most tests fill a CliOptions, pass it with a scripted prompt to
 * password_from_sources and compare one line of text describing the outcome. The prompt also
 * records its questions, which shows when a source was used without asking. The last two tests
 * cover the real console prompt in JSON mode and the trimming of line endings.
 */
#include "cli/secrets.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "cli/environment.hpp"

namespace kovra {
namespace {

std::string plain(const SecretBuffer& secret) {
  // The exposing object must live until the copy is made, because the pointer comes from it.
  const ExposedSecret use(secret);
  return std::string(reinterpret_cast<const char*>(use.bytes().data()), use.bytes().size());
}

SecretBuffer secret_of(std::string_view text) {
  return secret_from_slice(std::as_bytes(std::span(text.data(), text.size())));
}

// Answers prompts from a list and remembers what was asked.
struct FakePrompt {
  std::deque<std::string> answers;
  std::vector<std::string> asked;

  SecretPrompt prompt() {
    // The returned prompt keeps a pointer to this object, so the FakePrompt must outlive it and
    // stay in place. When the answers run out it fails with an I/O error, which lets a case
    // simulate a prompt that breaks.
    return [this](std::string_view text) -> Result<SecretBuffer> {
      asked.emplace_back(text);
      if (answers.empty()) return fail(CoreError::io(std::make_error_code(std::errc::io_error)));
      SecretBuffer answer = secret_of(answers.front());
      answers.pop_front();
      return answer;
    };
  }
};

std::string outcome(const CliOptions& options, bool confirm, FakePrompt& fake) {
  // The result has two layers: an error, or an optional that is empty when no source was chosen.
  // Both must be checked before the secret is read.
  const auto password = password_from_sources(options, confirm, fake.prompt());
  if (!password) return "error: " + password.error().message();
  if (!*password) return "none";
  return "password: " + plain(**password);
}

TEST(CliSecretsTest, StdinPasswordWinsAndIsTakenOnce) {
  CliOptions options;
  options.password_stdin = true;
  options.password_prompt = true;
  // The variable is not set, so consulting it would give an error. Success therefore proves that
  // standard input is tried first.
  options.password_env = "KOVRA_CLI_TEST_UNSET_VARIABLE";
  options.stdin_password->value = secret_of("abc ");
  FakePrompt fake;
  EXPECT_EQ(outcome(options, true, fake), "password: abc ");
  EXPECT_TRUE(fake.asked.empty());
  EXPECT_EQ(outcome(options, true, fake), "error: Haslo ze stdin zostalo juz uzyte.");
  // An empty secret put in place again is reported as empty, not as already used, so the two
  // states stay distinct.
  options.stdin_password->value = SecretBuffer();
  EXPECT_EQ(outcome(options, true, fake), "error: Haslo jest puste.");
}

TEST(CliSecretsTest, EnvironmentPasswordIsTakenAsItStands) {
  CliOptions options;
  options.password_prompt = true;
  options.password_env = "KOVRA_CLI_TEST_PASSWORD";
  FakePrompt fake;
  ASSERT_TRUE(set_environment_variable("KOVRA_CLI_TEST_PASSWORD", std::nullopt));
  EXPECT_EQ(outcome(options, false, fake), "error: Brak zmiennej srodowiskowej KOVRA_CLI_TEST_PASSWORD.");
  ASSERT_TRUE(set_environment_variable("KOVRA_CLI_TEST_PASSWORD", "  \xC5\xBC\xC3\xB3\xC5\x82w 1 "));
  // Outer spaces and the UTF-8 bytes must come through unchanged, and no prompt may appear
  // although one is enabled.
  EXPECT_EQ(outcome(options, false, fake), "password:   \xC5\xBC\xC3\xB3\xC5\x82w 1 ");
  EXPECT_TRUE(fake.asked.empty());
  // An empty value: natively the variable exists and is empty; Windows removes a variable set
  // to nothing, so there it is missing instead. Both are refused.
  set_environment_variable("KOVRA_CLI_TEST_PASSWORD", "");
  const std::string empty = outcome(options, false, fake);
  EXPECT_TRUE(empty == "error: Haslo jest puste." ||
              empty == "error: Brak zmiennej srodowiskowej KOVRA_CLI_TEST_PASSWORD.")
      << empty;
  // The environment belongs to the whole process, so the variable is removed for later tests.
  set_environment_variable("KOVRA_CLI_TEST_PASSWORD", std::nullopt);
}

TEST(CliSecretsTest, TypedPasswordsAndTheirConfirmation) {
  CliOptions options;
  options.password_prompt = true;
  struct Case {
    bool confirm;
    std::deque<std::string> answers;
    std::string expected;
    std::vector<std::string> asked;
  };
  // A trailing space counts as a difference. Two empty answers are still both asked for and then
  // refused as empty. The last case has one answer for two questions, so the second prompt fails.
  // Its literal is split before "d" because the hex escape would otherwise swallow that letter.
  const Case cases[] = {
      {true, {"tajne", "tajne"}, "password: tajne", {"Haslo: ", "Powtorz haslo: "}},
      {true, {"tajne", "tajnE"}, "error: Hasla sie roznia.", {"Haslo: ", "Powtorz haslo: "}},
      {true, {"tajne", "tajne "}, "error: Hasla sie roznia.", {"Haslo: ", "Powtorz haslo: "}},
      {true, {"", ""}, "error: Haslo jest puste.", {"Haslo: ", "Powtorz haslo: "}},
      {false, {"raz"}, "password: raz", {"Haslo: "}},
      {false, {""}, "error: Haslo jest puste.", {"Haslo: "}},
      {true, {"raz"}, "error: B\xC5\x82\xC4\x85" "d odczytu/zapisu: " +
                          std::make_error_code(std::errc::io_error).message(),
       {"Haslo: ", "Powtorz haslo: "}},
  };
  for (const Case& c : cases) {
    FakePrompt fake{c.answers, {}};
    EXPECT_EQ(outcome(options, c.confirm, fake), c.expected);
    EXPECT_EQ(fake.asked, c.asked);
  }
}

TEST(CliSecretsTest, NoSourceGivesNoPassword) {
  CliOptions options;
  FakePrompt fake;
  EXPECT_EQ(outcome(options, true, fake), "none");
}

TEST(CliSecretsTest, JsonModeNeverWaitsAtAPrompt) {
  CliOptions options;
  options.json = true;
  // The error must come from calling the prompt; creating it succeeds.
  const auto answer = console_prompt(options)(kPasswordPrompt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(),
            "W trybie --json program nie pyta o haslo. Uzyj --password-stdin albo --password-env.");
}

TEST(CliSecretsTest, LineEndingsAreDroppedInAnyOrder) {
  // Only line breaks at the end go: "abc \n" keeps its space and gives 4, "a\rb\n" keeps the inner
  // \r and gives 3, and a line made only of breaks gives 0.
  const std::pair<std::string_view, std::size_t> lines[] = {
      {"abc\r\n", 3}, {"abc \n", 4}, {"abc", 3}, {"", 0}, {"\n\r\n\r", 0}, {"a\rb\n", 3},
  };
  for (const auto& [line, length] : lines) EXPECT_EQ(line_without_ending(line), length);
}

}  // namespace
}  // namespace kovra
