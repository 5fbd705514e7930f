#!/usr/bin/env bash
# A user's build of the native program with one edge left out, as on a distribution that lacks
# the other's files, and with the Wayland edge but no layer-shell XML: each configures, builds
# and runs, and the program says what the build lacks when asked for it.
#   check_edges_alone.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-edges.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# build NAME CMAKE_ARGS...: configures and builds the program alone into $work/NAME.
build() {
    local name=$1
    shift
    if ! cmake -S "$source" -B "$work/$name" -DCMAKE_BUILD_TYPE=Release -DMIZUVANE_NATIVE_ONLY=ON \
        -DBUILD_TESTING=OFF "$@" >"$work/$name.configure" 2>&1; then
        fail "$name: configure failed"
        tail -5 "$work/$name.configure"
        return 1
    fi
    if ! cmake --build "$work/$name" -j2 >"$work/$name.build" 2>&1; then
        fail "$name: build failed"
        grep -m5 -E 'error|Error' "$work/$name.build"
        return 1
    fi
}

# expect NAME STATUS TEXT ARGS...: the program, given ARGS (and the variables that EXTRA holds),
# ends with STATUS and TEXT in its one line.
expect() {
    local name=$1 status=$2 text=$3
    shift 3
    local said
    # shellcheck disable=SC2086 # EXTRA holds whole words
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XSCREENSAVER_WINDOW ${EXTRA:-} \
        "$work/$name/src/app/mizuvane" "$@" 2>&1 >/dev/null)
    local got=$?
    [ "$got" -eq "$status" ] || fail "$name: status $got, not $status ($said)"
    case "$said" in
        *"$text"*) ;;
        *) fail "$name: said '$said', not '$text'" ;;
    esac
}

if build x11-alone -DMIZUVANE_WAYLAND=OFF; then
    expect x11-alone 2 "no Wayland edge" --wayland
    expect x11-alone 2 "cannot open display" -display :4711
    if nm -D --undefined-only "$work/x11-alone/src/app/mizuvane" | grep -q wl_; then
        fail "x11-alone: the program links libwayland"
    fi
fi
if build wayland-alone -DMIZUVANE_X11=OFF; then
    expect wayland-alone 2 "no X11 edge" --root
    EXTRA="WAYLAND_DISPLAY=none-here" expect wayland-alone 1 "cannot connect to the Wayland"
    if nm -D --undefined-only "$work/wayland-alone/src/app/mizuvane" | grep -q XOpenDisplay; then
        fail "wayland-alone: the program links libX11"
    fi
fi
# Nothing where the layer shell's XML is looked for: one line says so, and the program builds.
mkdir -p "$work/no-xml"
if build no-layer-shell -DMIZUVANE_X11=OFF -DMIZUVANE_WLR_PROTOCOLS_DIR="$work/no-xml"; then
    line=$(grep '^-- Wayland:' "$work/no-layer-shell.configure")
    [ -n "$line" ] || fail "no-layer-shell: configure said nothing of the layer shell"
    [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "no-layer-shell: more than one line: $line"
    case "$line" in
        *"no wlr-layer-shell"*) ;;
        *) fail "no-layer-shell: configure found a layer shell: $line" ;;
    esac
    echo "configure without the XML: $line"
fi
[ "$failed" -eq 0 ] && echo "ok: each edge alone, and Wayland without the layer shell"
exit "$failed"
