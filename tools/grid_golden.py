#!/usr/bin/env python3
"""Writes the golden table of grid references that the location tests read.

The values come from PROJ's cs2cs (Debian package proj-bin), independently
of the firmware's own series: each point, given in degrees, minutes and
ten-thousandths of a minute, is projected to UTM on WGS84 in the zone the
UTM definition gives it (with the Norway and Svalbard exceptions), with
+south in the southern hemisphere. The band letter and the 100 km square
letters come from the MGRS definition applied to PROJ's easting and
northing. Run once by hand; the output is committed, so the tests need no
PROJ:

    python3 tools/grid_golden.py > tests/location/geo_grid_golden.h
"""

import math
import subprocess
import sys

BANDS = "CDEFGHJKLMNPQRSTUVWX"
COLUMNS = "ABCDEFGHJKLMNPQRSTUVWXYZ"
ROWS = "ABCDEFGHJKLMNPQRSTUV"

# (latitude degrees, minutes, 1/10000 minutes, 'N'/'S',
#  longitude degrees, minutes, 1/10000 minutes, 'E'/'W')
POINTS = [
    # equator and the prime meridian
    (0, 0, 0, 'N', 3, 0, 0, 'E'),
    (0, 0, 0, 'N', 0, 0, 0, 'E'),
    (0, 0, 1, 'S', 9, 0, 0, 'E'),
    (0, 30, 0, 'N', 0, 30, 0, 'W'),
    # zone edges
    (45, 0, 0, 'N', 5, 59, 9999, 'E'),
    (45, 0, 0, 'N', 6, 0, 0, 'E'),
    (10, 0, 0, 'N', 179, 59, 9999, 'E'),
    (10, 0, 0, 'S', 179, 59, 9999, 'W'),
    (30, 0, 0, 'S', 120, 0, 0, 'W'),
    # both hemispheres, both sides of Greenwich
    (51, 30, 0, 'N', 0, 7, 5000, 'W'),
    (33, 51, 5000, 'S', 151, 12, 5000, 'E'),
    (22, 54, 0, 'S', 43, 12, 0, 'W'),
    (40, 42, 7680, 'N', 74, 0, 3600, 'W'),
    (35, 41, 0, 'N', 139, 41, 0, 'E'),
    (45, 0, 0, 'S', 70, 0, 0, 'W'),
    (8, 0, 0, 'S', 36, 49, 1234, 'E'),
    (1, 17, 2500, 'N', 103, 51, 0, 'E'),
    (64, 8, 0, 'N', 21, 56, 0, 'W'),
    (54, 48, 0, 'S', 68, 18, 0, 'W'),
    # special zones (Norway, Svalbard)
    (56, 0, 0, 'N', 3, 0, 0, 'E'),
    (60, 0, 0, 'N', 4, 0, 0, 'E'),
    (63, 59, 9999, 'N', 5, 59, 9999, 'E'),
    (78, 0, 0, 'N', 7, 0, 0, 'E'),
    (78, 0, 0, 'N', 10, 0, 0, 'E'),
    (78, 0, 0, 'N', 20, 0, 0, 'E'),
    (78, 0, 0, 'N', 22, 0, 0, 'E'),
    (78, 0, 0, 'N', 31, 0, 0, 'E'),
    (78, 0, 0, 'N', 34, 0, 0, 'E'),
    # the same longitudes in the south keep their computed zone
    (78, 0, 0, 'S', 7, 0, 0, 'E'),
    (78, 0, 0, 'S', 34, 0, 0, 'E'),
    # bands near 80 and 84 degrees
    (79, 59, 9999, 'N', 15, 0, 0, 'E'),
    (80, 0, 0, 'N', 15, 0, 0, 'E'),
    (83, 59, 9999, 'N', 15, 0, 0, 'E'),
    (79, 59, 9999, 'S', 60, 0, 0, 'W'),
    (80, 0, 0, 'S', 100, 0, 0, 'E'),
]


def decimal(d, m, f, hem, negative):
    v = d + m / 60.0 + f / 600000.0
    return -v if hem == negative else v


def utm_zone(lat, lon):
    zone = int(math.floor((lon + 180.0) / 6.0)) + 1
    if 56.0 <= lat < 64.0 and 3.0 <= lon < 12.0:
        zone = 32
    if 72.0 <= lat < 84.0 and 0.0 <= lon < 42.0:
        if lon < 9.0:
            zone = 31
        elif lon < 21.0:
            zone = 33
        elif lon < 33.0:
            zone = 35
        else:
            zone = 37
    return zone


def band(lat):
    if lat < -80.0 or lat >= 84.0:
        return '?'
    return BANDS[min(int(math.floor((lat + 80.0) / 8.0)), 19)]


def project(lat, lon, zone):
    args = ["cs2cs", "+proj=longlat", "+ellps=WGS84", "+to", "+proj=utm", "+zone=%d" % zone, "+ellps=WGS84"]
    if lat < 0:
        args.append("+south")
    args += ["-f", "%.4f"]
    out = subprocess.run(args, input="%.12f %.12f\n" % (lon, lat), capture_output=True, text=True, check=True)
    e, n = out.stdout.split()[:2]
    return float(e), float(n)


def main():
    print("// Grid references of PROJ (cs2cs, UTM on WGS84), written by")
    print("// tools/grid_golden.py; do not edit.")
    print("#pragma once")
    print()
    print("#include <cstdint>")
    print()
    print("struct GridGolden {")
    print("    uint16_t lat_deg, lat_min, lat_frac;")
    print("    char lat_hem;")
    print("    uint16_t lon_deg, lon_min, lon_frac;")
    print("    char lon_hem;")
    print("    int32_t zone;")
    print("    char band, column, row;  // '?' where the definition gives none")
    print("    double easting, northing;")
    print("};")
    print()
    print("inline constexpr GridGolden kGridGolden[] = {")
    for p in POINTS:
        lat = decimal(p[0], p[1], p[2], p[3], 'S')
        lon = decimal(p[4], p[5], p[6], p[7], 'W')
        zone = utm_zone(lat, lon)
        e, n = project(lat, lon, zone)
        b = band(lat)
        col = row = '?'
        # letters only away from the 100 km lines (floor on either side)
        if b != '?' and abs(e / 1e5 - round(e / 1e5)) * 1e5 > 1.0 and abs(n / 1e5 - round(n / 1e5)) * 1e5 > 1.0:
            col = COLUMNS[(((zone - 1) % 3) * 8 + int(e // 100000) - 1) % 24]
            row = ROWS[(int(n // 100000) + (0 if zone % 2 else 5)) % 20]
        print("    {%d, %d, %d, '%s', %d, %d, %d, '%s', %d, '%s', '%s', '%s', %.4f, %.4f}," %
              (p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], zone, b, col, row, e, n))
    print("};")
    return 0


if __name__ == "__main__":
    sys.exit(main())
