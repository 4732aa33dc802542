#!/usr/bin/env bash
# Wall time of a whole `quillfen render` process against a plain `sox` copy of the same file,
# and the render's peak memory on a long file.
#   bench/render_vs_sox.sh [BUILD_DIR[,BUILD_DIR...]] [MINUTES] [LONG_MINUTES]
# Makes a stereo 16-bit WAV of MINUTES (default 5) at 44.1 kHz in a new folder of $TMPDIR
# (TMPDIR=/dev/shm leaves the disk out), then times, RUNS times each (default 11) and taking
# turns: `sox IN OUT`, `quillfen render` of IN to a 16-bit WAV, and the same render with
# --bypass (the file work alone). Each run writes a new file (the last one is removed before
# the clock starts) with no other writes pending (sync), and the same render of a 10 ms file
# (the command's start-up: loading, opening the unit, the threads). Prints the median of each,
# the ratios to sox, and the machine's load. When BUILD_DIR has the benchmarks, it also
# prints the effect alone (BM_ProcessReplacing/1's time a frame times the file's frames,
# measured in each turn beside the renders) and the render against its own floor,
# max(effect alone + start-up, bypassed): the stages overlap, so a render can take no less than
# its slowest stage; beside it, the median of each turn's own ratio (the speed of a shared
# machine drifts by more than the gap measured, and a render and a floor measured seconds
# apart meet the same drift). Then renders a LONG_MINUTES file (default 0: skipped; 120 for
# two hours) and prints its peak resident memory. Several build folders, comma-separated (say
# a build of the previous commit beside this one), are timed in the same turns, so that a
# before and an after are measured in one sitting; each gets its own rows, and the memory
# figure is the first one's. Needs sox, and GNU time (/usr/bin/time) for the memory figure:
# both installed by ./setup.sh --deps.
set -euo pipefail
cd "$(dirname "$0")/.."
IFS=, read -r -a BUILDS <<<"${1:-build}"
MINUTES=${2:-5}
LONG_MINUTES=${3:-0}
RUNS=${RUNS:-11}
for build in "${BUILDS[@]}"; do
    [ -x "$build/bin/quillfen" ] || { echo "render_vs_sox.sh: $build/bin/quillfen: not built" >&2; exit 2; }
done
QUILLFEN="${BUILDS[0]}/bin/quillfen"
command -v sox >/dev/null || { echo "render_vs_sox.sh: sox is not installed" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/in.wav"
OUT="$WORK/out.wav"
SHORT="$WORK/short.wav"
# A 3 Hz square wave on the left and a 220 Hz sine on the right: the trigger opens and closes.
sox -n -r 44100 -c 2 -b 16 "$IN" synth "$((MINUTES * 60))" square 3 sine 220 gain -3 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$SHORT" synth 0.01 square 3 sine 220 gain -3 2>/dev/null

SETTINGS=(--set direction=1 --set threshold=0.3 --set tresh.length=0.002 --set delay-len=0.25
          --set delay-fb=0.5 --format pcm16 --tail 0)
run() { # kind [build]: wall and processor (user + system) milliseconds of one run
    local quillfen="${2:-}/bin/quillfen" start
    rm -f "$OUT"
    sync
    # `times` (to a file: in a pipe it would run in a subshell with no children) tells the
    # processor time of this subshell's children so far; the run's is the difference. The
    # clock is the shell's own (microseconds), read without starting a program.
    times >"$WORK/times"
    start=${EPOCHREALTIME/./}
    # A run that fails ends the script: its time would be no figure.
    case $1 in
    sox) sox "$IN" "$OUT" ;;
    render) "$quillfen" render "$IN" "$OUT" "${SETTINGS[@]}" >/dev/null ;;
    bypass) "$quillfen" render "$IN" "$OUT" "${SETTINGS[@]}" --bypass >/dev/null ;;
    start) "$quillfen" render "$SHORT" "$OUT" "${SETTINGS[@]}" >/dev/null ;;
    esac || { echo "render_vs_sox.sh: the $1 run failed" >&2; return 1; }
    local wall=$((${EPOCHREALTIME/./} - start))
    times >>"$WORK/times"
    # Line 2 and 4: the children's user and system time, as 0m0.123s, before and after.
    awk -v us="$wall" 'NR % 2 == 0 {
        split($1, u, /[ms]/); split($2, s, /[ms]/)
        t[NR] = u[1] * 60 + u[2] + s[1] * 60 + s[2] }
        END { printf "%.1f %.1f\n", us / 1e3, (t[4] - t[2]) * 1e3 }' "$WORK/times"
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

effect() { # build: the effect alone over the file's frames, in ms (empty without benchmarks)
    local bench="$1/bench/quillfen_bench" csv="$WORK/effect.csv"
    [ -x "$bench" ] || return 0
    rm -f "$csv"
    "$bench" --benchmark_filter='^BM_ProcessReplacing/1$' --benchmark_min_time=0.2 \
        --benchmark_out="$csv" --benchmark_out_format=csv >/dev/null 2>&1 ||
        { echo "render_vs_sox.sh: $bench failed" >&2; return 1; }
    # items_per_second: the csv's seventh field.
    awk -F, -v m="$MINUTES" '$1 == "\"BM_ProcessReplacing/1\"" {
        printf "%.3f\n", 1e9 / $7 * m * 60 * 44100 / 1e6; found = 1 }
        END { exit !found }' "$csv" ||
        { echo "render_vs_sox.sh: $bench: no BM_ProcessReplacing/1 figure" >&2; return 1; }
}

declare -A times cpu turn
for _ in $(seq "$RUNS"); do
    read -r wall processor < <(run sox)
    times[sox]+="$wall "
    cpu[sox]+="$processor "
    for build in "${BUILDS[@]}"; do
        for kind in render bypass start; do
            read -r wall processor < <(run "$kind" "$build")
            times[$build.$kind]+="$wall "
            cpu[$build.$kind]+="$processor "
            turn[$kind]=$wall
        done
        ms=$(effect "$build") || exit 1
        if [ -n "$ms" ]; then
            times[$build.effect]+="$ms "
            # This turn's render against this turn's floor.
            times[$build.floor]+="$(awk -v r="${turn[render]}" -v e="$ms" -v s="${turn[start]}" \
                -v b="${turn[bypass]}" 'BEGIN { f = e + s; printf "%.4f", r / (f > b ? f : b) }') "
        fi
    done
done
wall() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
used() { tr ' ' '\n' <<<"${cpu[$1]}" | grep . | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
SOX=$(wall sox)
printf 'file:      %d min stereo 16-bit WAV, 44.1 kHz, to a 16-bit WAV in %s (median of %d)\n' \
    "$MINUTES" "$(df --output=fstype "$WORK" | tail -1)" "$RUNS"
# The processor time (all threads, user + system) says what a run costs where other programs
# share the machine and the wall time says little.
printf 'sox copy:  %6.1f ms          processor %6.1f ms\n' "$SOX" "$(used sox)"
for build in "${BUILDS[@]}"; do
    [ "${#BUILDS[@]}" -gt 1 ] && printf '%s:\n' "$build"
    RENDER=$(wall "$build.render")
    BYPASS=$(wall "$build.bypass")
    START=$(wall "$build.start")
    printf 'quillfen:  %6.1f ms %s x sox  processor %6.1f ms\n' "$RENDER" \
        "$(ratio "$RENDER" "$SOX")" "$(used "$build.render")"
    printf 'bypassed:  %6.1f ms %s x sox  processor %6.1f ms\n' "$BYPASS" \
        "$(ratio "$BYPASS" "$SOX")" "$(used "$build.bypass")"
    printf 'start-up:  %6.1f ms          processor %6.1f ms (a 10 ms file)\n' "$START" \
        "$(used "$build.start")"
    if [ -n "${times[$build.effect]:-}" ]; then
        EFFECT=$(wall "$build.effect")
        NS=$(awk -v e="$EFFECT" -v m="$MINUTES" \
            'BEGIN { printf "%.3f", e * 1e6 / (m * 60 * 44100) }')
        FLOOR=$(awk -v e="$EFFECT" -v s="$START" -v b="$BYPASS" \
            'BEGIN { f = e + s; printf "%.1f", (f > b ? f : b) }')
        printf 'effect:    %6.1f ms   (%s ns a frame, BM_ProcessReplacing/1)\n' "$EFFECT" "$NS"
        printf 'floor:     %6.1f ms   max(effect + start-up, bypassed); quillfen %s x floor' \
            "$FLOOR" "$(ratio "$RENDER" "$FLOOR")"
        printf ' (%.2f x, the median of each turn'"'"'s)\n' "$(wall "$build.floor")"
    fi
done
printf 'load:      %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$LONG_MINUTES" -gt 0 ]; then
    rm -f "$IN" "$OUT"
    sox -n -r 44100 -c 2 -b 16 "$IN" synth "$((LONG_MINUTES * 60))" square 3 sine 220 \
        gain -3 2>/dev/null
    /usr/bin/time -f '%M' -o "$WORK/rss" "$QUILLFEN" render "$IN" "$OUT" "${SETTINGS[@]}" \
        >/dev/null
    printf 'memory:    %d min file rendered in %s kB peak resident\n' "$LONG_MINUTES" \
        "$(cat "$WORK/rss")"
fi
