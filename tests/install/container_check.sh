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
# A WebDAV server as small as qamo-broadcast needs: PUT, HEAD and MOVE (PROPFIND is refused, as
# nginx refuses it).
cat >"$root/root/check/dav.py" <<'DAV'
import http.server, os, urllib.parse
def local(url):
    path = urllib.parse.unquote(urllib.parse.urlparse(url).path)
    return os.path.join("/srv/dav", os.path.basename(path))
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, code, length=0):
        self.send_response(code)
        self.send_header("Content-Length", str(length))
        self.end_headers()
    def do_PUT(self):
        with open(local(self.path), "wb") as f:
            f.write(self.rfile.read(int(self.headers["Content-Length"])))
        self.answer(201)
    def do_HEAD(self):
        path = local(self.path)
        self.answer(200, os.path.getsize(path)) if os.path.isfile(path) else self.answer(404)
    def do_MOVE(self):
        os.replace(local(self.path), local(self.headers["Destination"]))
        self.answer(201)
http.server.ThreadingHTTPServer(("127.0.0.1", 8088), Handler).serve_forever()
DAV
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
# instance NAME SED: an instance as roof is, with the options SED makes of roof's.
instance() {
  sed "\$2; s,/roof/,/\$1/," /etc/qamo/roof.conf >/etc/qamo/\$1.conf
  cp /etc/qamo/roof.password /etc/qamo/\$1.password
}
# uploaded NAME FILE: waits for the instance's picture; fails with its journal's last lines.
uploaded() {
  waitfor "[ -s '\$2' ]" ||
    fail "no picture from \$1: \$(journalctl -u qamo-broadcast@\$1 --no-pager | tail -n 5)"
}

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
mkdir -p /srv/dav
python3 /root/check/dav.py &
# A name for the WebDAV server: libcurl's lookup in the service goes through the system's
# resolver (a fresh root has no /etc/hosts at all).
echo "127.0.0.1 dav.qamo.test" >/etc/hosts
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
before=\$(dpkg-query -W -f='\${Installed-Size}\n' | awk '{s += \$1} END {print s}')
count=\$(dpkg-query -W | wc -l)
apt-get install -y -qq --no-install-recommends /root/check/debs-$version/*.deb || fail "install"
# TLS checks servers against the system's authorities, which apt must bring with the package.
[ -s /etc/ssl/certs/ca-certificates.crt ] || fail "no authorities in /etc/ssl/certs"
[ -s /usr/share/qamo/qamo-receiver.php ] || fail "no receiver script in /usr/share/qamo"
after=\$(dpkg-query -W -f='\${Installed-Size}\n' | awk '{s += \$1} END {print s}')
echo "MEASURE packages \$((\$(dpkg-query -W | wc -l) - count)) installed-size-kB \$((after - before))"

install -d /etc/qamo
cat >/etc/qamo/roof.conf <<'CONF'
QAMO_OPTIONS='--server 127.0.0.1 --port 2121 --login cam --file "cam\$HOME.jpg" --source test --size 64x48 --interval 1 --caption "\`touch /tmp/ran\` \$(touch /tmp/ran) Roof, north" --retry --status-file /run/qamo-broadcast/roof/status.json'
CONF
install -m 600 /dev/null /etc/qamo/roof.password
echo secret >/etc/qamo/roof.password
# A missing file fails the start, named in the journal; the next try starts the instance once
# the file is there. A wrong password stops the instance for good (3).
systemctl start qamo-broadcast@noconf && fail "an instance without its options file started"
journalctl -u qamo-broadcast@noconf --no-pager | grep -q "no options file /etc/qamo/noconf.conf: copy " ||
  fail "a missing options file was not named: \$(journalctl -u qamo-broadcast@noconf --no-pager | tail -n 5)"
systemctl stop qamo-broadcast@noconf
sed 's/--retry//; s,/roof/,/nopass/,' /etc/qamo/roof.conf >/etc/qamo/nopass.conf
systemctl start qamo-broadcast@nopass && fail "an instance without its password file started"
journalctl -u qamo-broadcast@nopass --no-pager |
  grep -q "no password file /etc/qamo/nopass.password: put the password for the server on its first line" ||
  fail "a missing password file was not named: \$(journalctl -u qamo-broadcast@nopass --no-pager | tail -n 5)"
install -m 600 /dev/null /etc/qamo/nopass.password
waitfor 'journalctl -u qamo-broadcast@nopass --no-pager | grep -q "the password file /etc/qamo/nopass.password is empty"' ||
  fail "an empty password file was not named: \$(journalctl -u qamo-broadcast@nopass --no-pager | tail -n 5)"
echo secret >/etc/qamo/nopass.password
waitfor '[ "\$(systemctl show -P ActiveState qamo-broadcast@nopass)" = active ]' ||
  fail "the instance did not start once its password file was there"
systemctl stop qamo-broadcast@nopass
rm -f "/srv/ftp/cam\\\$HOME.jpg"
sed 's,/roof/,/wrong/,' /etc/qamo/roof.conf >/etc/qamo/wrong.conf
install -m 600 /dev/null /etc/qamo/wrong.password
echo wrong >/etc/qamo/wrong.password
systemctl start qamo-broadcast@wrong
waitfor '[ "\$(systemctl show -P ActiveState qamo-broadcast@wrong)" = failed ]' ||
  fail "a refused login did not end in failed: \$(systemctl show -P ActiveState qamo-broadcast@wrong)"
[ "\$(systemctl show -P ExecMainStatus qamo-broadcast@wrong)" = 3 ] || fail "a refused login's status is not 3"
[ "\$(systemctl show -P NRestarts qamo-broadcast@wrong)" = 0 ] || fail "a refused login was restarted"
journalctl -u qamo-broadcast@wrong --no-pager | tail -n 5
# Without the system's font cache fontconfig writes its own, in the instance's cache folder.
rm -rf /var/cache/fontconfig/*
systemctl enable --now qamo-broadcast@roof || fail "enable --now"
waitfor '[ -s "/srv/ftp/cam\\\$HOME.jpg" ]' || fail "no picture from the instance"
journalctl -u qamo-broadcast@roof --no-pager | tail -n 5
journalctl -u qamo-broadcast@roof --no-pager | grep -E "Fontconfig|getpwuid|home directory" &&
  fail "a library complains in the journal"
journalctl -u qamo-broadcast@roof --no-pager | grep -q "password travel in the clear" ||
  fail "a plain-FTP login is not said to travel in the clear"
ls /var/cache/qamo-broadcast/roof/fontconfig/*cache* >/dev/null || fail "no font cache in the instance's folder"
# WebDAV on libcurl, to a server found by name.
instance dav 's,--server 127.0.0.1 --port 2121,--protocol webdav --server dav.qamo.test --port 8088,'
systemctl start qamo-broadcast@dav
uploaded dav '/srv/dav/cam\$HOME.jpg'
systemctl stop qamo-broadcast@dav
# SFTP on libssh, from a server of the container's own. The instance has no known_hosts: the
# unknown key is refused with its fingerprint, which --ssh-fingerprint then trusts.
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod +x /usr/sbin/policy-rc.d
apt-get install -y -qq --no-install-recommends openssh-server || fail "openssh-server"
rm /usr/sbin/policy-rc.d
useradd -m cam && echo cam:secret | chpasswd
mkdir -p /run/sshd
printf '%s\n' 'ListenAddress 127.0.0.1:2222' 'HostKey /etc/ssh/ssh_host_ed25519_key' \
  'PasswordAuthentication yes' 'UsePAM no' 'PidFile /run/check-sshd.pid' \
  'Subsystem sftp internal-sftp' >/root/check/sshd_config
/usr/sbin/sshd -f /root/check/sshd_config || fail "sshd"
instance sky 's,--server 127.0.0.1 --port 2121,--protocol sftp --server 127.0.0.1 --port 2222,; s,--retry,,'
systemctl start qamo-broadcast@sky
waitfor 'journalctl -u qamo-broadcast@sky --no-pager | grep "host key is not known"' ||
  fail "an unknown host key was not said plainly: \$(journalctl -u qamo-broadcast@sky --no-pager | tail -n 5)"
[ -s "/home/cam/cam\\\$HOME.jpg" ] && fail "a picture went to a server whose host key is unknown"
fingerprint=\$(ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub | cut -d' ' -f2)
sed -i "s,--protocol sftp,--ssh-fingerprint \$fingerprint --protocol sftp," /etc/qamo/sky.conf
systemctl reset-failed qamo-broadcast@sky
systemctl start qamo-broadcast@sky
uploaded sky '/home/cam/cam\$HOME.jpg'
systemctl stop qamo-broadcast@sky
[ -d /var/lib/qamo-broadcast/sky ] || fail "no home folder for the instance"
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
timeout 900 systemd-nspawn -q -D "$root" -M qamo-pkg-check -b --register=no --keep-unit >"$work/boot.log" 2>&1 </dev/null || true
cat "$root/root/check/log"
grep MEASURE "$root/root/check/log" || true
[ "$(cat "$root/root/check/result" 2>/dev/null)" = "failures 0" ]
