/*
 * Parses the vector-layer rules text into VectorRules and matches a feature's tags against it.
 * ParseRulesText cuts the text into lines, drops everything from "#", splits each line into
 * blank-separated words, reads the leading key=value words as conditions and the next word as the
 * action, and throws a SylvoraError "FILE:N: ..." on the first bad line. It also gathers every
 * condition key plus "width" into a sorted, deduplicated Keys list, which UsesKey binary-searches.
 * MatchRule returns the first rule whose conditions all hold, and RuleMetres turns that rule into
 * a distance, using the width tag when the rule gave width+E.
 */
#include "core/vector/vector_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/file_io.h"
#include "core/base/report.h"
#include "core/vector/default_rules.h"

namespace sylvora {

namespace {

// A rules file is a few kilobytes; anything near this is no such file.
constexpr std::uintmax_t kMaxRulesFileSize = 4u << 20;

constexpr std::string_view kNoAction =
    "a rule is conditions (key=value) and then free, water, woods or ignore";
constexpr std::string_view kBadCondition =
    "a condition is key=value, key=v1|v2, key=* or key!=value (got '";
constexpr std::string_view kBadMetres = "a distance is a number of metres from 0 to 1000 (got '";
constexpr std::string_view kBadFree = "free takes METRES [width+METRES] or house";
constexpr std::string_view kBadWater = "water takes [METRES [width+METRES]]";
constexpr std::string_view kNoArguments = " takes nothing after it";

// Carriage return counts as a blank, so a file with CRLF line ends parses like one with LF, since
// lines are split only on '\n'.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Runs of blanks separate words and no empty word is ever produced, so " free\t3 " gives "free"
// and "3"; the views point into the caller's text.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && !IsBlank(line[j])) {
            ++j;
        }
        words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

[[noreturn]] void Fail(const std::string& fileName, std::size_t line, std::string_view what) {
    throw SylvoraError(fileName + ":" + std::to_string(line) + ": " + std::string(what));
}

// The whole word must be consumed in fixed notation, so "7m", "1e3" and "7 " give nullopt; a
// negative number parses and is left to the caller's range check.
std::optional<double> Number(std::string_view word) {
    double v = 0;
    const auto [end, ec] =
        std::from_chars(word.data(), word.data() + word.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// The range is inclusive: "1000" passes, "1000.5" and "-1" fail, quoting the word.
double Metres(std::string_view word, const std::string& fileName, std::size_t line) {
    const std::optional<double> v = Number(word);
    if (!v || *v < 0 || *v > kMaxRuleMetres) {
        Fail(fileName, line, std::string(kBadMetres) + std::string(word) + "')");
    }
    return *v;
}

// The first '=' splits key from values, and a '!' just before it negates. "k=a|b" gives Values {a,
// b}; "k=*" gives empty Values (any value); "k!=*", "=x", "k=" and "!=x" give nullopt.
std::optional<RuleCondition> Condition(std::string_view word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == word.size()) {
        return std::nullopt;
    }
    RuleCondition c;
    // eq is above 0 here, so eq - 1 is a valid index.
    c.Negated = word[eq - 1] == '!';
    c.Key = std::string(word.substr(0, c.Negated ? eq - 1 : eq));
    if (c.Key.empty()) {
        return std::nullopt;
    }
    std::string_view values = word.substr(eq + 1);
    if (values == "*") {
        return c.Negated ? std::nullopt : std::optional<RuleCondition>(c);
    }
    while (true) {
        const std::size_t bar = values.find('|');
        const std::string_view v = values.substr(0, bar);
        // An empty piece ("a||b", a trailing "|") or a "*" inside a list is rejected, so Values is
        // empty only for key=*.
        if (v.empty() || v == "*") {
            return std::nullopt;
        }
        c.Values.emplace_back(v);
        if (bar == std::string_view::npos) {
            break;
        }
        values = values.substr(bar + 1);
    }
    return c;
}

// width+E
std::optional<std::string_view> WidthMargin(std::string_view word) {
    // The text after "width+" is returned unparsed: "width+2" gives "2", and "width+" gives an
    // empty string that Metres then rejects.
    constexpr std::string_view kWidth = "width+";
    if (word.substr(0, kWidth.size()) != kWidth) {
        return std::nullopt;
    }
    return word.substr(kWidth.size());
}

// No argument leaves Metres at 0; the first argument is METRES and a second must be width+E.
// "water 5 width+2" sets Metres 5, UseWidth and WidthMargin 2; "water width+2" fails in Metres.
void ReadDistances(std::span<const std::string_view> args, VectorRule& rule, std::string_view usage,
                   const std::string& fileName, std::size_t line) {
    if (args.size() > 2) {
        Fail(fileName, line, usage);
    }
    if (!args.empty()) {
        rule.Metres = Metres(args[0], fileName, line);
    }
    if (args.size() == 2) {
        const std::optional<std::string_view> margin = WidthMargin(args[1]);
        if (!margin) {
            Fail(fileName, line, usage);
        }
        rule.UseWidth = true;
        rule.WidthMargin = Metres(*margin, fileName, line);
    }
}

// A missing key fails a plain condition but satisfies a negated one. With highway=track,
// "highway!=primary|track" finds the value listed and so is false.
bool Holds(const RuleCondition& c, const TagLookup& tags) {
    const std::optional<std::string_view> value = tags(c.Key);
    if (c.Values.empty()) {
        return value.has_value();
    }
    bool listed = false;
    if (value) {
        for (const std::string& v : c.Values) {
            listed = listed || *value == v;
        }
    }
    return c.Negated ? !listed : listed;
}

}  // namespace

std::string_view DefaultRulesText() {
    return kDefaultRulesText;
}

const VectorRules& DefaultRules() {
    // Parsed on the first call only; every later call returns the same object.
    static const VectorRules rules =
        ParseRulesText(DefaultRulesText(), std::string(kDefaultRulesName));
    return rules;
}

VectorRules ParseRulesText(std::string_view text, const std::string& fileName) {
    VectorRules rules;
    rules.FileName = fileName;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so error numbers match the file's lines.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is still read, and a final '\n' ends the loop without an extra
        // empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A '#' anywhere cuts the rest of the line, so no value can contain '#'.
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) {
            continue;
        }
        VectorRule rule;
        rule.Line = lineNumber;
        std::size_t i = 0;
        // Conditions are the leading words that contain '='; the first word without one is the
        // action.
        for (; i < words.size() && words[i].find('=') != std::string_view::npos; ++i) {
            const std::optional<RuleCondition> c = Condition(words[i]);
            if (!c) {
                Fail(fileName, lineNumber,
                     std::string(kBadCondition) + std::string(words[i]) + "')");
            }
            rule.Conditions.push_back(*c);
        }
        // "free 3" alone fails here: a rule needs at least one condition and an action after it.
        if (rule.Conditions.empty() || i == words.size()) {
            Fail(fileName, lineNumber, kNoAction);
        }
        const std::string_view action = words[i];
        const std::span<const std::string_view> args(words.data() + i + 1, words.size() - i - 1);
        if (action == "free") {
            rule.Action = FeatureAction::KeepFree;
            // "free house" sets AsHouse and keeps Metres 0; "free house 3" goes to ReadDistances,
            // where "house" fails as a number.
            if (args.size() == 1 && args[0] == "house") {
                rule.AsHouse = true;
            } else if (args.empty()) {
                Fail(fileName, lineNumber, kBadFree);
            } else {
                ReadDistances(args, rule, kBadFree, fileName, lineNumber);
            }
        } else if (action == "water") {
            rule.Action = FeatureAction::Water;
            ReadDistances(args, rule, kBadWater, fileName, lineNumber);
        } else if (action == "woods" || action == "ignore") {
            rule.Action = action == "woods" ? FeatureAction::Woods : FeatureAction::Ignore;
            if (!args.empty()) {
                Fail(fileName, lineNumber, std::string(action) + std::string(kNoArguments));
            }
        } else {
            Fail(fileName, lineNumber, kNoAction);
        }
        // Duplicate keys are kept for now and removed after the loop.
        for (const RuleCondition& c : rule.Conditions) {
            rules.Keys.push_back(c.Key);
        }
        rules.Rules.push_back(std::move(rule));
    }
    // "width" is always added because RuleMetres reads it, so UsesKey("width") holds even with no
    // rules.
    rules.Keys.emplace_back("width");
    std::sort(rules.Keys.begin(), rules.Keys.end());
    rules.Keys.erase(std::unique(rules.Keys.begin(), rules.Keys.end()), rules.Keys.end());
    return rules;
}

bool VectorRules::UsesKey(std::string_view key) const {
    // Relies on the sort in ParseRulesText; the comparator compares string_views, so the key is
    // not copied into a std::string.
    return std::binary_search(Keys.begin(), Keys.end(), key,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

VectorRules ReadRulesFile(const std::string& path) {
    // The file's bytes are read up to kMaxRulesFileSize and parsed as text, and errors name the
    // path as given.
    const std::vector<uint8_t> bytes = ReadWholeFile(path, kMaxRulesFileSize);
    return ParseRulesText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

// Rules are tried in file order and the first whose conditions all hold wins, even an Ignore rule;
// the pointer stays valid while rules.Rules is unchanged.
const VectorRule* MatchRule(const VectorRules& rules, const TagLookup& tags) {
    for (const VectorRule& rule : rules.Rules) {
        bool all = true;
        for (const RuleCondition& c : rule.Conditions) {
            if (!Holds(c, tags)) {
                all = false;
                break;
            }
        }
        if (all) {
            return &rule;
        }
    }
    return nullptr;
}

// Only trailing blanks and one trailing 'm' are removed: "7.5 m" gives 7.5, while " 7" and "7mm"
// give nullopt.
std::optional<double> ParseMetres(std::string_view text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.back() == 'm') {
        text.remove_suffix(1);
        while (!text.empty() && IsBlank(text.back())) {
            text.remove_suffix(1);
        }
    }
    const std::optional<double> v = Number(text);
    if (!v || *v < 0 || *v > kMaxRuleMetres) {
        return std::nullopt;
    }
    return v;
}

// With width=7 and width+1.5 the result is 7 / 2 + 1.5 = 5; a missing or unreadable width falls
// back to METRES.
double RuleMetres(const VectorRule& rule, const TagLookup& tags) {
    if (rule.UseWidth) {
        if (const std::optional<std::string_view> width = tags("width")) {
            if (const std::optional<double> w = ParseMetres(*width)) {
                return *w / 2 + rule.WidthMargin;
            }
        }
    }
    return rule.Metres;
}

}  // namespace sylvora
