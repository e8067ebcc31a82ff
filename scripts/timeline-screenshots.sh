#!/usr/bin/env bash
# Makes the user guide's pictures of the timeline view: the program runs under
# a virtual X server (xvfb-run), is driven with xdotool, and its window is
# captured with ffmpeg's x11grab into docs/images/ (640 x 480 PNGs).
#   timeline-sample.png   the sample show paused at 40 s, the pointer on a command's tick
#   timeline-example.png  the guide's worked example (docs/example), the pointer on the gem's scene
# Usage: scripts/timeline-screenshots.sh [BUILD_DIR]   (default build; the sample must be built)
# Needs xvfb-run, xdotool and ffmpeg; not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=$(pwd)/docs/images
example=$(pwd)/docs/example
for tool in xvfb-run xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "timeline-screenshots: $tool is not installed" >&2; exit 1; }
done
[ -f "$build/sample/data.dat" ] || { echo "timeline-screenshots: no sample show in $build/sample (build the sample target)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The worked example's show, made as the guide makes it.
"$build/tools/sample/glimmerwake-sample" "$work/stage" >/dev/null
"$build/tools/mesh/glimmerwake-mesh" --texture MARBLE.JPG --light 0,5,-20 "$example/gem.obj" \
  "$work/stage/data/objects/xx001.3ds" >/dev/null
mkdir -p "$work/myshow"
"$build/tools/archive/glimmerwake-archive" create "$work/myshow/data.dat" -C "$work/stage" data >/dev/null
cp "$example/show.dat" "$work/myshow/show.dat"

# shot NAME SEEK_KEYS POINTER_X POINTER_Y SHOW_FOLDER -- GLIMMERWAKE_OPTIONS...
# (run in the show's folder, so the script's lines are named as an author there sees them)
cat > "$work/shot.sh" <<'SH'
name=$1 keys=$2 px=$3 py=$4; cd "$5"; shift 6
XDG_CONFIG_HOME="$WORK" "$PROGRAM" --windowed --mute -q "$@" >/dev/null 2>"$WORK/$name.log" &
pid=$!
for i in $(seq 1 300); do
  id=$(xdotool search --name '^Glimmerwake' 2>/dev/null | head -1)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { echo "timeline-screenshots: no window for $name" >&2; cat "$WORK/$name.log" >&2; kill $pid; exit 1; }
sleep 4  # loading done: the keys act on the show
xdotool windowfocus --sync $id key space
for key in $keys; do xdotool key $key; sleep 0.2; done
xdotool key Tab; sleep 0.5
xdotool mousemove --window $id $px $py; sleep 1
eval $(xdotool getwindowgeometry --shell $id)
ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size ${WIDTH}x${HEIGHT} -i "$DISPLAY+$X,$Y" -frames:v 1 \
  -y "$OUT/$name.png"
xdotool key Escape
for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill $pid 2>/dev/null
wait $pid || true
SH
export WORK="$work" OUT="$out" PROGRAM="$build/app/glimmerwake"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
  bash '$work/shot.sh' timeline-sample 'shift+Right shift+Right shift+Right shift+Right' 262 319 '$build/sample' -- --show original
  bash '$work/shot.sh' timeline-example 'shift+Right Right Right Right Right Right' 452 391 '$work/myshow' -- --script show.dat
"
echo "timeline-screenshots: wrote $out/timeline-sample.png and $out/timeline-example.png"
