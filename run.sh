#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs and starts the main job.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
# The compiler cache serves every clone on this machine: paths under the tree are hashed relative
# to it, and the working folder (which debug information names) is left out of the hash.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/main -j "$(nproc)" --target runnable
cd build/run
if [ -x ./client ]; then
  exec ./client
fi
cd server
exec ./server
