#!/bin/sh
# check_install.sh WHAT BUILD_DIR DESTDIR PREFIX UNIT_DIR APPSTREAM_ID VERSION SOURCE_DIR
# WHAT: install (into DESTDIR), layout, version, desktop_entry, metainfo, service_unit or
# service_command.
set -eu
what=$1 build=$2 root=$3 prefix=$4 unitdir=$5 appid=$6 version=$7 source=$8
case $unitdir in /*) ;; *) unitdir=$prefix/$unitdir ;; esac
usr=$root$prefix
unit=$root$unitdir/qamo-broadcast@.service
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "SKIP: $1 is not installed ($2)"
  exit 77
}

case $what in
install)
  rm -rf "$root"
  DESTDIR=$root cmake --install "$build" >/dev/null
  ;;

layout)
  for f in bin/qamo bin/qamo-broadcast; do
    [ -x "$usr/$f" ] || fail "$f is not an installed program"
  done
  for f in "$usr"/bin/*; do
    case ${f##*/} in qamo | qamo-broadcast) ;; *) fail "bin/ holds more than the two programs: $f" ;; esac
  done
  for f in share/qamo/bw.pal share/applications/qamo.desktop \
    share/metainfo/$appid.metainfo.xml share/icons/hicolor/scalable/apps/qamo.svg \
    share/doc/qamo/copyright share/doc/qamo-broadcast/examples/NAME.conf; do
    [ -s "$usr/$f" ] || fail "$f is missing"
  done
  [ -s "$unit" ] || fail "$unit is missing"
  for page in qamo qamo-broadcast share/doc/qamo/changelog; do
    case $page in share/*) gz=$usr/$page.gz ;; *) gz=$usr/share/man/man1/$page.1.gz ;; esac
    gzip -t "$gz" 2>/dev/null || fail "$gz is not a gzip file"
  done
  # Each PNG icon holds the size its folder names (the width and height of the IHDR chunk).
  for size in 16 22 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/qamo.png
    if [ ! -s "$png" ]; then
      fail "icon $png is missing"
      continue
    fi
    dims=$(od -An -tu4 --endian=big -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
    [ "$dims" = "$size $size" ] || fail "$png is not ${size}x${size} ($dims)"
  done
  # The installed program finds the data folder of its own installation.
  said=$("$usr/bin/qamo-broadcast" --version) || fail "qamo-broadcast --version failed"
  echo "$said"
  echo "$said" | grep -q -x "data: $usr/share/qamo" ||
    fail "qamo-broadcast does not use $usr/share/qamo"
  # Every option the programs accept is in their manual page.
  for program in qamo-broadcast qamo; do
    usage=$(QT_QPA_PLATFORM=offscreen "$usr/bin/$program" --help 2>&1 || true)
    page=$(gzip -dc "$usr/share/man/man1/$program.1.gz")
    for option in $(echo "$usage" | grep -o -e '--[a-z][a-z-]*' | sort -u); do
      roff=$(echo "$option" | sed 's/-/\\\\-/g')
      echo "$page" | grep -q -e "$roff" || fail "man $program does not tell of $option"
    done
  done
  # The unit starts the installed program.
  grep -q "^ExecStart=$prefix/bin/qamo-broadcast " "$unit" || fail "the unit does not start $prefix/bin/qamo-broadcast"
  ;;

version)
  # Everything that names a version names the project's, the package's changelog too.
  said=$("$usr/bin/qamo-broadcast" --version | head -n 1)
  [ "$said" = "qamo-broadcast $version" ] || fail "qamo-broadcast --version says '$said'"
  for page in qamo qamo-broadcast; do
    gzip -dc "$usr/share/man/man1/$page.1.gz" | head -n 1 | grep -q -F "\"qamo $version\"" ||
      fail "man $page does not name version $version"
  done
  grep -q -F "<release version=\"$version\"" "$usr/share/metainfo/$appid.metainfo.xml" ||
    fail "the metainfo's release is not $version"
  changelog=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version 2>&1) ||
    fail "dpkg-parsechangelog: $changelog"
  [ "$changelog" = "$version" ] || fail "debian/changelog is at $changelog, the project at $version"
  ;;

desktop_entry)
  need desktop-file-validate desktop-file-utils
  desktop-file-validate "$usr/share/applications/qamo.desktop" || fail "desktop-file-validate"
  grep -q -x "Exec=qamo" "$usr/share/applications/qamo.desktop" || fail "Exec is not qamo"
  ;;

metainfo)
  need appstreamcli appstream
  appstreamcli validate --no-net "$usr/share/metainfo/$appid.metainfo.xml" ||
    fail "appstreamcli validate"
  ;;

service_unit)
  need systemd-analyze systemd
  # A template is checked as one of its instances; the programs it names come from DESTDIR.
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  sed "s|^ExecStart=$prefix/|ExecStart=$usr/|" "$unit" >"$dir/qamo-broadcast@check.service"
  out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$dir/qamo-broadcast@check.service" 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify printed: $out"
  for key in DynamicUser=yes ProtectSystem=strict PrivateTmp=yes SupplementaryGroups=video \
    NoNewPrivileges=yes Restart=on-failure EnvironmentFile=-/etc/qamo/%i.conf \
    LoadCredential=password:/etc/qamo/%i.password SyslogIdentifier=qamo-broadcast \
    RestartPreventExitStatus=3 User=qamo-%i 'SetCredential=password:\n' \
    StateDirectory=qamo-broadcast/%i Environment=HOME=%S/qamo-broadcast/%i \
    Environment=XDG_CACHE_HOME=%C/qamo-broadcast/%i; do
    grep -q -x -F "$key" "$unit" || fail "the unit lacks $key"
  done
  # The check before the start, run as systemd runs it (lines joined, words split at what
  # quotes do not hold, $$ a $), on files of the test's own: each missing file, and an empty
  # password file, named with what to do about it; both there, the start goes on.
  mkdir "$dir/etc"
  startcheck() {
    python3 -c '
import os, shlex, sys
unit, etc = sys.argv[1:]
text = open(unit).read().replace("\\\n", " ")
line = next(l for l in text.splitlines() if l.startswith("ExecStartPre="))
words = [w.replace("$$", "$").replace("/etc/qamo/%i", etc + "/cam")
         for w in shlex.split(line[len("ExecStartPre="):].lstrip("+"))]
assert not any("%" in w for w in words), words
os.execv(words[0], words)
' "$unit" "$dir/etc" 2>&1
  }
  out=$(startcheck) && fail "the start went on without the options file"
  [ "$out" = "no options file $dir/etc/cam.conf: copy /usr/share/doc/qamo-broadcast/examples/NAME.conf there and set QAMO_OPTIONS in it" ] ||
    fail "a missing options file was said as: $out"
  : >"$dir/etc/cam.conf"
  out=$(startcheck) && fail "the start went on without the password file"
  [ "$out" = "no password file $dir/etc/cam.password: put the password for the server on its first line, in a file only root can read (install -m 600 /dev/null $dir/etc/cam.password)" ] ||
    fail "a missing password file was said as: $out"
  : >"$dir/etc/cam.password"
  out=$(startcheck) && fail "the start went on with an empty password file"
  [ "$out" = "the password file $dir/etc/cam.password is empty: put the password for the server on its first line" ] ||
    fail "an empty password file was said as: $out"
  echo secret >"$dir/etc/cam.password"
  out=$(startcheck) || fail "the start stopped with both files there: $out"
  ;;

service_command)
  # The unit's command line, run as systemd runs it: the options from a conf file like the
  # example's, the password from the credentials folder, one frame to a real FTP server.
  python=/usr/bin/python3 # Debian's, which has pyftpdlib
  "$python" -c 'import pyftpdlib' 2>/dev/null || {
    echo "SKIP: pyftpdlib is not installed (python3-pyftpdlib)"
    exit 77
  }
  dir=$(mktemp -d)
  server=
  trap '[ -z "$server" ] || kill "$server"; rm -rf "$dir"' EXIT
  mkdir "$dir/ftp" "$dir/credentials"
  printf 'secret\n' >"$dir/credentials/password"
  chmod 600 "$dir/credentials/password"
  "$python" -c '
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_user("cam", "secret", sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
import os
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
' "$dir/ftp" "$dir/port" >"$dir/server.log" 2>&1 &
  server=$!
  tries=0
  while [ ! -s "$dir/port" ] && [ $tries -lt 200 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  [ -s "$dir/port" ] || {
    cat "$dir/server.log"
    fail "the FTP server did not start"
    exit 1
  }
  port=$(cat "$dir/port")
  # A shell would expand the $ and run the backquotes and $( ): systemd passes them as text.
  cat >"$dir/check.conf" <<CONF
QAMO_OPTIONS='--server 127.0.0.1 --port $port --login cam --file "cam\$HOME.jpg" --source test --size 64x48 --frames 1 --caption "\`touch $dir/ran\` \$(touch $dir/ran) Roof, north"'
CONF
  # The command line as systemd builds it: the file's single-quoted value as it stands, split
  # into words where quotes do not hold them together; %d the credentials folder.
  "$python" -c '
import os, shlex, sys
unit, conf, usr, prefix, credentials = sys.argv[1:]
value = next(l for l in open(conf) if l.startswith("QAMO_OPTIONS="))[len("QAMO_OPTIONS="):].strip()
assert value[0] == value[-1] == "\x27"
words = next(l for l in open(unit) if l.startswith("ExecStart=")).strip()[len("ExecStart="):].split()
argv = []
for w in words:
    if w == "$QAMO_OPTIONS":
        argv += shlex.split(value[1:-1])
    else:
        assert "$" not in w, "a variable the check does not know: " + w
        argv.append(w.replace("%d", credentials))
if not argv[0].startswith(prefix + "/bin/"):
    sys.exit("the unit does not start a program of " + prefix + "/bin: " + argv[0])
argv[0] = usr + argv[0][len(prefix):]
env = {"PATH": "/usr/bin:/bin", "HOME": os.path.dirname(conf)}
# A sanitized build runs with the options the rest of the suite has.
env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")})
os.execve(argv[0], argv, env)
' "$unit" "$dir/check.conf" "$usr" "$prefix" "$dir/credentials" >"$dir/run.log" 2>&1 ||
    fail "the service's command failed: $(cat "$dir/run.log")"
  [ ! -e "$dir/ran" ] || fail "a command in the caption ran"
  [ -s "$dir/ftp/cam\$HOME.jpg" ] || fail "no 'cam\$HOME.jpg' on the server: $(ls "$dir/ftp") $(cat "$dir/run.log")"
  ;;

*)
  echo "unknown check $what"
  exit 2
  ;;
esac
[ "$failures" -eq 0 ]
