#!/usr/bin/env bash
# Packs the Windows build for download: dist/dpx-<version>-windows-x86_64.zip
# holds one folder of that name with dpx.exe, dpx-report.exe, README.txt (CR
# LF line ends), the example project ready to run and SHA256SUMS. Builds
# dist/dpx.exe and dist/dpx-report.exe first. The version is
# program_version's, read from src/common/version.h; the same sources give
# the same zip (one time stamp, a fixed order).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/.*program_version = "\([0-9.]*\)".*/\1/p' src/common/version.h | head -n 1)
if [ -z "$version" ]; then
  echo "program_version not found in src/common/version.h" >&2
  exit 1
fi
bash scripts/build-windows.sh >/dev/null
name=dpx-$version-windows-x86_64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir"
cp dist/dpx.exe "$dir/dpx.exe"
cp dist/dpx-report.exe "$dir/dpx-report.exe"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' src/driver/windows/README.txt >"$dir/README.txt"
cp -r examples/tamarack_creek "$dir/tamarack_creek"
(cd "$dir" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)

export TZ=UTC
stamp=$(git log -1 --format=%cd --date=format-local:%Y%m%d%H%M.%S 2>/dev/null || echo 202001010000.00)
find "$dir" -type d -exec chmod 755 {} +
find "$dir" -type f -exec chmod 644 {} +
chmod 755 "$dir/dpx.exe" "$dir/dpx-report.exe"
find "$dir" -exec touch -h -t "$stamp" {} +
mkdir -p dist
rm -f "dist/$name.zip"
(cd "$stage" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$root/dist/$name.zip")
echo "dist/$name.zip"
