#!/usr/bin/env bash
# The install, the Debian package and the files they carry, checked from a scratch DESTDIR.
#   install_test.sh files|man_pages|systemd_units|nightly_board|lintian BUILD_DIR SOURCE_DIR
#                   HAS_CHECK HAS_VIEW
# HAS_CHECK and HAS_VIEW are 1 when the build has veskar-check and veskar-view. Exit status 77
# is a skip.
set -euo pipefail

part=$1 build=$2 source=$3 has_check=$4 has_view=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

# Installed as the package installs it: under /usr, below DESTDIR.
dest=$scratch/root
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
doc=usr/share/doc/veskar

# Every file that the install must give, and nothing else.
expected_files() {
  local program
  for program in veskar $( ((has_check)) && echo veskar-check) $( ((has_view)) && echo veskar-view); do
    echo "usr/bin/$program"
    echo "usr/share/man/man1/$program.1"
  done
  echo "$doc/README.md"
  echo "$doc/docs/bulletin.png"
  echo "$doc/copyright"
  echo "$doc/changelog.gz"
  (cd "$source" && find examples -type f ! -name .gitattributes) | sed "s|^|$doc/|"
}

# The package in $scratch/package, made from the build as `cpack -G DEB` makes it; its path.
make_package() {
  command -v dpkg-deb >/dev/null || fail "dpkg-deb not found: run scripts/install-deps"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
  local deb
  deb=$(find "$scratch/package" -maxdepth 1 -name 'veskar_*.deb')
  [ -f "$deb" ] || fail "cpack made no veskar_*.deb"
  echo "$deb"
}

check_files() {
  expected_files | LC_ALL=C sort >"$scratch/expected"
  (cd "$dest" && find . ! -type d | sed 's|^\./||') | LC_ALL=C sort >"$scratch/installed"
  diff -u "$scratch/expected" "$scratch/installed" || fail "the install does not hold the files listed"
  diff -r "$source/README.md" "$dest/$doc/README.md" >/dev/null || fail "README.md changed on install"
  cmp "$source/docs/bulletin.png" "$dest/$doc/docs/bulletin.png" || fail "docs/bulletin.png changed on install"
  # Under /usr the pages and the service are installed as they are written.
  diff -r -x .gitattributes "$source/examples" "$dest/$doc/examples" || fail "examples/ changed on install"
  diff "$source/man/veskar.1" "$dest/usr/share/man/man1/veskar.1" || fail "veskar.1 changed on install"
  gzip -dc "$dest/$doc/changelog.gz" | grep -q '^veskar (1\.0) ' || fail "changelog.gz is not 1.0's"
  local f
  for f in $(cat "$scratch/expected"); do
    case $f in
      usr/bin/*) [ -x "$dest/$f" ] || fail "$f is not executable" ;;
      *) [ "$(stat -c %a "$dest/$f")" = 644 ] || fail "$f is not mode 644" ;;
    esac
  done

  # --prefix alone, no DESTDIR.
  cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
  for f in bin/veskar share/man/man1/veskar.1 share/doc/veskar/README.md \
    share/doc/veskar/examples/nightly/veskar.timer; do
    [ -f "$scratch/prefix/$f" ] || fail "--prefix: $f missing"
  done
  # What names an installed place names this install's, and differs in nothing else.
  local prefixed=$scratch/prefix/share/doc/veskar/examples/nightly/veskar.service
  grep -qx "ExecStart=$scratch/prefix/bin/veskar" "$prefixed" || fail "--prefix: veskar.service: ExecStart="
  diff "$source/examples/nightly/veskar.service" \
    <(sed "s|^ExecStart=$scratch/prefix/bin/|ExecStart=/usr/bin/|" "$prefixed") \
    || fail "--prefix: veskar.service differs beyond its ExecStart= line"
  prefixed=$scratch/prefix/share/man/man1/veskar.1
  grep -qx "\.It Pa $scratch/prefix/share/doc/veskar/examples/board" "$prefixed" \
    || fail "--prefix: veskar.1 does not name the installed examples"
  diff "$source/man/veskar.1" <(sed "s|$scratch/prefix/share/doc/veskar|/usr/share/doc/veskar|" "$prefixed") \
    || fail "--prefix: veskar.1 differs beyond its installed places"

  # The program's help names where the package puts the documentation.
  "$dest/usr/bin/veskar" --help | grep -q "in /usr/share/doc/veskar/ when installed from the$" \
    || fail "veskar --help does not name /usr/share/doc/veskar/"

  # The installed program on the installed example board gives the expected bulletin.
  cp -r "$dest/$doc/examples/board" "$scratch/board"
  (cd "$scratch/board" && "$dest/usr/bin/veskar" </dev/null >/dev/null) \
    || fail "the installed veskar failed on the installed example board"
  cmp "$scratch/board/BULLETIN.BBS" "$scratch/board/EXPECTED.BBS" \
    || fail "the installed example board does not give its EXPECTED.BBS"

  # The package holds the same files, its manual pages compressed, and says what it is.
  local deb
  deb=$(make_package)
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort \
    >"$scratch/packaged"
  sed 's|^usr/share/man/man1/.*\.1$|&.gz|' "$scratch/expected" | LC_ALL=C sort >"$scratch/expected_packaged"
  diff -u "$scratch/expected_packaged" "$scratch/packaged" \
    || fail "the package does not hold the installed files"
  dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/veskar" && $1 != "-rwxr-xr-x" { exit 1 }' \
    || fail "the packaged veskar is not mode 755"
  local field
  for field in Package:veskar Version:1.0 Section:utils; do
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "package field $field"
  done
  for field in Maintainer Description Architecture; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "package field $field is empty"
  done
  # veskar-view draws its picture through libpng and reads its font through zlib, the font
  # being console-data's.
  if ((has_view)); then
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    for field in libpng16-16 zlib1g; do
      grep -qE "(^|, )$field( |,|$)" <<<"$depends" || fail "package Depends lacks $field: $depends"
    done
    [ "$(dpkg-deb -f "$deb" Recommends)" = console-data ] || fail "package Recommends is not console-data"
  fi
}

# Every page, installed or not yet installed, without a message at the warning level.
check_man_pages() {
  command -v mandoc >/dev/null || fail "mandoc not found: run scripts/install-deps"
  local page out status=0
  for page in "$source"/man/*.1 "$dest"/usr/share/man/man1/*.1; do
    out=$(mandoc -T lint -W warning "$page" 2>&1) || { echo "$out" >&2; status=1; }
  done
  ((status == 0)) || fail "mandoc reports the pages above"
  local page=$dest/usr/share/man/man1/veskar.1
  grep -q 'ignores its arguments' "$page" || fail "veskar.1 does not say that veskar ignores its arguments"
  grep -q '^\.Fl -help | -version$' "$page" || fail "veskar.1 does not show --help and --version"
}

# The nightly units as installed. systemd-analyze looks for ExecStart= on this machine, so the
# units are checked in a copy whose ExecStart= points into DESTDIR, and man: references are
# looked up among the installed pages. It reports a key it does not know, or one in the wrong
# section, only as a warning, so any output fails the test as its status does.
check_systemd_units() {
  if ! command -v systemd-analyze >/dev/null; then
    echo "install_test: skipped: systemd-analyze not found (Debian package systemd)"
    exit 77
  fi
  local units=$scratch/units nightly=$dest/$doc/examples/nightly
  mkdir "$units"
  cp "$nightly/veskar.service" "$nightly/veskar.timer" "$nightly/veskar-changes.path" \
    "$nightly/veskar-changes.service" "$units/"
  grep -q '^ExecStart=/usr/bin/veskar$' "$units/veskar.service" || fail "veskar.service: ExecStart="
  sed -i "s|^ExecStart=/usr/bin/|ExecStart=$dest/usr/bin/|" "$units/veskar.service"
  local man=--man=no out
  command -v man >/dev/null && man=--man=yes
  out=$(cd "$units" && MANPATH=$dest/usr/share/man systemd-analyze verify "$man" veskar.service \
    veskar.timer veskar-changes.path veskar-changes.service 2>&1) \
    || { echo "$out" >&2; fail "systemd-analyze verify failed"; }
  [ -z "$out" ] || { echo "$out" >&2; fail "systemd-analyze verify reports the above"; }
  grep -q '^Type=oneshot$' "$units/veskar.service" || fail "veskar.service is not a oneshot"
  # A change starts veskar-changes.service (the path unit's own name), which waits a minute
  # and then starts the run. The path unit's trigger limit would end its watch once met.
  grep -q '^Unit=' "$units/veskar-changes.path" && fail "veskar-changes.path names another unit"
  grep -q '^TriggerLimit' "$units/veskar-changes.path" && fail "veskar-changes.path has a trigger limit"
  grep -q '^Type=oneshot$' "$units/veskar-changes.service" || fail "veskar-changes.service is not a oneshot"
  grep -qx 'ExecStart=/bin/sleep 60' "$units/veskar-changes.service" \
    || fail "veskar-changes.service does not wait a minute"
  grep -qx 'OnSuccess=veskar.service' "$units/veskar-changes.service" \
    || fail "veskar-changes.service does not start veskar.service after its wait"
  return 0
}

# The board that the nightly service is written for, laid out as its comments say (C: in
# /srv/board, VESKAR.CFG in C:\BBS, a second drive D: in /srv/cdrom) below a scratch
# directory, run by the installed veskar with the service's working directory and drives:
# the bulletin is the example board's, written in the one directory the service lets it
# write, and the directories that veskar-changes.path watches are the board's.
check_nightly_board() {
  local nightly=$dest/$doc/examples/nightly root=$scratch/srv
  local service=$nightly/veskar.service
  local workdir rw
  workdir=$(sed -n 's|^WorkingDirectory=/srv/|'"$root"'/|p' "$service")
  rw=$(sed -n 's|^ReadWritePaths=/srv/|'"$root"'/|p' "$service")
  [ -n "$workdir" ] && [ -n "$rw" ] || fail "veskar.service: no WorkingDirectory= or ReadWritePaths= in /srv"
  local drives=()
  mapfile -t drives < <(sed -n 's|^Environment=\(VESKAR_DRIVE_[A-Z]\)=/srv/|\1='"$root"'/|p' "$service")
  ((${#drives[@]} == 2)) || fail "veskar.service does not map two drives: ${drives[*]}"
  local drive
  for drive in "${drives[@]}"; do mkdir -p "${drive#*=}"; done
  mkdir -p "$workdir"
  cp -r "$dest/$doc/examples/board/." "$workdir/"
  # One area's listing named from the root of C:, one on D:, as a board copied from DOS has
  # them; the others stay relative to C:\BBS.
  local d_dir
  d_dir=$(printf '%s\n' "${drives[@]}" | sed -n 's|^VESKAR_DRIVE_D=||p')
  [ -n "$d_dir" ] || fail "veskar.service does not map D:"
  mv "$workdir/LISTS/CDROM.LST" "$d_dir/CDROM.LST"
  python3 - "$workdir/DATA/FAREA.DAT" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
for area, listing in ((5, b"C:\\BBS\\LISTS\\UTIL.LST"), (9, b"D:\\CDROM.LST")):
    at = (area - 1) * 1280 + 209
    data[at:at + 81] = listing.ljust(81, b"\0")
open(path, "wb").write(data)
PY
  (cd "$workdir" && env "${drives[@]}" "$dest/usr/bin/veskar" </dev/null >/dev/null) \
    || fail "veskar failed on the board laid out as veskar.service has it"
  cmp "$rw/BULLETIN.BBS" "$workdir/EXPECTED.BBS" \
    || fail "the board laid out as veskar.service has it does not give its EXPECTED.BBS"
  local watched
  for watched in $(sed -n 's|^PathChanged=/srv/|'"$root"'/|p' "$nightly/veskar-changes.path"); do
    [ -e "$watched" ] || fail "veskar-changes.path watches $watched, which the board does not have"
    [ "$watched" != "$rw" ] || fail "veskar-changes.path watches the bulletin's directory"
  done
}

# The package as Debian's lintian sees it, in its default profile: not one error or warning.
# Its note that it runs as root says nothing of the package.
check_lintian() {
  command -v lintian >/dev/null || fail "lintian not found: run scripts/install-deps"
  local deb out
  deb=$(make_package)
  out=$(lintian --fail-on error,warning "$deb" 2>&1) || { echo "$out" >&2; fail "lintian failed"; }
  out=$(grep -vx 'running with root privileges is not recommended!' <<<"$out" || true)
  [ -z "$out" ] || { echo "$out" >&2; fail "lintian reports the tags above"; }
}

case $part in
  files) check_files ;;
  lintian) check_lintian ;;
  man_pages) check_man_pages ;;
  systemd_units) check_systemd_units ;;
  nightly_board) check_nightly_board ;;
  *) fail "unknown part $part" ;;
esac
