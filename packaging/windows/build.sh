#!/usr/bin/env bash
# Cross-builds Velquist for 64-bit Windows with Debian's MinGW-w64 compilers:
# velquist.exe, wsq2pgm.exe and gtm.exe, statically linked, and the release
# zip. With --test, also runs the Windows tests under Wine.
#
#   packaging/windows/build.sh [--test] [BUILD_DIR]     (default build-windows)
#
# wxWidgets for MSW is built from Debian's own source package of the
# wxWidgets the Linux build uses, once, into
# ${XDG_CACHE_HOME:-~/.cache}/velquist/, keyed by its version and the options
# below; later runs find it there.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/setup.sh

run_tests=no
if [ "${1:-}" = "--test" ]; then run_tests=yes; shift; fi
build=${1:-build-windows}
case $build in /*) ;; *) build=$PWD/$build ;; esac
host=x86_64-w64-mingw32

# libpng and zlib for wsq2pgm's PNG output (Debian has zlib built for MinGW,
# and libpng is built from its source package like wxWidgets); googletest:
# the sources of GoogleTest, built for the decoder's tests on Windows.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix cmake make libz-mingw-w64-dev googletest libcli11-dev nlohmann-json3-dev
                  xz-utils zip dpkg-dev)
WINE_PACKAGES=(wine64 xvfb xauth xdotool x11-utils openbox)
need_packages "${WINDOWS_PACKAGES[@]}"
[ $run_tests = yes ] && need_packages "${WINE_PACKAGES[@]}"

# The toolkit's options: what Velquist uses (base and core) and nothing that
# needs a library Debian's source package has dropped (png, jpeg, tiff,
# expat, zlib) or that we do not use (network, web view, media, OpenGL).
WX_OPTIONS=(--host=$host --disable-shared --disable-sys-libs --without-libpng --without-libjpeg
            --without-libtiff --without-zlib --without-expat --without-regex --without-liblzma
            --without-opengl --disable-svg --disable-stc --disable-richtext --disable-xrc --disable-html
            --disable-aui --disable-propgrid --disable-ribbon --disable-webview --disable-mediactrl
            --disable-sockets --disable-webrequest)

# --- Debian's source packages ------------------------------------------------
# The deb-src entries are the machine's own deb entries with another type,
# given to apt in a private configuration: the machine's sources and package
# lists stay as they were.
apt_private=
source_apt() { apt-get "${apt_options[@]}" "$@"; }
source_cache() { apt-cache "${apt_options[@]}" "$@"; }
# Made once, in this shell, before any subshell asks apt anything.
source_apt_init() {
  [ -z "$apt_private" ] || return 0
  apt_private=$(mktemp -d)
  mkdir -p "$apt_private/parts" "$apt_private/lists/partial" "$apt_private/cache/archives/partial"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_private/parts/$(basename "$f")"; fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$apt_private/parts/deb-src.list"; fi
  done
  chmod -R a+rX "$apt_private"
  apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_private/parts"
               -o Dir::State::Lists="$apt_private/lists" -o Dir::Cache="$apt_private/cache")
  apt-get "${apt_options[@]}" -qq update
}
trap '[ -n "$apt_private" ] && rm -rf "$apt_private"' EXIT

# Downloads and unpacks the source package $1 into the directory $2: the
# version $3 when the archive still has it, else the newest one it has (a
# mirror may list a version whose files it no longer serves).
fetch_source() {
  local package=$1 dir=$2 version
  source_apt_init
  mkdir -p "$dir"
  for version in "$3" $(source_cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV); do
    if (cd "$dir" && source_apt -qq source --download-only "$package=$version" >/dev/null 2>&1); then
      echo "  source package $package $version"
      break
    fi
    rm -f "$dir"/*
  done
  local orig
  orig=$(ls "$dir"/*.orig.tar.* 2>/dev/null | head -n 1)
  [ -n "$orig" ] || { echo "build.sh: no source of $package could be downloaded" >&2; exit 1; }
  tar -xf "$orig" -C "$dir"
}

# --- wxWidgets for MSW -----------------------------------------------------------
wx_version=$(dpkg-query -W -f='${source:Version}' libwxgtk3.2-dev 2>/dev/null || true)
[ -n "$wx_version" ] || { source_apt_init; wx_version=$(source_version wxwidgets3.2); }
wx_key=$(printf '%s\n' "$wx_version" "$(x86_64-w64-mingw32-g++-posix -dumpfullversion)" "${WX_OPTIONS[@]}" |
         sha256sum | cut -c1-12)
WX_PREFIX=$VELQUIST_CACHE/wxmsw-${wx_version//[^A-Za-z0-9.+-]/_}-$wx_key
if [ ! -x "$WX_PREFIX/bin/wx-config" ]; then
  echo "Building wxWidgets $wx_version for MSW into $WX_PREFIX (once; about 20 minutes on 2 cores)"
  work=$(mktemp -d)
  fetch_source wxwidgets3.2 "$work" "$wx_version"
  src=$(find "$work" -maxdepth 1 -type d -name 'wxWidgets-*' | head -n 1)
  mkdir -p "$src/build-msw"
  (cd "$src/build-msw" &&
   CC=$host-gcc-posix CXX=$host-g++-posix ../configure --prefix="$WX_PREFIX.part" "${WX_OPTIONS[@]}" >configure.log &&
   make -j"$(nproc)" >make.log 2>&1 && make install >/dev/null) ||
    { tail -n 30 "$src/build-msw/"*.log; exit 1; }
  # wx-config names the prefix it was configured with.
  sed -i "s|$WX_PREFIX.part|$WX_PREFIX|g" "$WX_PREFIX.part/bin/wx-config" \
      "$WX_PREFIX.part"/lib/wx/config/*
  rm -rf "$WX_PREFIX"; mv "$WX_PREFIX.part" "$WX_PREFIX"
  rm -rf "$work"
fi
echo "wxMSW: $WX_PREFIX"

# --- libpng and GoogleTest for MinGW ---------------------------------------------
# libpng from Debian's source package of the libpng the Linux build uses, over
# Debian's zlib for MinGW; GoogleTest from the sources Debian installs.
TOOLCHAIN=$PWD/packaging/windows/mingw-w64.cmake
png_version=$(dpkg-query -W -f='${source:Version}' libpng-dev 2>/dev/null || true)
[ -n "$png_version" ] || { source_apt_init; png_version=$(source_version libpng1.6); }
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
deps_key=$(printf '%s\n' "$png_version" "$gtest_version" "$(x86_64-w64-mingw32-g++-posix -dumpfullversion)" |
           sha256sum | cut -c1-12)
DEPS=$VELQUIST_CACHE/deps-$deps_key
if [ ! -f "$DEPS/done" ]; then
  echo "Building libpng $png_version and GoogleTest $gtest_version for MinGW into $DEPS (once)"
  work=$(mktemp -d)
  rm -rf "$DEPS"
  fetch_source libpng1.6 "$work" "$png_version"
  src=$(find "$work" -maxdepth 1 -type d -name 'libpng-*' | head -n 1)
  cmake -S "$src" -B "$work/png" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$DEPS" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
  cmake --build "$work/png" -j"$(nproc)" --target install >/dev/null
  cmake -S /usr/src/googletest -B "$work/gtest" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$DEPS" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$work/gtest" -j"$(nproc)" --target install >/dev/null
  touch "$DEPS/done"
  rm -rf "$work"
fi

# CLI11 and nlohmann-json are headers only: Debian's copies serve, seen from a
# tree of their own so that the cross build never searches /usr/include.
headers=$build/host-headers
rm -rf "$headers"
mkdir -p "$headers/include" "$headers/share/cmake"
cp -r /usr/include/CLI /usr/include/nlohmann "$headers/include/"
cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$headers/share/cmake/"

# --- Velquist ----------------------------------------------------------------------
# Configured afresh each time (the objects stay): what CMake found under an
# earlier toolchain file must not outlive it.
rm -f "$build/CMakeCache.txt"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
      -DVELQUIST_WINDOWS_PREFIXES="$WX_PREFIX;$DEPS;$headers" \
      -DwxWidgets_CONFIG_EXECUTABLE="$WX_PREFIX/bin/wx-config" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/packaging/windows/wine.sh" >/dev/null
cmake --build "$build" -j"$(nproc)"

# Nothing to ship beside the executables: each may import only DLLs that
# every Windows has.
system_dlls='^(advapi32|comctl32|comdlg32|gdi32|kernel32|msvcrt|ole32|oleacc|oleaut32|shell32|shlwapi|user32|uxtheme|version|winspool)\.(dll|drv)$'
for exe in velquist wsq2pgm gtm; do
  foreign=$(x86_64-w64-mingw32-objdump -p "$build/$exe.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
            tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
  [ -z "$foreign" ] || { echo "build.sh: $exe.exe needs DLLs Windows does not have: $foreign" >&2; exit 1; }
done

# --- The release zip -----------------------------------------------------------------
version=$(sed -n 's/^project(velquist VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=velquist-$version-windows-x64
stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"
cp "$build"/velquist.exe "$build"/wsq2pgm.exe "$build"/gtm.exe "$stage/"
cp README.md "$stage/README.md"
cp LICENSE "$stage/LICENSE.txt"
for page in velquist wsq2pgm gtm; do
  MANWIDTH=80 man -l "packaging/$page.1" >"$stage/$page.txt" 2>/dev/null
done
(cd "$build" && zip -qr "$name.zip" "$name")
echo "Release: $build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KB)"

if [ $run_tests = yes ]; then
  packaging/windows/wine_test.sh "$build"
fi
