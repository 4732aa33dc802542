#!/usr/bin/env bash
# Draws docs/trigger-keyed.png: a held chord keyed by speech (made with espeak-ng) through the
# library preset "Vocal Gaps" — the trigger listens to the voice on the key input, the echo
# comes from the chord. Prints the report. Usage: docs/keyed-picture.sh [path/to/quillfen]
# (default: the one in build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
quillfen=${1:-build/bin/quillfen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

espeak-ng -v en -s 150 -g 12 -w "$work/voice.wav" \
    "Sing the line. Then let it ring. Hold the chord, and hear it answer."
seconds=$(soxi -D "$work/voice.wav")
sox -n -r "$(soxi -r "$work/voice.wav")" -c 1 -b 16 "$work/chord.wav" \
    synth "$seconds" sine 220 sine 277 sine 330 remix - vol 0.3
"$quillfen" trigger "$work/chord.wav" --key "$work/voice.wav" --preset "Vocal Gaps" \
    --plot docs/trigger-keyed.png
