#!/usr/bin/env bash
# The MSI as a user runs it, under wine: msiexec installs it for this user
# with no administrator (Tavrel.exe in LocalAppData\Programs\Tavrel, a Start
# menu and a Send To shortcut), the installed Tavrel.exe strips a file given
# on its command line, an MSI of a newer version takes its place, and
# msiexec /x takes away everything it put there.
#   msi_test.sh MSI TAVREL_EXE WXS WIXL
set -euo pipefail
msi=$1 exe=$2 wxs=$3 wixl=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$msi" ] || { echo "SKIPPED: no $(basename "$msi"): wixl is not installed (script/bootstrap windows)"; exit 77; }
# Shortcuts made under wine must not become menu entries of the real desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe="
work=$(mktemp -d /tmp/tavrel-msi-XXXXXX)
running=
cleanup() {
  if [ -n "$running" ]; then
    wine taskkill /f /im Tavrel.exe >/dev/null 2>&1 || true
    wait "$running" 2>/dev/null || true
  fi
  [ -z "${installed_now:-}" ] || wine msiexec /x "$(winepath -w "$installed_now")" /qn >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# How many products named Tavrel Windows Installer has for this user.
products() {
  wine reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | tr -d '\r' |
    grep -cE '^ +ProductName +REG_SZ +Tavrel$' || true
}
unix_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"; }
local_app_data=$(unix_folder LOCALAPPDATA)
app_data=$(unix_folder APPDATA)
folder=${local_app_data%/}/Programs/Tavrel
start_menu="${app_data%/}/Microsoft/Windows/Start Menu/Programs/Tavrel.lnk"
send_to="${app_data%/}/Microsoft/Windows/SendTo/Tavrel.lnk"
[ ! -e "$folder" ] || fail "Tavrel is installed already: $folder"

# Install, as a user double-clicking it would, without any dialog.
wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i ended with $?"
installed_now=$msi
cmp -s "$folder/Tavrel.exe" "$exe" || fail "no Tavrel.exe of this build in $folder"
for link in "$start_menu" "$send_to"; do
  [ -f "$link" ] || fail "no shortcut $link; made: $(find "$app_data" -name '*.lnk')"
  # The target is kept in the shortcut as UTF-16 or as 8-bit text.
  grep -qa 'Tavrel.exe' "$link" || iconv -f UTF-16LE -t UTF-8 "$link" 2>/dev/null | grep -qa 'Tavrel.exe' ||
    fail "the shortcut $link does not point at Tavrel.exe"
done
wine reg query 'HKCU\Software\Tavrel' >/dev/null 2>&1 || fail "no HKCU\\Software\\Tavrel"
[ "$(products)" -eq 1 ] || fail "$(products) products named Tavrel after the install"

# The installed program, given a marked file with a space in its name.
printf '\xef\xbb\xbfmarked\n' >"$work/标记 文件.txt"
wine "$folder/Tavrel.exe" "$(winepath -w "$work/标记 文件.txt")" >/dev/null 2>&1 &
running=$!
for _ in $(seq 2400); do  # waits on the file; the bound only ends a run that never gets there
  [ "$(cat "$work/标记 文件.txt")" = marked ] && break
  kill -0 "$running" 2>/dev/null || fail "Tavrel.exe ended before stripping"
  sleep 0.05
done
[ "$(cat "$work/标记 文件.txt")" = marked ] || fail "the installed Tavrel.exe did not strip the file"
wine taskkill /f /im Tavrel.exe >/dev/null 2>&1 || fail "taskkill could not end Tavrel.exe"
wait "$running" || true
running=

# The same installer with the third number of its version raised (the first
# three are what Windows Installer compares): it must take the old one's place,
# leaving one product, not two side by side.
version=$(sed -n 's/.*<Product [^>]*Version="\([0-9.]*\)".*/\1/p' "$wxs")
IFS=. read -r major minor patch tweak <<<"$version"
newer=$major.$minor.$((patch + 1)).$tweak
sed "s/Version=\"$version\"/Version=\"$newer\"/" "$wxs" >"$work/newer.wxs"
(cd "$(dirname "$exe")" && "$wixl" -a x64 -o "$work/newer.msi" "$work/newer.wxs") ||
  fail "wixl could not make the newer MSI"
wine msiexec /i "$(winepath -w "$work/newer.msi")" /qn || fail "msiexec /i of $newer ended with $?"
installed_now=$work/newer.msi
[ "$(products)" -eq 1 ] || fail "$(products) products named Tavrel after installing $newer over $version"
cmp -s "$folder/Tavrel.exe" "$exe" || fail "no Tavrel.exe after installing $newer over $version"
[ -f "$start_menu" ] && [ -f "$send_to" ] || fail "a shortcut is missing after installing $newer"

# Uninstall: nothing it installed is left.
wine msiexec /x "$(winepath -w "$work/newer.msi")" /qn || fail "msiexec /x ended with $?"
installed_now=
[ ! -e "$folder" ] || fail "left after uninstall: $(find "$folder")"
[ ! -e "$start_menu" ] || fail "left after uninstall: $start_menu"
[ ! -e "$send_to" ] || fail "left after uninstall: $send_to"
! wine reg query 'HKCU\Software\Tavrel' >/dev/null 2>&1 || fail "left after uninstall: HKCU\\Software\\Tavrel"
[ "$(products)" -eq 0 ] || fail "a product named Tavrel is still registered after uninstall"
echo "ok: $(basename "$msi") ($(stat -c %s "$msi") bytes) installed per user, stripped a file," \
  "replaced by $newer, uninstalled"
