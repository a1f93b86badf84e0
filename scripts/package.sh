#!/usr/bin/env bash
# Builds the Debian package vt310_<version>_<arch>.deb from a clean copy of the tree (a fresh
# configure, build and install with the prefix /usr, through debhelper and debian/), and runs
# lintian on it: an error fails the run, warnings are shown.
#   scripts/package.sh [OUTPUT_FOLDER]     default: dist/
# Installs what packaging needs (debhelper, dpkg-dev, lintian, fakeroot) and the build's own
# packages with apt-get, as root or through sudo. The copy is built in
# ${VT310_PACKAGE_WORK:-${TMPDIR:-/tmp}/vt310-package}, emptied first.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-dist}
mkdir -p "$output"
output=$(cd "$output" && pwd)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
updated=no
install_packages() {
  [ $# -eq 0 ] && return 0
  echo "Installing: $*"
  if [ $updated = no ]; then "${as_root[@]}" apt-get update -qq; updated=yes; fi
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

missing=()
for p in debhelper dpkg-dev lintian fakeroot; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
install_packages "${missing[@]}"
scripts/install-deps.sh
# Whatever debian/control asks for beyond the project's own list ("name (>= version)" and
# alternatives "a | b" are taken by their first name).
unmet=$(dpkg-checkbuilddeps 2>&1 | sed -n 's/.*Unmet build dependencies: //p' |
        sed -E 's/\([^)]*\)//g; s/ *\| *[^ ]+//g')
# shellcheck disable=SC2086
install_packages $unmet

# The package's version is the project's: one number, said in CMakeLists.txt.
project_version=$(sed -nE 's/^project\(vt310 VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -S Version)
if [ "$project_version" != "$package_version" ]; then
  echo "package.sh: CMakeLists.txt says version $project_version, debian/changelog $package_version;" >&2
  echo "            add a changelog entry (dch -v $project_version) before packaging" >&2
  exit 1
fi

# The copy holds what git tracks and what it does not ignore: never a build folder, never a
# file of someone's own that .gitignore leaves out.
work=${VT310_PACKAGE_WORK:-${TMPDIR:-/tmp}/vt310-package}
rm -rf "$work"
copy="$work/vt310-$package_version"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$copy"

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="vt310_${package_version}_${arch}.deb"
echo "=== building $deb in $copy"
(cd "$copy" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc)
cp "$work/$deb" "$work"/vt310-dbgsym_*.deb "$output/"

echo "=== $output/$deb"
dpkg-deb --info "$output/$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$output/$deb" | awk '{print $6, $7, $8}'

echo "=== lintian"
# Errors fail the run; warnings are reported for a person to weigh.
lintian --fail-on error --display-level ">=warning" "$output/$deb"
echo "lintian: no errors in $deb"
