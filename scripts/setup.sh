#!/usr/bin/env bash
# Installs the Debian packages that the builds, the tests and the run command need, if any are
# missing. Safe to run again: it asks apt only when something is not installed yet.
set -euo pipefail

packages=(
  cmake make g++ git pkg-config
  googletest libgtest-dev libbenchmark-dev libpng-dev libgif-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool imagemagick x11-utils procps python3
  xfonts-shinonome fonts-ipafont-gothic
  libx11-dev libxext-dev unzip xscreensaver
  debhelper dpkg-dev lintian autopkgtest desktop-file-utils man-db
  libwayland-dev libwayland-bin wayland-protocols librust-wayland-protocols-dev
  libsystemd-dev plasma-wayland-protocols
  sway grim wtype swayidle weston xwayland
  clang-16 lld-16 wasi-libc libc++-16-dev-wasm32 libc++abi-16-dev-wasm32 libclang-rt-16-dev-wasm32
  nodejs chromium firefox-esr
)
# The headless GNOME session of the end-to-end checks, without what these packages recommend (a
# display manager and the desktop's applications among it), which the checks never run: the shell,
# gjs for its org.gnome.ScreenSaver service, the buses, the software renderer, python3-dbusmock.
lean_packages=(gnome-shell gjs dbus-daemon libgl1-mesa-dri python3-dbusmock)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
lean_missing=()
for p in "${lean_packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || lean_missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ ${#lean_missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup.sh: these Debian packages are missing, and installing them needs root." >&2
      echo "As root, run:" >&2
      echo "  apt-get update" >&2
      [ ${#missing[@]} -eq 0 ] || echo "  apt-get install ${missing[*]}" >&2
      [ ${#lean_missing[@]} -eq 0 ] ||
        echo "  apt-get install --no-install-recommends ${lean_missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]} ${lean_missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  [ ${#lean_missing[@]} -eq 0 ] ||
    $sudo apt-get install -y -qq --no-install-recommends "${lean_missing[@]}" >/dev/null
fi
