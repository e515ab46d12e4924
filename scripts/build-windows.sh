#!/usr/bin/env bash
# Cross-compiles dpx and dpx-report for 64-bit Windows with mingw-w64,
# statically linked, to dist/dpx.exe and dist/dpx-report.exe: files to copy
# into a project folder and run there. Not the tests. dpx-report is built
# without GDAL, Cairo and netCDF (Debian has no mingw builds of them): it
# writes the report's text and CSV files, not its maps, plots, GeoTIFFs and
# NetCDF cubes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DDPX_TESTS=OFF -DDPX_REPORT=ON -DDPX_REPORT_GRAPHICS=OFF \
  -DDPX_REPORT_NETCDF=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS="-static -s" >/dev/null
cmake --build build-windows -j"$(nproc 2>/dev/null || echo 2)" --target dpx dpx-report
mkdir -p dist
cp build-windows/dpx.exe dist/dpx.exe
cp build-windows/dpx-report.exe dist/dpx-report.exe
echo "dist/dpx.exe dist/dpx-report.exe"
