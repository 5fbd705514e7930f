#!/usr/bin/env bash
# Runs the end-to-end suite (e2e.py) inside a Wine session of its own: a private Xvfb, the cached
# prefix, one persistent virtual desktop for all the checks, and everything ended afterwards.
#   run-e2e.sh --program build/windows/mizuvane.scr [--kind saver|floor]
#   run-e2e.sh recovery.py --program ...   # another script of this folder (recovery.py,
#                                          # environment.py), run the same way
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source-path=SCRIPTDIR source=../../scripts/wine-session.sh
source "$here/../../scripts/wine-session.sh"

# Wine's DirectDraw on OpenGL runs on Mesa's software rasteriser under Xvfb: the saver's frames
# then take most of a core, and its input is handled late (seconds for a key, mouse movement
# sometimes not at all). Wine's own CPU renderer draws the same pixels at a small fraction of the
# cost, so the checks see the program's behaviour rather than the missing GPU.
export MIZUVANE_WINE_RENDERER=${MIZUVANE_WINE_RENDERER:-gdi}
wine_session_start xvfb
wine_session_desktop
script=e2e.py
if [[ "${1:-}" == *.py ]]; then
    script=$1
    shift
fi
python3 "$here/$script" "$@"
