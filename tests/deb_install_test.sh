#!/usr/bin/env bash
# The .deb installed with apt on a Debian system that has no Qt: a throwaway
# root made by debootstrap (minbase, the release of this machine), entered
# with chroot. apt must bring everything the program needs, so this proves the
# Depends line; then `tavrel --version` must run there. Skipped, saying why,
# where such a root cannot be made: not root, no debootstrap, no network.
#   deb_install_test.sh PACKAGE.deb VERSION
set -euo pipefail
deb=$1 version=$2
mirror=${TAVREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
skip() { echo "SKIPPED: $*"; exit 0; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (script/bootstrap test)"
. /etc/os-release
release=${VERSION_CODENAME:-}
[ -n "$release" ] || skip "this machine names no Debian release"
# Whether the mirror's host answers at all; debootstrap and apt fetch the rest.
host=${mirror#*://}
host=${host%%/*}
port=80
[[ $mirror == https:* ]] && port=443
timeout 30 bash -c "exec 3<>/dev/tcp/$host/$port" 2>/dev/null || skip "no network: $host cannot be reached"

root=$(mktemp -d /var/tmp/tavrel-debootstrap-XXXXXX)
trap 'rm -rf --one-file-system "$root"' EXIT
start=$(date +%s)
debootstrap --variant=minbase "$release" "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -20 "$root.log" >&2; rm -f "$root.log"; fail "debootstrap $release could not make a root"; }
rm -f "$root.log"
made=$(date +%s)

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
! in_root dpkg-query -W libqt6core6 >/dev/null 2>&1 || fail "the fresh root already has Qt"
cp "$deb" "$root/tmp/tavrel.deb"
in_root apt-get update -q >"$root/tmp/update.log" 2>&1 ||
  { tail -20 "$root/tmp/update.log" >&2; fail "apt-get update in the root"; }
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends \
  /tmp/tavrel.deb >"$root/tmp/install.log" 2>&1 ||
  { tail -20 "$root/tmp/install.log" >&2; fail "apt could not install the package"; }
answer=$(in_root tavrel --version 2>&1) || fail "tavrel --version in the root: $answer"
[ "$answer" = "Tavrel $version" ] || fail "tavrel --version said: $answer"
[ "$(in_root sh -c 'man -w tavrel 2>/dev/null || ls /usr/share/man/man1/tavrel.1.gz')" != "" ] ||
  fail "no manual page in the root"
end=$(date +%s)
echo "ok: installed with apt into a fresh $release root, tavrel --version: $answer" \
  "(debootstrap $((made - start)) s, apt install and run $((end - made)) s, $((end - start)) s in all)"
