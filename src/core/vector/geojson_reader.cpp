// GeoJSON through nlohmann-json's parser with a callback: each feature of a
// FeatureCollection is taken as soon as it is complete and then dropped, so a file never
// stands in memory as a whole tree.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/report.h"
#include "core/vector/vector_files.h"

namespace sylvora {

namespace {

using Json = nlohmann::json;

// Message fragments are joined after the file name, and after FeatureText for feature errors, e.g.
// "roads.json: feature 3: a position is two numbers [longitude, latitude]".
constexpr std::string_view kNotGeoJson = ": not GeoJSON (";
constexpr std::string_view kNoType = "no \"type\" at the top";
constexpr std::string_view kFeaturePrefix = ": feature ";
constexpr std::string_view kOutsideEarth =
    ": a position lies outside the earth (GeoJSON gives the longitude first, then the "
    "latitude): ";
constexpr std::string_view kBadPosition = ": a position is two numbers [longitude, latitude]";
constexpr std::string_view kBadCoordinates = ": the coordinates do not have the shape of a ";

// A feature's properties as key and value pairs. Lookup searches them in order and returns the
// first match, or nullopt when the key is absent. Its lambda captures this, so it must not outlive
// the Tags it came from.
struct Tags {
    std::vector<std::pair<std::string, std::string>> Values;
    TagLookup Lookup() const {
        return [this](const std::string& key) -> std::optional<std::string_view> {
            for (const auto& [k, v] : Values) {
                if (k == key) {
                    return std::string_view(v);
                }
            }
            return std::nullopt;
        };
    }
};

class Reader {
  public:
    // Constructing a Reader begins the file in the layer, and keeps the summary that BeginFile
    // returns for all later counting.
    Reader(const std::string& name, const VectorRules& rules, VectorLayer& layer)
        : name_(name), rules_(rules), layer_(layer), summary_(layer.BeginFile(name)) {}

    void Feature(const Json& feature) {
        // Features are numbered from 1 in the order they are taken. FeatureText and the fallback
        // id both use this number.
        ++index_;
        const Json* geometry = Member(feature, "geometry");
        Tags tags;
        if (const Json* properties = Member(feature, "properties");
            properties != nullptr && properties->is_object()) {
            // Strings are kept as they are, while numbers and booleans take their JSON text, e.g.
            // 3 becomes "3" and true becomes "true". Nulls, arrays and nested objects are dropped,
            // so no rule can match them.
            for (const auto& [key, value] : properties->items()) {
                if (value.is_string()) {
                    tags.Values.emplace_back(key, value.get<std::string>());
                } else if (value.is_number() || value.is_boolean()) {
                    tags.Values.emplace_back(key, value.dump());
                }
            }
        }
        std::string id;
        if (const Json* member = Member(feature, "id"); member != nullptr) {
            // A numeric id takes its JSON text, and a missing id takes the feature's number.
            id = member->is_string() ? member->get<std::string>() : member->dump();
        } else {
            id = std::to_string(index_);
        }
        // A feature without geometry, or with geometry null, is counted as ignored and never
        // reaches the rules.
        if (geometry == nullptr || geometry->is_null()) {
            ++summary_.Ignored;
            return;
        }
        Geometry(*geometry, tags, id);
    }

    void Bounds(const Json& bbox) {
        // [west, south, east, north], or with heights [w, s, low, e, n, high].
        if (!bbox.is_array() || (bbox.size() != 4 && bbox.size() != 6)) {
            return;
        }
        for (const Json& v : bbox) {
            if (!v.is_number()) {
                return;
            }
        }
        // In both layouts west and south come first, and east and north start at half. With 6
        // values, half is 3, so e is bbox[3] and n is bbox[4], which skips the lower height.
        const std::size_t half = bbox.size() / 2;
        const double w = bbox[0].get<double>(), s = bbox[1].get<double>();
        const double e = bbox[half].get<double>(), n = bbox[half + 1].get<double>();
        // A box outside the earth, or one with west greater than east (as when it crosses the
        // antimeridian), is dropped without an error.
        if (std::fabs(w) <= 180 && std::fabs(e) <= 180 && std::fabs(s) <= 90 &&
            std::fabs(n) <= 90 && w <= e && s <= n) {
            layer_.SetFileBounds(GeoArea{s, w, n, e});
        }
    }

    void Geometry(const Json& geometry, const Tags& tags, const std::string& id) {
        const Json* type = Member(geometry, "type");
        const std::string kind =
            type != nullptr && type->is_string() ? type->get<std::string>() : "";
        // Each member geometry is read with the feature's tags and id, so every part becomes its
        // own feature under the same label.
        if (kind == "GeometryCollection") {
            if (const Json* parts = Member(geometry, "geometries"); parts && parts->is_array()) {
                for (const Json& part : *parts) {
                    Geometry(part, tags, id);
                }
            }
            return;
        }
        // Points are counted but never read, so their coordinates are not checked.
        if (kind == "Point" || kind == "MultiPoint") {
            ++summary_.Points;
            return;
        }
        const Json* coordinates = Member(geometry, "coordinates");
        const auto fail = [&](std::string_view shape) {
            throw SylvoraError(FeatureText() + std::string(kBadCoordinates) + std::string(shape));
        };
        // A missing type gives an empty kind, so the message names "geometry". An unknown type
        // that has no coordinates array names that type.
        if (coordinates == nullptr || !coordinates->is_array()) {
            fail(kind.empty() ? "geometry" : kind);
        }
        const VectorRule* rule = MatchRule(rules_, tags.Lookup());
        const bool area = kind == "Polygon" || kind == "MultiPolygon";
        if (!area && kind != "LineString" && kind != "MultiLineString") {
            fail("Polygon, MultiPolygon, LineString or MultiLineString");
        }
        // Positions are checked whether a rule wants the feature or not: a file with swapped
        // coordinates is wrong everywhere.
        std::vector<std::vector<std::vector<GeoPoint>>> parts;  // polygons or lines
        // Each entry of parts is a list of lines. Polygon and MultiLineString give one entry
        // holding all their rings or lines, LineString gives one entry with one line, and
        // MultiPolygon gives one entry per polygon.
        if (kind == "Polygon" || kind == "MultiLineString") {
            parts.push_back(Lines(*coordinates, kind));
        } else if (kind == "LineString") {
            parts.push_back({Line(*coordinates, kind)});
        } else {
            for (const Json& polygon : *coordinates) {
                if (!polygon.is_array()) {
                    fail(kind);
                }
                parts.push_back(Lines(polygon, kind));
            }
        }
        // This check comes after the positions are read, so a bad position is refused even in a
        // feature that no rule wants.
        if (rule == nullptr || rule->Action == FeatureAction::Ignore) {
            ++summary_.Ignored;
            return;
        }
        const double metres = RuleMetres(*rule, tags.Lookup());
        const std::string label = Label(*rule, tags, id);
        if (area) {
            // One feature of all the polygons: even-odd over every ring, as the
            // polygons of one MultiPolygon do not overlap.
            std::vector<std::vector<GeoPoint>> rings;
            for (std::vector<std::vector<GeoPoint>>& polygon : parts) {
                for (std::vector<GeoPoint>& ring : polygon) {
                    // Rings of fewer than 3 points cannot enclose anything, so each is counted as
                    // broken. The feature is added only if at least one ring is left.
                    if (ring.size() >= 3) {
                        rings.push_back(std::move(ring));
                    } else {
                        ++summary_.Broken;
                    }
                }
            }
            if (!rings.empty()) {
                layer_.AddFeature(*rule, metres, true, rings, label);
            }
        } else {
            // Only line kinds reach here, and each of them builds exactly one entry in parts. Each
            // line becomes a feature of its own.
            for (std::vector<GeoPoint>& line : parts.front()) {
                const std::vector<std::vector<GeoPoint>> one{std::move(line)};
                layer_.AddFeature(*rule, metres, false, one, label);
            }
        }
    }

  private:
    // This returns null for a non-object as well as for a missing key. A non-object feature or
    // geometry therefore reads as having no members.
    static const Json* Member(const Json& object, const char* key) {
        if (!object.is_object()) {
            return nullptr;
        }
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    std::string FeatureText() const {
        return name_ + std::string(kFeaturePrefix) + std::to_string(index_);
    }

    std::vector<GeoPoint> Line(const Json& positions, const std::string& kind) {
        std::vector<GeoPoint> out;
        for (const Json& p : positions) {
            // A position that is itself a list of arrays means the nesting is one level too deep,
            // e.g. Polygon coordinates given as a LineString. That is reported as a shape error,
            // not a position error.
            if (!p.is_array() || (!p.empty() && p[0].is_array())) {
                throw SylvoraError(FeatureText() + std::string(kBadCoordinates) + kind);
            }
            // Values after the second one, such as a height, are ignored.
            if (p.size() < 2 || !p[0].is_number() || !p[1].is_number()) {
                throw SylvoraError(FeatureText() + std::string(kBadPosition));
            }
            const double lon = p[0].get<double>();
            const double lat = p[1].get<double>();
            // The negated comparison also refuses a NaN. Example: [10, 95] is refused, because 95
            // is read as the latitude.
            if (!(std::fabs(lon) <= 180) || !(std::fabs(lat) <= 90)) {
                throw SylvoraError(FeatureText() + std::string(kOutsideEarth) + p.dump());
            }
            out.push_back(GeoPoint{lon, lat});
        }
        // An unclosed ring is closed by the filling itself; a closing point is dropped.
        return out;
    }

    std::vector<std::vector<GeoPoint>> Lines(const Json& lines, const std::string& kind) {
        std::vector<std::vector<GeoPoint>> out;
        for (const Json& line : lines) {
            if (!line.is_array()) {
                throw SylvoraError(FeatureText() + std::string(kBadCoordinates) + kind);
            }
            out.push_back(Line(line, kind));
        }
        return out;
    }

    // The label is the first condition's key, or its value when that value is neither absent nor
    // "yes", then the ref or else the name, then the id. Example: aeroway=runway and ref=09/27 on
    // feature 7 give "runway 09/27 (feature 7)".
    static std::string Label(const VectorRule& rule, const Tags& tags, const std::string& id) {
        const TagLookup lookup = tags.Lookup();
        std::string what;
        if (!rule.Conditions.empty()) {
            const std::string& key = rule.Conditions.front().Key;
            const std::optional<std::string_view> v = lookup(key);
            what = !v || *v == "yes" ? key : std::string(*v);
        }
        std::optional<std::string_view> name = lookup("ref");
        if (!name) {
            name = lookup("name");
        }
        if (name) {
            what += " ";
            what += *name;
        }
        return what + " (feature " + id + ")";
    }

    // This is a reference, so the caller's name must outlive the Reader.
    const std::string& name_;
    const VectorRules& rules_;
    VectorLayer& layer_;
    VectorFileSummary& summary_;
    std::size_t index_ = 0;
};

}  // namespace

void ReadGeoJsonText(std::string_view text, const std::string& name, const VectorRules& rules,
                     VectorLayer& layer) {
    Reader reader(name, rules, layer);
    bool inFeatures = false;
    // In nlohmann's callback, depth 1 belongs to keys of the top-level object, and depth 2 belongs
    // to objects directly inside its values. A feature ends at depth 2 while the last top-level
    // key was "features".
    const Json::parser_callback_t take = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1) {
            inFeatures = parsed == "features";
        } else if (event == Json::parse_event_t::object_end && depth == 2 && inFeatures) {
            reader.Feature(parsed);
            // Returning false drops the finished object from the tree. Memory therefore holds one
            // feature at a time, not the whole collection.
            return false;  // taken: not kept in the tree
        }
        return true;
    };
    Json root;
    try {
        // A SylvoraError thrown by the reader inside the callback is not a Json::exception, so it
        // passes through unchanged. Features are added during this parse, before the type and bbox
        // below are checked.
        root = Json::parse(text.begin(), text.end(), take);
    } catch (const Json::exception& e) {
        throw SylvoraError(name + std::string(kNotGeoJson) + e.what() + ")");
    }
    const Json* type = root.is_object() && root.contains("type") ? &root["type"] : nullptr;
    if (type == nullptr || !type->is_string()) {
        throw SylvoraError(name + std::string(kNotGeoJson) + std::string(kNoType) + ")");
    }
    if (root.contains("bbox")) {
        reader.Bounds(root["bbox"]);
    }
    const std::string kind = type->get<std::string>();
    // A FeatureCollection needs nothing more here, since its features were taken during the parse.
    if (kind == "Feature") {
        reader.Feature(root);
    } else if (kind != "FeatureCollection") {
        // Any other type is treated as a bare geometry and wrapped in a Feature. An unknown type
        // such as "Banana" then fails in Geometry with a shape error.
        Json feature = {{"type", "Feature"}, {"geometry", std::move(root)}};
        reader.Feature(feature);
    }
}

}  // namespace sylvora
