#!/usr/bin/env python3
"""The NetCDF cubes of dpx-report on the example project, read as a user
would: with python3-netcdf4, ncdump and GDAL.

Usage: check_example_cube.py DPX DPX_REPORT EXAMPLE_FOLDER

For each method, dpx writes snow1/20190315_swe.r2c and dpx-report with the
same method writes swe.nc: every class grid of swe.nc must be the r2c's, cell
by cell (north first in the cube, row 1 first in the r2c; the r2c holds 0
where the cube holds the fill), its weighted total must lie between the
classes of its cell, and GDAL must place it where it places swe.tif. The
season of two surveys must give season.nc with both dates and the same
grids. Exits 77 (skipped) when python3-netcdf4 is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import netCDF4
    import numpy as np
except ImportError as e:
    print(f"skipped: {e} (Debian package python3-netcdf4)")
    sys.exit(77)

try:
    from osgeo import gdal
    gdal.UseExceptions()
except ImportError:
    gdal = None

DATE = "20190315"
METHODS = ("legacy", "kriging_elevation")
FILL = -9999.0
faults = []


def fault(text):
    faults.append(text)
    print("FAULT:", text)


def run(args, cwd):
    p = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        print(p.stdout)
        raise SystemExit(f"{' '.join(args)} ended with {p.returncode}")
    return p.stdout


def read_r2c(path):
    """The r2c's grids: per class, rows x cols, row 1 (the south) first."""
    with open(path) as f:
        lines = f.read().splitlines()
    head = {}
    end = 0
    for i, line in enumerate(lines):
        if line.startswith(":"):
            parts = line.split()
            head[parts[0].lower()] = parts[1:]
        if line.lower().startswith(":endheader"):
            end = i + 1
            break
    cols, rows = int(head[":xcount"][0]), int(head[":ycount"][0])
    values = np.array([float(v) for line in lines[end:] for v in line.split()], dtype=np.float64)
    return values.reshape(-1, rows, cols)


def check_cf(ds, name):
    if ds.getncattr("Conventions") != "CF-1.8":
        fault(f"{name}: Conventions {ds.getncattr('Conventions')!r}")
    for attr in ("title", "source", "history", "method"):
        if not ds.getncattr(attr):
            fault(f"{name}: no global {attr}")
    swe = ds["swe"]
    expected = {"standard_name": "lwe_thickness_of_surface_snow_amount", "units": "mm", "grid_mapping": "crs"}
    for k, v in expected.items():
        if swe.getncattr(k) != v:
            fault(f"{name}: swe:{k} is {swe.getncattr(k)!r}, not {v!r}")
    if swe.getncattr("_FillValue") != FILL:
        fault(f"{name}: swe:_FillValue {swe.getncattr('_FillValue')}")
    crs = ds["crs"]
    if crs.grid_mapping_name != "transverse_mercator" or "UTM zone 11N" not in crs.crs_wkt:
        fault(f"{name}: crs {crs.grid_mapping_name} {crs.crs_wkt[:60]}")
    if ds["x"].standard_name != "projection_x_coordinate" or ds["y"].units != "m":
        fault(f"{name}: x/y attributes")
    if not ds.dimensions["time"].isunlimited():
        fault(f"{name}: time is not unlimited")
    y = ds["y"][:]
    if not np.all(np.diff(y) < 0):
        fault(f"{name}: y does not run north to south")


def check_against_r2c(swe, r2c, label):
    """swe: the cube's classes of one survey (masked, north first)."""
    classes, rows, cols = r2c.shape
    if swe.shape != (classes, rows, cols):
        fault(f"{label}: cube grid {swe.shape} against r2c {r2c.shape}")
        return 0
    filled = 0
    for k in range(classes):
        cube = swe[k][::-1]  # row 1, the south, first as in the r2c
        mask = np.ma.getmaskarray(cube)
        filled += int(mask.sum())
        if np.any(r2c[k][mask] != 0):
            fault(f"{label}: class {k + 1}: the r2c is not 0 where the cube has the fill")
        diff = np.abs(cube.filled(0).astype(np.float64) - r2c[k])[~mask]
        if diff.size and diff.max() > 0.05 + 1e-3:  # the r2c's one decimal
            at = np.unravel_index(np.argmax(np.where(mask, 0, np.abs(cube.filled(0) - r2c[k]))), mask.shape)
            fault(f"{label}: class {k + 1}: cube and r2c differ by {diff.max():.3f} mm at row {at[0] + 1}, "
                  f"column {at[1] + 1}")
    return filled


def check_total(ds, label):
    swe = ds["swe"][0]
    total = ds["swe_total"][0]
    if np.ma.getmaskarray(total).all():
        fault(f"{label}: the weighted total is all fill")
        return
    lo = swe.min(axis=0)
    hi = swe.max(axis=0)
    known = ~np.ma.getmaskarray(total)
    if np.any(total[known] < lo[known] - 1e-3) or np.any(total[known] > hi[known] + 1e-3):
        fault(f"{label}: the weighted total lies outside its classes")
    basin = ds["basin_swe_total"][0]
    if np.ma.is_masked(basin) or not (0 < float(basin) < 10000):
        fault(f"{label}: basin_swe_total {basin}")


def check_gdal(nc, tif, label):
    """GDAL places swe.nc's classes where it places swe.tif's, with the same values."""
    if gdal is not None:
        a = gdal.Open(f"NETCDF:{nc}:swe")
        b = gdal.Open(tif)
        if a.GetGeoTransform() != b.GetGeoTransform():
            fault(f"{label}: GDAL places swe.nc at {a.GetGeoTransform()}, swe.tif at {b.GetGeoTransform()}")
        if a.RasterCount != b.RasterCount:
            fault(f"{label}: {a.RasterCount} bands in swe.nc, {b.RasterCount} in swe.tif")
        for k in range(1, min(a.RasterCount, b.RasterCount) + 1):
            x = a.GetRasterBand(k).ReadAsArray()
            y = b.GetRasterBand(k).ReadAsArray()
            if not np.array_equal(np.where(x == FILL, -1.0, x), y):  # swe.tif's nodata is -1
                fault(f"{label}: band {k} of swe.nc is not swe.tif's")
        if "UTM zone 11N" not in a.GetProjection():
            fault(f"{label}: GDAL reads no coordinate system from swe.nc")
        return "GDAL python"
    if shutil.which("gdalinfo"):
        def origin(path):
            out = subprocess.run(["gdalinfo", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True).stdout
            return [line for line in out.splitlines() if line.startswith(("Origin", "Pixel Size"))]
        if origin(f"NETCDF:{nc}:swe") != origin(tif):
            fault(f"{label}: gdalinfo places swe.nc at {origin(f'NETCDF:{nc}:swe')}, swe.tif at {origin(tif)}")
        return "gdalinfo"
    return "no GDAL"


def main():
    dpx, report, example = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="dpx_cube_example_")
    try:
        project = os.path.join(work, "project")
        shutil.copytree(example, project)
        for method in METHODS:
            run([dpx, DATE, "--method", method], project)
            run([report, DATE, "--method", method], project)
            r2c = read_r2c(os.path.join(project, "snow1", f"{DATE}_swe.r2c"))
            folder = os.path.join(project, "snow1", f"{DATE}_swe_report")
            nc = os.path.join(folder, "swe.nc")
            with netCDF4.Dataset(nc) as ds:
                check_cf(ds, f"swe.nc of {method}")
                if ds.method != method:
                    fault(f"swe.nc of {method}: method {ds.method}")
                times = netCDF4.num2date(ds["time"][:], ds["time"].units, ds["time"].calendar)
                if [t.strftime("%Y%m%d") for t in times] != [DATE]:
                    fault(f"swe.nc of {method}: dates {times}")
                filled = check_against_r2c(ds["swe"][0], r2c, f"swe.nc of {method}")
                check_total(ds, f"swe.nc of {method}")
            how = check_gdal(nc, os.path.join(folder, "swe.tif"), f"swe.nc of {method}")
            print(f"{method}: swe.nc is the r2c cell by cell ({filled} cells out of reach); georeferencing checked "
                  f"with {how}")
            if shutil.which("ncdump"):
                head = subprocess.run(["ncdump", "-h", nc], stdout=subprocess.PIPE, text=True).stdout
                for text in ('Conventions = "CF-1.8"', 'standard_name = "lwe_thickness_of_surface_snow_amount"',
                             'grid_mapping_name = "transverse_mercator"', 'time:units = "days since',
                             "time = UNLIMITED"):
                    if text not in head:
                        fault(f"ncdump -h of swe.nc of {method} lacks {text}")

        # A season of two surveys, the second the first's stations a fortnight on.
        shutil.copy(os.path.join(project, "snow1", f"{DATE}_crs.pt2"), os.path.join(project, "snow1",
                                                                                      "20190401_crs.pt2"))
        method = METHODS[-1]
        run([report, "--season", "--method", method], project)
        run([dpx, DATE, "--method", method], project)
        r2c = read_r2c(os.path.join(project, "snow1", f"{DATE}_swe.r2c"))
        with netCDF4.Dataset(os.path.join(project, "snow1", "season", "season.nc")) as ds:
            check_cf(ds, "season.nc")
            times = netCDF4.num2date(ds["time"][:], ds["time"].units, ds["time"].calendar)
            if [t.strftime("%Y%m%d") for t in times] != [DATE, "20190401"]:
                fault(f"season.nc: dates {[str(t) for t in times]}")
            for n in range(2):
                check_against_r2c(ds["swe"][n], r2c, f"season.nc survey {n + 1}")
            if not np.ma.allequal(ds["basin_swe"][0], ds["basin_swe"][1]):
                fault("season.nc: the same stations give different basin series")
        print("season.nc: two surveys, each the r2c cell by cell")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(faults)} faults" if faults else "every check holds")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
