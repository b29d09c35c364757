#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs and starts the main job.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/main -j "$(nproc)"
cd build/run
if [ -x ./client ]; then
  exec ./client
fi
cd server
exec ./server
