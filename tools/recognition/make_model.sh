#!/bin/sh
# Renders the training silhouettes and trains the board reader's shape classifier into
# assets/recognition/board_cnn.onnx. CI never runs this; the model is committed.
#
# Needs a built tree (render_pieces), Debian's python3-torch and python3-onnx, and the
# artwork named in assets/recognition/README.md unpacked into two folders:
#   PIECES  the piece sets of Debian's pychess package data (pieces/<set>/, pieces/ttf/)
#   FONTS   the font files with chess glyphs (fonts-dejavu-core and -extra, fonts-noto-core,
#           fonts-symbola, fonts-unifont)
# Run from the repository root:
#   PIECES=/tmp/art/pieces FONTS=/tmp/art/fonts tools/recognition/make_model.sh [BUILD]
set -eu
build=${1:-build}
pieces=${PIECES:?set PIECES to the unpacked SVG piece sets}
fonts=${FONTS:?set FONTS to the folder of font files}
boards=${BOARDS:-90}
threads=${THREADS:-1}
work=$(mktemp -d /tmp/tarnwick-model.XXXXXX)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# The shipped sets train, with most other SVG sets of the same data and the chess glyphs
# of general fonts. Two SVG sets and one font are kept out of the training to choose the
# epoch by. The sets under tests/fixtures/pieces (alfonso, magnetic, regular and
# FreeSerif's glyphs) never steer anything: they are only reported at the end.
train_sets=""
for set in alpha cburnett chessmonk freestaunton kilfiger kosal leipzig maya merida pirat; do
    train_sets="$train_sets assets/pieces/$set"
done
# freak, prmi and skulls draw figures, not chessmen, and would only teach noise.
for set in ada chessicons merida celtic eyes fantasy fantasy_alt; do
    train_sets="$train_sets $pieces/$set"
done
# The same data's letter fonts (a white piece is k q r b n p, a black one l w t v m o).
# Their magnetic is the held-out set's twin; leipzig, maya and merida repeat SVG sets above;
# mark and millenia draw symbols rather than chessmen; cheq lacks two black pieces.
for font in adventurer cases condal harlequin kingdom line lucena maroquin medieval motif \
            usual; do
    train_sets="$train_sets font:$pieces/ttf/$font.ttf"
done
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSans-Oblique.ttf \
            DejaVuSans-BoldOblique.ttf DejaVuSansCondensed.ttf DejaVuSansCondensed-Oblique.ttf \
            DejaVuSansCondensed-BoldOblique.ttf DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf \
            NotoSansSymbols2-Regular.ttf Symbola_hint.ttf unifont.otf; do
    train_sets="$train_sets font:$fonts/$font"
done
nice -n 10 "$build/render_pieces" --out "$work/train.bin" --boards "$boards" --seed 11 $train_sets

validation=""
for set in "$pieces/spatial" "$pieces/metaltops" "font:$fonts/DejaVuSansCondensed-Bold.ttf"; do
    name=$(basename "${set#font:}")
    nice -n 10 "$build/render_pieces" --out "$work/val-$name.bin" --boards 30 --seed 5 "$set"
    validation="$validation --val $name=$work/val-$name.bin"
done

holdouts=""
for set in alfonso magnetic regular freeserif; do
    nice -n 10 "$build/render_pieces" --out "$work/$set.bin" --boards 30 --seed 99 \
        "tests/fixtures/pieces/$set"
    holdouts="$holdouts --holdout $set=$work/$set.bin"
done
mkdir -p assets/recognition
nice -n 10 /usr/bin/python3 "$(dirname "$0")/train_classifier.py" --train "$work/train.bin" \
    $validation $holdouts \
    --threads "$threads" --out "$work/board_cnn.onnx"
mv "$work/board_cnn.onnx" assets/recognition/board_cnn.onnx
