#!/usr/bin/env bash
# The Debian packages as scripts/package builds them from the already built tree: their contents and
# control data, lintian without errors, the service unit checked by systemd, and a man page that
# documents every option of the server's README.
#   package_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mapfile -t packages < <("$source_dir/scripts/package" "$build_dir" "$out")
[ ${#packages[@]} -eq 2 ] || fail "expected two packages, got: ${packages[*]}"
client=${packages[0]}
server=${packages[1]}

contains() { dpkg-deb -c "$1" | awk '{print $6}' | grep -qx "./$2" || fail "$(basename "$1") lacks /$2"; }
for path in usr/bin/zorvek usr/share/applications/zorvek.desktop usr/share/metainfo/pl.kervalo.zorvek.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/zorvek.svg usr/share/icons/hicolor/48x48/apps/zorvek.png \
    usr/share/icons/hicolor/256x256/apps/zorvek.png usr/share/man/man1/zorvek.1.gz usr/share/doc/zorvek/copyright; do
    contains "$client" "$path"
done
for path in usr/bin/zorvek-server lib/systemd/system/zorvek-server.service etc/default/zorvek-server \
    usr/share/man/man8/zorvek-server.8.gz usr/share/doc/zorvek-server/copyright; do
    contains "$server" "$path"
done
dpkg-deb -f "$client" Package | grep -qx zorvek || fail "client package name"
dpkg-deb -f "$server" Depends | grep -q adduser || fail "server does not depend on adduser"
dpkg-deb -I "$server" conffiles | grep -qx /etc/default/zorvek-server || fail "default file is no conffile"
dpkg-deb -I "$server" postinst | grep -q 'adduser --system' || fail "postinst does not create the user"
# Root owns every file; nothing is writable by others.
dpkg-deb -c "$client" "$server" 2>/dev/null | awk '$2 != "root/root" || $1 ~ /w.$/' | grep . && fail "ownership or mode"

# Every option of the README's table is in the man page.
man_page=$(mktemp)
dpkg-deb --fsys-tarfile "$server" | tar -xOf - ./usr/share/man/man8/zorvek-server.8.gz | gunzip | sed 's/\\-/-/g' >"$man_page"
for option in $(grep -oE '^\| `--[a-z-]+' "$source_dir/service/README.md" | sed 's/^| `//'); do
    grep -q -- "$option" "$man_page" || fail "the man page lacks $option"
done
rm -f "$man_page"

lintian_log=$out/lintian.log
lintian --tag-display-limit 0 "$client" "$server" >"$lintian_log" 2>&1 || true
cat "$lintian_log"
grep -q '^E: ' "$lintian_log" && fail "lintian reports errors"

if command -v systemd-analyze >/dev/null; then
    unit_dir=$(mktemp -d)
    dpkg-deb -x "$server" "$unit_dir"
    # Paths in the unit point into the extracted tree's copy of the program.
    sed -i "s|/usr/bin/zorvek-server|$unit_dir/usr/bin/zorvek-server|" "$unit_dir/lib/systemd/system/zorvek-server.service"
    verify_log=$(systemd-analyze verify "$unit_dir/lib/systemd/system/zorvek-server.service" 2>&1 || true)
    rm -rf "$unit_dir"
    echo "$verify_log" | grep -v -e 'Failed to connect' -e 'not running' -e "Command 'man " -e '^$' | grep -i 'zorvek-server.service' \
        && fail "systemd-analyze verify: $verify_log"
fi
echo "packages: OK"
