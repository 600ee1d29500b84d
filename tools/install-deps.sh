#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
#   tools/install-deps.sh [ci]
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev   # qt6-base-dev: Qt6::PrintSupport too
  libfontconfig-dev
  libserialport-dev
  libqt6sql6-sqlite libqt6sql6-psql   # the register (qt6-base-dev has Qt6::Sql)
  postgresql                          # the register's tests start a throwaway server
  libgtest-dev libgmock-dev
  fonts-ipafont-gothic fonts-ipafont-mincho qt6-translations-l10n
  xvfb xauth
  desktop-file-utils
  poppler-utils
  ccache dpkg-dev
)
# "ci": also what the sanitizer build and the fuzz targets need (clang, libFuzzer, symbolizer),
# and the checkers of the Debian package and its AppStream metadata.
if [ "${1:-}" = "ci" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev llvm-14 lintian appstream)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
