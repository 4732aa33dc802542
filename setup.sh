#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillfen: installs the packages the build needs, builds the
# release tree in build/, and runs the built-in example (quillfen demo).
#   ./setup.sh            install, build, run the example
#   ./setup.sh --deps     install the packages only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libcairo2-dev libstb-dev libcli11-dev nlohmann-json3-dev
          lv2-dev liblilv-dev lilv-utils sordi)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
[ "${1:-}" = "--deps" ] && exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

echo
./build/bin/quillfen demo quillfen-demo
echo
echo "The example's files are in $(pwd)/quillfen-demo: listen to input.wav and output.wav,"
echo "look at trigger.png and editor.png. More: ./build/bin/quillfen --help"
