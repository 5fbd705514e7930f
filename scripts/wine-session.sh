# shellcheck shell=bash
# Shared helpers for running Windows programs under Wine in a virtual desktop, sourced by run.sh,
# longrun.sh and the end-to-end suite. Not a program of its own.
#
#   source scripts/wine-session.sh
#   wine_session_start [auto|xvfb]   # X display, private prefix, clean-up on exit
#   wine "$program" /s &             # runs in the virtual desktop of the prefix
#   wine_session_screenshot out.png  # the 800 x 600 picture at the desktop's top-left corner
#
# wine_session_start sets DISPLAY, WINEPREFIX and WINEDEBUG and installs an EXIT trap that kills
# every process of the prefix (wineserver -k) and the Xvfb it started; a script that sources this
# file must not install an EXIT trap of its own.
#
# Settings, from the environment:
#   MIZUVANE_WINEPREFIX  the prefix (default: <repo>/build/wine-prefix); made once, then reused
#   MIZUVANE_XVFB_SCREEN Xvfb's screen (default: 1024x768x24)
#   MIZUVANE_WINE_RENDERER  gl (default: Wine's own choice, OpenGL; on Xvfb that is Mesa's software
#                        rasteriser) or gdi (Wine draws DirectDraw surfaces on the CPU itself,
#                        far cheaper without a GPU). Applied to the cached prefix at each start.
#
# The prefix replaces the font "MS UI Gothic", which Wine links in for Japanese text and does not
# have, with IPAGothic (Debian's fonts-ipafont-gothic): else the saver's Japanese messages show
# as empty squares.
#
# Why a virtual desktop: on a plain X server Wine cannot switch to 800 x 600 x 8. Inside a desktop
# window of its own it can, the palette and the flips work, and xdotool's events reach the program.

WINE_SESSION_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Bumped when the prefix's set-up changes, so that an old cached prefix is made again.
WINE_SESSION_PREFIX_STAMP="mizuvane-prefix 2"
WINE_SESSION_DESKTOP_SIZE="1024x768"

WINE_SESSION_XVFB_PID=""
WINE_SESSION_TMP=""
WINE_SESSION_ACTIVE=0

wine_session_log() { printf 'wine-session: %s\n' "$*" >&2; }

# Waits up to $1 seconds (fractions allowed) for the command "${@:2}" to succeed.
wine_session_poll() {
    local timeout=$1
    shift
    local deadline=$((SECONDS + ${timeout%.*} + 1))
    while ((SECONDS < deadline)); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    "$@"
}

wine_session_display_reachable() {
    [[ -n "${DISPLAY:-}" ]] && timeout 5 xdpyinfo >/dev/null 2>&1
}

# shellcheck source=scripts/xvfb.sh
source "$WINE_SESSION_ROOT/scripts/xvfb.sh"

_wine_session_start_xvfb() {
    xvfb_start "$WINE_SESSION_TMP" "${MIZUVANE_XVFB_SCREEN:-1024x768x24}" || return 1
    WINE_SESSION_XVFB_PID=$XVFB_PID
    printf '%s %s\n' "$WINE_SESSION_XVFB_PID" "$DISPLAY" >"$WINEPREFIX.xvfb"
    wine_session_log "Xvfb on $DISPLAY"
}

# A session killed without its trap (SIGKILL from a test timeout) leaves its Xvfb behind; the pid
# file names it, and the command line must still match before it is ended.
_wine_session_reap_stale_xvfb() {
    local pid display
    [[ -f "$WINEPREFIX.xvfb" ]] || return 0
    read -r pid display <"$WINEPREFIX.xvfb" || true
    rm -f "$WINEPREFIX.xvfb"
    [[ -n "$pid" && -r "/proc/$pid/cmdline" ]] || return 0
    if tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q '^Xvfb .*-displayfd'; then
        wine_session_log "ending Xvfb $pid ($display) left by an earlier session"
        kill "$pid" 2>/dev/null || true
    fi
}

_wine_session_make_prefix() {
    local stamp
    stamp="$WINE_SESSION_PREFIX_STAMP, $(wine --version 2>/dev/null)"
    if [[ -f "$WINEPREFIX/.mizuvane" && "$(cat "$WINEPREFIX/.mizuvane")" == "$stamp" ]]; then
        return 0
    fi
    wine_session_log "making the Wine prefix $WINEPREFIX (once; takes a few seconds)"
    local started=$SECONDS
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # No display while the prefix is made, and no Mono or Gecko: nothing may wait for a click.
    if ! (unset DISPLAY
        export WINEDLLOVERRIDES="mscoree,mshtml="
        wineboot -i &&
            wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f &&
            wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
                /d "$WINE_SESSION_DESKTOP_SIZE" /f &&
            wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS UI Gothic" \
                /d IPAGothic /f &&
            wineserver -w) >"$WINE_SESSION_TMP/wineboot.log" 2>&1; then
        wine_session_log "making the prefix failed:"
        cat "$WINE_SESSION_TMP/wineboot.log" >&2
        return 1
    fi
    printf '%s' "$stamp" >"$WINEPREFIX/.mizuvane"
    wine_session_log "prefix ready after $((SECONDS - started)) s"
}

_wine_session_set_renderer() {
    local want=${MIZUVANE_WINE_RENDERER:-gl} have=gl
    grep -q '^"renderer"="gdi"' "$WINEPREFIX/user.reg" 2>/dev/null && have=gdi
    [[ "$want" == "$have" ]] && return 0
    if [[ "$want" != gl && "$want" != gdi ]]; then
        wine_session_log "MIZUVANE_WINE_RENDERER must be gl or gdi, not $want"
        return 1
    fi
    # Like the prefix, changed with no display, and the server gone before the session starts.
    (unset DISPLAY
        if [[ "$want" == gdi ]]; then
            wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d gdi /f
        else
            wine reg delete 'HKCU\Software\Wine\Direct3D' /v renderer /f
        fi
        wineserver -w) >/dev/null 2>&1
    wine_session_log "renderer: $want"
}

# One session per prefix at a time: the prefix has one wineserver and one desktop. The lock file
# names the shell that holds it. Every process that a session starts inherits the lock, so when
# that shell was killed without its clean-up, what it left running still holds the lock: those
# processes are ended here, Wine's through its server and the others by their ids.
_wine_session_lock() {
    local owner
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec {WINE_SESSION_LOCK_FD}>>"$WINEPREFIX.lock"
    if ! flock -n "$WINE_SESSION_LOCK_FD"; then
        owner=$(cat "$WINEPREFIX.lock" 2>/dev/null)
        if [[ -n "$owner" ]] && ! kill -0 "$owner" 2>/dev/null; then
            wine_session_log "ending what the gone session $owner left running"
            _wine_session_reap_stale_xvfb
            wineserver -k >/dev/null 2>&1 || true
            timeout 30 wineserver -w >/dev/null 2>&1 || true
            _wine_session_end_lock_holders
        else
            wine_session_log "waiting for the session $owner that uses $WINEPREFIX"
        fi
        if ! flock -w 900 "$WINE_SESSION_LOCK_FD"; then
            wine_session_log "the prefix stayed busy"
            return 1
        fi
    fi
    printf '%s\n' "$$" >"$WINEPREFIX.lock"
}

# Ends the processes other than this shell that have the lock file open. The list of open files is
# taken before this function starts any helper, so none of its helpers is among them.
_wine_session_end_lock_holders() {
    local lock fd pid
    local -A holders=()
    lock=$(realpath "$WINEPREFIX.lock")
    for fd in /proc/[0-9]*/fd/*; do
        [[ "$(readlink "$fd" 2>/dev/null)" == "$lock" ]] || continue
        pid=${fd#/proc/}
        pid=${pid%%/*}
        [[ "$pid" == "$$" || "$pid" == "$BASHPID" ]] || holders[$pid]=1
    done
    if ((${#holders[@]})); then kill "${!holders[@]}" 2>/dev/null || true; fi
}

# wine_session_start [auto|xvfb]: auto uses $DISPLAY when it answers, else a private Xvfb.
wine_session_start() {
    local mode=${1:-xvfb}
    local tool
    for tool in wine wineserver wineboot Xvfb xdotool xwininfo xdpyinfo import flock; do
        if ! command -v "$tool" >/dev/null; then
            wine_session_log "missing command: $tool"
            return 1
        fi
    done
    WINE_SESSION_TMP=$(mktemp -d "${TMPDIR:-/tmp}/wine-session.XXXXXX")
    trap _wine_session_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    # Held open for writing by this shell for the whole session and never written: whatever reads
    # it waits until the session ends (see wine_session_desktop).
    export WINE_SESSION_KEEPER_FIFO="$WINE_SESSION_TMP/keeper"
    mkfifo "$WINE_SESSION_KEEPER_FIFO"
    # shellcheck disable=SC2034  # the descriptor is only held
    exec {WINE_SESSION_KEEPER_FD}<>"$WINE_SESSION_KEEPER_FIFO"
    export WINEPREFIX="${MIZUVANE_WINEPREFIX:-$WINE_SESSION_ROOT/build/wine-prefix}"
    export WINEDEBUG=-all

    _wine_session_lock || return 1
    WINE_SESSION_ACTIVE=1
    # Whatever an earlier session of this prefix left running is ours to end.
    _wine_session_reap_stale_xvfb
    if [[ -d "$WINEPREFIX" ]]; then
        wineserver -k >/dev/null 2>&1 || true
        timeout 30 wineserver -w >/dev/null 2>&1 || true
    fi

    _wine_session_make_prefix || return 1
    _wine_session_set_renderer || return 1

    if [[ "$mode" == auto ]] && wine_session_display_reachable; then
        wine_session_log "using the display $DISPLAY"
    else
        _wine_session_start_xvfb || return 1
    fi
    # Keep one wineserver for the whole session, so that each program starts quickly.
    wineserver -p || true
}

_wine_session_cleanup() {
    local status=$?
    [[ -n "$WINE_SESSION_TMP" ]] && rm -rf "$WINE_SESSION_TMP"
    WINE_SESSION_TMP=""
    # Without the lock the prefix's programs belong to another session.
    ((WINE_SESSION_ACTIVE)) || return "$status"
    WINE_SESSION_ACTIVE=0
    if [[ -d "$WINEPREFIX" ]]; then
        wineserver -k >/dev/null 2>&1 || true
        timeout 30 wineserver -w >/dev/null 2>&1 || true
    fi
    if [[ -n "$WINE_SESSION_XVFB_PID" ]]; then
        kill "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
        wait "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
        rm -f "$WINEPREFIX.xvfb"
    fi
    return "$status"
}

# Prints "X Y W H ID" of the Wine desktop window on the root window (position, size, X window id),
# or fails when there is none. The desktop is explorer.exe's one window larger than a pixel among
# the root's children; its title depends on Wine's language, its class does not.
wine_session_desktop_geometry() {
    local id
    id=$(xwininfo -root -children 2>/dev/null |
        awk '/\("explorer\.exe" "explorer\.exe"\)/ {
            for (i = 2; i <= NF; i++)
                if ($i ~ /^[0-9]+x[0-9]+[+-]/ && $i !~ /^1x1[+-]/) {print $1; exit}
        }')
    [[ -n "$id" ]] || return 1
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
        /Absolute upper-left X:/ {x = $NF}
        /Absolute upper-left Y:/ {y = $NF}
        /^ *Width:/ {w = $NF}
        /^ *Height:/ {h = $NF}
        END {if (w == "") exit 1; print x, y, w, h, id}'
}

# wine_session_desktop_is WxH: succeeds when the desktop has that size, which it takes from the
# display mode that a program sets (800x600 once the saver's display is set up).
wine_session_desktop_is() {
    local _x _y w h _id
    read -r _x _y w h _id < <(wine_session_desktop_geometry) && [[ "${w}x$h" == "$1" ]]
}

# Starts the virtual desktop on its own and keeps it open, so that the programs that follow do not
# each wait for it. Wine closes a desktop one second after the last program on it has ended; a
# command interpreter that waits for input on the session's keeper pipe stays on it meanwhile.
# Returns once the desktop has made all its windows, so that none of them is taken for a
# program's.
wine_session_desktop() {
    wine_session_desktop_geometry >/dev/null && return 0
    wine explorer "/desktop=Default,$WINE_SESSION_DESKTOP_SIZE" >/dev/null 2>&1 &
    wine_session_poll 60 wine_session_desktop_geometry >/dev/null || return 1
    wine cmd.exe <"$WINE_SESSION_KEEPER_FIFO" >/dev/null 2>&1 &
    _wine_session_settle
    wine_session_desktop_geometry >/dev/null
}

_wine_session_desktop_children() {
    local _x _y _w _h id
    read -r _x _y _w _h id < <(wine_session_desktop_geometry) || return 1
    xwininfo -id "$id" -children 2>/dev/null | grep -c '^ *0x[0-9a-f]* '
}

# Waits until the desktop's number of child windows has stayed the same for a second.
_wine_session_settle() {
    local last=-1 now stable=0 i
    for ((i = 0; i < 300 && stable < 10; i++)); do
        now=$(_wine_session_desktop_children) || now=-1
        if [[ "$now" == "$last" ]]; then stable=$((stable + 1)); else stable=0; fi
        last=$now
        sleep 0.1
    done
}

# Ends every program of the prefix and starts the server and the desktop again: the way back to a
# known state after a program was killed in the middle of its display mode.
wine_session_restart() {
    wineserver -k >/dev/null 2>&1 || true
    timeout 30 wineserver -w >/dev/null 2>&1 || true
    wineserver -p || true
    wine_session_desktop
}

# wine_session_screenshot FILE: the 800 x 600 picture, which lies at the desktop's top-left corner
# (the desktop window shrinks to the display mode that the program sets).
wine_session_screenshot() {
    local out=$1 x y _
    read -r x y _ < <(wine_session_desktop_geometry) || {
        wine_session_log "no Wine desktop window to capture"
        return 1
    }
    import -window root -crop "800x600+$x+$y" +repage -depth 8 "$out"
}
