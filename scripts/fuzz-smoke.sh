#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan + UBSan) and runs
# each for a few seconds from its seeds, so a target that no longer builds or
# that fails on its first inputs is caught. Long runs are described in
# docs/fuzzing.md.
# Usage: scripts/fuzz-smoke.sh [SECONDS]   (default 5 per target)
# GW_FUZZ_BUILD_DIR=DIR runs the targets already built in DIR instead.
# scripts/fuzz-smoke.sh --seeds NAME DIR only writes target NAME's seeds into
# DIR (for a long run: docs/fuzzing.md).
set -euo pipefail
cd "$(dirname "$0")/.."

# Seeds by target: files copied into a fresh corpus folder the run may add to.
seeds_for() {
  case "$1" in
    script) echo sample/original.dat sample/remix.dat tests/data/bad-input/*.dat ;;
    model3ds) echo fuzz/seeds/model3ds/* ;;
    picture) echo fuzz/seeds/picture/* tests/data/bad-input/*.jpg tests/data/fuzz-found/*.jpg ;;
    obj) echo fuzz/seeds/obj/* tests/data/bad-input/*.obj ;;
    config) echo fuzz/seeds/config/* tests/data/bad-input/config-*.toml ;;
    *) echo ;;
  esac
}

# The fetch and walk targets take an options byte, then the archive
# (fuzz/archive_fetch.cpp, fuzz/archive_walk.cpp): each real or damaged
# archive with 0 in front (no password), and the encrypted ones again with the
# byte that picks their password (for the walk target; 1 is "password" for
# both). Without that byte the archive's own first byte was taken for it and
# the seeds did not start with a marker. The 475 KB archive is left out: the
# largest seed sets -max_len.
archive_seeds() {
  local out="$1" f
  for f in tests/data/rar/*.rar tests/data/bad-input/*.rar; do
    [[ "$(stat -c %s "$f")" -le 65536 ]] || continue
    { printf '\x00'; cat "$f"; } >"$out/0-$(basename "$f")"
  done
  for f in tests/data/rar/rar20-password-*.rar tests/data/rar/rar202-comment-psw.rar; do
    { printf '\x01'; cat "$f"; } >"$out/1-$(basename "$f")"
  done
  f=tests/data/rar/dosrar250-encrypted-solid.rar
  { printf '\x02'; cat "$f"; } >"$out/2-$(basename "$f")"
}

# Writes target $1's seeds into folder $2.
write_seeds() {
  if [[ "$1" == archive_walk || "$1" == archive_fetch ]]; then
    archive_seeds "$2"
    return
  fi
  local seed
  for seed in $(seeds_for "$1"); do cp "$seed" "$2/"; done
}

if [[ "${1:-}" == --seeds ]]; then
  mkdir -p "$3"
  write_seeds "$2" "$3"
  exit 0
fi

seconds="${1:-5}"
build="${GW_FUZZ_BUILD_DIR:-}"
if [[ -z "$build" ]]; then
  build=build-fuzz
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for target in "$build"/fuzz/fuzz_*; do
  [[ -x "$target" ]] || continue
  name="$(basename "$target")"
  name="${name#fuzz_}"
  corpus="$work/$name"
  mkdir -p "$corpus"
  write_seeds "$name" "$corpus"
  echo "== $name: ${seconds} s"
  # A fixed seed, so a failure here can be run again the same way.
  if ! "$target" -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      "$corpus" >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log"
    echo "fuzz target $name failed (log above)" >&2
    status=1
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "$work/$name.log" | tail -n 3
  fi
done
exit "$status"
