#!/usr/bin/env bash
# Runs the end-to-end suite (e2e.py) inside a Wine session of its own: a private Xvfb, the cached
# prefix, one persistent virtual desktop for all the checks, and everything ended afterwards.
#   run-e2e.sh --program build/windows/mizuvane.scr [--kind saver|floor]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../scripts/wine-session.sh
source "$here/../../scripts/wine-session.sh"

wine_session_start xvfb
wine_session_desktop
python3 "$here/e2e.py" "$@"
