#!/usr/bin/env bash
# Runs the programs of a sanitizer build with LeakSanitizer on and fails on
# any leak at exit: glimmerwake renders a few seconds of the sample show
# headless (--frames; the loading screen's text starts the font library), and
# glimmerwake-archive lists and tests the sample's archive. Reuses the fuzz
# build (clang, ASan + UBSan), which scripts/fuzz-smoke.sh has already built
# in CI, so no build of its own.
# Usage: scripts/leak-check.sh   (GW_FUZZ_BUILD_DIR=DIR: the build to use,
# default build-fuzz; built first if its programs are missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${GW_FUZZ_BUILD_DIR:-build-fuzz}"
if [[ ! -x "$build/app/glimmerwake" || ! -x "$build/tools/archive/glimmerwake-archive" ||
      ! -f "$build/sample/data.dat" ]]; then
  [[ "$build" == build-fuzz ]] && cmake --preset fuzz >/dev/null
  cmake --build "$build" -j "$(nproc)" --target glimmerwake glimmerwake-archive sample
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# What a system library keeps at exit and we cannot release is named in
# scripts/lsan.supp, entry by entry, with the reason.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
# check NAME COMMAND...: runs the command; a failure or a leak report fails the check.
check() {
  local name="$1"
  shift
  local log="$work/$name.log"
  local rc=0
  "$@" >"$log" 2>&1 || rc=$?
  if [[ $rc -ne 0 ]] || grep -q -E 'LeakSanitizer|AddressSanitizer|runtime error' "$log"; then
    tail -n 60 "$log"
    echo "leak check '$name' failed (exit status $rc; report above): fix the leak, or name what a system library keeps in scripts/lsan.supp" >&2
    status=1
  else
    echo "== $name: no leaks"
  fi
}

sample="$build/sample"
check show-frames "$build/app/glimmerwake" --data-dir "$sample" --frames "$work/frames" --fps 2 --end 2000 -q
check archive-list "$build/tools/archive/glimmerwake-archive" list -v "$sample/data.dat"
check archive-test "$build/tools/archive/glimmerwake-archive" test -p rakoTwilnex "$sample/data.dat"
exit "$status"
