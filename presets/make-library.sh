#!/usr/bin/env bash
# Writes the library presets made with the command of a built tree, every one with its lengths
# in seconds (timing seconds: the same time at every rate):
# ./presets/make-library.sh [build/bin/quillfen].
# Coda, Echo Right, Kick-Free Echo and Kick Stutter are kept as they were first saved, in
# samples: they name no time, and they are states from before the listening parameters.
set -euo pipefail
cd "$(dirname "$0")"
quillfen=$(realpath "${1:-../build/bin/quillfen}")

save() { # file, name, description, settings...
    local file=$1 name=$2 description=$3
    shift 3
    local settings=()
    for s in "$@"; do settings+=(--set "$s"); done
    "$quillfen" preset save "$file.aupreset" --name "$name" --description "$description" \
        --set timing=seconds "${settings[@]}"
}

# Listening sample by sample, as first made; the values are the stored ones.
save pause-echoes "Pause Echoes" \
    "Echoes that fill the pauses of speech: silent while anyone talks, the last words repeat once the voice has stayed below -34 dBFS for 100 ms" \
    wet=0.6000000238418579 delay-len=0.30000001192092896 delay-fb=0.5 filter-cutoff=0.5 \
    filter-reso=0 filter-type=0 outvol=1 threshold=0.019952623173594475 \
    tresh.length=0.10000000149011612 direction=0
save slapback "Slapback" "One short echo 90 ms behind, always on; the next repeat is 16 dB down" \
    wet=0.4000000059604645 delay-len=0.09000000357627869 delay-fb=0.15000000596046448 \
    filter-cutoff=0.699999988079071 filter-reso=0 filter-type=0 outvol=1 threshold=0 \
    tresh.length=0 direction=1
save soft-only-echo "Soft-Only Echo" \
    "Echoes the soft passages only: a waveform peak above -14 dBFS within the last 20 ms silences the echo" \
    wet=0.5 delay-len=0.25 delay-fb=0.5 filter-cutoff=0.4000000059604645 filter-reso=0 \
    filter-type=0 outvol=1 threshold=0.19952623546123505 tresh.length=0.019999999552965164 \
    direction=0
save dark-wash "Dark Wash" \
    "Long, dark, always-on low-pass echoes 550 ms apart that fade slowly under the dry sound" \
    wet=0.6000000238418579 delay-len=0.550000011920929 delay-fb=0.75 \
    filter-cutoff=0.07000000029802322 filter-reso=0.30000001192092896 filter-type=0 outvol=1 \
    threshold=0 tresh.length=0 direction=1

# Listening to the level.
save phrase-tails "Phrase Tails" \
    "Echoes after each spoken phrase, not between its words: the voice's RMS level must stay below -30 dBFS for 120 ms; the echo fades in over 10 ms and the voice is never lowered" \
    wet=-6dB delay-len=300ms delay-fb=0.35 filter-type=LP filter-cutoff=0.6 filter-reso=0 \
    outvol=1 threshold=-30dB tresh.length=120ms direction=down detector=rms attack=2ms \
    release=60ms hysteresis=3dB fade=10ms duck=off
save hit-echo "Hit Echo" \
    "A 60 ms echo on every kick and snare: the drums' peak level opens it once per hit, above -10 dBFS, and it closes 12 dB lower; the hats pass untouched" \
    wet=-6dB delay-len=60ms delay-fb=0.3 filter-type=LP filter-cutoff=1 filter-reso=0 outvol=1 \
    threshold=-10dB tresh.length=1ms direction=up detector=peak attack=0.1ms release=40ms \
    hysteresis=12dB fade=3ms duck=off
save held-notes "Held Notes" \
    "Echoes a note only while it is held: the RMS level must stay above -26 dBFS for 300 ms, so short plucks never open it; 20 ms fades" \
    wet=0.45 delay-len=350ms delay-fb=0.45 filter-type=LP filter-cutoff=0.8 filter-reso=0 \
    outvol=1 threshold=-26dB tresh.length=300ms direction=up detector=rms attack=10ms \
    release=30ms hysteresis=6dB fade=20ms duck=on
save quiet-swell "Quiet Swell" \
    "A long echo that swells in over 50 ms when the playing turns quiet (RMS below -16 dBFS) and leaves when it is loud again; the dry sound is never lowered" \
    wet=0.6 delay-len=400ms delay-fb=0.6 filter-type=LP filter-cutoff=0.5 filter-reso=0 \
    outvol=1 threshold=-16dB tresh.length=50ms direction=down detector=rms attack=5ms \
    release=300ms hysteresis=6dB fade=50ms duck=off

# In time with the song, and keyed by another track (quillfen render --key KEY, or a host's
# side-chain input).
save dotted-eighth "Dotted Eighth" \
    "An always-on echo a dotted eighth behind at the host's tempo (375 ms at 120 BPM), each repeat 9 dB down" \
    wet=0.35 sync=1/8d delay-fb=0.35 filter-type=LP filter-cutoff=1 filter-reso=0 outvol=1 \
    threshold=0 tresh.length=0 direction=up
save vocal-gaps "Vocal Gaps" \
    "Keyed by a vocal on the key input: the music echoes only in the vocal's pauses (its RMS level below -30 dBFS for 120 ms), never under the voice" \
    listen=key wet=0.5 delay-len=300ms delay-fb=0.45 filter-type=LP filter-cutoff=0.7 \
    filter-reso=0 outvol=1 threshold=-30dB tresh.length=120ms direction=down detector=rms \
    attack=2ms release=60ms hysteresis=3dB fade=10ms duck=off
save kick-pad "Kick Pad" \
    "A pad echo opened by a kick on the key input: each kick above -12 dBFS opens it once, and it closes 12 dB lower" \
    listen=key wet=0.5 delay-len=125ms delay-fb=0.3 filter-type=LP filter-cutoff=0.8 \
    filter-reso=0 outvol=1 threshold=-12dB tresh.length=1ms direction=up detector=peak \
    attack=0.1ms release=80ms hysteresis=12dB fade=5ms duck=on
