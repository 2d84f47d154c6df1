#!/bin/sh
# container_check.sh [WORK_DIR]: the packages as an administrator meets them on a fresh Debian
# 12, in a container booted with systemd (systemd-nspawn -b). Takes some minutes and Debian's
# mirror, so ctest does not run it; run it as root after ./scripts/package.
#
# In the container: qamo-broadcast is installed, an instance uploads to a local FTP server, an
# upgrade to a rebuilt higher version restarts it on the new program, a removal stops it and
# keeps its enable link, a purge takes the link. The fresh root (debootstrap) is kept in
# WORK_DIR/base for the next run; what apt installs for qamo-broadcast is measured.
set -eu
cd "$(dirname "$0")/../.."
[ "$(id -u)" -eq 0 ] || {
  echo "container_check.sh needs root (debootstrap, systemd-nspawn)"
  exit 1
}
./scripts/install-deps
work=$(realpath -m "${1:-build-container}")
mirror=http://deb.debian.org/debian
version=$(dpkg-parsechangelog -S Version)
higher=$version.1
mkdir -p "$work"

if [ ! -d "$work/base" ]; then
  rm -rf "$work/base.tmp"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,python3-pyftpdlib bookworm \
    "$work/base.tmp" "$mirror" >"$work/debootstrap.log" 2>&1
  mv "$work/base.tmp" "$work/base"
fi

# This version's packages, and the same sources rebuilt as a higher version.
for v in "$version" "$higher"; do
  rm -rf "$work/debs-$v"
  mkdir -p "$work/debs-$v"
done
cp build-package/qamo-broadcast_"$version"_*.deb build-package/qamo-common_"$version"_all.deb \
  "$work/debs-$version/"
src=$work/src-$higher
rm -rf "$src"
mkdir -p "$src"
tar -c --exclude=./.git --exclude='./build*' --exclude='./obj-*' . | tar -x -C "$src"
sed -i "s/^project(qamo VERSION $version /project(qamo VERSION $higher /" "$src/CMakeLists.txt"
{
  printf 'qamo (%s) unstable; urgency=medium\n\n  * A rebuild to check upgrades.\n\n' "$higher"
  printf ' -- Qamo developers <qamo@example.org>  %s\n\n' "$(date -R)"
  cat "$src/debian/changelog"
} >"$src/debian/changelog.new"
mv "$src/debian/changelog.new" "$src/debian/changelog"
(cd "$src" && dpkg-buildpackage -us -uc -b >"$work/rebuild.log" 2>&1)
mv "$work"/qamo-broadcast_"$higher"_*.deb "$work"/qamo-common_"$higher"_all.deb "$work/debs-$higher/"
rm -rf "$src" "$work"/*.changes "$work"/*.buildinfo "$work"/*.deb

root=$work/root
rm -rf "$root"
cp -a "$work/base" "$root"
mkdir -p "$root/root/check"
cp -a "$work/debs-$version" "$work/debs-$higher" "$root/root/check/"
cat >"$root/root/check/run.sh" <<CHECK
#!/bin/sh
# Runs once at boot; what it finds goes to /root/check/result, then the container powers off.
# The service has a /tmp of its own: the name of the picture shows that no shell expanded \$HOME.
exec >/root/check/log 2>&1
set -x
failures=0
fail() { echo "FAIL: \$*"; failures=\$((failures + 1)); }
# Waits up to 60 s for a condition.
waitfor() { i=0; while ! sh -c "\$1"; do i=\$((i + 1)); [ \$i -lt 120 ] || return 1; sleep 0.5; done; }

mkdir -p /srv/ftp
python3 -c '
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
a = DummyAuthorizer()
a.add_user("cam", "secret", "/srv/ftp", perm="elradfmwMT")
FTPHandler.authorizer = a
FTPServer(("127.0.0.1", 2121), FTPHandler).serve_forever()
' &
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
before=\$(dpkg-query -W -f='\${Installed-Size}\n' | awk '{s += \$1} END {print s}')
count=\$(dpkg-query -W | wc -l)
apt-get install -y -qq --no-install-recommends /root/check/debs-$version/*.deb || fail "install"
after=\$(dpkg-query -W -f='\${Installed-Size}\n' | awk '{s += \$1} END {print s}')
echo "MEASURE packages \$((\$(dpkg-query -W | wc -l) - count)) installed-size-kB \$((after - before))"

install -d /etc/qamo
cat >/etc/qamo/roof.conf <<'CONF'
QAMO_OPTIONS='--server 127.0.0.1 --port 2121 --login cam --file "cam\$HOME.jpg" --source test --size 64x48 --interval 1 --caption "\`touch /tmp/ran\` \$(touch /tmp/ran) Roof, north" --retry --status-file /run/qamo-broadcast/roof/status.json'
CONF
install -m 600 /dev/null /etc/qamo/roof.password
echo secret >/etc/qamo/roof.password
# A missing password file fails the start; a wrong password stops the instance for good (3).
sed 's/--retry//; s,/roof/,/nopass/,' /etc/qamo/roof.conf >/etc/qamo/nopass.conf
systemctl start qamo-broadcast@nopass && fail "an instance without its password file started"
sed 's,/roof/,/wrong/,' /etc/qamo/roof.conf >/etc/qamo/wrong.conf
install -m 600 /dev/null /etc/qamo/wrong.password
echo wrong >/etc/qamo/wrong.password
systemctl start qamo-broadcast@wrong
waitfor '[ "\$(systemctl show -P ActiveState qamo-broadcast@wrong)" = failed ]' ||
  fail "a refused login did not end in failed: \$(systemctl show -P ActiveState qamo-broadcast@wrong)"
[ "\$(systemctl show -P ExecMainStatus qamo-broadcast@wrong)" = 3 ] || fail "a refused login's status is not 3"
[ "\$(systemctl show -P NRestarts qamo-broadcast@wrong)" = 0 ] || fail "a refused login was restarted"
journalctl -u qamo-broadcast@wrong --no-pager | tail -n 5
systemctl enable --now qamo-broadcast@roof || fail "enable --now"
waitfor '[ -s "/srv/ftp/cam\\\$HOME.jpg" ]' || fail "no picture from the instance"
journalctl -u qamo-broadcast@roof --no-pager | tail -n 5
# The caption's fonts come from the system's font cache: nothing to write, nothing to complain of.
journalctl -u qamo-broadcast@roof --no-pager | grep -q "Fontconfig error" &&
  fail "fontconfig complains in the journal"
# Started once ready; the status line of the last frame; the watchdog; the status file in the
# instance's own folder.
waitfor 'systemctl show -P StatusText qamo-broadcast@roof | grep -q "^Last upload "' ||
  fail "no status line: \$(systemctl show -P StatusText qamo-broadcast@roof)"
[ "\$(systemctl show -P WatchdogUSec qamo-broadcast@roof)" = 2min ] || fail "no watchdog"
waitfor '[ -s /run/qamo-broadcast/roof/status.json ]' || fail "no status file in /run/qamo-broadcast/roof"
first=\$(systemctl show -P MainPID qamo-broadcast@roof)
[ "\$(systemctl show -P User qamo-broadcast@roof)" = qamo-roof ] || fail "the instance's user is not qamo-roof"

apt-get install -y -qq --no-install-recommends /root/check/debs-$higher/*.deb || fail "upgrade"
second=\$(systemctl show -P MainPID qamo-broadcast@roof)
[ "\$second" != 0 ] && [ "\$second" != "\$first" ] || fail "the upgrade did not restart the instance (\$first, \$second)"
qamo-broadcast --version | grep -qx "qamo-broadcast $higher" || fail "the upgrade does not say $higher"
rm -f "/srv/ftp/cam\\\$HOME.jpg"
waitfor '[ -s "/srv/ftp/cam\\\$HOME.jpg" ]' || fail "no picture after the upgrade"

link=/etc/systemd/system/multi-user.target.wants/qamo-broadcast@roof.service
apt-get remove -y -qq qamo-broadcast || fail "remove"
systemctl is-active --quiet qamo-broadcast@roof && fail "the instance runs on after the removal"
[ -L "\$link" ] || fail "the removal took the enable link"
apt-get purge -y -qq qamo-broadcast || fail "purge"
[ -L "\$link" ] && fail "the purge left the enable link"
echo "failures \$failures" >/root/check/result
systemctl poweroff
CHECK
chmod +x "$root/root/check/run.sh"
cat >"$root/etc/systemd/system/qamo-check.service" <<'UNIT'
[Unit]
Description=Qamo package check
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/root/check/run.sh
UNIT
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -sf /etc/systemd/system/qamo-check.service "$root/etc/systemd/system/multi-user.target.wants/qamo-check.service"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The container shares the host's network (apt reaches the mirror); its boot is bounded.
timeout 900 systemd-nspawn -q -D "$root" -b --register=no --keep-unit >"$work/boot.log" 2>&1 </dev/null || true
cat "$root/root/check/log"
grep MEASURE "$root/root/check/log" || true
[ "$(cat "$root/root/check/result" 2>/dev/null)" = "failures 0" ]
