#!/usr/bin/env python3
"""Writes a synthetic watershed project for timing dpx.

Usage: make_project.py FOLDER [COLUMNS ROWS STATIONS CLASSES [GAPS [ELEV [FIELD]]]]
Defaults: a 500 x 500 grid, 50 stations, 5 classes. With GAPS 1, station s
has no value (-1) in class s mod CLASSES + 1, so that no two classes have the
same stations taking part and every class is weighed anew. With ELEV 1 the
watershed's elevation attribute is named Elev, as the elevation methods
look for it. The station values are uniform at random from 0 to 400 mm, with
no spatial structure (a variogram fitted to them is mostly a pure nugget);
with FIELD 1 they follow the cells' elevation and a smooth field of a few
bumps some 60 km wide, different in each class, with a little noise, as
snow does, so that a variogram fitted to them has a range.
"""
import math
import os
import random
import sys

folder = sys.argv[1]
cols, rows, stations, classes = (int(x) for x in (sys.argv[2:6] or (500, 500, 50, 5)))
gaps = len(sys.argv) > 6 and sys.argv[6] == "1"
elev_name = "Elev" if len(sys.argv) > 7 and sys.argv[7] == "1" else "Elevation"
field = len(sys.argv) > 8 and sys.argv[8] == "1"
rng = random.Random(7)
for sub in ("event", "basin", "snow1"):
    os.makedirs(os.path.join(folder, sub), exist_ok=True)

with open(os.path.join(folder, "event", "event.evt"), "w") as f:
    f.write(":year 2019\n:month 3\n:day 15\n:hour 12\n"
            ":basinfilename basin\\big_shd.r2c\n"
            ":snowcoursefile snow1\\20190315_crs.pt2\n"
            ":griddedinitsnowweq snow1\\20190315_swe.r2c\n")

x0, y0, delta = 400000.0, 5500000.0, 1000.0
with open(os.path.join(folder, "basin", "big_shd.r2c"), "w") as f:
    f.write(":FileType r2c  ASCII  EnSim 1.0\n:Projection UTM\n:Ellipsoid GRS80\n:Zone 11\n"
            f":xOrigin {x0}\n:yOrigin {y0}\n:AttributeName 1 {elev_name}\n"
            f":xCount {cols}\n:yCount {rows}\n:xDelta {delta}\n:yDelta {delta}\n"
            f":NominalGridSize_AL {delta}\n:ClassCount {classes}\n:NumGridsInBasin {cols * rows}\n"
            ":EndHeader\n")
    for r in range(rows):
        f.write(" ".join(f"{1000 + r + c:.1f}" for c in range(cols)) + "\n")

with open(os.path.join(folder, "snow1", "20190315_crs.pt2"), "w") as f:
    f.write(":FileType pt2  ASCII  EnSim 1.0\n:UnitConversion 1.0\n:InitHeatDeficit 0.0\n")
    for c in range(classes):
        f.write(f":AttributeName {c + 1} Class{c + 1}\n")
    f.write(":EndHeader\n")
    # per class: the elevation gradient (mm per m) and bumps (x, y, mm)
    width = 60000.0
    shapes = [(rng.uniform(0.1, 0.4),
               [(x0 + rng.uniform(0, cols * delta), y0 + rng.uniform(0, rows * delta), rng.uniform(-150, 250))
                for _ in range(max(1, cols * rows // 10000))])
              for _ in range(classes)]
    for s in range(stations):
        x = x0 + rng.uniform(0, cols * delta)
        y = y0 + rng.uniform(0, rows * delta)
        if field:
            # the elevation of the cell the station lies in, as the watershed has it
            elev = 1000 + int((y - y0) // delta) + int((x - x0) // delta)
            values = []
            for gradient, bumps in shapes:
                v = 100 + gradient * (elev - 1000)
                v += sum(a * math.exp(-((x - bx) ** 2 + (y - by) ** 2) / (2 * width ** 2)) for bx, by, a in bumps)
                values.append(f"{max(0.0, v + rng.gauss(0, 10)):.1f}")
        else:
            values = [f"{rng.uniform(0, 400):.1f}" for _ in range(classes)]
        if gaps:
            values[s % classes] = "-1.0"
        values = " ".join(values)
        f.write(f"{x:.1f} {y:.1f} S{s + 1:03d} {values}\n")
