#!/bin/sh
# Renders the training silhouettes and trains the board reader's shape classifier into
# assets/recognition/board_cnn.onnx. Needs a built tree (render_pieces) and Debian's
# python3-torch; run from the repository root:  tools/recognition/make_model.sh [BUILD]
set -eu
build=${1:-build}
pieces=${PIECES:-/usr/share/pychess/pieces}
work=$(mktemp -d /tmp/tarnwick-model.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The ten shipped sets and four others train; three more sets are kept out to measure.
train="alpha cburnett chessmonk freestaunton kilfiger kosal leipzig maya merida pirat
       ada chessicons merida_new metaltops"
held_out="alfonso magnetic regular"
dirs=""
for set in $train; do dirs="$dirs $pieces/$set"; done
"$build/render_pieces" --out "$work/train.bin" --samples 400 --seed 11 $dirs
holdouts=""
for set in $held_out; do
    "$build/render_pieces" --out "$work/$set.bin" --samples 100 --seed 99 "$pieces/$set"
    holdouts="$holdouts --holdout $set=$work/$set.bin"
done
mkdir -p assets/recognition
/usr/bin/python3 "$(dirname "$0")/train_classifier.py" --train "$work/train.bin" $holdouts \
    --out "$work/board_cnn.onnx"
mv "$work/board_cnn.onnx" assets/recognition/board_cnn.onnx
