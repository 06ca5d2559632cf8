#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# ccache: the same hits from any clone of the tree (CI builds a fresh clone in another folder).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVELLO_BUILD_TESTS=OFF -DKARVELLO_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)" --target karvell
exec "$build/bin/karvell" "$@"
