// Reading vector files into a layer: OpenStreetMap (PBF, XML, gzipped XML, read with
// libosmium; multipolygon relations and closed ways become areas with their holes) and
// GeoJSON (RFC 7946: Polygon, MultiPolygon, LineString and MultiLineString, each
// feature's properties standing for its tags). A file is told by its first bytes, not
// its name: "{" is GeoJSON, "<" OpenStreetMap XML, gzip's mark gzipped XML, anything
// else PBF.
//
// Repairs, each counted where it is done: an unclosed GeoJSON ring is closed; a ring
// that crosses itself is filled by the even-odd rule; an OpenStreetMap area whose rings
// cannot be assembled (a member missing, rings crossing) is left out and counted as
// broken; GeoJSON points are left out and counted. Refused with a SylvoraError naming
// the file (and the feature): a file larger than kMaxVectorFileBytes, a damaged file,
// a coordinate outside the earth (GeoJSON gives longitude first: a latitude beyond 90
// is the usual sign of swapped coordinates), a geometry of the wrong shape.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector/vector_layer.h"
#include "core/vector/vector_rules.h"

namespace sylvora {

// An extract of a scenery's area is far smaller; a file near this size is a country.
inline constexpr std::uintmax_t kMaxVectorFileBytes = std::uintmax_t{256} << 20;

// Reads each file with the rules into one finished layer.
std::shared_ptr<const VectorLayer> LoadVectorLayer(const std::vector<std::string>& paths,
                                                   const VectorRules& rules);

// The layer of files read with the rules of rulesFile (empty: the built-in rules); null
// when there are no files. The rules file is read either way, so that a bad one is an
// error even before any file is chosen.
std::shared_ptr<const VectorLayer> LoadVectorLayers(const std::vector<std::string>& files,
                                                    const std::string& rulesFile);

// The readers, adding the features of one file to a layer that is not finished. GeoJSON
// text already read names its file by name.
enum class OsmFormat { Pbf, Xml, GzipXml };
void ReadOsmFile(const std::string& path, OsmFormat format, const VectorRules& rules,
                 VectorLayer& layer);
void ReadGeoJsonText(std::string_view text, const std::string& name, const VectorRules& rules,
                     VectorLayer& layer);

}  // namespace sylvora
