#!/usr/bin/env bash
# Configures and builds into build/ (programs and data in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KV_CMAKE_ARGS:-}
cmake --build build -j "$(nproc)"
