#!/usr/bin/env python3
"""Writes the vector fixtures of this folder and data/vector/sample-area.osm from
positions given in texels of the sample tiles (data/samples), so that each feature lands
where the tests expect it. The tags are real OpenStreetMap tag sets. The .osm.pbf copy
is made from the .osm with osmium(1):  osmium cat sample-area.osm -o sample-area.osm.pbf -O
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))

TILE_W = 120 / 8192
TILE_H = 90 / 8192


def tile_origin(digits):
    col = row = 0
    for ch in digits:
        d = int(ch)
        col = (col << 1) | (d & 1)
        row = (row << 1) | (d >> 1)
    return col * TILE_W - 180, 90 - row * TILE_H  # west, north


def pos(digits, x, y):
    """Longitude and latitude of texel position (x, y) of a tile (x east, y south)."""
    west, north = tile_origin(digits)
    return round(west + x / 256 * TILE_W, 7), round(north - y / 256 * TILE_H, 7)


T = '013001010101020'  # the big wood's tile; 021 lies east of it, 002 north, 022 south

# Features of the tests, in texels of tile T.
RUNWAY = [(40, 96), (216, 96), (216, 104), (40, 104)]
ROAD = [(128, -20), (130, 128), (126, 276)]
LAKE = [(236, 150), (254, 150), (254, 210), (236, 210)]
ISLAND = [(242, 175), (248, 175), (248, 185), (242, 185)]


class Osm:
    def __init__(self):
        self.nodes, self.ways, self.relations = [], [], []
        self.next_node = 1001

    def node_ids(self, pts, closed):
        ids = []
        for (x, y) in pts:
            lon, lat = pos(T, x, y)
            self.nodes.append((self.next_node, lat, lon))
            ids.append(self.next_node)
            self.next_node += 1
        return ids + [ids[0]] if closed else ids

    def way(self, wid, pts, tags, closed):
        self.ways.append((wid, self.node_ids(pts, closed), tags))

    def write(self, path, bounds=None):
        with open(path, 'w') as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
            f.write('<osm version="0.6" generator="Sylvora fixtures">\n')
            if bounds:
                f.write(' <bounds minlat="%s" minlon="%s" maxlat="%s" maxlon="%s"/>\n' % bounds)
            for (nid, lat, lon) in self.nodes:
                f.write(f' <node id="{nid}" version="1" lat="{lat}" lon="{lon}"/>\n')
            for (wid, refs, tags) in self.ways:
                f.write(f' <way id="{wid}" version="1">\n')
                for r in refs:
                    f.write(f'  <nd ref="{r}"/>\n')
                for k, v in tags:
                    f.write(f'  <tag k="{k}" v="{v}"/>\n')
                f.write(' </way>\n')
            for (rid, members, tags) in self.relations:
                f.write(f' <relation id="{rid}" version="1">\n')
                for (ref, role) in members:
                    f.write(f'  <member type="way" ref="{ref}" role="{role}"/>\n')
                for k, v in tags:
                    f.write(f'  <tag k="{k}" v="{v}"/>\n')
                f.write(' </relation>\n')
            f.write('</osm>\n')


def test_osm():
    o = Osm()
    o.way(123, RUNWAY, [('aeroway', 'runway'), ('area', 'yes'), ('ref', '09/27'),
                        ('surface', 'grass')], True)
    o.way(456, ROAD, [('highway', 'tertiary'), ('name', 'Strada della Selva'),
                      ('surface', 'asphalt'), ('maxspeed', '70')], False)
    o.way(789, LAKE, [], True)
    o.way(790, ISLAND, [], True)
    o.relations.append((77, [(789, 'outer'), (790, 'inner')],
                        [('type', 'multipolygon'), ('natural', 'water'), ('water', 'lake'),
                         ('name', 'Laghetto della Selva')]))
    # A footpath, which the default rules ignore.
    o.way(999, [(10, 200), (60, 230)], [('highway', 'footway')], False)
    o.write(os.path.join(HERE, 'sample-area.osm'))


def ring(pts):
    r = [list(pos(T, x, y)) for (x, y) in pts]
    return r + [r[0]]


def test_geojson():
    features = [
        {'type': 'Feature', 'id': 'w123',
         'properties': {'aeroway': 'runway', 'ref': '09/27', 'surface': 'grass'},
         'geometry': {'type': 'Polygon', 'coordinates': [ring(RUNWAY)]}},
        {'type': 'Feature', 'id': 'w456',
         'properties': {'highway': 'tertiary', 'name': 'Strada della Selva'},
         'geometry': {'type': 'LineString', 'coordinates': [list(pos(T, x, y)) for (x, y) in ROAD]}},
        {'type': 'Feature', 'id': 'r77',
         'properties': {'natural': 'water', 'water': 'lake', 'name': 'Laghetto della Selva'},
         'geometry': {'type': 'Polygon', 'coordinates': [ring(LAKE), ring(ISLAND)]}},
        {'type': 'Feature', 'id': 'n5',
         'properties': {'natural': 'tree'},
         'geometry': {'type': 'Point', 'coordinates': list(pos(T, 100, 150))}},
    ]
    with open(os.path.join(HERE, 'sample-area.geojson'), 'w') as f:
        json.dump({'type': 'FeatureCollection', 'features': features}, f, indent=1)
        f.write('\n')


def sample_osm():
    """The demo's layer over the whole sample block: a grass strip with its runway
    through the big wood, the main road and a lane, the south-west lake, and the big
    wood itself."""
    o = Osm()
    o.way(1, RUNWAY, [('aeroway', 'runway'), ('area', 'yes'), ('ref', '09/27'),
                      ('surface', 'grass'), ('name', 'Pista della Selva')], True)
    o.way(2, [(-10, -192), (256, -202), (600, -212), (1034, -222)],
          [('highway', 'secondary'), ('ref', 'SP 10'), ('name', 'Via Emilia')], False)
    o.way(3, ROAD, [('highway', 'tertiary'), ('name', 'Strada della Selva')], False)
    o.way(4, [(40, 330), (90, 300), (170, 298), (200, 320), (180, 400), (100, 420), (30, 390)],
          [('natural', 'water'), ('water', 'lake'), ('name', 'Lago Piccolo')], True)
    o.way(5, [(-10, -170), (150, -175), (300, -120), (340, 40), (300, 150), (200, 190),
              (60, 200), (-10, 190)], [('landuse', 'forest'), ('leaf_type', 'broadleaved')], True)
    o.write(os.path.join(ROOT, 'data', 'vector', 'sample-area.osm'))


if __name__ == '__main__':
    test_osm()
    test_geojson()
    sample_osm()
