#!/usr/bin/env bash
# Checks a built package the way a new user meets it. First what the .deb holds: every program
# with its manual page, the help file, desktop entry, icon, units, documents, copyright and
# changelog; library dependencies found; maintainer scripts that start no service. Then, as
# root with debootstrap at hand, a fresh Debian 12 root: `apt-get install ./vt310_*.deb`
# inside it from Debian's own archive, each program run there, and the package removed again.
#   scripts/check-package.sh dist/vt310_2.1_amd64.deb [--no-root]
# The fresh root is made once, kept as a tarball in ${VT310_FRESH_ROOT_CACHE:-/var/tmp/vt310-bookworm}
# and unpacked anew for every run. DEBIAN_MIRROR overrides the archive it is made from.
set -euo pipefail

deb=${1:?usage: scripts/check-package.sh PACKAGE.deb [--no-root]}
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
fresh_root=yes
[ "${2:-}" = "--no-root" ] && fresh_root=no

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- What the package holds -------------------------------------------------------------------
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
has() { grep -qx -- "$1" <<<"$contents"; }

programs=$(grep -E '^/usr/bin/[^/]+$' <<<"$contents" | grep -v '\.HLP$' | sed 's|.*/||')
for program in $programs; do
  if has "/usr/share/man/man1/$program.1.gz" || has "/usr/share/man/man8/$program.8.gz"; then
    pass "/usr/bin/$program and its manual page"
  else
    fail "/usr/bin/$program has no manual page"
  fi
done
for program in vt310 vt310-dde vt310-mqtt vt310-sim vt310d vt310-ports vt310-barograph; do
  has "/usr/bin/$program" || fail "/usr/bin/$program is missing"
done
for file in /usr/bin/vt310.HLP /usr/share/applications/vt310.desktop \
            /usr/share/icons/hicolor/scalable/apps/vt310.svg /usr/share/icons/hicolor/48x48/apps/vt310.png \
            /usr/share/applications/vt310-barograph.desktop /usr/share/icons/hicolor/48x48/apps/vt310-barograph.png \
            /usr/share/icons/hicolor/scalable/apps/vt310-barograph.svg \
            /usr/lib/systemd/user/vt310-mqtt.service /usr/lib/systemd/user/vt310d.service \
            /lib/systemd/system/vt310d.service /usr/share/doc/vt310/copyright \
            /usr/share/doc/vt310/changelog.gz /usr/share/doc/vt310/README.md \
            /usr/share/doc/vt310/docs/dde-protocol.md; do
  if has "$file"; then pass "$file"; else fail "$file is missing"; fi
done

# The user service names the installed bridge, not the build machine's.
unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/lib/systemd/user/vt310-mqtt.service 2>/dev/null || true)
if grep -qx 'ExecStart=/usr/bin/vt310-mqtt' <<<"$unit"; then pass "vt310-mqtt.service starts /usr/bin/vt310-mqtt"
else fail "vt310-mqtt.service starts $(grep ExecStart <<<"$unit")"; fi

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libicu72 libmosquitto1 libc6; do
  if grep -q "\b$library\b" <<<"$depends"; then pass "depends on $library"; else fail "Depends lacks $library: $depends"; fi
done

# No service starts at install: the logger takes a serial port only when someone asks it to.
scripts=$(mktemp -d)
trap 'rm -rf "$scripts"' EXIT
dpkg-deb --control "$deb" "$scripts"
# debhelper's snippets that enable a unit on a first install say "new installations run
# enable"; those that start one run "deb-systemd-invoke start" or "_dh_action=start". The ones
# it writes for units left to the administrator only keep an existing choice.
if grep -qsE 'new installations run enable|deb-systemd-invoke start|_dh_action=start|systemctl (--user |--global )?(start|enable)' \
        "$scripts"/postinst "$scripts"/preinst; then
  fail "a maintainer script starts or enables a service"
else
  pass "no maintainer script starts or enables a service"
fi
if has /usr/lib/sysusers.d/vt310.conf; then
  if grep -qs 'systemd-sysusers' "$scripts"/postinst; then pass "postinst makes the system user"
  else fail "the package ships a sysusers file that postinst never applies"; fi
fi

if [ $fresh_root = no ]; then
  [ $failures -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
  exit 0
fi

# --- A fresh Debian 12 ------------------------------------------------------------------------
[ "$(id -u)" -eq 0 ] || { echo "check-package.sh: the fresh root needs root (or pass --no-root)" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi
cache=${VT310_FRESH_ROOT_CACHE:-/var/tmp/vt310-bookworm}
mkdir -p "$cache"
if [ ! -f "$cache/root.tar" ]; then
  echo "=== making a minimal Debian 12 root (once)"
  rm -rf "$cache/root"
  debootstrap --variant=minbase bookworm "$cache/root" "${DEBIAN_MIRROR:-http://deb.debian.org/debian}" >"$cache/debootstrap.log"
  tar -C "$cache/root" -cf "$cache/root.tar.part" . && mv "$cache/root.tar.part" "$cache/root.tar"
  rm -rf "$cache/root"
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/vt310-fresh.XXXXXX")
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf "$root" "$scripts"
}
trap cleanup EXIT
tar -C "$root" -xf "$cache/root.tar"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
inside() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "=== apt-get install ./$(basename "$deb") in a fresh Debian 12 root"
inside apt-get update -qq
if inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./tmp/$(basename "$deb")" man-db >"$root/install.log" 2>&1; then
  pass "apt-get install ./$(basename "$deb") in a fresh Debian 12"
else
  cat "$root/install.log" >&2
  fail "apt-get install ./$(basename "$deb") failed in a fresh Debian 12"
  exit 1
fi

expect() {  # expect CODE TEXT COMMAND...: the exit code and a line of the output
  local code=$1 text=$2; shift 2
  local out status=0
  out=$(inside timeout 20 "$@" 2>&1) || status=$?
  if [ "$status" -eq "$code" ] && grep -qF -- "$text" <<<"$out"; then pass "$* -> $code, \"$text\""
  else fail "$* exited $status, expected $code with \"$text\":"$'\n'"$out"; fi
}
expect 0 "usage: vt310-dde list" vt310-dde --help
expect 0 "Usage: vt310-sim" vt310-sim --help
expect 0 "usage: vt310-mqtt" vt310-mqtt --help
expect 1 "no display found" vt310
expect 0 "vt310 - show, log and publish" env MANWIDTH=80 man -P cat vt310
for program in $programs; do
  expect 0 "$program" man -w "$program"
done
[ -x "$root/usr/bin/vt310d" ] && expect 0 "vt310d $(dpkg-deb --field "$deb" Version)" vt310d --version
[ -x "$root/usr/bin/vt310-ports" ] && expect 0 "vt310-ports" vt310-ports --help
if [ -x "$root/usr/bin/vt310-barograph" ]; then
  expect 0 "vt310-barograph" vt310-barograph --help
  expect 1 "no display found" vt310-barograph
  expect 124 "" env QT_QPA_PLATFORM=offscreen timeout 5 vt310-barograph
fi

# The desktop program starts on a screen of no one's: Qt, its platform plugin and fonts are
# all there. It then waits at its first-start dialog, so it is still running when stopped.
expect 124 "" env QT_QPA_PLATFORM=offscreen HOME=/tmp XDG_RUNTIME_DIR=/tmp timeout 5 vt310

# The simulator and the publishing client against each other: the pseudo-terminal, the COM
# link and its folder work in the installed layout.
inside sh -c 'vt310-sim --port 4 >/tmp/sim.out 2>&1 & echo $! >/tmp/sim.pid' || true
for _ in $(seq 50); do grep -q 'COM4 ->' "$root/tmp/sim.out" 2>/dev/null && break; sleep 0.1; done
if grep -q 'COM4 ->' "$root/tmp/sim.out" && [ -L "$root/root/.config/vt310/ports/COM4" ]; then
  pass "vt310-sim links COM4 to a pseudo-terminal"
else
  fail "vt310-sim did not come up: $(cat "$root/tmp/sim.out" 2>/dev/null)"
fi

# The logger polls the simulator and publishes the reading, which the client reads: the
# installed programs find each other's folders as a user's session would.
if [ -x "$root/usr/bin/vt310d" ]; then
  inside sh -c 'vt310d --port 4 --no-log >/tmp/vt310d.out 2>&1 & echo $! >/tmp/vt310d.pid'
  for _ in $(seq 100); do grep -q 'identified' "$root/tmp/vt310d.out" 2>/dev/null && break; sleep 0.1; done
  expect 0 "hPa" vt310-dde request VT310 "Ciśnienie#12345678" Pomiar
  logger=$(cat "$root/tmp/vt310d.pid")
  kill -TERM "$logger" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$logger" 2>/dev/null || break; sleep 0.1; done
  if grep -q 'identified' "$root/tmp/vt310d.out" && ! kill -0 "$logger" 2>/dev/null; then
    pass "vt310d polled the simulator, published its reading and ended on SIGTERM"
  else
    fail "vt310d did not poll and end as it should:"$'\n'"$(cat "$root/tmp/vt310d.out")"
    kill -KILL "$logger" 2>/dev/null || true
  fi
fi
kill "$(cat "$root/tmp/sim.pid")" 2>/dev/null || true

echo "=== apt-get purge vt310"
if inside env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vt310 >"$root/remove.log" 2>&1 &&
   [ ! -e "$root/usr/bin/vt310" ] && [ ! -e "$root/usr/share/man/man1/vt310.1.gz" ]; then
  pass "apt-get purge vt310 removes it"
else
  cat "$root/remove.log" >&2
  fail "apt-get purge vt310 failed or left files behind"
fi

[ $failures -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "every check passed"
