#!/usr/bin/env bash
# Cross-compiles dpx for 64-bit Windows with mingw-w64, statically linked,
# to dist/dpx.exe: one file to copy into a project folder and run there.
# Only dpx is built: neither the tests nor dpx-report (GDAL, Cairo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DDPX_TESTS=OFF -DDPX_REPORT=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS="-static -s" >/dev/null
cmake --build build-windows -j"$(nproc 2>/dev/null || echo 2)" --target dpx
mkdir -p dist
cp build-windows/dpx.exe dist/dpx.exe
echo "dist/dpx.exe"
