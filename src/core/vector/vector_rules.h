// The rules file of the vector layers: which feature keeps trees away, which is water,
// which marks woods, decided by its tags (OpenStreetMap) or properties (GeoJSON).
//
// One rule a line: conditions, then the action. "#" starts a comment; blank lines are
// skipped. The first rule whose conditions all hold decides; a feature no rule matches
// does nothing.
//
//   key=value   key=v1|v2|v3   key=*  (the key has any value)   key!=value  (it has
//   another value or none)
//
//   free METRES [width+METRES]   areas: no tree inside, nor within METRES of the outline;
//                                lines: none within METRES of the line
//   free house                   as a house of the annotation file: the tree clearances
//   water [METRES [width+METRES]] water; a line is water METRES either side
//   woods                        an area of woods
//   ignore                       nothing; ends the search
//
// width+E: when the feature tags width=W (metres, "7", "7.5 m"), the distance is W/2 + E.
// Distances are at most kMaxRuleMetres. A bad line is a SylvoraError "FILE:N: ..." and
// nothing is returned.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sylvora {

enum class FeatureAction { Ignore, KeepFree, Water, Woods };

inline constexpr double kMaxRuleMetres = 1000.0;

struct RuleCondition {
    std::string Key;
    std::vector<std::string> Values;  // empty: any value
    bool Negated = false;             // key!=value: none of Values (or no such key)
};

struct VectorRule {
    std::vector<RuleCondition> Conditions;
    FeatureAction Action = FeatureAction::Ignore;
    double Metres = 0;       // free, water: the distance
    bool AsHouse = false;    // free house
    bool UseWidth = false;   // width+E given
    double WidthMargin = 0;  // E
    std::size_t Line = 0;    // line in its file
};

struct VectorRules {
    std::string FileName;  // the rules file, or kDefaultRulesName
    std::vector<VectorRule> Rules;
    std::vector<std::string> Keys;  // every key a condition names, and "width"; sorted

    // Whether a tag of this key can matter to a rule (a reader may drop the others).
    bool UsesKey(std::string_view key) const;
};

inline constexpr std::string_view kDefaultRulesName = "(default rules)";

// The text of the default rules, as a user's copy starts.
std::string_view DefaultRulesText();
// DefaultRulesText parsed.
const VectorRules& DefaultRules();

VectorRules ParseRulesText(std::string_view text, const std::string& fileName);
// Reads and parses a rules file; throws SylvoraError naming it.
VectorRules ReadRulesFile(const std::string& path);

// A tag's value by its key; nullopt when the feature has no such tag.
using TagLookup = std::function<std::optional<std::string_view>(const std::string& key)>;

// The first rule whose conditions hold, or nullptr. An Ignore rule is returned too.
const VectorRule* MatchRule(const VectorRules& rules, const TagLookup& tags);

// The distance of a matched rule for a feature with those tags, in metres: the rule's
// METRES, or half the tagged width plus its margin.
double RuleMetres(const VectorRule& rule, const TagLookup& tags);

// A tag value of metres ("7", "7.5", "7 m", "7.5m"); nullopt for anything else.
std::optional<double> ParseMetres(std::string_view text);

}  // namespace sylvora
