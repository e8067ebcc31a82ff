#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, generate the
# sample show and record video. Skips apt-get entirely when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libsdl2-dev libx11-dev libgl-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl1-mesa
  libdevil-dev libjpeg-dev libmpg123-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libimgui-dev libstb-dev libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libmp3lame-dev libspng-dev libdeflate-dev libdeflate-tools zlib1g-dev ffmpeg xvfb xauth xdotool x11-utils desktop-file-utils
  # runs the --span jobs of a capture side by side in the tests (and the user guide's recipe)
  parallel
  # the man pages are written in Markdown and turned into roff at build time
  go-md2man man-db
  # an independent RAR reader: the tests extract the writer's archives with it
  unar
  # the Debian packages: their dependencies worked out, and checked (scripts/check-packages.sh)
  dpkg-dev lintian appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
