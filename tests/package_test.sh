#!/usr/bin/env bash
# Builds the Debian package of a build folder into a temporary folder and looks into it: its
# name, version, file list, dependencies and description; lintian, appstreamcli and
# desktop-file-validate where they are installed.
#   tests/package_test.sh BUILD_DIR VERSION
# Exits 77 (skipped) without dpkg-dev.
set -euo pipefail
build=$1
version=$2
for tool in dpkg-deb dpkg-shlibdeps cpack; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" > "$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$tmp/out/kv500_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$tmp/out")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kv500 ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), project $version"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#; s#/$##' | grep -v '^$' | sort > "$tmp/files"
for f in /usr/bin/kv500 /usr/bin/kv500cli /usr/bin/kv500-devsim \
         /usr/share/kv500/DEFAULT.CFG /usr/share/kv500/Step1.bmp /usr/share/kv500/Step2.bmp /usr/share/kv500/Step3.bmp \
         /usr/share/applications/kv500.desktop /usr/share/icons/hicolor/128x128/apps/kv500.png \
         /usr/share/man/man1/kv500.1.gz /usr/share/man/man1/kv500cli.1.gz /usr/share/man/man1/kv500-devsim.1.gz \
         /usr/share/bash-completion/completions/kv500cli \
         /usr/share/doc/kv500/copyright /usr/share/doc/kv500/changelog.gz; do
    grep -qxF "$f" "$tmp/files" || fail "$f not in the package"
done
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$tmp/files") || fail "no metainfo file"
outside=$(grep -v '^/usr' "$tmp/files" | grep -vx '' || true)
[ -z "$outside" ] || fail "outside /usr: $outside"

# Libraries from the programs, fonts, Qt's display plugins and the register's SQLite driver by name.
depends=$(field Depends)
for d in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libserialport0 \
         fonts-ipafont-gothic fonts-ipafont-mincho qt6-qpa-plugins libqt6sql6 libqt6sql6-sqlite; do
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$d" || fail "$d not in Depends: $depends"
done
# The completion is only loaded with bash-completion.
field Recommends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx bash-completion ||
    fail "bash-completion not recommended: $(field Recommends)"
description=$(field Description)
[ "$(echo "$description" | wc -l)" -ge 3 ] || fail "no long description: $description"
echo "$description" | grep -q '非常通報装置' || fail "no Japanese description"
echo "$description" | grep -q 'setting tool of the Kavrin 500' || fail "no English description"

mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
file "$tmp/root/usr/bin/kv500cli" 2>/dev/null | grep -q 'not stripped' && fail "programs not stripped"
id=$(basename "$metainfo" .metainfo.xml)
grep -q "<id>$id</id>" "$tmp/root$metainfo" || fail "metainfo id is not $id"
grep -q '<launchable type="desktop-id">kv500.desktop</launchable>' "$tmp/root$metainfo" || fail "launchable"
for b in kv500 kv500cli kv500-devsim; do
    grep -q "<binary>$b</binary>" "$tmp/root$metainfo" || fail "metainfo does not provide $b"
done
grep -q '^Exec=kv500 %f$' "$tmp/root/usr/share/applications/kv500.desktop" || fail "desktop entry Exec"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$tmp/root/usr/share/applications/kv500.desktop" || fail "desktop entry rejected"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$tmp/root$metainfo" || fail "appstreamcli validate"
else
    echo "appstreamcli not installed: metainfo not validated"
fi
if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" > "$tmp/lintian.log" 2>&1 || true
    cat "$tmp/lintian.log"
    ! grep -q '^E: ' "$tmp/lintian.log" || fail "lintian reports errors"
else
    echo "lintian not installed: package not checked"
fi
echo "package test passed: $(basename "$deb")"
