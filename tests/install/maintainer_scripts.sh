#!/bin/sh
# maintainer_scripts.sh SOURCE: runs qamo-broadcast's postinst, prerm and postrm as dpkg runs them
# on install, upgrade, remove and purge, on a machine booted with systemd, and checks what they
# ask of systemd and which enable links they leave. SOURCE is the debian/ folder or a built
# qamo-broadcast .deb, whose scripts are read back with dpkg-deb -e.
#
# systemd is stood in for by commands that write down their arguments: in a mount namespace of
# its own, /run gets /run/systemd/system and /etc/systemd/system a scratch copy, so nothing of
# the machine changes.
set -eu
source=$1
if [ "${QAMO_IN_NAMESPACE:-}" != 1 ]; then
  as=
  [ "$(id -u)" -eq 0 ] || as=--map-root-user
  # shellcheck disable=SC2086
  if ! unshare --mount $as true 2>/dev/null; then
    echo "SKIP: no mount namespace can be made here (unshare --mount $as)"
    exit 77
  fi
  # shellcheck disable=SC2086
  QAMO_IN_NAMESPACE=1 exec unshare --mount $as sh "$0" "$@"
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/scripts" "$dir/bin"
case $source in
*.deb) dpkg-deb -e "$source" "$dir/control" && cp "$dir/control"/postinst "$dir/control"/prerm \
  "$dir/control"/postrm "$dir/scripts/" ;;
*) for s in postinst prerm postrm; do cp "$source/qamo-broadcast.$s" "$dir/scripts/$s"; done ;;
esac
mount --make-rprivate /
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system
mkdir -p /etc/systemd/system
mount -t tmpfs tmpfs /etc/systemd/system
mkdir /etc/systemd/system/multi-user.target.wants
ln -s /usr/lib/systemd/system/qamo-broadcast@.service \
  /etc/systemd/system/multi-user.target.wants/qamo-broadcast@roof.service
ln -s /usr/lib/systemd/system/other.service /etc/systemd/system/multi-user.target.wants/other.service
for c in systemctl deb-systemd-invoke deb-systemd-helper; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$c" "$dir/log" >"$dir/bin/$c"
  chmod +x "$dir/bin/$c"
done
PATH=$dir/bin:$PATH
export PATH

failures=0
# step SCRIPT ARGS... EXPECTED: runs one script, then compares what it asked of systemd.
step() {
  expected=$1
  shift
  : >"$dir/log"
  sh -e "$dir/scripts/$1" "$2" ${3:+"$3"} || {
    echo "FAIL: $* exited with $?"
    failures=$((failures + 1))
  }
  said=$(tr '\n' ';' <"$dir/log")
  if [ "$said" != "$expected" ]; then
    echo "FAIL: $*: asked '$said', not '$expected'"
    failures=$((failures + 1))
  fi
}
link=/etc/systemd/system/multi-user.target.wants/qamo-broadcast@roof.service
reload='systemctl --system daemon-reload;'
restart="deb-systemd-invoke try-restart qamo-broadcast@*.service;"

step "$reload" postinst configure
step "$reload$restart" postinst configure 1.0
step "" prerm upgrade 1.1
step "deb-systemd-invoke stop qamo-broadcast@*.service;" prerm remove
step "$reload" postrm remove
[ -L "$link" ] || { echo "FAIL: a removal took the enable link"; failures=$((failures + 1)); }
step "$reload" postrm purge
[ ! -L "$link" ] || { echo "FAIL: a purge left $link"; failures=$((failures + 1)); }
[ -L /etc/systemd/system/multi-user.target.wants/other.service ] ||
  { echo "FAIL: a purge took another unit's link"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
