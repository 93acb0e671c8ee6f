// The case form posted by the saved link report: good bodies decoded into the nine fields, each
// error message of the decoder and the parser, the field limits applied before the action, and
// escapes and invalid UTF-8 refused.
#include "core/reports/case_form.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Accepted bodies give "ok", which equals none of the expected messages, so a body accepted by
// mistake shows up plainly in the failure output.
std::string error_text(std::string_view body) {
  const auto posted = parse_case_form(body);
  return posted ? std::string("ok") : posted.error().detail();
}

TEST(CaseFormTest, FillsTheNineFieldsFromAGoodBody) {
  // Covers the escapes a browser sends: "+" for a space, %2F for a slash, %C4%85 for a two-byte
  // letter and %0A for a line break, which notes may contain. The action comes last here, and
  // other tests put it first, so the order of fields is free.
  const auto posted = parse_case_form(
      "title=Sprawa+1%2F26&institution=Urz%C4%85d&sender=a%40b.pl&addressee=c&subject=Temat&received=2026-01-02"
      "&notes=line1%0Aline2&mail=Tre%C5%9B%C4%87&source=Received%3A+x&action=pdf");
  ASSERT_TRUE(posted.has_value()) << posted.error().message();
  const CaseForm& form = posted->form;
  EXPECT_EQ(form.title, "Sprawa 1/26");
  EXPECT_EQ(form.institution, "Urząd");
  EXPECT_EQ(form.sender, "a@b.pl");
  EXPECT_EQ(form.addressee, "c");
  EXPECT_EQ(form.subject, "Temat");
  EXPECT_EQ(form.received, "2026-01-02");
  EXPECT_EQ(form.notes, "line1\nline2");
  EXPECT_EQ(form.mail, "Treść");
  EXPECT_EQ(form.source, "Received: x");
  EXPECT_EQ(posted->action, "pdf");
}

TEST(CaseFormTest, ActionAloneGivesEmptyFields) {
  const auto posted = parse_case_form("action=pdf");
  ASSERT_TRUE(posted.has_value());
  EXPECT_EQ(posted->form.title, "");
  EXPECT_EQ(posted->form.source, "");
  // A field posted without '=' is present and empty, like one posted with an empty value.
  EXPECT_TRUE(parse_case_form("title&action=pdf").has_value());
  EXPECT_TRUE(parse_case_form("action=pdf&notes=").has_value());
}

TEST(CaseFormTest, RefusesBrokenBodiesWithTheirMessages) {
  // The form has ten known names, the nine fields and the action. Eleven pairs still get the
  // unknown-action message, and only the twelfth brings the message about too many fields.
  const std::string eleven_keys = "a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&j=10&k=11";
  // The rows also fix the order of the checks. Names are decoded before they are compared, so
  // "ti%74le" repeats "title". An empty piece, as after a trailing "&", counts as an unknown name.
  // "%-1" must fail although a lenient number parser would take the sign. C3 opens a two-byte
  // character that 28 cannot continue. %C2%85 is valid UTF-8 but encodes a control character,
  // which single-line fields refuse along with line breaks.
  struct Case {
    std::string body;
    std::string_view message;
  } const cases[] = {
      {"", "Nieznana czynność raportu."},
      {"action=pdf&", "Nieznana czynność raportu."},
      {"action=pdf&&title=x", "Nieznana czynność raportu."},
      {"action=PDF", "Nieznana czynność raportu."},
      {"title=x", "Nieznana czynność raportu."},
      {"action=pdf&extra=1", "Nieznana czynność raportu."},
      {"Title=x&action=pdf", "Nieznana czynność raportu."},
      {eleven_keys, "Nieznana czynność raportu."},
      {eleven_keys + "&l=12", "Zbyt wiele pól formularza."},
      {"title=a&title=b&action=pdf", "Powtórzone pole formularza."},
      {"action=pdf&action=pdf", "Powtórzone pole formularza."},
      {"ti%74le=a&title=b&action=pdf", "Powtórzone pole formularza."},
      {"title=%4&action=pdf", "Kodowanie formularza."},
      {"action=pdf&title=%4", "Kodowanie formularza."},
      {"title=%G1&action=pdf", "Kodowanie formularza."},
      {"title=%%41&action=pdf", "Kodowanie formularza."},
      {"title=%&action=pdf", "Kodowanie formularza."},
      {"title=%-1&action=pdf", "Kodowanie formularza."},
      {"%zz=1&action=pdf", "Kodowanie formularza."},
      {"title=%C3%28&action=pdf", "Formularz musi być UTF-8."},
      {"title=%FF&action=pdf", "Formularz musi być UTF-8."},
      {"title=\xC3&action=pdf", "Formularz musi być UTF-8."},
      {"%C3=x&action=pdf", "Formularz musi być UTF-8."},
      {"title=a%0Ab&action=pdf", "Pole nagłówka jest za długie lub zawiera NUL."},
      {"received=%00&action=pdf", "Pole nagłówka jest za długie lub zawiera NUL."},
      {"subject=%C2%85&action=pdf", "Pole nagłówka jest za długie lub zawiera NUL."},
      // The limits come before the action.
      {"title=" + std::string(2'049, 'x'), "Pole nagłówka jest za długie lub zawiera NUL."},
      {"notes=" + std::string(65'537, 'n') + "&action=pdf",
       "Treść raportu jest za długa: notatki do 64 KiB, e-mail i źródło po 1 MiB."},
  };
  // Only the first 60 bytes are printed on failure, because some bodies exceed 64 KiB.
  for (const Case& c : cases) EXPECT_EQ(error_text(c.body), c.message) << c.body.substr(0, 60);
}

TEST(CaseFormTest, AppliesTheFieldLimitsAtTheirBoundaries) {
  struct Case {
    std::string body;
    // No value means that the body must be accepted. The kind differs by field: an overlong title
    // is InvalidInput, while oversized notes, mail or source give Limit. The rows stand at the
    // limit or one byte past it, with 2,048 bytes for a title, 65,536 for notes and 1,048,576 for
    // mail and source.
    std::optional<ErrorKind> error;
  } const cases[] = {
      {"title=" + std::string(2'048, 'x') + "&action=pdf", std::nullopt},
      {"title=" + std::string(2'049, 'x') + "&action=pdf", ErrorKind::InvalidInput},
      {"title=" + std::string(1'024, 'x') + std::string(1'024, '+') + "&action=pdf", std::nullopt},
      {"notes=a%0Ab%09c&action=pdf", std::nullopt},
      {"notes=" + std::string(65'536, 'n') + "&action=pdf", std::nullopt},
      {"notes=" + std::string(65'537, 'n') + "&action=pdf", ErrorKind::Limit},
      {"mail=" + std::string(1'048'576, 'm') + "&action=pdf", std::nullopt},
      {"source=" + std::string(1'048'577, 's') + "&action=pdf", ErrorKind::Limit},
  };
  for (const Case& c : cases) {
    const auto posted = parse_case_form(c.body);
    // Turns acceptance into an empty optional, so that both outcomes can be compared with the
    // expected value in one step.
    EXPECT_EQ(posted ? std::nullopt : std::optional(posted.error().kind()), c.error) << c.body.substr(0, 40);
  }
}

TEST(CaseFormTest, DecodesComponents) {
  struct Case {
    std::string_view component;
    // An empty string and no value are different results: the empty component decodes successfully
    // to nothing, while a broken escape or invalid UTF-8 is refused. "=" has no special meaning
    // here and passes through. "%+a" yields byte 0A, a line break, whereas "%a+" is refused, so
    // the place of the plus matters.
    std::optional<std::string_view> decoded;
  } const cases[] = {
      {"", ""},
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%41", "A"},
      {"%c3%b3", "ó"},
      {"%C3%B3", "ó"},
      {"ó", "ó"},
      {"%+a", "\n"},
      {"a=b", "a=b"},
      {"%4", std::nullopt},
      {"%G1", std::nullopt},
      {"%a+", std::nullopt},
      {"%C3%28", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_form_component(c.component);
    // The view points into decoded, which lives until the end of the loop body, so the comparison
    // reads valid memory.
    EXPECT_EQ(decoded ? std::optional<std::string_view>(*decoded) : std::nullopt, c.decoded) << c.component;
  }
}

}  // namespace
}  // namespace kovra
