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

# strip_through HOW COUNT FILE... COMMAND...: makes the COUNT files, marked;
# runs COMMAND under wine with their Windows paths after it, which starts the
# installed Tavrel.exe; waits until every one is stripped; ends Tavrel.exe.
strip_through() {
  local how=$1 count=$2 file
  shift 2
  local files=("${@:1:count}") command=("${@:count+1}") windows_paths=()
  for file in "${files[@]}"; do
    printf '\xef\xbb\xbfmarked\n' >"$file"
    windows_paths+=("$(winepath -w "$file")")
  done
  set -- "${files[@]}"
  wine "${command[@]}" "${windows_paths[@]}" >/dev/null 2>&1 &
  running=$!
  all_stripped() { for file in "$@"; do [ "$(cat "$file")" = marked ] || return 1; done; }
  for _ in $(seq 2400); do  # waits on the files; the bound only ends a run that never gets there
    all_stripped "$@" && break
    sleep 0.05
  done
  all_stripped "$@" || fail "$how did not strip: $*"
  wine taskkill /f /im Tavrel.exe >/dev/null 2>&1 || fail "taskkill could not end Tavrel.exe ($how)"
  wait "$running" || true
  running=
}
# The installed program given a file on its command line; then the Send To
# shortcut as Explorer's Send To uses it, with two files, one with a space in
# its name and one whose name begins with '-'.
strip_through "the installed Tavrel.exe" 1 "$work/标记 文件.txt" "$folder/Tavrel.exe"
strip_through "the Send To shortcut" 2 "$work/发送 到.txt" "$work/-以减号开头.txt" \
  start "$(winepath -w "$send_to")"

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
echo "ok: $(basename "$msi") ($(stat -c %s "$msi") bytes) installed per user, stripped files through Tavrel.exe and Send To," \
  "replaced by $newer, uninstalled"
