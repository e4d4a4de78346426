#!/usr/bin/env bash
# The zip of Tavrel.exe as a user gets it: made by CPack from this build,
# named with the project's version, holding the program and its read-me.
#   zip_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3
work=$(mktemp -d /tmp/tavrel-zip-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not make the zip"; }
zip=$work/out/Tavrel-$version-win64.zip
[ -f "$zip" ] || fail "no $(basename "$zip"); made: $(ls "$work/out")"
mkdir "$work/x"
(cd "$work/x" && cmake -E tar xf "$zip")
actual=$(cd "$work/x" && find . -type f | sort)
[ "$actual" = "./README.txt
./Tavrel.exe" ] || fail "files in the zip:"$'\n'"$actual"
cmp -s "$work/x/Tavrel.exe" "$build/window/win32/Tavrel.exe" || fail "Tavrel.exe differs from the build's"
grep -q 'shell:sendto' "$work/x/README.txt" || fail "the read-me does not say how to use Send To"
echo "ok: $(basename "$zip") ($(stat -c %s "$zip") bytes)"
