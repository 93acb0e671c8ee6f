#include "gui/base/control_ids.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui/base/control_catalogue.hpp"

namespace kovra::gui {
namespace {

// The names are the vocabulary of the code and of the driven tests: each control has exactly
// one, each name one control, and the lists hold the whole catalogue and nothing else.
TEST(ControlIds, EveryCatalogueControlHasOneNameAndEveryNameOneControl) {
  std::set<ControlId> named;
  std::set<std::string_view> names;
  for (const NamedControl& row : kNamedControls) {
    EXPECT_TRUE(named.insert(row.id).second) << "two names for " << row.id;
    EXPECT_TRUE(names.insert(row.name).second) << "two controls named " << row.name;
    EXPECT_TRUE(control_traits(row.id).has_value()) << row.name << " is no control of the catalogue";
  }
  for (const ControlTraits& row : control_catalogue()) {
    EXPECT_FALSE(control_name(row.id).empty()) << row.id << " has no name";
  }
}

TEST(ControlIds, NamesAndNumbersTranslateBothWays) {
  struct Case {
    std::string_view name;
    ControlId id;
  };
  constexpr Case kCases[] = {{"pack.change_place", 204}, {"result.copy", 603}, {"home.pack_tile", 101},
                             {"pdf_protect.tile", 1846}, {"pack.length_up", 2411}};
  for (const Case& c : kCases) {
    EXPECT_EQ(control_by_name(c.name), c.id) << c.name;
    EXPECT_EQ(control_name(c.id), c.name) << c.id;
  }
  EXPECT_EQ(ctl::pack::change_place, 204);
  EXPECT_FALSE(control_by_name("pack.nothing").has_value());
  EXPECT_FALSE(control_by_name("204").has_value());
  EXPECT_TRUE(control_name(1).empty());
}

}  // namespace
}  // namespace kovra::gui
