// The rules file of the vector layers: what a line says, which rule a feature's tags
// meet, the distance with a tagged width, and lines that cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/base/report.h"
#include "core/vector/vector_rules.h"
#include "test_util.h"

namespace sylvora {
namespace {

// The map is captured by copy, so the returned string_view points into the lambda's own copy and
// stays valid while the lambda lives. An absent key gives nullopt.
TagLookup Tags(const std::map<std::string, std::string>& tags) {
    return [tags](const std::string& key) -> std::optional<std::string_view> {
        const auto it = tags.find(key);
        if (it == tags.end()) {
            return std::nullopt;
        }
        return std::string_view(it->second);
    };
}

TEST(VectorRules, ConditionsAndActionsOfALine) {
    const VectorRules rules = ParseRulesText(
        "# comment\n"
        "\n"
        "aeroway=runway  free 15 width+10   # with a comment\r\n"
        "highway=primary|secondary surface!=unpaved\tfree 9\n"
        "building=*   free house\n"
        "waterway=river water 10 width+0\n"
        "natural=water water\n"
        "landuse=forest woods\n"
        "highway=footway ignore\n",
        "my.rules");
    // Nine lines of text yield seven rules.
    ASSERT_EQ(rules.Rules.size(), 7u);
    const VectorRule& runway = rules.Rules[0];
    EXPECT_EQ(runway.Line, 3u);
    EXPECT_EQ(runway.Action, FeatureAction::KeepFree);
    EXPECT_EQ(runway.Metres, 15);
    EXPECT_TRUE(runway.UseWidth);
    EXPECT_EQ(runway.WidthMargin, 10);
    const VectorRule& road = rules.Rules[1];
    ASSERT_EQ(road.Conditions.size(), 2u);
    // A "|" separates the accepted values, and "!=" sets Negated on the condition.
    EXPECT_EQ(road.Conditions[0].Values, (std::vector<std::string>{"primary", "secondary"}));
    EXPECT_TRUE(road.Conditions[1].Negated);
    EXPECT_FALSE(road.UseWidth);
    EXPECT_TRUE(rules.Rules[2].AsHouse);
    // A "*" leaves Values empty, and the next test shows it then matches any value.
    EXPECT_TRUE(rules.Rules[2].Conditions[0].Values.empty());
    EXPECT_EQ(rules.Rules[3].Action, FeatureAction::Water);
    // A rule with no number after its action gets 0 metres.
    EXPECT_EQ(rules.Rules[4].Metres, 0);
    EXPECT_EQ(rules.Rules[5].Action, FeatureAction::Woods);
    EXPECT_EQ(rules.Rules[6].Action, FeatureAction::Ignore);
    // Keys count as used when they appear in a condition, and "width" counts when any rule has
    // width+.
    EXPECT_TRUE(rules.UsesKey("surface"));
    EXPECT_TRUE(rules.UsesKey("width"));
    EXPECT_FALSE(rules.UsesKey("name"));
}

// Rules are tried in file order. The first whose conditions all hold is returned, or nullptr when
// none match.
TEST(VectorRules, TheFirstRuleWhoseConditionsAllHoldDecides) {
    const VectorRules rules = ParseRulesText(
        "highway=footway ignore\n"
        "highway=primary|secondary surface!=unpaved free 9\n"
        "highway=* free 4\n"
        "building=no ignore\n"
        "building=* free house\n",
        "r");
    const struct {
        std::map<std::string, std::string> tags;
        int rule;  // index, -1 for none
    } cases[] = {
        {{{"highway", "footway"}}, 0},
        {{{"highway", "primary"}}, 1},
        {{{"highway", "secondary"}, {"surface", "asphalt"}}, 1},
        {{{"highway", "secondary"}, {"surface", "unpaved"}}, 2},
        {{{"highway", "track"}}, 2},
        {{{"building", "no"}}, 3},
        {{{"building", "yes"}}, 4},
        {{{"name", "Laghetto"}}, -1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        const VectorRule* rule = MatchRule(rules, Tags(c.tags));
        // The rule's index comes from its position in the Rules array.
        const int index = rule == nullptr ? -1 : static_cast<int>(rule - rules.Rules.data());
        EXPECT_EQ(index, c.rule) << (c.tags.empty() ? "" : c.tags.begin()->second);
    }
}

// With width+2, the distance is half the tagged width plus the margin. For example, "10" gives 5 +
// 2 = 7, and "8m" gives 4 + 2 = 6. Widths that do not read as a number ("wide", "-4", "1e3",
// empty) fall back to the rule's 6, as does a missing tag; a rule without width+ always gives 6.
TEST(VectorRules, TheTaggedWidthGivesTheDistanceWhereTheRuleAsks) {
    const VectorRules rules = ParseRulesText("a=b free 6 width+2\nc=d free 6\n", "r");
    const struct {
        const char* width;
        double withWidth, without;
    } cases[] = {
        {"10", 7, 6},   {"7.5", 5.75, 6}, {"7.5 m", 5.75, 6}, {"8m", 6, 6},
        {"wide", 6, 6}, {"-4", 6, 6},     {"1e3", 6, 6},      {"", 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(RuleMetres(rules.Rules[0], Tags({{"width", c.width}})), c.withWidth);
        EXPECT_EQ(RuleMetres(rules.Rules[1], Tags({{"width", c.width}})), c.without);
    }
    EXPECT_EQ(RuleMetres(rules.Rules[0], Tags({})), 6);
}

TEST(VectorRules, ALineThatCannotBeReadNamesFileAndLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"free 5", "my.rules:1: a rule is conditions"},
        {"\n\nhighway=primary", "my.rules:3: a rule is conditions"},
        {"highway=primary plant 5", "my.rules:1: a rule is conditions"},
        {"highway= free 5", "my.rules:1: a condition is"},
        {"=primary free 5", "my.rules:1: a condition is"},
        {"highway=a||b free 5", "my.rules:1: a condition is"},
        {"highway!=* free 5", "my.rules:1: a condition is"},
        {"highway=primary free", "my.rules:1: free takes"},
        {"highway=primary free ten",
         "my.rules:1: a distance is a number of metres from 0 to 1000 (got 'ten')"},
        {"highway=primary free -1", "my.rules:1: a distance"},
        {"highway=primary free 1001", "my.rules:1: a distance"},
        {"highway=primary free nan", "my.rules:1: a distance"},
        {"highway=primary free 5 width", "my.rules:1: free takes"},
        {"highway=primary free 5 width+x", "my.rules:1: a distance"},
        {"highway=primary free 5 width+1 7", "my.rules:1: free takes"},
        {"natural=water water 5 6", "my.rules:1: water takes"},
        {"landuse=forest woods 5", "my.rules:1: woods takes nothing"},
        {"a=b ignore x", "my.rules:1: ignore takes nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseRulesText(c.text, "my.rules");
            ADD_FAILURE() << "accepted";
        } catch (const SylvoraError& e) {
            // rfind with position 0 checks only that the message starts with the expected prefix.
            // Any other exception type escapes and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
    test::TempDir dir;
    // A file that does not exist is reported with the same error type as text that cannot be read.
    EXPECT_THROW(ReadRulesFile(dir.File("missing.rules")), SylvoraError);
}

// The built-in rules read, and give the airfield, the roads, the buildings, the water
// and the woods what the documentation says.
TEST(VectorRules, TheBuiltInRules) {
    // DefaultRules returns a reference, so the rules are held elsewhere and not copied here.
    const VectorRules& rules = DefaultRules();
    EXPECT_EQ(rules.FileName, kDefaultRulesName);
    const struct {
        std::map<std::string, std::string> tags;
        FeatureAction action;
        double metres;
        bool house;
    } cases[] = {
        {{{"aeroway", "runway"}, {"width", "30"}}, FeatureAction::KeepFree, 25, false},
        {{{"aeroway", "runway"}}, FeatureAction::KeepFree, 15, false},
        {{{"aeroway", "aerodrome"}}, FeatureAction::KeepFree, 0, false},
        {{{"highway", "primary"}}, FeatureAction::KeepFree, 10, false},
        {{{"highway", "track"}}, FeatureAction::KeepFree, 4, false},
        {{{"highway", "footway"}}, FeatureAction::Ignore, 0, false},
        {{{"highway", "proposed"}}, FeatureAction::Ignore, 0, false},
        {{{"railway", "rail"}}, FeatureAction::KeepFree, 6, false},
        {{{"railway", "abandoned"}}, FeatureAction::Ignore, 0, false},
        {{{"building", "yes"}}, FeatureAction::KeepFree, 0, true},
        {{{"building", "no"}}, FeatureAction::Ignore, 0, false},
        {{{"natural", "water"}}, FeatureAction::Water, 0, false},
        {{{"waterway", "riverbank"}}, FeatureAction::Water, 0, false},
        {{{"waterway", "river"}, {"width", "30"}}, FeatureAction::Water, 15, false},
        {{{"landuse", "forest"}}, FeatureAction::Woods, 0, false},
        {{{"natural", "wood"}}, FeatureAction::Woods, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tags.begin()->first + "=" + c.tags.begin()->second);
        const VectorRule* rule = MatchRule(rules, Tags(c.tags));
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->Action, c.action);
        EXPECT_EQ(rule->AsHouse, c.house);
        // The distance is checked only for rules that act; Ignore rules are not checked.
        if (c.action != FeatureAction::Ignore) {
            EXPECT_EQ(RuleMetres(*rule, Tags(c.tags)), c.metres);
        }
    }
    // Tags that no built-in rule mentions match nothing.
    EXPECT_EQ(MatchRule(rules, Tags({{"amenity", "bench"}})), nullptr);
}

}  // namespace
}  // namespace sylvora
