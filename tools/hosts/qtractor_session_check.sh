#!/usr/bin/env bash
# qtractor_session_check.sh MODULE.clap OUT_DIR [KIT_DIR]
#
# The plug-in in a real host's session, headless: Qtractor (Debian 12's 0.9.31) on Xvfb with
# JACK's dummy driver plays one long held note through the module; Transport > Panic is chosen
# from the menu halfway through, and the capture must fall silent at once and stay silent while
# the clip still holds the note. Then Qtractor saves the session and quits, opens the saved
# session again: its title must not say the session was modified, and it must quit without
# asking to save.
#
# KIT_DIR (default ../shared/qtractor beside the checkout) holds the headless Qtractor kit:
# mksession.py, which writes the session, and fakeseq.c, the stand-in for a missing ALSA
# sequencer. Prints one line per step and last "qtractor-session: ok" or "... FAIL: reason".
set -u
say() { echo "qtractor-session: $*"; }
fail() { say "FAIL: $*"; exit 1; }

[ $# -ge 2 ] || { echo "usage: $0 MODULE.clap OUT_DIR [KIT_DIR]" >&2; exit 2; }
MODULE=$(readlink -f "$1")
[ -f "$MODULE" ] || fail "no module at $1"
mkdir -p "$2" && OUT=$(cd "$2" && pwd) || fail "cannot create $2"
TOP=$(cd "$(dirname "$0")/../.." && pwd)
KIT=$(readlink -f "${3:-$TOP/../shared/qtractor}")
[ -f "$KIT/mksession.py" ] && [ -f "$KIT/fakeseq.c" ] || fail "no Qtractor kit in $KIT"
PY=/usr/bin/python3
for tool in qtractor jackd jack_capture jack_transport jack_lsp Xvfb xdotool; do
	command -v "$tool" >/dev/null || fail "$tool is not installed (the kit's run.sh installs it)"
done

WORK=$(mktemp -d /tmp/qtractor-session.XXXXXX) || fail "mktemp"
XVFB_PID="" JACKD_PID="" QT_PID="" CAP_PID=""
stop_pid() {
	local pid=$1 i
	[ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
	kill -TERM "$pid" 2>/dev/null
	for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
	kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
	wait "$pid" 2>/dev/null
	return 0
}
cleanup() {
	stop_pid "$CAP_PID"; stop_pid "$QT_PID"; stop_pid "$JACKD_PID"; stop_pid "$XVFB_PID"
	for f in "$WORK"/*.log "$WORK"/*.qtr "$WORK"/*.wav; do [ -f "$f" ] && cp "$f" "$OUT/"; done
	[ -n "${KEEP_WORK:-}" ] && echo "scratch kept in $WORK" >&2 || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

PRELOAD=""
if [ ! -e /dev/snd/seq ]; then
	cc -shared -fPIC -O2 -o "$WORK/fakeseq.so" "$KIT/fakeseq.c" -Wl,--version-script="$KIT/fakeseq.map" -lasound \
		2>"$WORK/cc.log" || fail "building fakeseq.so: $(head -3 "$WORK/cc.log")"
	PRELOAD="$WORK/fakeseq.so"
fi

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for i in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$WORK/display")"
export JACK_DEFAULT_SERVER="qtsession$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$WORK/jackd.log" 2>&1 &
JACKD_PID=$!
for i in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "jackd did not start"
say "Xvfb $DISPLAY, jackd dummy 48000 Hz"

# One note held for 8 s (key 57, 220 Hz) at 120 bpm.
"$PY" - "$WORK/held.mid" <<'PYEOF'
import struct, sys
ppq = 480
def vlq(n):
    out = [n & 0x7F]; n >>= 7
    while n: out.insert(0, 0x80 | (n & 0x7F)); n >>= 7
    return bytes(out)
body = b'\x00\xff\x51\x03' + (500000).to_bytes(3, 'big')
body += vlq(0) + bytes([0x90, 57, 100]) + vlq(8 * 960) + bytes([0x80, 57, 64]) + b'\x00\xff\x2f\x00'
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, ppq) + b'MTrk' + struct.pack('>I', len(body)) + body)
PYEOF
SESSION=$("$PY" "$KIT/mksession.py" "$MODULE" "$WORK" "$WORK/held.mid" --lead-in 0.5) || fail "mksession.py failed"
# The plug-in's state in the session, as Qtractor keeps it (qCompress, base64): a sound that
# differs from the defaults (Attack, id 14, at 0.3) named "Probe", so that a host comparing the
# loaded values with its own defaults sees a difference.
"$PY" - "$SESSION" <<'PYEOF' || fail "could not put a state into the session"
import base64, struct, sys, zlib
blob = b'TPSL' + struct.pack('<II', 3, 1) + struct.pack('<If', 14, 0.3) + struct.pack('<f', 1.0)
pairs = [(b'preset.name', b'Probe')]
blob += struct.pack('<I', len(pairs)) + b''.join(struct.pack('<H', len(k)) + k + struct.pack('<H', len(v)) + v for k, v in pairs)
packed = struct.pack('>I', len(blob)) + zlib.compress(blob)
text = open(sys.argv[1]).read()
config = '<configs><config key="state">%s</config></configs>' % base64.b64encode(packed).decode()
assert '</activated>' in text
text = text.replace('</activated>', '</activated>' + config, 1)
open(sys.argv[1], 'w').write(text)
PYEOF

mkdir -p "$WORK/home/.config/rncbc.org" "$WORK/run"
chmod 700 "$WORK/run"
cat >"$WORK/home/.config/rncbc.org/Qtractor.conf" <<CONF
[Options]
Display\\StdoutCapture=false
Display\\ConfirmRemove=false
Logging\\MessagesLog=true
Logging\\MessagesLogPath=$WORK/messages.log
Transport\\Metronome=false
Transport\\TransportMode=3
Midi\\Metronome=false
Audio\\Metronome=false

[AutoSave]
Enabled=false
CONF

start_qtractor() { # SESSION LOG
	(
		cd "$WORK" || exit 1
		export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
			XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run" QT_QPA_PLATFORM=xcb
		[ -n "$PRELOAD" ] && export LD_PRELOAD="$PRELOAD"
		exec qtractor "$1"
	) >"$WORK/$2" 2>&1 &
	QT_PID=$!
	local opened="" i
	for i in $(seq 600); do
		kill -0 $QT_PID 2>/dev/null || break
		n=$(grep -c 'Open session:' "$WORK/messages.log" 2>/dev/null)
		if [ "${n:-0}" -ge "$3" ] &&
			jack_lsp 2>/dev/null | grep -q '^Qtractor:Master/out_2$'; then opened=1; break; fi
		sleep 0.1
	done
	[ -n "$opened" ] || fail "Qtractor did not open $1: $(tail -2 "$WORK/$2" | tr '\n' ' ')"
	sleep 1.5
}
main_window() { xdotool search --onlyvisible --class qtractor 2>/dev/null | while read -r w; do
	case "$(xdotool getwindowname "$w")" in *Qtractor*) echo "$w"; break ;; esac; done; }
quit_qtractor() { # true when Qtractor quit on SIGTERM by itself (it asks first when the session is dirty)
	local quit=1 i
	kill -TERM $QT_PID
	for i in $(seq 60); do kill -0 $QT_PID 2>/dev/null || break; sleep 0.1; done
	if kill -0 $QT_PID 2>/dev/null; then
		quit=""
		[ -n "${SHOTS:-}" ] && import -window root "$OUT/asked-on-quit.png" 2>/dev/null
	fi
	stop_pid "$QT_PID"; QT_PID=""
	[ -n "$quit" ]
}

start_qtractor "$SESSION" qtractor-1.log 1
sleep 2
title=$(xdotool getwindowname "$(main_window)")
say "Qtractor opened the session: title \"$title\""
case "$title" in *"[modified]"*) fail "the session reads as modified as soon as it is opened" ;; esac

# Play, and choose Transport > Panic 2.5 s into the held note.
jack_capture -jt --no-stdin -dc -p Qtractor:Master/out_1 -p Qtractor:Master/out_2 "$WORK/panic.wav" \
	>"$WORK/capture.log" 2>&1 &
CAP_PID=$!
for i in $(seq 100); do
	[ "$(jack_lsp -c Qtractor:Master/out_2 2>/dev/null | grep -c jack_capture)" -ge 1 ] && break; sleep 0.1
done
echo 'locate 0' | jack_transport >/dev/null 2>&1
sleep 0.5
echo play | jack_transport >/dev/null 2>&1
t_play=$(date +%s.%N)
sleep 3.0
WIN=$(main_window)
xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
# The menu bar's "Transport" (its mnemonic is taken by "Track"), then "Pa&nic".
xdotool mousemove --window "$WIN" 236 8 click 1; sleep 0.5
[ -n "${SHOTS:-}" ] && import -window root "$OUT/panic-menu.png" 2>/dev/null
xdotool key n
t_panic=$(date +%s.%N)
sleep 3.0
echo stop | jack_transport >/dev/null 2>&1
for i in $(seq 100); do kill -0 $CAP_PID 2>/dev/null || break; sleep 0.1; done
stop_pid "$CAP_PID"; CAP_PID=""
[ -s "$WORK/panic.wav" ] || fail "no capture"
panic_at=$(awk -v a="$t_play" -v b="$t_panic" 'BEGIN{printf "%.3f", b - a}')
say "Panic chosen $panic_at s after the transport started"
PANIC_FAILED=""
"$PY" - "$WORK/panic.wav" "$panic_at" <<'PYEOF' || PANIC_FAILED=1
import sys, numpy as np
raw = open(sys.argv[1], 'rb').read()
# jack_capture writes 32-bit float WAV: find the data chunk.
pos = 12; fmt = None; data = None
while pos + 8 <= len(raw):
    cid = raw[pos:pos + 4]; n = int.from_bytes(raw[pos + 4:pos + 8], 'little')
    if cid == b'fmt ': fmt = raw[pos + 8:pos + 8 + n]
    if cid == b'data': data = raw[pos + 8:pos + 8 + n]; break
    pos += 8 + n + (n & 1)
ch = int.from_bytes(fmt[2:4], 'little'); rate = int.from_bytes(fmt[4:8], 'little')
x = np.frombuffer(data, dtype='<f4').reshape(-1, ch)
level = np.abs(x).max(axis=1)
on = np.argmax(level > 1e-3)
win = rate // 100
def peak(a, b): return float(level[int(a):int(b)].max()) if b > a else 0.0
# The onset is the note (0.5 s after the session start); the capture's own start is unknown, so
# the Panic moment is found as the drop: the last 10-ms window above -60 dBFS.
loud = [i for i in range(on, len(level) - win, win) if peak(i, i + win) > 1e-3]
drop = loud[-1] + win
held_s = (drop - on) / rate
print("qtractor-session:   note from %.3f s, sounding until %.3f s (%.2f s held), then peak %.1f dBFS until the end"
      % (on / rate, drop / rate, held_s, 20 * np.log10(max(peak(drop + rate // 50, len(level)), 1e-12))))
# Panic came about 2.5 s into the note: the note must end there, far before its own 8 s.
ok = 1.5 < held_s < 4.5 and peak(drop + rate // 50, len(level)) < 1e-5 and len(level) - drop > rate
sys.exit(0 if ok else 1)
PYEOF

# Save (SIGUSR1), quit, reopen the saved session: it must not open as modified.
kill -USR1 $QT_PID
for i in $(seq 50); do grep -q 'Save session:' "$WORK/messages.log" && break; sleep 0.1; done
grep -q 'Save session:' "$WORK/messages.log" || fail "Qtractor did not save"
cp "$WORK/$(basename "$SESSION")" "$WORK/saved.qtr"
grep -q '<config key="state">' "$WORK/saved.qtr" || fail "the saved session holds no plug-in state"
quit_qtractor || fail "Qtractor asked to save the session it had just saved"
start_qtractor "$WORK/saved.qtr" qtractor-2.log 2
sleep 3
title=$(xdotool getwindowname "$(main_window)")
say "reopened: title \"$title\""
case "$title" in *"[modified]"*) fail "the reopened session reads as modified" ;; esac
if grep -qi "misbehaving" "$WORK"/qtractor-*.log; then
	say "the plug-in reported: $(grep -hi misbehaving "$WORK"/qtractor-*.log | sort -u | tr '\n' '|')"
fi
quit_qtractor || fail "the reopened session is dirty: Qtractor asked to save it on quit"
[ -z "$PANIC_FAILED" ] || fail "the held note did not stop at Panic"
say "ok"
