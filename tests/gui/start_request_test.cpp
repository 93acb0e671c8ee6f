/*
 * Checks the decisions made at program start, from the command line to the first action. The words
 * first select a process role and the arguments that role keeps; paths or a menu verb then become
 * a start request with an action, its paths and a password flag. Table cases fix the expected
 * outcome, including what happens to surplus words and unknown verbs. The last test covers the
 * text shown after an internal error, which depends on the language set for the process.
 */
#include "gui/flows/start_request.hpp"

#include <gtest/gtest.h>

#include "core/base/i18n.hpp"

#include <string>
#include <vector>

namespace kovra::gui {
namespace {

using Args = std::vector<std::string>;

TEST(ProcessStart, RoleSwitchesAreExactAndTestedInOrder) {
  struct Case {
    Args arguments;
    ProcessRole role;
    Args rest;
  };
  // A switch counts only as the first word and in its exact case. Surplus words are dropped:
  // "--apply-update" keeps one, so "x" goes, and "--ctx" keeps its verb and one path, so "C:\b"
  // goes. An interactive start keeps the whole list.
  const std::vector<Case> cases = {
      {{}, ProcessRole::Interactive, {}},
      {{"--apply-update"}, ProcessRole::ApplyUpdate, {}},
      {{"--apply-update", "0.8.0", "x"}, ProcessRole::ApplyUpdate, {"0.8.0"}},
      {{"--complete-install", "0.8.0"}, ProcessRole::CompleteInstall, {"0.8.0"}},
      {{"--pdf-preview-worker"}, ProcessRole::PdfPreviewWorker, {}},
      {{"--inspect-links-worker"}, ProcessRole::LinksWorker, {}},
      {{"--inspect-links-worker", "C:\\a.pdf"}, ProcessRole::LinksWorker, {"C:\\a.pdf"}},
      {{"--register"}, ProcessRole::Register, {}},
      {{"--register-machine", "x"}, ProcessRole::RegisterMachine, {}},
      {{"--unregister"}, ProcessRole::Unregister, {}},
      {{"--unregister-machine"}, ProcessRole::UnregisterMachine, {}},
      {{"--ctx", "pack", "C:\\a", "C:\\b"}, ProcessRole::Collect, {"pack", "C:\\a"}},
      // Without its path "--ctx" is no switch: the words are paths.
      {{"--ctx", "pack"}, ProcessRole::Interactive, {"--ctx", "pack"}},
      {{"--REGISTER"}, ProcessRole::Interactive, {"--REGISTER"}},
      {{"C:\\a.kvip", "--register"}, ProcessRole::Interactive, {"C:\\a.kvip", "--register"}},
  };
  for (const Case& c : cases) {
    const ProcessStart start = process_start_from_arguments(c.arguments);
    EXPECT_EQ(start.role, c.role) << testing::PrintToString(c.arguments);
    EXPECT_EQ(start.arguments, c.rest) << testing::PrintToString(c.arguments);
  }
}

TEST(StartRequest, PathsChooseTheAction) {
  struct Case {
    Args paths;
    StartAction action;
  };
  // Extensions match in either case. A file named just ".pdf" has no extension in std::filesystem
  // terms, so it goes to the pack screen, as do two paths together even when both have known
  // types.
  const std::vector<Case> cases = {
      {{}, StartAction::None},
      {{"C:\\Sprawy\\dowody.kvip"}, StartAction::Open},
      {{"C:\\Sprawy\\DOWODY.ZIP"}, StartAction::Open},
      {{"C:\\Sprawy\\dane.tar.gz"}, StartAction::Open},
      {{"C:\\Sprawy\\paczka.bin.001"}, StartAction::Open},
      {{"C:\\Sprawy\\RAPORT.PDF"}, StartAction::PdfProtect},
      {{"C:\\Sprawy\\raport.Pdf"}, StartAction::PdfProtect},
      {{"C:\\Sprawy\\.pdf"}, StartAction::PackScreen},
      {{"C:\\Sprawy\\raport.pdfx"}, StartAction::PackScreen},
      {{"C:\\Sprawy\\notatki.txt"}, StartAction::PackScreen},
      {{"C:\\Sprawy"}, StartAction::PackScreen},
      {{"C:\\a.pdf", "C:\\b.kvip"}, StartAction::PackScreen},
  };
  for (const Case& c : cases) {
    const StartRequest request = start_request_for_paths(c.paths);
    EXPECT_EQ(request.action, c.action) << testing::PrintToString(c.paths);
    EXPECT_EQ(request.paths, c.paths);
    EXPECT_FALSE(request.password);
  }
}

TEST(StartRequest, VerbsChooseTheAction) {
  const Args two = {"C:\\a", "C:\\b"};
  struct Case {
    std::string_view verb;
    StartRequest expected;
  };
  // Opening and repairing work on one archive, so they keep the first path and drop the second.
  // The two pack screen verbs differ in the password flag. A verb that is unknown or in another
  // case gives the default request, without the paths.
  const std::vector<Case> cases = {
      {"pack-here", {StartAction::PackHere, two, false}},
      {"inspect-links", {StartAction::InspectLinks, two, false}},
      {"pack", {StartAction::PackNow, two, false}},
      {"pack-options", {StartAction::PackScreen, two, false}},
      {"pack-password", {StartAction::PackScreen, two, true}},
      {"open", {StartAction::Open, {"C:\\a"}, false}},
      {"unpack-here", {StartAction::UnpackHere, two, false}},
      {"unpack-folder", {StartAction::UnpackToFolder, two, false}},
      {"verify", {StartAction::Verify, two, false}},
      {"hash", {StartAction::Hash, two, false}},
      {"send", {StartAction::Send, two, false}},
      {"repair", {StartAction::Repair, {"C:\\a"}, false}},
      {"Pack", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(start_request_for_verb(c.verb, two), c.expected) << c.verb;
}

TEST(StartRequest, OnlyOrdinaryStartsAreInteractive) {
  // The loop goes by the numeric values of the actions, so inserting or reordering enumerators
  // shifts which ones these codes mean.
  for (int code = 0; code <= 12; ++code) {
    const auto action = static_cast<StartAction>(code);
    const bool ordinary = code == 0 || code == 4 || code == 5 || code == 12;
    EXPECT_EQ(is_interactive_action(action), ordinary) << code;
  }
}

TEST(PanicBox, SaysTheFilesAreUntouchedThenWhatFailedInTheUsersLanguage) {
  EXPECT_EQ(panic_box_text("vector::_M_range_check"),
            "Wystąpił błąd wewnętrzny programu. Operacja została przerwana; pliki na dysku nie zostały zmienione."
            "\n\nvector::_M_range_check");
  // The language is shared by the whole process. It is set back before the checks, because other
  // tests compare Polish texts.
  set_language(Language::English);
  const std::string english = panic_box_text("bad_alloc");
  set_language(Language::Polish);
  EXPECT_TRUE(english.starts_with("An internal program error occurred.")) << english;
  EXPECT_TRUE(english.ends_with(".\n\nbad_alloc")) << english;
}

}  // namespace
}  // namespace kovra::gui
