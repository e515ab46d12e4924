#!/usr/bin/env python3
"""Turns a project with one survey into a season of surveys, for timing
dpx-report --season.

Usage: make_season.py FOLDER SURVEYS [FIRST [STEP]]
The survey the event file names (snow1/yyyymmdd_crs.pt2) becomes SURVEYS
surveys snow1/yyyymmdd_crs.pt2 from FIRST (yyyymmdd, default 20150101), STEP
days apart (default 7): each station's values times a factor that follows
the snow of a year (none from July to October, most in April), with a
little noise of its own, so that the season has the shape a forecaster
sees. The original survey is removed.
"""
import datetime
import math
import os
import random
import re
import sys

folder, count = sys.argv[1], int(sys.argv[2])
first = datetime.datetime.strptime(sys.argv[3] if len(sys.argv) > 3 else "20150101", "%Y%m%d").date()
step = int(sys.argv[4]) if len(sys.argv) > 4 else 7

event = open(os.path.join(folder, "event", "event.evt")).read()
name = re.search(r":snowcoursefile\s+(\S+)", event, re.I).group(1).replace("\\", "/")
source = os.path.join(folder, name)
lines = open(source).read().split("\n")
end = next(i for i, l in enumerate(lines) if l.strip().lower().startswith(":endheader"))
head, body = lines[: end + 1], [l for l in lines[end + 1:] if l.strip()]
os.remove(source)

rng = random.Random(29)
year_factor = {}
for n in range(count):
    day = first + datetime.timedelta(days=n * step)
    # the snow of the water year: from 0 on 1 November to its top in April
    # and 0 again from July; each year its own size
    wy = day.year + (day.month >= 10)
    size = year_factor.setdefault(wy, rng.uniform(0.5, 1.5))
    into = (day - datetime.date(wy - 1, 11, 1)).days
    shape = math.sin(math.pi * into / 240) if 0 < into < 240 else 0.0
    rows = []
    for line in body:
        # x y name v1 ... vk: the values are the numbers after the name
        m = re.match(r"(\s*\S+\s+\S+\s+(?:\"[^\"]*\"|\S+))(.*)", line)
        values = []
        for v in m.group(2).split():
            x = float(v)
            values.append(x if x < 0 else max(0.0, x * size * shape * rng.uniform(0.9, 1.1)))
        rows.append(m.group(1) + "".join(f" {v:.1f}" for v in values))
    with open(os.path.join(folder, "snow1", day.strftime("%Y%m%d") + "_crs.pt2"), "w") as f:
        f.write("\n".join(head + rows) + "\n")
