#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test (arguments
# go to that ctest). Beside that build, vorn and its client library are
# built as shipped (optimised, no sanitizers, hardened) in build-release/,
# whose files the hardening test reads. Beside the tests, builds the device
# model's tests (core, events, re-enumeration), the command layer's, the
# operating-system layer's, the flash module's (parallel enclosure-processor
# flashing) and the client library's (a caller with threads of its own) with
# ThreadSanitizer in build-tsan/ and runs them (their output follows the
# tests'); set
# VORN_SKIP_TSAN=1 to leave that step out. JOBS sets the parallel build and
# test jobs (default: the number of processors); VORN_TEST_TIMEOUT the most
# seconds a test may run (default 1500; see below).
set -euo pipefail
cd "$(dirname "$0")/.."
# ctest takes any text for a time-out and reads what is no number as none:
# a mistyped limit would leave every test without one, so it is checked
# before anything runs.
timeout="${VORN_TEST_TIMEOUT:-1500}"
if ! [[ "$timeout" =~ ^[1-9][0-9]{0,5}$ ]]; then
  echo "scripts/test.sh: VORN_TEST_TIMEOUT takes seconds from 1 to 999999, not '$timeout'" >&2
  exit 2
fi
scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"

# The shipped build runs at the same time as the sanitizer build (it is
# small, and fills the cores the larger one leaves idle while it links). It
# is the shipped build with its hardening flags, without its debug
# information and at -O1, which the hardening test does not look at (source
# fortification needs only some optimisation) and which cost a good part of
# the compile time.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g0 -DNDEBUG" \
  -DVORN_TESTS=OFF >/dev/null
cmake --build build-release -j"$jobs" --target vorn setup >build-release/build.log 2>&1 &
release=$!
# The two sanitizer builds keep line tables only (what a sanitizer's stack
# trace prints) and link with lld where it is installed: full debug
# information and the default linker cost about a sixth of their CPU time.
fast=(-DCMAKE_CXX_FLAGS_DEBUG=-g1)
if command -v ld.lld >/dev/null; then
  for kind in EXE SHARED MODULE; do
    fast+=("-DCMAKE_${kind}_LINKER_FLAGS=-fuse-ld=lld")
  done
fi
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_HARDENED_BUILD="$PWD/build-release" \
  "${fast[@]}" ${VORN_CMAKE_ARGS:-} >/dev/null
cmake --build build-test -j"$jobs"
if ! wait "$release"; then
  cat build-release/build.log >&2
  echo "test.sh: the build without sanitizers failed" >&2
  exit 1
fi
status=0
# No test may hold the run without end: one that runs past $timeout
# seconds (a hang, or a child of its own that hangs) is stopped by ctest,
# with every process it started, and fails by its name. Tests with a
# time-out of their own (the real-kernel one) keep theirs. The longest test
# takes about a third of it on a machine kept busy beside the run.
# The ThreadSanitizer build and its tests run beside the tests of the
# sanitizer build, not after them: on a machine that other work keeps busy
# they take a share of the processors the tests would leave to it, and they
# fill the processors the longest tests leave idle at the end.
tsan=""
if [ "${VORN_SKIP_TSAN:-0}" != 1 ]; then
  # Only the device model's two test binaries, the command layer's (its
  # result cache and a pass's shared reads are shared by flash threads), the
  # operating-system layer's (a pass's look at the block devices), the
  # flash module's (its parallel flashes run worker threads) and the client
  # library's (a signal to a caller's own thread during a change, a second
  # call while one runs) are built here, and ctest runs their shards alone.
  tsan_tests=(vorn_core_tests vorn_core_root_tests vorn_commandmod_tests vorn_sysmod_tests vorn_flash_operations_tests
    vorn_client_tests)
  mkdir -p build-tsan
  (
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=thread "${fast[@]}" >/dev/null
    cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
    # Address-space randomisation on newer kernels can leave no room for
    # ThreadSanitizer's shadow memory: run without it where setarch can.
    norandom=()
    if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
      norandom=(setarch "$(uname -m)" -R)
    fi
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    "${norandom[@]}" ctest --test-dir build-tsan -L unit -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\\.shard" \
      --output-on-failure -j"$jobs" --timeout "$timeout"
  ) >build-tsan/run.log 2>&1 &
  tsan=$!
fi
# A fresh build tree has no times of an earlier run: ctest is given those of
# tests/ctest-costs.txt (each test's seconds in a run of the whole suite), so
# that it starts the longest tests first, not only those its COST properties
# name; a later run in the tree goes by its own.
mkdir -p build-test/Testing/Temporary
if [ ! -e build-test/Testing/Temporary/CTestCostData.txt ]; then
  cp tests/ctest-costs.txt build-test/Testing/Temporary/CTestCostData.txt
fi
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd build-test
  ctest --output-on-failure -j"$jobs" --timeout "$timeout" "$@"
) || status=$?

if [ -n "$tsan" ]; then
  tsan_status=0
  wait "$tsan" || tsan_status=$?
  cat build-tsan/run.log
  if [ "$tsan_status" != 0 ]; then
    echo "test.sh: the ThreadSanitizer build or its tests failed" >&2
    status=$tsan_status
  fi
fi
exit "$status"
