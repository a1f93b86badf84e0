#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, when any is missing. Runs apt-get as
# root, or through sudo for a normal user.
#   scripts/install-deps.sh           what building needs
#   scripts/install-deps.sh --tests   and what the tests run against: a mosquitto broker, fake
#                                     udev devices, the manual-page and unit checkers, a
#                                     session bus of their own, a headless browser for the web page
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libicu-dev qt6-base-dev qt6-translations-l10n libmosquitto-dev libmicrohttpd-dev libsqlite3-dev libudev-dev libsystemd-dev
  fonts-liberation2 fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  time python3
)
# The tests start brokers of their own on loopback (one over TLS, with certificates openssl
# makes); Debian's package also sets up a system broker on localhost, which they leave alone.
# umockdev fakes USB serial adapters for the udev tests; man-db (with groff) renders the manual
# pages as their test checks them; systemd's systemd-analyze checks the installed units;
# poppler-utils reads back the weekly chart's PDF (pdfinfo, pdftotext); dbus-daemon runs a
# private session bus on which the tests serve desktop notifications; chromium opens the web
# page headless, driven over its DevTools pipe.
[ "${1:-}" = "--tests" ] && packages+=(mosquitto openssl ca-certificates umockdev man-db systemd poppler-utils dbus-daemon chromium)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
