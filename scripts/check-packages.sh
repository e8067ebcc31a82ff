#!/usr/bin/env bash
# Makes the Debian packages from the CI build (build-ci, as scripts/test.sh
# left it), checks them with lintian and the metainfo with appstreamcli,
# installs them with apt-get as a user would, runs the installed programs,
# then purges them and checks that no file of theirs is left.
# Installs into the system: CI runs it (.ci/run), the test suite never does.
# Usage: scripts/check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

cmake --build --preset ci --target package
debs=()
for name in glimmerwake glimmerwake-sample-show; do
  deb=$(ls build-ci/packages/"${name}"_*.deb)
  debs+=("$PWD/$deb")
done

lintian --fail-on error "${debs[@]}"
appstreamcli validate --no-net build-ci/packaging/*.metainfo.xml

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -q "${debs[@]}"
# Every path the packages put in place, to look for once they are purged.
listed=$(dpkg -L glimmerwake glimmerwake-sample-show)

glimmerwake --version
password=$(sed -n 's/^GW_SAMPLE_PASSWORD:[A-Z]*=//p' build-ci/CMakeCache.txt)
GLIMMERWAKE_ARCHIVE_PASSWORD="$password" glimmerwake-archive test /usr/share/glimmerwake/sample/data.dat
page=$(man -P cat glimmerwake)
grep -q "EXIT STATUS" <<<"$page"
complete_file=/usr/share/bash-completion/completions/glimmerwake-archive
bash --norc -c "source $complete_file; complete -p glimmerwake-archive" >/dev/null

$SUDO apt-get purge -y -q glimmerwake glimmerwake-sample-show
left=()
while IFS= read -r path; do
  # Shared folders (/usr/bin, ...) stay; the packages' own files and folders must go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path == *glimmerwake* ]]; }; then left+=("$path"); fi
done <<<"$listed"
if [ ${#left[@]} -gt 0 ]; then
  echo "check-packages: left after purging: ${left[*]}" >&2
  exit 1
fi
echo "check-packages: built, checked, installed, ran and purged both packages in $((SECONDS - started)) s"
