#!/usr/bin/env bash
# Builds the remote client Kontavo_Remote and starts it in its own working folder run/remote/,
# where it keeps its address list remote.ini.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target Kontavo_Remote

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Kontavo_Remote needs a graphical session (no DISPLAY or WAYLAND_DISPLAY found)." >&2
  exit 1
fi

mkdir -p "$root/run/remote"
cd "$root/run/remote"
exec "$root/build/default/client/Kontavo_Remote"
