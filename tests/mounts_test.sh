#!/usr/bin/env bash
# Tavrel on real, mounted file systems: each one is made (loop image, tmpfs,
# overlay, FUSE, sshfs to a private sshd), one fixture tree is built on it for
# root and one for a plain user, the real tavrel-drop strips them, and every
# file, attribute, hole and report line is checked. The block file systems are
# checked with their fsck afterwards. Root only; what cannot be had here is
# skipped with its reason.
#   mounts_test.sh TAVREL_DROP [FS...]      (exit 77: skipped)
set -uo pipefail
drop=$(realpath "$1")
shift
only=("$@")

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (mounts, loop devices, FUSE)"; exit 77; }

# What each file system is expected to show. Columns:
#   kind    how it is made (see make_<kind>)
#   xattr   y: user.* attributes are stored and must survive
#   link    y: it stores symbolic links (the fixture then has one)
#   ro      y: read-only, every marked file must say why it was left
#   holes   y: a sparse file is stripped, its allocation not grown (exFAT
#           and FAT have no holes to keep); n: SEEK_HOLE answers "all data"
#           (ntfs-3g, bindfs, sshfs), so it may also be left whole with its
#           reason
#   known   failures that cannot be helped, as check groups (- for none):
#             holes  a sparse file comes out with its holes filled
#             strip  a marked file is left, or the reason is wrong
#             reason a reason gives an error number, not words
#           A known failure that no longer happens fails the test, so the
#           table is kept honest when the fix lands.
#   cannot  fixture files it cannot hold, left out (fusefat: no writes past
#           the end, so no holes; names only in ASCII)
expectations='
# fs        kind       xattr link ro holes known        cannot
  ext4      ext4       y     y    n  y     -            -
  ext2      ext2       y     y    n  y     -            -
  xfs       xfs        y     y    n  y     -            -
  btrfs     btrfs      y     y    n  y     -            -
  tmpfs     tmpfs      y     y    n  y     -            -
  overlay   overlay    y     y    n  y     -            -
  ntfs      ntfs3g     y     y    n  n     -            -
  exfat     exfatfuse  n     n    n  y     -            -
  fat       fusefat    n     n    n  y     -            sparse.bin,中文名称.txt
  sshfs     sshfs      n     y    n  n     holes        -
  bindfs    bindfs     y     y    n  n     -            -
  squashfs  squashfs   y     y    y  y     -            -
  ext4-ro   ext4ro     y     y    y  y     -            -
'
# ntfs-3g, bindfs and sshfs answer SEEK_HOLE with "all data"; where a file's
# allocation is much smaller than its size, its zeros are found by reading.
# sshfs makes its block count up from the size, so a sparse file cannot be
# told from a full one there, and its holes are filled. fusefat refuses an
# ftruncate to the size a file has and every fchmod; neither is asked.

user=nobody
uid=$(id -u "$user") gid=$(id -g "$user")
mark=$'\xef\xbb\xbf'
work=$(mktemp -d /tmp/tavrel-mounts-XXXXXX)
chmod 755 "$work"

# Everything set up is undone in reverse order, also when the test fails.
undo=()
# Each undo is pushed before the step it undoes, so a signal between the two
# loses nothing; an undo of a step not taken does nothing.
push_undo() { undo+=("$1"); }
unmount() { ! mountpoint -q "$1" || umount "$1" || umount -l "$1"; }
detach() { # image: every loop device on it
  local dev
  for dev in $(losetup -j "$1" -O NAME -n); do losetup -d "$dev"; done
}
stop_sshd() { [ ! -s "$1/pid" ] || kill "$(cat "$1/pid")"; }
undo_to() {
  while [ ${#undo[@]} -gt "$1" ]; do
    local last=$((${#undo[@]} - 1))
    eval "${undo[$last]}" >/dev/null 2>&1 || eval "${undo[$last]}" || true
    unset "undo[$last]"
  done
}
# The work folder goes only once nothing is mounted below it any more.
trap 'undo_to 0
      if findmnt -rn -o TARGET | grep -q "^$work/"; then echo "still mounted below $work"
      else rm -rf "$work"; fi' EXIT
trap 'exit 129' HUP INT TERM
trap '' PIPE

failures=0 skipped=() ran=()
# check_fail MESSAGE GROUP: a failure in a group the table lists as known is
# counted apart.
check_fail() {
  local message=$1 group=$2
  if [[ ",$known," == *",$group,"* ]]; then
    echo "known [$fs/$phase] ($group): $message"
    seen_known+=" $group"
  else
    echo "FAIL [$fs/$phase]: $message"
    failures=$((failures + 1))
  fi
}

# What this machine cannot give is skipped, saying why (make_* return 2 and
# set skip_reason); a file system that could be had and fails is a failure.
need_tool() {
  command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ] && return 0
  skip_reason="$1 is not installed"
  return 1
}
need_kernel() { # file system type
  grep -qw "$1" /proc/filesystems || modprobe -q "$1" 2>/dev/null
  grep -qw "$1" /proc/filesystems && return 0
  skip_reason="the kernel has no $1"
  return 1
}
loop_ok=n fuse_ok=n
[ -e /dev/loop-control ] && losetup -f >/dev/null 2>&1 && loop_ok=y
[ -c /dev/fuse ] && grep -qw fuse /proc/filesystems && fuse_ok=y
need_loop() { [ $loop_ok = y ] || { skip_reason="no loop device here"; return 1; }; }
need_fuse() { [ $fuse_ok = y ] || { skip_reason="no FUSE here (/dev/fuse)"; return 1; }; }

# ---- making each file system: sets build (where the trees are written) and
# seal (run after writing; sets top, where the trees are dropped) ----
image() { # size name
  truncate -s "$1" "$work/$2.img"
  echo "$work/$2.img"
}
loop_mount() { # image mountpoint [options]
  local dev
  push_undo "detach $1"
  dev=$(losetup -f --show "$1") || return 1
  mkdir -p "$2"
  push_undo "unmount $2"
  mount ${3:+-o "$3"} "$dev" "$2" || return 1
}
mk_block() { # mkfs-command...
  local img
  img=$(image 320M "$fs")
  "$@" "$img" >"$work/$fs.mkfs.log" 2>&1 || { cat "$work/$fs.mkfs.log"; return 1; }
  loop_mount "$img" "$work/$fs" && build=$work/$fs top=$build fsck_image=$img
}
block_ready() { need_loop && need_kernel "$1" && need_tool "$2"; }
make_ext4() { block_ready ext4 mkfs.ext4 || return 2; mk_block mkfs.ext4 -q -F; }
make_ext2() { block_ready ext2 mkfs.ext2 || return 2; mk_block mkfs.ext2 -q -F; }
make_xfs() { block_ready xfs mkfs.xfs || return 2; mk_block mkfs.xfs -q -f; }
make_btrfs() { block_ready btrfs mkfs.btrfs || return 2; mk_block mkfs.btrfs -q -f; }
make_ext4ro() { make_ext4 && seal=seal_remount_ro; }
seal_remount_ro() { mount -o remount,ro "$top"; }
make_tmpfs() {
  need_kernel tmpfs || return 2
  push_undo "unmount $work/$fs"
  mkdir -p "$work/$fs" && mount -t tmpfs -o size=200M tmpfs "$work/$fs" || return 1
  build=$work/$fs top=$build
}
make_overlay() {
  need_kernel overlay || return 2
  local base=$work/$fs-layers
  push_undo "unmount $base"
  mkdir -p "$base" && mount -t tmpfs -o size=200M tmpfs "$base" || return 1
  mkdir -p "$base/lower" "$base/upper" "$base/work" "$work/$fs"
  build=$base/lower top=$work/$fs seal=seal_overlay
}
seal_overlay() {
  local base=$work/$fs-layers
  push_undo "unmount $top"
  mount -t overlay overlay -o "lowerdir=$base/lower,upperdir=$base/upper,workdir=$base/work" \
    "$top"
}
fuse_image() { # mkfs-command... ; the FUSE mount follows
  need_tool "$1" || return 2
  fsck_image=$(image 320M "$fs")
  "$@" "$fsck_image" >"$work/$fs.mkfs.log" 2>&1 || { cat "$work/$fs.mkfs.log"; return 1; }
  mkdir -p "$work/$fs"
  build=$work/$fs top=$build
}
# These keep no owners: the mount gives every file to the plain user.
make_ntfs3g() {
  need_fuse && need_tool ntfs-3g || return 2
  fuse_image mkfs.ntfs -Q -F || return $?
  push_undo "unmount $top"
  ntfs-3g -o "allow_other,uid=$uid,gid=$gid,umask=022" "$fsck_image" "$top"
}
# Run as root it mounts with blkdev, which wants a block device.
make_exfatfuse() {
  need_fuse && need_loop && need_tool mount.exfat-fuse || return 2
  fuse_image mkfs.exfat || return $?
  local dev
  push_undo "detach $fsck_image"
  dev=$(losetup -f --show "$fsck_image") || return 1
  push_undo "unmount $top"
  mount.exfat-fuse -o "allow_other,uid=$uid,gid=$gid,umask=022" "$dev" "$top" >/dev/null
}
make_fusefat() {
  need_fuse && need_tool fusefat || return 2
  fuse_image mkfs.vfat -F 32 || return $?
  push_undo "unmount $top"
  fusefat -o "rw+,allow_other" "$fsck_image" "$top" >"$work/$fs.mount.log" 2>&1 ||
    { cat "$work/$fs.mount.log"; return 1; }
}
make_bindfs() {
  need_fuse && need_tool bindfs || return 2
  mkdir -p "$work/$fs-source" "$work/$fs"
  push_undo "unmount $work/$fs"
  bindfs -o allow_other "$work/$fs-source" "$work/$fs" || return 1
  build=$work/$fs top=$build backing=$work/$fs-source
}
make_squashfs() {
  need_loop && need_kernel squashfs && need_tool mksquashfs || return 2
  mkdir -p "$work/$fs-source" "$work/$fs"
  build=$work/$fs-source top=$work/$fs seal=seal_squashfs
}
seal_squashfs() {
  mksquashfs "$build" "$work/$fs.img" -quiet -no-progress >/dev/null || return 1
  loop_mount "$work/$fs.img" "$top" ro
}
# A private sshd on 127.0.0.1 with throwaway keys; without -D it returns
# only once it listens, and its pid file says whom to stop.
make_sshfs() {
  need_fuse && need_tool sshfs && need_tool sshd && need_tool ssh-keygen || return 2
  local s=$work/sshd port
  mkdir -p "$s" /run/sshd "$work/$fs-source" "$work/$fs"
  ssh-keygen -q -t ed25519 -N '' -f "$s/host" && ssh-keygen -q -t ed25519 -N '' -f "$s/client" ||
    return 1
  cp "$s/client.pub" "$s/authorized_keys"
  local tries
  for tries in 1 2 3 4 5; do
    port=$((20000 + (RANDOM + $$) % 20000))
    cat >"$s/config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $s/host
PidFile $s/pid
AuthorizedKeysFile $s/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
    # Another port when this one is taken.
    push_undo "stop_sshd $s"
    /usr/sbin/sshd -f "$s/config" -E "$s/log" && break
    [ $tries -lt 5 ] || { cat "$s/log"; return 1; }
  done
  # It listens once the command returns; its child writes the pid file just
  # after, and is stopped by that pid.
  tries=0
  until [ -s "$s/pid" ]; do
    tries=$((tries + 1))
    [ $tries -lt 6000 ] || { echo "sshd wrote no pid file"; return 1; }
    sleep 0.01
  done
  push_undo "unmount $work/$fs"
  sshfs -o "port=$port,IdentityFile=$s/client,StrictHostKeyChecking=no" \
    -o "UserKnownHostsFile=/dev/null,BatchMode=yes,allow_other,LogLevel=ERROR" \
    "root@127.0.0.1:$work/$fs-source" "$work/$fs" || { cat "$s/log"; return 1; }
  build=$work/$fs top=$build backing=$work/$fs-source
}

check_block() { # after unmounting: the file system's own check, read-only
  local out
  case $kind in
    ext4 | ext2 | ext4ro) out=$(e2fsck -fn "$fsck_image" 2>&1) ;;
    xfs) out=$(xfs_repair -n "$fsck_image" 2>&1) ;;
    btrfs) out=$(btrfs check --readonly "$fsck_image" 2>&1) ;;
    ntfs3g) out=$(ntfsfix -n "$fsck_image" 2>&1) ;;
    exfatfuse) out=$(fsck.exfat -n "$fsck_image" 2>&1) ;;
    fusefat) out=$(fsck.vfat -n "$fsck_image" 2>&1) ;;
    *) return 0 ;;
  esac || {
    phase=fsck
    echo "$out"
    check_fail "the file system check reports errors" fsck
  }
}

# ---- the fixture ----
# name, content, mode. Contents: m marked text, p plain text, e empty, o only
# the mark, B 30 MB marked, S sparse and marked, g marked but in .git.
fixture='
marked.txt        m 644
plain.txt         p 644
empty             e 644
only-mark         o 644
big.bin           B 644
m600.txt          m 600
m755.sh           m 755
m444.txt          m 444
xattr.txt         m 644
sparse.bin        S 644
a/b/c/deep.txt    m 644
.hidden           m 644
中文名称.txt      m 644
.git/config       g 644
'
head -c 30M /dev/urandom >"$work/big.source"

write_file() { # path content
  case $2 in
    m | g) printf '%sline of %s\n' "$mark" "$1" >"$1" ;;
    p) printf 'plain %s\n' "$1" >"$1" ;;
    e) : >"$1" ;;
    o) printf '%s' "$mark" >"$1" ;;
    B) { printf '%s' "$mark"; cat "$work/big.source"; } >"$1" ;;
    # Data at the start and after 4 MiB, a hole between and after.
    S) printf '%ssparse\n' "$mark" >"$1" &&
       printf 'middle\n' | dd of="$1" bs=1M seek=4 conv=notrunc status=none &&
       truncate -s 8M "$1" ;;
  esac
}

build_tree() { # dir owner-uid owner-gid
  local t=$1 name content mode
  mkdir -p "$t"
  while read -r name content mode; do
    [ -n "$name" ] && [[ ",$cannot," != *",$name,"* ]] || continue
    mkdir -p "$t/$(dirname "$name")"
    write_file "$t/$name" "$content" || check_fail "fixture: $name could not be made" fixture
  done <<<"$fixture"
  printf '%soutside\n' "$mark" >"$t.outside"
  if [ "$link" = y ]; then
    ln -s "../$(basename "$t").outside" "$t/link-out" || echo "note [$fs]: no symbolic link"
  fi
  if [ "$xattr" = y ]; then
    setfattr -n user.tavrel -v kept "$t/xattr.txt" || echo "note [$fs]: user.tavrel not set"
  fi
  chown -R -h "$2:$3" "$t" "$t.outside" 2>/dev/null
  while read -r name content mode; do
    [ -n "$name" ] && [ -e "$t/$name" ] && chmod "$mode" "$t/$name" 2>/dev/null
  done <<<"$fixture"
  return 0
}

# What a file looks like before and after: bytes, owner, mode, xattr, size on disk.
describe() { # path
  printf '%s %s %s\n' "$(stat -c '%u:%g %a' "$1")" "$(getfattr --only-values -n user.tavrel "$1" \
    2>/dev/null || echo -)" "$(sha256sum <"$1" | cut -c1-16)"
}
# sshfs makes st_blocks up from the size; it and bindfs are measured on the
# folder they show.
allocated() { stat -c %b "${backing:-$top}${1#"$top"}"; }
stripped_sum() { tail -c +4 "$1" | sha256sum | cut -c1-16; }

# ---- one drop as root or as the plain user, every file checked ----
run_phase() { # tree-dir run-as
  local t=$1 name content mode after line reason blocks_after
  local -A desc blocks expect_sum writable
  while read -r name content mode; do
    [ -n "$name" ] || continue
    [ -e "$t/$name" ] || continue
    desc[$name]=$(describe "$t/$name")
    writable[$name]=$(find "$t/$name" -perm /222)
    blocks[$name]=$(allocated "$t/$name")
    expect_sum[$name]=$(stripped_sum "$t/$name")
  done <<<"$fixture"
  local outside_before link_before
  outside_before=$(describe "$t.outside")
  link_before=-
  [ -L "$t/link-out" ] && link_before=$(readlink "$t/link-out" 2>&1)

  local report=$work/report.$fs.$phase status=0
  if [ "$2" = root ]; then
    "$drop" "$t" >"$report" 2>"$report.err" || status=$?
  else
    setpriv --reuid="$uid" --regid="$gid" --clear-groups "$drop" "$t" >"$report" \
      2>"$report.err" || status=$?
  fi
  [ "$status" -eq 0 ] || check_fail "tavrel-drop exit status $status: $(cat "$report.err")" other
  # The report's lines end in CR LF, as the window's text does.
  sed -i 's/\r$//' "$report"

  local expected_lines=0
  line_of() { # path: sets line to the one report line for it
    local matches= l rest
    while IFS= read -r l; do
      rest=${l#*] }
      [ "$rest" = "$1" ] || [[ $rest == "$1（"* ]] && matches+=${matches:+$'\n'}$l
    done <"$report"
    expected_lines=$((expected_lines + 1))
    line=$matches
    [ -n "$matches" ] && [ "$(wc -l <<<"$matches")" -eq 1 ] && return 0
    check_fail "$(grep -c . <<<"$matches") report lines for $1" lines
    return 1
  }

  while read -r name content mode; do
    [ -n "$name" ] && [ -n "${desc[$name]:-}" ] || continue
    local p=$t/$name
    after=$(describe "$p")
    # Owner, mode and xattr never change, whatever happened to the bytes.
    [ "${desc[$name]% *}" = "${after% *}" ] ||
      check_fail "$name: owner/mode/xattr ${desc[$name]% *} became ${after% *}" attributes
    [ "$content" = g ] && {
      [ "${desc[$name]}" = "$after" ] || check_fail "$name in .git was changed" data
      continue
    }
    line_of "$p" || continue
    reason=
    [[ $line == *"（"* ]] && reason=${line#*（} && reason=${reason%）}
    # A reason is words, never a bare error number.
    [[ $reason != *错误码* ]] || check_fail "$name: reason '$reason'" reason
    local whole=n stripped=n
    [ "${desc[$name]##* }" = "${after##* }" ] && whole=y
    [ "${after##* }" = "${expect_sum[$name]}" ] && stripped=y
    case $content in
      p | e)
        [ "$line" = "[×] $p" ] || check_fail "$name: line '$line'" lines
        [ $whole = y ] || check_fail "$name: a file without the mark was changed" data ;;
      *)
        if [[ $line == "[√] "* ]]; then
          [ $stripped = y ] || check_fail "$name: reported stripped, bytes are not" data
          [ "$ro" = n ] || check_fail "$name: stripped on a read-only mount" data
          [ -n "${writable[$name]}" ] ||
            check_fail "$name: a read-only file was rewritten" strip
        elif [ $whole != y ]; then
          check_fail "$name: left, but its bytes changed ($line)" data
        elif [ -z "$reason" ]; then
          check_fail "$name: a marked file left without a reason" strip
        elif [ "$ro" = y ]; then
          [ "$reason" = 只读文件系统 ] || [ "$reason" = 只读文件 ] ||
            check_fail "$name: on a read-only mount, reason '$reason'" strip
        elif [ -z "${writable[$name]}" ]; then
          [ "$reason" = 只读文件 ] || check_fail "$name: reason '$reason'" strip
        elif [ "$content" = S ] && [ "$holes" = n ]; then
          : # its holes cannot be found, so it may not be rewritten
        else
          check_fail "$name: left whole: $reason" strip
        fi
        if [ "$content" = S ] && [ $whole != y ]; then
          blocks_after=$(allocated "$p")
          # A few blocks of slack for the file system's own choices.
          [ "$blocks_after" -le $((blocks[$name] + 128)) ] ||
            check_fail "$name: allocation grew from $((blocks[$name] / 2)) KiB to $((blocks_after / 2)) KiB" holes
        fi ;;
    esac
  done <<<"$fixture"

  # The version store: one line, nothing in it touched (checked above).
  line_of "$t/.git/" && [ "$line" = "[×] $t/.git/（版本库数据，已跳过）" ] ||
    check_fail ".git line '$line'" lines
  if [ "$link_before" != - ]; then
    line_of "$t/link-out" && [ "$line" = "[×] $t/link-out（符号链接，未跟随）" ] ||
      check_fail "link line '$line'" lines
    [ "$(readlink "$t/link-out" 2>&1)" = "$link_before" ] || check_fail "the link was changed" data
  fi
  [ "$(describe "$t.outside")" = "$outside_before" ] || check_fail "the link's target was changed" data
  local total
  total=$(wc -l <"$report")
  [ "$total" -eq "$expected_lines" ] || check_fail "$total report lines, $expected_lines entries" lines
  local left
  left=$(find "$top" -name '.*.tavrel-*' 2>/dev/null)
  [ -z "$left" ] || check_fail "left behind: $left" leftovers
  # The table for the reply: each line of the report, relative to the tree.
  sed "s|$t/||; s/^/  $fs $phase: /" "$report"
}

# ---- every file system in the table ----
while read -r fs kind xattr link ro holes known cannot; do
  [ -n "$fs" ] && [ "${fs:0:1}" != "#" ] || continue
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $fs "* ]]; then continue; fi
  echo "== $fs"
  depth=${#undo[@]}
  build= top= seal= backing= fsck_image= seen_known= skip_reason= phase=make
  "make_$kind"
  case $? in
    0) ;;
    2) undo_to "$depth"; skipped+=("$fs: $skip_reason"); echo "SKIP $fs: $skip_reason"; continue ;;
    *) undo_to "$depth"; check_fail "could not be mounted" other; continue ;;
  esac
  ran+=("$fs")
  chmod 755 "$build" 2>/dev/null
  build_tree "$build/root" 0 0
  build_tree "$build/user" "$uid" "$gid"
  if [ -n "$seal" ] && ! $seal; then
    undo_to "$depth"; check_fail "could not finish the mount" other; continue
  fi
  phase=root; run_phase "$top/root" root
  phase=user; run_phase "$top/user" "$user"
  undo_to "$depth"
  [ -n "$fsck_image" ] && check_block
  phase=table
  for group in ${known//,/ }; do
    [ "$group" = - ] && continue
    [[ " $seen_known " == *" $group "* ]] ||
      check_fail "known failure '$group' no longer happens: take it out of the table" fixed
  done
done <<<"$expectations"

[ ${#skipped[@]} -eq 0 ] || printf 'Skipped: %s\n' "${skipped[@]}"
if [ ${#ran[@]} -eq 0 ] && [ "$failures" -eq 0 ]; then
  echo "SKIP: no file system could be had here"
  exit 77
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "All checks passed"
