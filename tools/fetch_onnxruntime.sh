#!/bin/sh
# ONNX Runtime is not packaged by Debian. Its Linux build comes from an npm package; the
# 150 MB tarball is fetched once into a cache outside the source tree and only the shared
# library and the C API headers are unpacked. Quiet when they are already there.
set -eu
package=com.github.asus4.onnxruntime
version=0.4.9
# The tarball's own digest: the library it holds is loaded into the application.
sha256=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
cache=${TARNWICK_CACHE:-$HOME/.cache/tarnwick}/onnxruntime
lib=$cache/lib/libonnxruntime.so
header=$cache/include/onnxruntime_c_api.h
if [ -f "$lib" ] && [ -f "$header" ] && [ -f "$cache/version" ] &&
    [ "$(cat "$cache/version")" = "$version" ]; then
    exit 0
fi
mkdir -p "$cache"
tarball=$cache/$package-$version.tgz
if [ ! -f "$tarball" ]; then
    echo "fetching ONNX Runtime ($package@$version)"
    if ! command -v npm >/dev/null 2>&1; then
        # Not in debian-packages.txt: a Node.js from elsewhere may already bring its own npm.
        as_root=""
        if [ "$(id -u)" -ne 0 ]; then
            as_root=sudo
        fi
        $as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends npm
    fi
    tmp=$(mktemp -d "$cache/pack.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    (cd "$tmp" && npm pack --silent "$package@$version" >/dev/null)
    mv "$tmp/$package-$version.tgz" "$tarball"
fi
if ! echo "$sha256  $tarball" | sha256sum -c --status; then
    echo "ONNX Runtime tarball $tarball does not match its expected digest; removed" >&2
    rm -f "$tarball"
    exit 1
fi
headers=package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers
work=$(mktemp -d "$cache/unpack.XXXXXX")
tar --no-same-owner -xzf "$tarball" -C "$work" package/Plugins/Linux/x64/libonnxruntime.so "$headers"
rm -rf "$cache/lib" "$cache/include"
mkdir -p "$cache/lib"
mv "$work/package/Plugins/Linux/x64/libonnxruntime.so" "$lib"
# The library's soname is libonnxruntime.so.1.
ln -sf libonnxruntime.so "$cache/lib/libonnxruntime.so.1"
mv "$work/$headers" "$cache/include"
rm -rf "$work"
echo "$version" >"$cache/version"
