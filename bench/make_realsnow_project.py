#!/usr/bin/env python3
"""Writes a project of real 1 April snow surveys for a season of dpx-report.

Usage: make_realsnow_project.py FOLDER [DATA]
DATA (default ../shared/realsnow from the project root) holds a survey table
(utah_snow_courses_apr1_1979_1990.csv: water_year, site_name, lat, lon,
elev_m, swe_mm) and a DEM in the R raster format (UTdemC.grd + .gri:
longitude and latitude, 32-bit reals, rows from the north). The project's
watershed is the DEM's grid as a LatLong r2c (Rank 1 on every cell with an
elevation, Elev, one land-cover class covering everything); each water
year's survey becomes snow1/yyyy0401_crs.pt2 with the stations' surveyed
elevations. The data stay outside the repository: the project is made
where asked, never committed.
"""
import csv
import os
import struct
import sys

folder = sys.argv[1]
data = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "realsnow")

head = {}
with open(os.path.join(data, "UTdemC.grd")) as f:
    for line in f:
        if "=" in line:
            k, v = line.strip().split("=", 1)
            head[k] = v
rows, cols = int(head["nrows"]), int(head["ncols"])
xmin, ymin, xmax, ymax = (float(head[k]) for k in ("xmin", "ymin", "xmax", "ymax"))
dx, dy = (xmax - xmin) / cols, (ymax - ymin) / rows
with open(os.path.join(data, "UTdemC.gri"), "rb") as f:
    z = struct.unpack(f"<{rows * cols}f", f.read(4 * rows * cols))
# rows of the r2c from the south
grid = [[z[(rows - 1 - r) * cols + c] for c in range(cols)] for r in range(rows)]
valid = [[v > -1e30 for v in row] for row in grid]

for sub in ("event", "basin", "snow1"):
    os.makedirs(os.path.join(folder, sub), exist_ok=True)

surveys = {}
with open(os.path.join(data, "utah_snow_courses_apr1_1979_1990.csv")) as f:
    for r in csv.DictReader(f):
        surveys.setdefault(int(r["water_year"]), []).append(r)
last = max(surveys)

with open(os.path.join(folder, "event", "event.evt"), "w") as f:
    f.write(f":year {last}\n:month 4\n:day 1\n:hour 12\n"
            ":basinfilename basin\\utah_shd.r2c\n"
            f":snowcoursefile snow1\\{last}0401_crs.pt2\n"
            f":griddedinitsnowweq snow1\\{last}0401_swe.r2c\n")

with open(os.path.join(folder, "basin", "utah_shd.r2c"), "w") as f:
    f.write(":FileType r2c  ASCII  EnSim 1.0\n:Projection LATLONG\n:Ellipsoid GRS80\n"
            f":xOrigin {xmin:.10f}\n:yOrigin {ymin:.10f}\n"
            ":AttributeName 1 Rank\n:AttributeName 2 Elev\n:AttributeUnits 2 m\n"
            ":AttributeName 3 snow\n:AttributeUnits 3 0-1\n"
            f":xCount {cols}\n:yCount {rows}\n:xDelta {dx:.10f}\n:yDelta {dy:.10f}\n"
            f":ClassCount 1\n:NumGridsInBasin {sum(map(sum, valid))}\n:EndHeader\n")
    for r in range(rows):
        f.write(" ".join("1" if ok else "0" for ok in valid[r]) + "\n")
    for r in range(rows):
        f.write(" ".join(f"{v:.1f}" if ok else "-9999.0" for v, ok in zip(grid[r], valid[r])) + "\n")
    for r in range(rows):
        f.write(" ".join("1.0" if ok else "0.0" for ok in valid[r]) + "\n")

for year, stations in sorted(surveys.items()):
    with open(os.path.join(folder, "snow1", f"{year}0401_crs.pt2"), "w") as f:
        f.write(":FileType pt2  ASCII  EnSim 1.0\n:Projection LATLONG\n:Ellipsoid GRS80\n"
                ":AttributeName 1 snow\n:AttributeName 2 elevation\n:EndHeader\n")
        for s in stations:
            name = s["site_name"].replace('"', "")
            f.write(f'{float(s["lon"]):.2f} {float(s["lat"]):.2f} "{name}" {float(s["swe_mm"]):.1f} '
                    f'{float(s["elev_m"]):.1f}\n')
print(f"{folder}: {cols} x {rows} cells, {len(surveys)} surveys ({min(surveys)} to {last})")
