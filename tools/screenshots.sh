#!/usr/bin/env bash
# Starts the program under Xvfb and saves screenshots of its windows into docs/:
#   select-type.png  the device-type choice
#   main-tab1.png, main-tab2.png, main-tab3.png  the main window with a sample file, each tab
#   about.png, trace.png  the about box and the service window (Ctrl+Shift+D)
#   ports.png, wizard.png the port dialog (with device names) and the first page of the wizard
#   compare.png           the compare window (本体と比較 against kv500-devsim)
#   sheet.png             the first page of a settings sheet (kv500cli sheet, pdftoppm)
#   answer.png, file-dialog.png  the answering-service editor and the file dialog
#   monitor.png      the line monitor with its 通話 pane, fed a scripted session by kv500-devsim
#   outer-frame.png  the digit picker in its frame, under the openbox window manager (which
#                    shows title-bar buttons whatever a window's flags and Motif hints ask)
#   history.png      the history window over a register of a few transfers to kv500-devsim and
#                    a session of kv500cli monitor on it
#   session.png      that session opened from the history window: its lines, calls and timeline
# tools/screenshots.sh history: those two alone.
# Needs xvfb-run, xdotool, ImageMagick's import and openbox (installed when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BIN=${BIN:-$ROOT/build/bin}
OUT=$ROOT/docs

if [ -z "${KV_SCREENSHOT_INNER:-}" ]; then
  need=()
  command -v xvfb-run >/dev/null || need+=(xvfb xauth)
  command -v xdotool >/dev/null || need+=(xdotool)
  command -v import >/dev/null || need+=(imagemagick)
  command -v openbox >/dev/null || need+=(openbox)
  if [ ${#need[@]} -gt 0 ]; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
  fi
  [ -x "$BIN/kv500" ] || bash tools/build.sh
  mkdir -p "$OUT"
  KV_SCREENSHOT_INNER=1 exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$@"
fi

# A program folder of its own, so that the preferences and logs of build/bin stay untouched.
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
cp "$BIN"/kv500 "$BIN"/kv500cli "$BIN"/DEFAULT.CFG "$BIN"/Step*.bmp "$BIN"/kv500.png "$WORK"/
# A whole settings file (every key, so that opening it asks nothing) with the given fields.
site_file() {
  local path=$1; shift
  "$WORK/kv500cli" new --type A -o "$path" --force >/dev/null
  "$WORK/kv500cli" set "$path" "$@" >/dev/null
}
SAMPLE="$WORK/事務所.INI"
site_file "$SAMPLE" 電話番号1=0312345678 通報種別1=1 電話番号2=09012345678 通報種別2=2 "センター番号2=0990512001D5D2D9#D1D8#D1D7"

window() {  # the id of the visible window whose name matches, waiting for it
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "no window $1" >&2; exit 1
}
shot() { sleep 0.5; import -window "$1" "$OUT/$2"; echo "docs/$2"; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# 履歴: a register of its own, filled by kv500cli writes and reads of a few site files.
history_shot() {
  cp "$BIN"/kv500cli "$WORK"/
  export KV500_REGISTER="$WORK/register.sqlite3"
  local n=0 codes=(１０１ １０２ １０３)
  for site in 本社 倉庫 第二工場; do
    n=$((n + 1))
    "$WORK/kv500cli" new --type A -o "$WORK/$site.INI" --force
    "$WORK/kv500cli" set "$WORK/$site.INI" "電話番号1=031234567$n" 通報種別1=1 "電話番号2=0,,045999888$n" 通報種別2=1 \
      "識別コード=${codes[$((n - 1))]}" >/dev/null
    "$BIN/kv500-devsim" --instant --power-on-delay 50 --save "$WORK/memory$n.bin" > "$WORK/devsim.out" 2>/dev/null & SIM=$!
    for _ in $(seq 50); do [ -s "$WORK/devsim.out" ] && break; sleep 0.1; done
    "$WORK/kv500cli" write "$WORK/$site.INI" --port "$(head -1 "$WORK/devsim.out")" >/dev/null 2>&1 || true
    kill $SIM; wait $SIM 2>/dev/null || true
    "$BIN/kv500-devsim" --instant --power-on-delay 50 --memory "$WORK/memory$n.bin" > "$WORK/devsim.out" 2>/dev/null & SIM=$!
    for _ in $(seq 50); do [ -s "$WORK/devsim.out" ] && break; sleep 0.1; done
    "$WORK/kv500cli" compare "$WORK/$site.INI" --port "$(head -1 "$WORK/devsim.out")" >/dev/null 2>&1 || true
    kill $SIM; wait $SIM 2>/dev/null || true
  done
  "$BIN/kv500-devsim" --instant --power-on-delay 50 --fault wrong-model > "$WORK/devsim.out" 2>/dev/null & SIM=$!
  for _ in $(seq 50); do [ -s "$WORK/devsim.out" ] && break; sleep 0.1; done
  "$WORK/kv500cli" write "$WORK/倉庫.INI" --port "$(head -1 "$WORK/devsim.out")" >/dev/null 2>&1 || true
  kill $SIM; wait $SIM 2>/dev/null || true
  # A monitor session of a few test calls.
  printf '%s\n' '!A7' '!AA' 'wait 400' '!22' 'wait 900' '!22' 'wait 900' '!22' 'wait 300' '!95' 'wait 200' '!9B' 'wait 300' '!A6' \
    'wait 600' '!A7' '!AA' 'wait 500' '!23' 'wait 400' '!23' 'wait 200' '!A6' 'wait 700' \
    '!A5' 'wait 300' '!A7' '!E0' '0312345678' 'wait 500' '!91' 'wait 400' '!A6' > "$WORK/events.txt"
  "$BIN/kv500-devsim" --instant --power-on-delay 50 --events "$WORK/events.txt" > "$WORK/devsim.out" 2>/dev/null & SIM=$!
  for _ in $(seq 50); do [ -s "$WORK/devsim.out" ] && break; sleep 0.1; done
  "$WORK/kv500cli" monitor --port "$(head -1 "$WORK/devsim.out")" >/dev/null 2>&1 & MON=$!
  sleep 9
  kill -INT $MON; wait $MON 2>/dev/null || true
  kill $SIM; wait $SIM 2>/dev/null || true
  "$WORK/kv500" "$WORK/本社.INI" & PID=$!
  MAIN=$(window 'Kavrin 500A')
  xdotool windowmove "$MAIN" 0 0
  click "$MAIN" 30 8; sleep 0.3      # ﾌｧｲﾙ(F)
  xdotool key y                      # 履歴(Y)
  HISTORY=$(window '履歴')
  xdotool windowmove "$HISTORY" 0 0; sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$HISTORY")"
  click "$HISTORY" 200 60            # the newest record: the session
  shot "$HISTORY" history.png
  xdotool key Return                 # opens it
  SESSION=$(window '監視の記録')
  xdotool windowmove "$SESSION" 0 0
  shot "$SESSION" session.png
  kill $PID; wait $PID 2>/dev/null || true
  unset KV500_REGISTER
}
if [ "${1:-}" = history ]; then history_shot; exit 0; fi

"$WORK/kv500" & PID=$!
SEL=$(window '設定機種の選択')
shot "$SEL" select-type.png
kill $PID; wait $PID 2>/dev/null || true

"$WORK/kv500" "$SAMPLE" & PID=$!
MAIN=$(window 'Kavrin 500A')
xdotool windowmove "$MAIN" 0 0
shot "$MAIN" main-tab1.png
# Tab places: the menu bar, then the tab strip 72 pixels below the top of the client area.
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
MENU=$((HEIGHT - 503))
TABY=$((MENU + 84))
click "$MAIN" 130 "$TABY"; shot "$MAIN" main-tab2.png
click "$MAIN" 240 "$TABY"; shot "$MAIN" main-tab3.png
click "$MAIN" 40 "$TABY"
xdotool key --window "$MAIN" ctrl+shift+d
TRACE=$(window '非表示用フォーム')
shot "$TRACE" trace.png
click "$MAIN" 295 8; sleep 0.3     # ヘルプ(H)
click "$MAIN" 310 30               # バージョン情報
ABOUT=$(window 'バージョン情報')
shot "$ABOUT" about.png
kill $PID; wait $PID 2>/dev/null || true

# The answering-service editor, modal: a run of its own.
"$WORK/kv500" "$SAMPLE" & PID=$!
MAIN=$(window 'Kavrin 500A')
xdotool windowmove "$MAIN" 0 0
click "$MAIN" 60 196               # 留守電対応... of destination 1
shot "$(window '留守番電話設定')" answer.png
kill $PID; wait $PID 2>/dev/null || true

# The port dialog, with ports given device paths in the preferences, and the first page of the
# transfer wizard.
printf '%s\r\n' '[KV500設定]' 'COM自動=False' 'COMポート=2' '[COMポート割当]' 'COM1=/dev/ttyUSB0' 'COM2=/dev/pts/3' \
  'COM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0' 'COM6=/dev/ttyACM0' 'COM7=/dev/ttyS0' |
  iconv -f UTF-8 -t CP932 > "$WORK/kv500.CFG"
"$WORK/kv500" "$SAMPLE" & PID=$!
MAIN=$(window 'Kavrin 500A')
xdotool windowmove "$MAIN" 0 0
click "$MAIN" 195 8                # 通信ﾎﾟｰﾄ設定(O)
PORTS=$(window '通信ﾎﾟｰﾄ設定')
shot "$PORTS" ports.png
xdotool key --window "$PORTS" Escape 2>/dev/null || true
kill $PID; wait $PID 2>/dev/null || true
rm -f "$WORK/kv500.CFG"
VOICE="$WORK/音声.INI"             # settings without errors, so the check lets the transfer start
site_file "$VOICE" 電話番号1=0312345678 通報種別1=1
"$WORK/kv500" "$VOICE" & PID=$!
MAIN=$(window 'Kavrin 500A')
xdotool windowmove "$MAIN" 0 0
click "$MAIN" 110 8; sleep 0.3     # 設定ﾃﾞｰﾀ転送(R)
xdotool key s                      # 本体に設定を転送する(S)
WIZARD=$(window '設定内容の転送')
shot "$WIZARD" wizard.png
kill $PID; wait $PID 2>/dev/null || true

# The compare window: the sample file against a simulated device that holds it with two changes,
# read through the wizard.
if [ -x "$BIN/kv500cli" ] && [ -x "$BIN/kv500-devsim" ]; then
  cp "$BIN"/kv500cli "$WORK"/
  CHANGED="$WORK/変更.INI"
  site_file "$CHANGED" 電話番号1=0312345678 通報種別1=1 電話番号2=09087654321 通報種別2=2 "センター番号2=0990512001D5D2D9#D1D8#D1D7" 接点メッセージ3=ガス漏れ警報
  "$WORK/kv500cli" image "$CHANGED" -o "$WORK/memory.bin"
  "$BIN/kv500-devsim" --instant --memory "$WORK/memory.bin" --power-on-delay 500 --auto-unplug 300 \
    > "$WORK/devsim.out" 2>/dev/null & SIM=$!
  for _ in $(seq 50); do [ -s "$WORK/devsim.out" ] && break; sleep 0.1; done
  "$WORK/kv500cli" set-port COM1 "$(head -1 "$WORK/devsim.out")" >/dev/null
  "$WORK/kv500" "$SAMPLE" & PID=$!
  MAIN=$(window 'Kavrin 500A')
  xdotool windowmove "$MAIN" 0 0
  click "$MAIN" 110 8; sleep 0.3   # 設定ﾃﾞｰﾀ転送(R)
  xdotool key c                    # 本体と比較(C)
  READ=$(window '本体と比較する')
  eval "$(xdotool getwindowgeometry --shell "$READ")"
  click "$READ" $((WIDTH - 168)) $((HEIGHT - 47)); sleep 4   # 次へ: the read
  click "$READ" $((WIDTH - 168)) $((HEIGHT - 47)); sleep 0.5 # 次へ once the cable is out
  click "$READ" $((WIDTH - 61)) $((HEIGHT - 47))             # 閉じる
  COMPARE=$(window '本体と比較')
  shot "$COMPARE" compare.png
  kill $PID $SIM; wait $PID $SIM 2>/dev/null || true
fi

history_shot

# The first page of the settings sheet of the sample site file (poppler-utils' pdftoppm).
if [ -x "$BIN/kv500cli" ] && command -v pdftoppm >/dev/null; then
  cp "$BIN"/kv500cli "$WORK"/
  cp tests/fixtures/site-a.INI "$WORK/事務所.INI"
  "$WORK/kv500cli" sheet "$WORK/事務所.INI" -o "$WORK/事務所.pdf" --force
  pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$WORK/事務所.pdf" "$OUT/sheet"
  echo "docs/sheet.png"
fi
# Frames, under a window manager that shows title-bar buttons whatever the hints ask.
openbox >/dev/null 2>&1 & WM=$!
sleep 1
frame() {  # the window and its frame out of the whole screen
  eval "$(xdotool getwindowgeometry --shell "$1")"
  sleep 0.5
  import -window root -crop "$((WIDTH + 16))x$((HEIGHT + 48))+$((X - 8))+$((Y - 40))" +repage "$OUT/$2"
  echo "docs/$2"
}
"$WORK/kv500" "$SAMPLE" & PID=$!
MAIN=$(window 'Kavrin 500A')
xdotool windowmove "$MAIN" 200 200; sleep 0.5
click "$MAIN" 327 168              # 外線発信番号... of destination 1
OUTER=$(window '外線発信番号')
frame "$OUTER" outer-frame.png
kill $PID; wait $PID 2>/dev/null || true
# The file dialog (its keys need the window manager's focus).
"$WORK/kv500" "$SAMPLE" & PID=$!
MAIN=$(window 'Kavrin 500A')
xdotool windowactivate --sync "$MAIN"; sleep 0.3
xdotool key ctrl+o
shot "$(window 'ﾌｧｲﾙを開く')" file-dialog.png
kill $PID; wait $PID 2>/dev/null || true
# The line monitor (its keys need the window manager's focus too), watching a simulated device
# that plays a few calls: rings and digits, a busy line, an incoming call, one still ringing.
if [ -x "$BIN/kv500cli" ] && [ -x "$BIN/kv500-devsim" ]; then
  cp "$BIN"/kv500cli "$WORK"/
  printf '%s\n' '!A7' 'wait 300' '!AA' 'wait 600' '!22' 'wait 1500' '!22' 'wait 1500' '!22' 'wait 900' '!95' \
    'wait 250' '!9B' 'wait 700' '!A6' 'wait 1500' \
    '!A7' 'wait 300' '!AA' 'wait 500' '!23' 'wait 500' '!23' 'wait 600' '!A6' 'wait 1500' \
    '!A5' 'wait 800' '!A7' 'wait 300' '!E0' '0312345678' 'wait 900' '!91' 'wait 400' '!92' 'wait 600' '!A6' \
    'wait 1200' '!A7' 'wait 300' '!AA' 'wait 600' '!22' 'wait 1500' '!22' > "$WORK/calls.txt"
  "$BIN/kv500-devsim" --instant --events "$WORK/calls.txt" --power-on-delay 300 > "$WORK/devsim.out" 2>/dev/null & SIM=$!
  for _ in $(seq 50); do [ -s "$WORK/devsim.out" ] && break; sleep 0.1; done
  "$WORK/kv500cli" set-port COM1 "$(head -1 "$WORK/devsim.out")" >/dev/null
  cp tests/fixtures/site-a.INI "$WORK/監視.INI"   # a whole file: no question before the window
  "$WORK/kv500" "$WORK/監視.INI" & PID=$!
  MAIN=$(window 'Kavrin 500A')
  xdotool windowactivate --sync "$MAIN"; sleep 0.3
  xdotool key alt+f; sleep 0.3
  for _ in 1 2 3 4 5 6 7; do xdotool key Down; sleep 0.05; done
  xdotool key Return               # ログ表示...
  MON=$(window ' - KV500')
  xdotool windowmove "$MON" 0 0
  sleep 19                         # the session plays
  shot "$MON" monitor.png
  kill $PID $SIM; wait $PID $SIM 2>/dev/null || true
fi
kill $WM 2>/dev/null || true
