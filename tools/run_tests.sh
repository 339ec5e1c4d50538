#!/bin/sh
# Runs every test in a throw-away HOME, inside a private D-Bus session with an unlocked
# gnome-keyring, so that the secret-store tests talk to a real secret service.
set -eu
build=$(cd "${1:-build}" && pwd)
home=$(mktemp -d /tmp/tarnwick-test-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share"
export QT_QPA_PLATFORM=offscreen
jobs=${TEST_JOBS:-$(nproc)}
# TEST_FILTER picks tests by a ctest regular expression; empty runs them all.
dbus-run-session -- sh -c '
    printf "tarnwick-test-keyring\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    ctest --test-dir "$1" --output-on-failure -j "$2" --timeout 900 -R "${3:-.}"
' sh "$build" "$jobs" "${TEST_FILTER:-}"
