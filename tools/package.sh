#!/usr/bin/env bash
# Builds the programs alone (no tests, no benchmarks) into build-package/ and makes the Debian
# package there: build-package/kv500_<version>_<arch>.deb. lintian and appstreamcli check it
# when they are installed.
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KV_PACKAGE_BUILD:-build-package}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # What build/ compiled is reused here.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKV_BENCHMARKS=OFF \
  "${launcher[@]}" ${KV_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$build/kv500_${version}_$(dpkg --print-architecture).deb
if command -v lintian >/dev/null; then lintian --allow-root "$deb"; fi
if command -v appstreamcli >/dev/null; then
  tmp=$(mktemp -d)
  dpkg-deb -x "$deb" "$tmp"
  appstreamcli validate --no-net "$tmp"/usr/share/metainfo/*.metainfo.xml
  rm -rf "$tmp"
fi
echo "$deb"
