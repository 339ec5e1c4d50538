#!/bin/sh
# The review queue over a made-up season: 200 games of 80 plies at depth 12 with N engines,
# broken off half-way (the process killed, as a crash or a closed window would) and resumed,
# then the same file again without the position cache. Prints the times, the cache's hit rate
# and whether every game was reviewed exactly once.
#   bench/library_review.sh [BUILD] [ENGINES]
set -eu
build=${1:-build}
engines=${2:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_games" "$work/season.pgn" 200 80
cli="$build/tarnwick-cli"

reviewed() { # games with a review, and games with more than one
    python3 - "$1/.tarnwick/library.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
counts = [n for (n,) in db.execute("SELECT COUNT(*) FROM reviews GROUP BY game_id")]
print(len(counts), sum(1 for n in counts if n > 1))
PY
}

mkdir -p "$work/cached"
start=$(date +%s.%N)
HOME="$work/cached" "$cli" library import "$work/season.pgn" --review --depth 12 \
    --engines "$engines" 2>"$work/first.log" &
pid=$!
# Break it off once about half the games are reviewed.
while kill -0 "$pid" 2>/dev/null; do
    done_games=$(reviewed "$work/cached" 2>/dev/null | cut -d' ' -f1 || echo 0)
    if [ "${done_games:-0}" -ge 100 ]; then
        kill -9 "$pid"
        break
    fi
    sleep 0.5
done
wait "$pid" 2>/dev/null || true
echo "broken off after $(reviewed "$work/cached" | cut -d' ' -f1) games"
HOME="$work/cached" "$cli" library review --engines "$engines" 2>"$work/second.log"
end=$(date +%s.%N)
tail -1 "$work/second.log"
echo "with the cache: $(echo "$end - $start" | bc) s in all (killed and resumed)"
echo "reviewed games, of them more than once: $(reviewed "$work/cached")"
size=$(stat -c %s "$work/cached/.tarnwick/library.sqlite")
wal=$(stat -c %s "$work/cached/.tarnwick/library.sqlite-wal" 2>/dev/null || echo 0)
echo "library file $size bytes (+ $wal WAL) for 200 reviewed games"

mkdir -p "$work/plain"
start=$(date +%s.%N)
HOME="$work/plain" "$cli" library import "$work/season.pgn" --review --depth 12 \
    --engines "$engines" --no-cache 2>"$work/plain.log"
end=$(date +%s.%N)
tail -1 "$work/plain.log"
echo "without the cache: $(echo "$end - $start" | bc) s"
