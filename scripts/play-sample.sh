#!/usr/bin/env bash
# Installs the dependencies, builds, generates the sample show and plays it as
# a user first meets it: the setup dialog, then the show.
# Usage: scripts/play-sample.sh [extra glimmerwake options, e.g. --windowed]
# The script adds only --data-dir, so any option may follow (an option that
# sets a setting skips the dialog, as always).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
cmake --build --preset default --target sample

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found, so the show cannot open a window here."
  echo "Render the sample show to a video instead:"
  echo "  build/app/glimmerwake --data-dir build/sample --record sample.mp4"
  exit 0
fi
exec build/app/glimmerwake --data-dir build/sample "$@"
