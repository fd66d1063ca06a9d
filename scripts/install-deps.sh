#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kontavo need.
# Quick when everything is there already.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6serialport6-dev qt6-qpa-plugins
  libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev lintian desktop-file-utils file systemd
  mosquitto mosquitto-clients libmosquitto-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
