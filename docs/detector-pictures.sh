#!/usr/bin/env bash
# Draws docs/trigger-speech-sample.png and docs/trigger-speech-rms.png: the same speech, made
# with espeak-ng, under the same trigger settings, heard by detector sample and by detector rms.
# Prints each report. Usage: docs/detector-pictures.sh [path/to/quillfen] (default: the one in
# build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
quillfen=${1:-build/bin/quillfen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

espeak-ng -v en -s 160 -w "$work/speech.wav" \
    "The quick brown fox jumps over the lazy dog. Then it rests a while, and listens for the echo of its own voice."

common=(--set wet=0.7 --set delay-len=0.25 --set delay-fb=0.5
        --set direction=up --set threshold=-20dB --set tresh.length=1ms)
for detector in sample rms; do
    echo "== detector $detector"
    "$quillfen" trigger "$work/speech.wav" "${common[@]}" --set detector=$detector \
        --set release=30ms --set hysteresis=6dB --plot "docs/trigger-speech-$detector.png"
done
