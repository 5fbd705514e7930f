# shellcheck shell=bash
# A private headless sway for the Wayland cost scripts, sourced after proc-figures.sh.

# sway_session PROGRAM: the scratch folder $work (native_session's), PROGRAM copied into it as
# $work/mizuvane where sway's user can run it, $user (who runs sway and its clients: nobody when
# the script runs as root, since sway refuses root) and $as (the command prefix that runs a
# program as that user). The sway that start_sway makes ends with the script (end_sway).
sway_session() {
    native_session
    sway_pid=""
    trap 'end_sway; _native_session_end' EXIT
    chmod 755 "$work"
    cp "$1" "$work/mizuvane"
    chmod 755 "$work/mizuvane"
    if (($(id -u) == 0)); then
        user=nobody
        as=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    else
        user=$(id -un)
        as=()
    fi
}

end_sway() {
    if [[ -n "$sway_pid" ]]; then
        kill "$sway_pid" 2>/dev/null || true
        wait "$sway_pid" 2>/dev/null || true
        sway_pid=""
    fi
}

# start_sway SIZE XWAYLAND: a fresh headless sway with one output of SIZE, with Xwayland and every
# X window full-screen when XWAYLAND is 1. Sets sway_pid and run (its runtime folder).
start_sway() {
    local size=$1 xwayland=$2 config
    run=$(mktemp -d "$work/run.XXXXXX")
    chown "$user" "$run"
    chmod 700 "$run"
    config="$run.config"
    {
        echo "output HEADLESS-1 mode $size"
        if ((xwayland)); then
            echo "xwayland enable"
            echo 'for_window [class=".*"] fullscreen enable'
        else
            echo "xwayland disable"
        fi
    } >"$config"
    chmod 644 "$config"
    env -i HOME="$run" XDG_RUNTIME_DIR="$run" PATH=/usr/bin:/bin WLR_BACKENDS=headless \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway --config "$config" \
        >"$run.log" 2>&1 &
    sway_pid=$!
    for _ in $(seq 300); do
        as_user swaymsg --pretty --type get_outputs 2>/dev/null |
            grep -q "Current mode: $size " && return
        kill -0 "$sway_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "sway did not start at $size:" >&2
    cat "$run.log" >&2
    return 1
}

# as_user COMMAND...: a client of the running sway, as its user.
as_user() {
    local socket ipc
    socket=$(find "$run" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' | head -n1)
    ipc=$(find "$run" -maxdepth 1 -name 'sway-ipc.*.sock' | head -n1)
    [[ -n "$socket" && -n "$ipc" ]] || return 1
    env -i HOME="$run" XDG_RUNTIME_DIR="$run" PATH=/usr/bin:/bin WAYLAND_DISPLAY="$socket" \
        SWAYSOCK="$ipc" "${as[@]}" "$@"
}

