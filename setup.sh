#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillfen: installs the packages the build needs, builds the
# release tree in build/, and runs the built-in example (quillfen demo).
#   ./setup.sh            install, build, run the example
#   ./setup.sh --deps     install the packages only
#   ./setup.sh --fuzz     install clang and libFuzzer too, and build the fuzz targets in
#                         build-fuzz/ (run one as the README says)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libcairo2-dev libstb-dev libcli11-dev nlohmann-json3-dev
          lv2-dev liblilv-dev lilv-utils sordi sox gstreamer1.0-plugins-bad gstreamer1.0-tools
          libx11-dev libxtst-dev xvfb jalv jackd2 qtractor clang-format clang-tidy time espeak-ng
          mold)
[ "${1:-}" = "--fuzz" ] && PACKAGES+=(clang libclang-rt-dev)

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
if [ "${1:-}" = "--fuzz" ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILLFEN_FUZZ=ON "-DQUILLFEN_SANITIZE=address;undefined" -DQUILLFEN_BENCH=OFF
    cmake --build build-fuzz -j"$(nproc)" --target fuzz_plist fuzz_state fuzz_dispatch fuzz_preset
    echo "Fuzz targets: $(pwd)/build-fuzz/fuzz/"
    exit 0
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

echo
./build/bin/quillfen demo quillfen-demo
echo
echo "The example's files are in $(pwd)/quillfen-demo: listen to input.wav and output.wav,"
echo "look at trigger.png and editor.png. More: ./build/bin/quillfen --help"
