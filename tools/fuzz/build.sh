#!/bin/sh
# Builds the libFuzzer targets of the chess readers with clang under AddressSanitizer and
# seeds their corpora from tests/fixtures/chess. Not part of the normal build.
#
#   tools/fuzz/build.sh [OUT_DIR]          then e.g.
#   OUT/fuzz_pgn OUT/corpus_pgn -max_total_time=300
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
cxx=${CXX_FUZZ:-clang++-14}
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root/src"
for target in fen san pgn; do
    $cxx $flags -o "$out/fuzz_$target" "$root/tools/fuzz/fuzz_$target.cpp" "$root"/src/chess/*.cpp
done

mkdir -p "$out/corpus_fen" "$out/corpus_san" "$out/corpus_pgn"
cp "$root"/tests/fixtures/chess/*.pgn "$out/corpus_pgn/"
printf '%s' 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1' > "$out/corpus_fen/start"
printf '%s' 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1' > "$out/corpus_fen/kiwipete"
printf '%s' '8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1' > "$out/corpus_fen/ep"
printf '%s' 'rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3' > "$out/corpus_fen/ep2"
printf 'r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1\naxb8=Q\nO-O-O\nQxa2\n' > "$out/corpus_san/promo"
printf 'x\ne4\ne5\nNf3\nNc6\nBb5\na6\n0-0\nNf6\n' > "$out/corpus_san/ruy"
echo "fuzzers in $out"
