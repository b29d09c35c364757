#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
# The compiler cache serves every clone on this machine: paths under the tree are hashed relative
# to it, and the working folder (which debug information names) is left out of the hash.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
jobs=$(nproc)

cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/main -j "$jobs"

# Runs a ctest command (after the build folder) and then names every test that passed only on
# its second try, from ctest's own record of each try, so that a flaky test or an intermittent
# race shows in every log instead of hiding behind the retry. A test that failed and then was
# skipped on its second try (a skip hides the failure: a real skip skips both times) is named
# too, and fails the script. Otherwise the status is the command's: a test that failed twice
# fails the script.
run_ctest() {
  local dir=$1
  shift
  local log="$dir/Testing/Temporary/LastTest.log"
  rm -f "$log"
  local status=0
  "$@" || status=$?
  local retried="" skipped=""
  if [[ -f $log ]]; then
    # A try's block: "<n>/<m> Test: <name>", its output, "<end of output>", then a line "Test
    # Passed." or another "Test ...." outcome, or for a skip the line that the skip expression
    # was found.
    local outcomes
    outcomes=$(awk '
      /^[0-9]+\/[0-9]+ Test: / && !output { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
      /^Output:$/ { output = 1; next }
      /^<end of output>$/ { output = 0; outcome = 1; next }
      outcome && /^Test Passed\.$/ { if (name in failed) { print "passed " name; delete failed[name] } outcome = 0; next }
      outcome && /^Skip regular expression found in output\./ {
        if (name in failed) { print "skipped " name; delete failed[name] } outcome = 0; next }
      outcome && /^Test .*\.$/ { failed[name] = 1; outcome = 0; next }
    ' "$log")
    retried=$(sed -n 's/^passed //p' <<<"$outcomes")
    skipped=$(sed -n 's/^skipped //p' <<<"$outcomes")
  fi
  if [[ -n $retried ]]; then
    echo "Tests that passed only on their second try ($dir):"
    sed 's/^/  /' <<<"$retried"
  else
    echo "No test needed a second try ($dir)."
  fi
  if [[ -n $skipped ]]; then
    echo "Tests that failed and then were skipped on their second try ($dir), a failure:"
    sed 's/^/  /' <<<"$skipped"
    [[ $status -ne 0 ]] || status=1
  fi
  return "$status"
}

# Window tests need a display: the whole suite runs under a virtual X server. The real-client
# and real-server tests say how many processors they take (cmake/TestCost.cmake), and ctest runs
# no more of them at once than the machine's cores hold, the light tests filling the rest; a test
# that fails is run once more, so a machine starved for a moment does not fail the run (a real
# fault fails twice), and the tests that needed the second try are named at the end.
run_ctest build/main xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build/main --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2

# The whole suite once more with AddressSanitizer and UndefinedBehaviorSanitizer, window and
# real-process tests included. Debian's libnode has no RTTI, so the vptr check is off; leaks of
# the libraries' own run-time state are not reported. The sanitizers make the same work take
# longer: run alone, one after the other in both builds, the heavy tests took 1.1 to 2.5 times
# their plain wall time and 1.2 to 2.9 times their CPU time (the frame-paced client tests least,
# the client's network end under a server's 4 MiB frames most), so every time limit of that build
# (ctest's, and the bounds the tests wait within) is scaled by 3.
san="-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer"
san_scale=3
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQQO_RUN_DIR="$PWD/build/asan/run" -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DQQO_TEST_TIME_SCALE="$san_scale"
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QQO_TEST_TIME_SCALE="$san_scale" run_ctest build/asan xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 --repeat until-pass:2

# libFuzzer targets over everything that reads outside input, each for a short bounded time.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DQQO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQQO_RUN_DIR="$PWD/build/fuzz/run"
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" --timeout 600
