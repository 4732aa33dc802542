#!/usr/bin/env bash
# Wall time of `quillfen render` against a plain `sox` copy of the same file, and the render's
# peak memory on a long file.
#   bench/render_vs_sox.sh [BUILD_DIR] [MINUTES] [LONG_MINUTES]
# Makes a stereo 16-bit WAV of MINUTES (default 5) at 44.1 kHz, renders it to a 16-bit WAV
# and copies it with sox, RUNS times each, and prints the best times and their ratio; then
# renders a LONG_MINUTES file (default 0: skipped; 120 for two hours) and prints the peak
# resident memory. Needs sox and GNU time (/usr/bin/time) for the memory figure.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
MINUTES=${2:-5}
LONG_MINUTES=${3:-0}
RUNS=${RUNS:-5}
QUILLFEN="$BUILD_DIR/bin/quillfen"
[ -x "$QUILLFEN" ] || { echo "render_vs_sox.sh: $QUILLFEN: not built" >&2; exit 2; }
command -v sox >/dev/null || { echo "render_vs_sox.sh: sox is not installed" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/in.wav"
# Loud and quiet stretches, so that the trigger opens and closes.
sox -n -r 44100 -c 2 -b 16 "$IN" synth "$((MINUTES * 60))" square 3 sine 220 gain -3 2>/dev/null

best() { # best wall time in seconds of RUNS runs of the command
    local best="" t
    for _ in $(seq "$RUNS"); do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
    done
    echo "$best"
}

SETTINGS=(--set direction=1 --set threshold=0.3 --set tresh.length=0.002 --set delay-len=0.25
          --set delay-fb=0.5 --format pcm16 --tail 0)
SOX=$(best sox "$IN" "$WORK/copy.wav")
RENDER=$(best "$QUILLFEN" render "$IN" "$WORK/out.wav" "${SETTINGS[@]}")
printf 'file:     %d min stereo 16-bit WAV, 44.1 kHz, to a 16-bit WAV (best of %d)\n' \
    "$MINUTES" "$RUNS"
printf 'sox copy: %.3f s\n' "$SOX"
printf 'quillfen: %.3f s\n' "$RENDER"
printf 'ratio:    %.2f\n' "$(echo "$RENDER / $SOX" | bc -l)"

if [ "$LONG_MINUTES" -gt 0 ]; then
    rm -f "$IN" "$WORK"/*.wav
    sox -n -r 44100 -c 2 -b 16 "$IN" synth "$((LONG_MINUTES * 60))" square 3 sine 220 \
        gain -3 2>/dev/null
    /usr/bin/time -f '%M' -o "$WORK/rss" "$QUILLFEN" render "$IN" "$WORK/out.wav" \
        "${SETTINGS[@]}" >/dev/null
    printf 'memory:   %d min file rendered in %s kB peak resident\n' "$LONG_MINUTES" \
        "$(cat "$WORK/rss")"
fi
