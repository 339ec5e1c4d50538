#!/bin/sh
# Measures the Play levels with tarnwick-cli match: each named tier below the engine's
# calibrated floor against its neighbour, the top of that range against the engine's own
# UCI_Elo 1350, and levels from 1350 up against the engine's UCI_Elo of the same number.
# Prints one summary block per pairing; the README's table is made from them.
#   bench/calibrate_levels.sh [BUILD] [GAMES] [TC] [JOBS]
set -eu
build=${1:-build}
games=${2:-40}
tc=${3:-5+0.05}
jobs=${4:-4}
cli="$build/tarnwick-cli"

run() {
    "$cli" match "$@" --games "$games" --tc "$tc" --openings --jobs "$jobs" 2>/dev/null
    echo
}

run --rating 400 --rating 100
run --rating 800 --rating 400
run --rating 1200 --rating 800
run --rating 1350 --rating 1200
run --rating 1300 --engine-elo 1350
for level in 1350 1500 2000 2500 2850; do
    run --rating "$level" --engine-elo "$level"
done
