#!/usr/bin/env bash
# The .deb as a user gets it: made by CPack from this build, unpacked with
# dpkg-deb into a temporary folder, its files checked, its desktop files
# validated, and its program run offscreen on a marked file.
#   package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3
work=$(mktemp -d /tmp/tavrel-package-XXXXXX)
program_pid=
trap '[ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
arch=$(dpkg --print-architecture)
deb=$work/out/tavrel_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(cd "$work/out" && echo *.deb)"

# Control fields: the project's version; dependencies found by dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Package)" = tavrel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libqt6svg6; do
  [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

# Exactly these files, the service menu executable as KDE wants it.
dpkg-deb -x "$deb" "$work/root"
expected="./usr/bin/tavrel
./usr/share/applications/tavrel.desktop
./usr/share/icons/hicolor/scalable/apps/tavrel.svg
./usr/share/kio/servicemenus/tavrel-strip-bom.desktop"
actual=$(cd "$work/root" && find . -type f | sort)
[ "$actual" = "$expected" ] || fail "files in the package:"$'\n'"$actual"
[ -x "$work/root/usr/bin/tavrel" ] || fail "tavrel is not executable"
[ -x "$work/root/usr/share/kio/servicemenus/tavrel-strip-bom.desktop" ] ||
  fail "the service menu is not executable"

# The desktop entry: valid, takes files, and claims no file type, so no file
# manager opens a file with Tavrel unless the user chooses it.
entry=$work/root/usr/share/applications/tavrel.desktop
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'Exec=tavrel -- %F' "$entry" || fail "desktop entry Exec: $(grep '^Exec' "$entry")"
! grep -q '^MimeType' "$entry" || fail "the desktop entry declares a MimeType"

# The service menu: desktop-file-validate knows no KDE service menus, so its
# only complaints may be about what makes one (Type=Service with MimeType and
# Actions, the pseudo type all/allfiles); anything else is a fault.
menu=$work/root/usr/share/kio/servicemenus/tavrel-strip-bom.desktop
desktop-file-validate "$menu" >"$work/menu.log" 2>&1 || true
known='key "(MimeType|Actions)" is present in group "Desktop Entry", but the type is "Service"|"all/allfiles" which is an invalid MIME type'
if grep -vE "$known" "$work/menu.log"; then fail "service menu does not validate"; fi
grep -qx 'Name=去除 UTF-8 BOM' "$menu" || fail "service menu action name"
grep -qx 'Exec=tavrel -- %F' "$menu" || fail "service menu Exec"
grep -qx 'MimeType=all/allfiles;inode/directory;' "$menu" || fail "service menu types"

# The unpacked program: its version, then a drop of a marked file from its command line.
program=$work/root/usr/bin/tavrel
[ "$("$program" --version)" = "Tavrel $version" ] || fail "--version: $("$program" --version)"
printf '\xef\xbb\xbfmarked\n' >"$work/-标记.txt"
printf 'plain\n' >"$work/plain.txt"
(cd "$work" && QT_QPA_PLATFORM=offscreen exec "$program" -- -标记.txt plain.txt) &
program_pid=$!
for _ in $(seq 200); do
  [ "$(head -c 3 "$work/-标记.txt" | od -An -tx1 | tr -d ' ')" = 6d6172 ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
  sleep 0.1
done
[ "$(cat "$work/-标记.txt")" = marked ] || fail "the marked file was not stripped"
[ "$(cat "$work/plain.txt")" = plain ] || fail "the plain file changed"
echo "ok: $(basename "$deb") ($(stat -c %s "$deb") bytes): $(echo "$actual" | wc -l) files, Depends: $depends"
