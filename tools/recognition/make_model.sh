#!/bin/sh
# Renders the training silhouettes and trains the board reader's shape classifier into
# assets/recognition/board_cnn.onnx. CI never runs this; the model is committed.
#
# Needs a built tree (render_pieces), Debian's python3-torch and python3-onnx, and the font
# files named in assets/recognition/README.md in one folder FONTS, e.g.
#   apt-get download fonts-dejavu-core fonts-dejavu-extra fonts-noto-core fonts-symbola \
#       fonts-unifont fonts-horai-umefont fonts-seto
#   for deb in *.deb; do dpkg -x "$deb" x; done
#   find x -name '*.ttf' -o -name '*.otf' | xargs cp -t "$FONTS"
# Run from the repository root (THREADS at most 2 on a shared machine):
#   FONTS=/tmp/art/fonts THREADS=2 tools/recognition/make_model.sh [BUILD]
set -eu
build=${1:-build}
fonts=${FONTS:?set FONTS to the folder of font files}
boards=${BOARDS:-120}
threads=${THREADS:-1}
epochs=${EPOCHS:-24}
work=$(mktemp -d /tmp/tarnwick-model.XXXXXX)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# Only artwork we ship or may use under its licence trains: our own sets and the chess
# glyphs of free fonts. render_pieces paints each board its own way (heavier or lighter
# lines, shaded fills, grey for black, shadows), so that one drawing teaches many styles.
# Two fonts are kept out of the training to choose the epoch by. The sets under
# tests/fixtures/pieces (alfonso, magnetic, regular and FreeSerif's glyphs) never steer
# anything: they are only reported at the end.
train_sets=""
for set in alpha cburnett chessmonk freestaunton kilfiger kosal leipzig maya merida pirat; do
    train_sets="$train_sets assets/pieces/$set"
done
# The Ume fonts draw three designs between them (Gothic 4, Gothic 5, Mincho); Gothic 5
# chooses the epoch.
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSans-Oblique.ttf \
            DejaVuSans-BoldOblique.ttf DejaVuSansCondensed.ttf DejaVuSansCondensed-Oblique.ttf \
            DejaVuSansCondensed-BoldOblique.ttf DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf \
            NotoSansSymbols2-Regular.ttf Symbola_hint.ttf unifont.otf ume-tgo4.ttf \
            ume-tmo3.ttf setofont.ttf; do
    train_sets="$train_sets font:$fonts/$font"
done
nice -n 15 "$build/render_pieces" --out "$work/train.bin" --boards "$boards" --seed 11 $train_sets

validation=""
for set in "font:$fonts/DejaVuSansCondensed-Bold.ttf" "font:$fonts/ume-tgo5.ttf"; do
    name=$(basename "${set#font:}")
    nice -n 15 "$build/render_pieces" --out "$work/val-$name.bin" --boards 30 --seed 5 "$set"
    validation="$validation --val $name=$work/val-$name.bin"
done

holdouts=""
for set in alfonso magnetic regular freeserif; do
    nice -n 15 "$build/render_pieces" --out "$work/$set.bin" --boards 30 --seed 99 \
        "tests/fixtures/pieces/$set"
    holdouts="$holdouts --holdout $set=$work/$set.bin"
done
mkdir -p assets/recognition
nice -n 15 /usr/bin/python3 "$(dirname "$0")/train_classifier.py" --train "$work/train.bin" \
    $validation $holdouts \
    --threads "$threads" --epochs "$epochs" --out "$work/board_cnn.onnx"
mv "$work/board_cnn.onnx" assets/recognition/board_cnn.onnx
