// OpenStreetMap files through libosmium: relations first (the multipolygon manager notes
// the ways it needs), then nodes and ways with their locations, areas assembled as their
// ways complete.
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/gzip_compression.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/io/xml_input.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/visitor.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/base/file_io.h"
#include "core/base/report.h"
#include "core/vector/vector_files.h"

namespace sylvora {

namespace {

constexpr std::string_view kNotOsm = ": not an OpenStreetMap file libosmium can read (";
[[maybe_unused]] constexpr std::string_view kNotAsciiOnWindows =
    "an OpenStreetMap file whose name has characters outside ASCII needs a short (8.3) "
    "name on Windows; rename it or its folder";

using LocationIndex =
    osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
using LocationHandler = osmium::handler::NodeLocationsForWays<LocationIndex>;

// The tags of an object that a rule can look at, kept for the rules' many look-ups.
class RuleTags {
  public:
    // False when no tag matters to any rule.
    bool Take(const osmium::TagList& tags, const VectorRules& rules) {
        tags_.clear();
        for (const osmium::Tag& tag : tags) {
            if (rules.UsesKey(tag.key())) {
                tags_.emplace_back(tag.key(), tag.value());
            }
        }
        return !tags_.empty();
    }
    TagLookup Lookup() const {
        return [this](const std::string& key) -> std::optional<std::string_view> {
            for (const auto& [k, v] : tags_) {
                if (k == key) {
                    return v;
                }
            }
            return std::nullopt;
        };
    }

  private:
    std::vector<std::pair<std::string_view, std::string_view>> tags_;
};

// "runway 09/27 (way 123)": what the rule matched, the feature's ref or name, its id.
std::string Label(const VectorRule& rule, const osmium::TagList& tags, std::string_view kind,
                  osmium::object_id_type id) {
    std::string what;
    if (!rule.Conditions.empty()) {
        const RuleCondition& c = rule.Conditions.front();
        const char* v = tags.get_value_by_key(c.Key.c_str());
        what = v == nullptr || std::string_view(v) == "yes" ? c.Key : std::string(v);
    }
    const char* name = tags.get_value_by_key("ref");
    if (name == nullptr) {
        name = tags.get_value_by_key("name");
    }
    if (name != nullptr) {
        what += " ";
        what += name;
    }
    return what + " (" + std::string(kind) + " " + std::to_string(id) + ")";
}

// Which closed ways and multipolygon relations are areas: any that a rule may want,
// except closed ways of lines (highways, railways, barriers, rivers) not tagged area=yes.
osmium::TagsFilter AreaFilter(const VectorRules& rules) {
    osmium::TagsFilter filter{false};
    filter.add_rule(true, osmium::TagMatcher{"area", "yes"});
    for (const char* key : {"highway", "railway", "barrier"}) {
        filter.add_rule(false, osmium::TagMatcher{key});
    }
    for (const char* value : {"river", "stream", "canal", "drain", "ditch"}) {
        filter.add_rule(false, osmium::TagMatcher{"waterway", value});
    }
    for (const char* value : {"coastline", "tree_row"}) {
        filter.add_rule(false, osmium::TagMatcher{"natural", value});
    }
    for (const VectorRule& rule : rules.Rules) {
        if (rule.Action != FeatureAction::Ignore) {
            for (const RuleCondition& c : rule.Conditions) {
                if (!c.Negated) {
                    filter.add_rule(true, osmium::TagMatcher{c.Key});
                }
            }
        }
    }
    return filter;
}

bool Inside(const osmium::Location& l) {
    return l.valid() && std::fabs(l.lat()) <= 90 && std::fabs(l.lon()) <= 180;
}

class FeatureHandler : public osmium::handler::Handler {
  public:
    FeatureHandler(const VectorRules& rules, const osmium::TagsFilter& areas, VectorLayer& layer,
                   VectorFileSummary& summary)
        : rules_(rules), areas_(areas), layer_(layer), summary_(summary) {}

    void way(const osmium::Way& way) {
        const osmium::WayNodeList& nodes = way.nodes();
        if (nodes.size() < 2) {
            return;
        }
        // A closed way is an area unless its tags make it a line (a roundabout, a fence):
        // one ring, taken as it stands (the filling needs no assembly).
        const bool area = nodes.size() > 3 && nodes.front().ref() == nodes.back().ref() &&
                          !way.tags().has_tag("area", "no") &&
                          osmium::tags::match_any_of(way.tags(), areas_);
        const VectorRule* rule =
            tags_.Take(way.tags(), rules_) ? MatchRule(rules_, lookup_) : nullptr;
        if (rule == nullptr || rule->Action == FeatureAction::Ignore) {
            if (!way.tags().empty()) {
                ++summary_.Ignored;
            }
            return;
        }
        rings_.assign(1, {});
        for (const osmium::NodeRef& n : nodes) {
            if (!Inside(n.location())) {
                ++summary_.Broken;  // a node the file does not hold
                return;
            }
            rings_[0].push_back(GeoPoint{n.location().lon(), n.location().lat()});
        }
        if (area) {
            rings_[0].pop_back();  // the ring closes by itself
        }
        layer_.AddFeature(*rule, RuleMetres(*rule, lookup_), area, rings_,
                          Label(*rule, way.tags(), "way", way.id()));
    }

    void area(const osmium::Area& area) {
        const VectorRule* rule =
            tags_.Take(area.tags(), rules_) ? MatchRule(rules_, lookup_) : nullptr;
        if (rule == nullptr || rule->Action == FeatureAction::Ignore) {
            ++summary_.Ignored;
            return;
        }
        rings_.clear();
        const auto addRing = [&](const osmium::NodeRefList& ring) {
            std::vector<GeoPoint>& out = rings_.emplace_back();
            for (const osmium::NodeRef& n : ring) {
                if (Inside(n.location())) {
                    out.push_back(GeoPoint{n.location().lon(), n.location().lat()});
                }
            }
        };
        for (const osmium::OuterRing& outer : area.outer_rings()) {
            addRing(outer);
            for (const osmium::InnerRing& inner : area.inner_rings(outer)) {
                addRing(inner);
            }
        }
        if (rings_.empty()) {
            ++summary_.Broken;
            return;
        }
        layer_.AddFeature(
            *rule, RuleMetres(*rule, lookup_), true, rings_,
            Label(*rule, area.tags(), area.from_way() ? "way" : "relation", area.orig_id()));
    }

  private:
    const VectorRules& rules_;
    const osmium::TagsFilter& areas_;
    VectorLayer& layer_;
    VectorFileSummary& summary_;
    std::vector<std::vector<GeoPoint>> rings_;
    RuleTags tags_;
    TagLookup lookup_ = tags_.Lookup();
};

// The name libosmium opens: absolute, so that no name is taken for a web address
// (libosmium would fetch "http:..." with curl). libosmium opens names with the C
// library's narrow open, which on Windows reads them in the system's code page: there
// a name outside ASCII goes by its short (8.3) form.
std::string OsmiumFileName(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(path), ec);
    if (ec) {
        throw SylvoraError(CannotRead(path, ec.message()));
    }
#ifdef _WIN32
    std::wstring name = absolute.wstring();
    const auto ascii = [](const std::wstring& w) {
        return std::all_of(w.begin(), w.end(), [](wchar_t c) { return c > 0 && c < 128; });
    };
    if (!ascii(name)) {
        std::wstring shortName(32768, L'\0');
        const DWORD n =
            GetShortPathNameW(name.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
        shortName.resize(n < shortName.size() ? n : 0);
        if (shortName.empty() || !ascii(shortName)) {
            throw SylvoraError(CannotRead(path, kNotAsciiOnWindows));
        }
        name = shortName;
    }
    return std::string(name.begin(), name.end());
#else
    return absolute.string();
#endif
}

}  // namespace

void ReadOsmFile(const std::string& path, OsmFormat format, const VectorRules& rules,
                 VectorLayer& layer) {
    VectorFileSummary& summary = layer.BeginFile(path);
    try {
        const osmium::io::File file{OsmiumFileName(path), format == OsmFormat::Pbf   ? "pbf"
                                                          : format == OsmFormat::Xml ? "osm"
                                                                                     : "osm.gz"};
        const osmium::TagsFilter areas = AreaFilter(rules);
        osmium::area::Assembler::config_type config;
        config.create_way_polygons = false;  // closed ways are taken by the way handler
        osmium::area::MultipolygonManager<osmium::area::Assembler> manager{config, areas};
        osmium::relations::read_relations(file, manager);

        LocationIndex index;
        LocationHandler locations{index};
        locations.ignore_errors();  // a way with a missing node is counted, not fatal
        FeatureHandler features{rules, areas, layer, summary};
        osmium::io::Reader reader{file,
                                  osmium::osm_entity_bits::node | osmium::osm_entity_bits::way};
        const osmium::io::Header header = reader.header();
        for (const osmium::Box& box : header.boxes()) {
            if (box.valid()) {
                layer.SetFileBounds(GeoArea{box.bottom_left().lat(), box.bottom_left().lon(),
                                            box.top_right().lat(), box.top_right().lon()});
                break;
            }
        }
        osmium::apply(reader, locations, features,
                      manager.handler([&features](osmium::memory::Buffer&& buffer) {
                          osmium::apply(buffer, features);
                      }));
        reader.close();
        // Multipolygons with members the file does not hold never complete.
        manager.for_each_incomplete_relation(
            [&summary](const osmium::relations::RelationHandle&) { ++summary.Broken; });
    } catch (const SylvoraError&) {
        throw;
    } catch (const std::exception& e) {
        throw SylvoraError(path + std::string(kNotOsm) + e.what() + ")");
    }
}

}  // namespace sylvora
