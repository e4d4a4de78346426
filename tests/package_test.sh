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
deb=$work/out/tavrel_${version}-1_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(cd "$work/out" && echo *.deb)"

# Control fields: the project's version; dependencies found by dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Package)" = tavrel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "Tavrel developers <tavrel-dev@tavrel.org>" ] ||
  fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
[ "$(dpkg-deb -f "$deb" Suggests)" = python3-nautilus ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libqt6svg6; do
  [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

# Exactly these files; only the program executable (KDE takes service menus
# in the system's folder without the bit).
dpkg-deb -x "$deb" "$work/root"
expected="./usr/bin/tavrel
./usr/share/applications/tavrel.desktop
./usr/share/doc/tavrel/changelog.Debian.gz
./usr/share/doc/tavrel/copyright
./usr/share/file-manager/actions/tavrel-strip-bom.desktop
./usr/share/icons/hicolor/scalable/apps/tavrel.svg
./usr/share/kio/servicemenus/tavrel-strip-bom.desktop
./usr/share/lintian/overrides/tavrel
./usr/share/man/man1/tavrel.1.gz
./usr/share/metainfo/org.tavrel.tavrel.metainfo.xml
./usr/share/nautilus-python/extensions/tavrel-strip-bom.py
./usr/share/nemo/actions/tavrel-strip-bom.nemo_action"
actual=$(cd "$work/root" && find . -type f | sort)
[ "$actual" = "$expected" ] || fail "files in the package:"$'\n'"$actual"
executable=$(cd "$work/root" && find . -type f -perm /111)
[ "$executable" = ./usr/bin/tavrel ] || fail "executable files:"$'\n'"$executable"

# The packaging changelog names this version; the copyright file is DEP-5, MIT.
changelog=$work/root/usr/share/doc/tavrel/changelog.Debian.gz
zcat "$changelog" | head -1 | grep -q "^tavrel ($version-1) " ||
  fail "changelog: $(zcat "$changelog" | head -1)"
copyright=$work/root/usr/share/doc/tavrel/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
  grep -qx 'License: Expat' "$copyright" || fail "copyright is not DEP-5 with the MIT (Expat) licence"

# The manual page renders without a warning and quotes the report's texts.
man_page=$work/root/usr/share/man/man1/tavrel.1.gz
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the manual page: $man_warnings"
for text in 没有权限 符号链接，未跟随 执行结果：正在取消…… "Tavrel $version"; do
  zgrep -qF "$text" "$man_page" || fail "the manual page lacks $text"
done

# Lintian and AppStream, where they are installed (script/bootstrap test installs them).
if command -v lintian >/dev/null; then
  lintian_out=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  [ -z "$lintian_out" ] || fail "lintian: $lintian_out"
else
  echo "lintian is not installed: the package is not checked by it"
fi
metainfo=$work/root/usr/share/metainfo/org.tavrel.tavrel.metainfo.xml
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
  if grep -E '^[EWIP]:' "$work/appstream.log"; then fail "appstreamcli validate has remarks"; fi
else
  echo "appstreamcli is not installed: the metainfo is not checked by it"
fi
grep -q '<launchable type="desktop-id">tavrel.desktop</launchable>' "$metainfo" ||
  fail "metainfo launchable"
grep -q '<binary>tavrel</binary>' "$metainfo" || fail "metainfo does not provide the binary"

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
