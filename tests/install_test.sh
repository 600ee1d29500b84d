#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as an installed program would be used:
# the data from share/kv500/, every written file under the user's own folders.
#   tests/install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
# The install writes its list to BUILD_DIR/install_manifest.txt: keep the one of a real install.
manifest=$build/install_manifest.txt
[ -e "$manifest" ] && cp -p "$manifest" "$tmp/manifest.saved"
restore() {
    if [ -e "$tmp/manifest.saved" ]; then cp -p "$tmp/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    chmod -R u+rwX "$tmp" 2>/dev/null
    rm -rf "$tmp"
}
trap restore EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$manifest" "$tmp/manifest"
sleep 0.01; touch "$tmp/installed"
for f in bin/kv500 bin/kv500cli bin/kv500-devsim share/kv500/DEFAULT.CFG share/kv500/Step1.bmp \
         share/kv500/Step2.bmp share/kv500/Step3.bmp share/bash-completion/completions/kv500cli; do
    [ -e "$prefix/$f" ] || fail "$f not installed"
done
for page in kv500 kv500cli kv500-devsim; do
    ls "$prefix/share/man/man1/$page.1"* >/dev/null 2>&1 || fail "manual page $page not installed"
done
[ -z "$(ls "$prefix/bin" | grep -v '^kv500')" ] || fail "data beside the installed programs"
if [ -e "$source/data/kv500.desktop" ]; then
    [ -e "$prefix/share/applications/kv500.desktop" ] || fail "desktop entry not installed"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$prefix/share/applications/kv500.desktop" || fail "desktop entry rejected"
    fi
    ls "$prefix"/share/icons/hicolor/*/apps/kv500.* >/dev/null 2>&1 || fail "icon not installed"
fi
if command -v man >/dev/null; then
    MANPAGER=cat MANWIDTH=80 man -l "$prefix/share/man/man1/kv500cli.1"* 2>/dev/null | grep -q 'kv500cli' ||
        fail "man cannot show kv500cli(1)"
    # Japanese lines wrapped where a reader expects: within the width, no digit left alone on a
    # line, no line that begins with a closing mark.
    for page in kv500 kv500cli kv500-devsim; do
        text=$(MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$prefix/share/man/man1/$page.1"* 2>/dev/null)
        widest=$(printf '%s\n' "$text" | LC_ALL=C.UTF-8 wc -L)
        [ "$widest" -le 80 ] || fail "$page(1) has a line of $widest columns: $(printf '%s\n' "$text" | LC_ALL=C.UTF-8 awk 'length($0) > 60' | head -3)"
        lone=$(printf '%s\n' "$text" | grep -nE '^ *[0-9]+ *$' || true)
        [ -z "$lone" ] || fail "$page(1) has a digit alone on a line: $lone"
        closing=$(printf '%s\n' "$text" | grep -nE '^ *(。|、|）|」)' || true)
        [ -z "$closing" ] || fail "$page(1) has a line that begins with a closing mark: $closing"
    done
fi

# The completion offers the commands, COM numbers and settings files.
completion=$(mkdir "$tmp/files" && cd "$tmp/files" && touch 事務所.INI notes.txt && bash -c '
    source "$1"
    t() { COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); _kv500cli; echo "${COMPREPLY[*]}"; }
    t kv500cli ""; t kv500cli set-port ""; t kv500cli check ""; t kv500cli write x.INI --s' _ "$prefix/share/bash-completion/completions/kv500cli")
echo "$completion" | sed -n 1p | grep -q 'set-port' || fail "completion of commands: $completion"
echo "$completion" | sed -n 2p | grep -q 'COM1 COM2' || fail "completion of COM numbers: $completion"
[ "$(echo "$completion" | sed -n 3p)" = "事務所.INI" ] || fail "completion of settings files: $completion"
echo "$completion" | sed -n 4p | grep -q -- '--strict' || fail "completion of write options: $completion"

# A user's session: a home of its own, nothing else writable that matters.
export HOME=$tmp/home
unset XDG_CONFIG_HOME XDG_STATE_HOME
mkdir -p "$HOME/work"
cd "$HOME/work"
cli=$prefix/bin/kv500cli
"$cli" --help | grep 'new --type' >/dev/null || fail "--help"
[ "$("$cli" --version)" = "kv500cli $("$cli" --version | cut -d' ' -f2)" ] || fail "--version"
"$prefix/bin/kv500" --version >/dev/null || fail "kv500 --version"
# The window finds its icon in the installed icon theme folder (no complaint about a file beside
# the program).
shown=$(QT_QPA_PLATFORM=offscreen KV500_EXIT_WHEN_SHOWN=1 timeout 60 "$prefix/bin/kv500" 2>"$tmp/kv500.err") ||
    fail "kv500 did not show its window: $(cat "$tmp/kv500.err")"
[ "$shown" = "$(printf 'mapped\nshown')" ] || fail "kv500 printed $shown"
! grep -q 'QIODevice\|kv500.png' "$tmp/kv500.err" || fail "icon not found: $(cat "$tmp/kv500.err")"
"$prefix/bin/kv500-devsim" --version >/dev/null || fail "kv500-devsim --version"
set +e
"$cli" frobnicate 2>/dev/null; [ $? -eq 2 ] || fail "wrong usage exits 2"
set -e
"$cli" new --type A -o 事務所.INI
"$cli" image 事務所.INI -o 事務所.bin
"$cli" decode 事務所.bin --type A -o 読出し.INI
cmp -s 事務所.INI 読出し.INI || fail "decode of the image differs from the file"
"$cli" new --type A -o 事務所.INI --force   # the old file goes to backup.ini
# A sheet made without a runtime folder (root, a service, sudo) says nothing but its result.
env -u XDG_RUNTIME_DIR "$cli" sheet 事務所.INI -o 事務所.pdf 2>"$tmp/sheet.err" || fail "sheet: $(cat "$tmp/sheet.err")"
[ ! -s "$tmp/sheet.err" ] || fail "sheet printed: $(cat "$tmp/sheet.err")"
head -c 5 事務所.pdf | grep -q '%PDF' || fail "sheet made no PDF"
"$cli" set-port COM1 /dev/null --force
"$cli" ports | grep -q '^COM1 /dev/null' || fail "ports"
[ -f "$HOME/.config/kv500/kv500.CFG" ] || fail "preferences not in ~/.config/kv500"
[ -f "$HOME/.local/state/kv500/backup.ini" ] || fail "backup not in ~/.local/state/kv500"
written=$(find "$prefix" -newer "$tmp/installed")
[ -z "$written" ] || fail "written into the installation: $written"

# XDG folders given by the environment.
export XDG_CONFIG_HOME=$tmp/cfg XDG_STATE_HOME=$tmp/state
"$cli" set-port COM2 /dev/null --force
[ -f "$XDG_CONFIG_HOME/kv500/kv500.CFG" ] || fail "XDG_CONFIG_HOME not used"

# Missing data after install: a message that names the file, exit 1.
mv "$prefix/share/kv500/DEFAULT.CFG" "$tmp/DEFAULT.CFG"
set +e
msg=$("$cli" decode-message 1 2>&1); rc=$?
set -e
[ $rc -eq 1 ] || fail "missing data: exit $rc"
echo "$msg" | grep -q "share/kv500/DEFAULT.CFG" || fail "missing data not named: $msg"
mv "$tmp/DEFAULT.CFG" "$prefix/share/kv500/DEFAULT.CFG"

# Uninstall as the README says: nothing of the installation is left.
xargs rm -f < "$tmp/manifest"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "install test passed"
