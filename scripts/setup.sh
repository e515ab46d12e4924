#!/usr/bin/env bash
# Installs what building and testing dpx needs on a Debian 12 machine, when
# missing. Usage: scripts/setup.sh [windows]
#   (no argument)  compilers, CMake, GoogleTest, GDAL, Cairo, netCDF, Eigen,
#                  nanoflann, a font, clang with its fuzzer and sanitizer
#                  runtimes, and for the tests that read the NetCDF cubes as a
#                  user would: ncdump, python3-netcdf4 and python3-gdal
#   windows        also the mingw-w64 cross compiler, wine, zip and unzip
set -euo pipefail
need=()
want() {  # want PACKAGE TEST...: PACKAGE is needed when TEST fails
  local pkg=$1; shift
  "$@" >/dev/null 2>&1 || need+=("$pkg")
}
want g++ command -v g++
want cmake command -v cmake
want make command -v make
want libgtest-dev test -f /usr/include/gtest/gtest.h
want libgdal-dev test -f /usr/include/gdal/gdal.h
want gdal-bin command -v gdalinfo
want libcairo2-dev test -f /usr/include/cairo/cairo.h
want libpng-dev test -f /usr/include/png.h
want libnetcdf-dev test -f /usr/include/netcdf.h
want netcdf-bin command -v ncdump
want python3-netcdf4 /usr/bin/python3 -c "import netCDF4"
want python3-gdal /usr/bin/python3 -c "from osgeo import gdal"
want libeigen3-dev test -f /usr/include/eigen3/Eigen/Core
want libnanoflann-dev test -f /usr/include/nanoflann.hpp
want fonts-dejavu-core test -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
want clang command -v clang++
want libclang-rt-14-dev test -f /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
want time test -x /usr/bin/time
want python3 command -v python3
if [ "${1:-}" = windows ]; then
  want g++-mingw-w64-x86-64-posix command -v x86_64-w64-mingw32-g++-posix
  want wine64 test -x /usr/lib/wine/wine64
  want zip command -v zip
  want unzip command -v unzip
fi
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi
