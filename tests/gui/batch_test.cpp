/*
 * Walks batches of archives through batch_next, which hands out one path per call together with
 * the action to run after opening it. Between calls the caller records a result line and whether
 * it was a problem. The call after the last archive returns a summary made from those records and
 * empties the optional that held the batch.
 */
#include "gui/screens/open/batch.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(Batch, EveryArchiveOpensWithTheModesActionThenOneSummary) {
  struct Case {
    BatchMode mode;
    AfterOpen after;
  };
  for (const Case& c : {Case{BatchMode::ExtractBeside, {AfterOpenKind::ExtractBeside, {}}},
                        Case{BatchMode::ExtractInto, {AfterOpenKind::ExtractInto, "D:\\Wyniki"}},
                        Case{BatchMode::ExtractToNewFolder, {AfterOpenKind::ExtractDefault, {}}},
                        Case{BatchMode::Verify, {AfterOpenKind::Verify, {}}}}) {
    // The folder is passed in every mode, but only ExtractInto is expected to carry it into its
    // action.
    std::optional<Batch> batch = new_batch(c.mode, "D:\\Wyniki", {"a.kvip", "b.zip"});
    EXPECT_EQ(batch_next(batch), (BatchStep{"a.kvip", c.after, std::nullopt}));
    record_batch_line(*batch, "✓ a", false);
    EXPECT_EQ(batch_next(batch), (BatchStep{"b.zip", c.after, std::nullopt}));
    record_batch_line(*batch, "✓ b", false);
    const BatchStep last = batch_next(batch);
    EXPECT_FALSE(last.open);
    EXPECT_EQ(last.summary, (BatchSummary{true, "Gotowe: 2 archiwa", {"✓ a", "✓ b"}, std::nullopt}));
    EXPECT_FALSE(batch) << "the batch is over once its summary is shown";
  }
  std::optional<Batch> none;
  // With no batch, the step holds neither a path nor a summary.
  EXPECT_EQ(batch_next(none), BatchStep{});
}

TEST(Batch, OneProblemMakesTheWholeBatchAProblemAndTheLastTargetIsKept) {
  std::optional<Batch> batch = new_batch(BatchMode::ExtractToNewFolder, {}, {"a.kvip", "b.kvip", "c.kvip"});
  batch_next(batch);
  record_batch_line(*batch, "✓ a", false);
  // Set after the first archive only; the two later ones leave it alone, so the summary must still
  // carry it.
  batch->last_target = "C:\\x\\a";
  batch_next(batch);
  record_batch_line(*batch, batch_skipped_line("b.kvip"), true);
  batch_next(batch);
  record_batch_line(*batch, "✓ c", false);
  EXPECT_EQ(batch_next(batch).summary,
            (BatchSummary{false, "Zakończono z problemami", {"✓ a", "– b.kvip: pominięto (nie podano hasła)", "✓ c"},
                          "C:\\x\\a"}));
}

TEST(Batch, TitleCountsArchivesWithThePolishPlural) {
  // Polish takes "archiwa" for numbers ending in 2 to 4, hence 4 and 22, but 12 is a teen and
  // takes "archiwów" like 5.
  for (const auto& [total, title] : {std::pair{1U, "Gotowe: 1 archiwum"}, {4U, "Gotowe: 4 archiwa"},
                                     {5U, "Gotowe: 5 archiwów"}, {12U, "Gotowe: 12 archiwów"},
                                     {22U, "Gotowe: 22 archiwa"}}) {
    std::optional<Batch> batch = new_batch(BatchMode::Verify, {}, std::vector<std::string>(total, "a.zip"));
    // No lines are recorded, so the number in the title comes from the archives given to
    // new_batch, not from the results.
    for (unsigned i = 0; i < total; ++i) batch_next(batch);
    EXPECT_EQ(batch_next(batch).summary->title, title);
  }
}

TEST(Batch, LineOfAnExtractionOrVerification) {
  // Only the last part of the target path, "akta", appears in the line.
  ExtractReport extracted = new_extract_report(std::filesystem::path("C:\\Sprawy\\akta"));
  extracted.files = 3;
  EXPECT_EQ(batch_extract_line(extracted, "akta.kvip"), (BatchLine{"✓ akta.kvip → akta (3 pliki)", false}));
  // No target folder means a verification, which is worded as "nienaruszone" instead of naming a
  // folder.
  ExtractReport verified = new_extract_report(std::nullopt);
  verified.files = 5;
  verified.verified = 5;
  EXPECT_EQ(batch_extract_line(verified, "akta.kvip"), (BatchLine{"✓ akta.kvip: nienaruszone (5 plików)", false}));
  verified.mismatched = {"a.txt", "b.txt"};
  EXPECT_EQ(batch_extract_line(verified, "akta.kvip"),
            (BatchLine{"✗ akta.kvip: NIEZGODNE SUMY KONTROLNE (2)", true}));
  // The two mismatches are still in the report, yet the blocked path is the one reported: it takes
  // precedence, and the count is 1, not 2.
  verified.unsafe_paths = {"../x"};
  EXPECT_EQ(batch_extract_line(verified, "akta.kvip"),
            (BatchLine{"✗ akta.kvip: zablokowano niebezpieczne ścieżki (1)", true}));
  EXPECT_EQ(batch_failure_line("akta.kvip", CoreError::corrupted("zła ramka")),
            "✗ akta.kvip: Archiwum jest uszkodzone: zła ramka");
}

}  // namespace
}  // namespace kovra::gui
