#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and builds the mingw-w64
# dependencies that Debian does not package for Windows from Debian's own source packages into a
# cache outside the checkout. Safe to run again: each step is skipped when already done.
set -euo pipefail

KORV_CACHE="${KORV_CACHE:-$HOME/.cache/korvane}"
root="$(cd "$(dirname "$0")/.." && pwd)"
MINGW_PREFIX="${KORV_MINGW_PREFIX:-$KORV_CACHE/mingw}"
JOBS="$(nproc)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

PACKAGES=(
    # toolchains and build
    build-essential cmake ninja-build ccache pkg-config dpkg-dev
    # the native builds link with lld (cmake/Korvane.cmake)
    lld
    # the libFuzzer targets (fuzz preset): clang with its sanitizer and fuzzer runtimes
    clang libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    # Windows runtime for tests; a TrueType font for the program's text (Liberation Sans stands in for Arial)
    wine wine64 xvfb xauth fonts-liberation
    # libraries (native) and header-only libraries (both toolchains)
    zlib1g-dev libpng-dev libsamplerate0-dev rapidjson-dev libstb-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev libz-mingw-w64-dev
    # oracles used by the tests
    binutils-m68k-linux-gnu gcc-multilib g++-multilib python3 python3-numpy cdrdao sox imagemagick
    python3-mido
    # sound server for the audio plug-in tests (null sink, recorded with parec)
    pulseaudio pulseaudio-utils
    python3-pefile
    python3-pil
    openmpt123
    # MPEG audio: encoders for the test streams and the reference decoder
    lame twolame mpg123
    # the DirectInput plug-in: SDL2's mapping parser as the oracle, keys typed into windows
    libsdl2-dev xdotool
    patch
    # Direct3D 12 under Wine: lavapipe is the Vulkan driver Wine's d3d12 runs on
    mesa-vulkan-drivers libvulkan1
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages need a deb-src entry mirroring the existing Debian entries.
SRC_LIST=/etc/apt/sources.list.d/korvane-src.sources
ensure_deb_src() {
    [ -f "$SRC_LIST" ] && return 0
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$SRC_LIST" >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/korvane-src.list >/dev/null
        $SUDO touch "$SRC_LIST"
    fi
    $SUDO apt-get update -qq
}

mkdir -p "$MINGW_PREFIX" "$KORV_CACHE/src"
TOOLCHAIN="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"

# build_src_package NAME VERSION CMAKE_ARGS...: fetch Debian's source package at VERSION and build
# it with CMake for mingw into the prefix. The stamp keys the cache by package and version.
build_src_package() {
    local name="$1" version="$2"; shift 2
    local stamp="$MINGW_PREFIX/.stamp-$name-$version"
    [ -f "$stamp" ] && return 0
    ensure_deb_src
    local work="$KORV_CACHE/src/$name-$version"
    rm -rf "$work"; mkdir -p "$work"
    (cd "$work" && apt-get source -qq "$name=$version" >"$work/source.log" 2>&1) || { cat "$work/source.log"; exit 1; }
    local dir
    dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    echo "setup: building $name $version for mingw"
    cmake -S "$dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DKORV_MINGW_PREFIX="$MINGW_PREFIX" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$MINGW_PREFIX" "$@" >"$work/configure.log" 2>&1 \
        || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build" -j"$JOBS" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
    cmake --install "$work/build" >/dev/null
    rm -rf "$work"
    touch "$stamp"
}

# build_tree NAME VERSION SOURCE_DIR CMAKE_ARGS...: the same for a source tree a Debian package installs.
build_tree() {
    local name="$1" version="$2" src="$3"; shift 3
    local stamp="$MINGW_PREFIX/.stamp-$name-$version"
    [ -f "$stamp" ] && return 0
    local work="$KORV_CACHE/src/$name-$version"
    rm -rf "$work"; mkdir -p "$work"
    echo "setup: building $name $version for mingw"
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$MINGW_PREFIX" "$@" >"$work/configure.log" 2>&1 \
        || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build" -j"$JOBS" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
    cmake --install "$work/build" >/dev/null
    rm -rf "$work"
    touch "$stamp"
}

# Pinned versions whose source files the archive serves.
LIBPNG_VERSION=1.6.39-2+deb12u5
LIBSAMPLERATE_VERSION=0.2.2-3
GTEST_VERSION="$(dpkg-query -W -f='${Version}' googletest)"

# SDL2 for the SDL2 plug-in: a DLL (SDL2.dll, shipped in "Data/ThirdParty/bin" beside the program)
# with its import library and CMake package in the prefix. It is the longest of these builds and runs
# beside the others: their downloads and configure runs use one core and would leave the rest idle.
LIBSDL2_VERSION=2.26.5+dfsg-1
sdl_pid=""
if [ ! -f "$MINGW_PREFIX/.stamp-libsdl2-$LIBSDL2_VERSION" ]; then
    ensure_deb_src
    build_src_package libsdl2 "$LIBSDL2_VERSION" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
        -DSDL2_DISABLE_SDL2MAIN=ON -DSDL_VULKAN=OFF &
    sdl_pid=$!
fi

build_src_package libpng1.6 "$LIBPNG_VERSION" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF -DZLIB_USE_STATIC_LIBS=ON
build_src_package libsamplerate "$LIBSAMPLERATE_VERSION" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON
# Google Test only: no test uses Google Mock.
build_tree googletest "$GTEST_VERSION" /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF

# libtcc, the script compiler: Debian's tcc source built as the i386 PE cross compiler library, once
# for mingw (linked into the program) and once for the host (native tests). One patch of our own is
# applied: raw string literals in the tokenizer (scripts/patches/tcc-raw-strings.patch says why).
TCC_VERSION=0.9.27+git20200814.62c30a4a-1
build_libtcc() {
    local patch="$root/scripts/patches/tcc-raw-strings.patch"
    local stamp="$KORV_CACHE/libtcc/.stamp-$TCC_VERSION-$(sha256sum "$patch" | cut -c1-16)"
    [ -f "$stamp" ] && return 0
    ensure_deb_src
    local work="$KORV_CACHE/src/tcc-$TCC_VERSION"
    rm -rf "$work"; mkdir -p "$work"
    (cd "$work" && apt-get source -qq "tcc=$TCC_VERSION" >"$work/source.log" 2>&1) || { cat "$work/source.log"; exit 1; }
    local dir
    dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    patch -d "$dir" -p1 --quiet <"$patch" || { echo "setup: the tcc patch does not apply"; exit 1; }
    echo "setup: building libtcc $TCC_VERSION (i386 PE target) for mingw and the host"
    printf '#define TCC_VERSION "%s"\n#define CONFIG_TCCDIR "."\n' "$(cat "$dir/VERSION")" >"$work/config.h"
    local flags="-O2 -w -DONE_SOURCE=1 -DTCC_TARGET_I386 -DTCC_TARGET_PE -I$work -I$dir"
    local out
    for out in host mingw; do
        local cc=gcc prefix="$KORV_CACHE/libtcc/host" extra=-fPIC
        if [ "$out" = mingw ]; then cc=x86_64-w64-mingw32-gcc; prefix="$MINGW_PREFIX"; extra=; fi
        mkdir -p "$prefix/lib" "$prefix/include"
        $cc $flags $extra -c "$dir/libtcc.c" -o "$work/libtcc-$out.o" || exit 1
        rm -f "$prefix/lib/libtcc.a"
        ar rcs "$prefix/lib/libtcc.a" "$work/libtcc-$out.o"
        cp "$dir/libtcc.h" "$prefix/include/libtcc.h"
    done
    rm -rf "$work"
    touch "$stamp"
}
build_libtcc

if [ -n "$sdl_pid" ]; then
    wait "$sdl_pid" || { echo "setup: building libsdl2 failed"; exit 1; }
fi

# Direct3D 12 under Wine on lavapipe: the tests run on a patched copy of Wine's wined3d.dll, made here
# for the one Wine build it is known for (scripts/wined3d_fix.py says what and why; elsewhere it makes
# nothing and those tests skip with the reason).
/usr/bin/python3 "$root/scripts/wined3d_fix.py" --cache "$KORV_CACHE/wined3d-fix"

touch "$MINGW_PREFIX/.ready"
echo "setup: done (mingw prefix $MINGW_PREFIX)"
