#!/usr/bin/env bash
# Builds the Debian package of Kontavo (the three programs, their menu entries and icons, and the
# service kontavo.service) and prints where it is. Usage: scripts/package.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/package}")"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKONTAVO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Kontavo_i2c Kontavo_Remote Kontavo_Board
rm -rf "$build/deb"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/deb" >/dev/null
deb=$(ls "$build"/deb/kontavo_*.deb)
echo "$deb"
echo "Install it with: sudo apt install $deb"
