#!/bin/sh
# Builds the Debian package into the folder given (default build-package): a build for /usr
# with board recognition on, then CPack. Prints the package's path last.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build-package}
shift || true
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DTARNWICK_PACKAGED=ON -DIMAGE_RECOGNITION_ENABLED=ON -DTARNWICK_BUILD_TESTS=OFF \
    ${TARNWICK_ONNXRUNTIME_DIR:+-DTARNWICK_ONNXRUNTIME_DIR=$TARNWICK_ONNXRUNTIME_DIR} "$@" >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}"
(cd "$out" && cpack -G DEB >/dev/null)
ls "$(cd "$out" && pwd)"/tarnwick_*.deb
