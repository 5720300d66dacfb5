#!/usr/bin/env bash
# Checks of the installed tree, the desktop integration files, the manual
# pages and the Debian package. Run by ctest, one check per test:
#
#   check.sh CHECK BUILD_DIR PACKAGING_DIR VERSION HAVE_GUI HAVE_WSQ2PGM HAVE_GTM
#
# CHECK is install, desktop, metainfo, mime, man or deb. HAVE_GUI, HAVE_WSQ2PGM
# and HAVE_GTM are 1 when the targets velquist, wsq2pgm and gtm exist in the
# build.
# Exit 0: passed; 1: failed; 77: skipped because a tool is missing.
# Nothing is installed outside a temporary directory.
set -euo pipefail

check=$1 build=$2 pkg=$3 version=$4 have_gui=$5 have_wsq2pgm=$6 have_gtm=$7
app_id=org.velquist.Velquist

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not found (see TEST_PACKAGES in scripts/setup.sh)"; exit 77; }
  done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The files installed, relative to the prefix, sorted.
expected_files() {
  {
    if [ "$have_gui" = 1 ]; then
      echo bin/velquist
      echo share/applications/$app_id.desktop
      echo share/metainfo/$app_id.metainfo.xml
      echo share/man/man1/velquist.1
    fi
    if [ "$have_wsq2pgm" = 1 ]; then
      echo bin/wsq2pgm
      echo share/man/man1/wsq2pgm.1
    fi
    if [ "$have_gtm" = 1 ]; then
      echo bin/gtm
      echo share/man/man1/gtm.1
    fi
    echo share/mime/packages/velquist.xml
    echo share/doc/velquist/copyright
  } | LC_ALL=C sort
}

case $check in
install)
  need cmake
  cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cmake --install failed"; }
  (cd "$tmp/prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/got"
  expected_files >"$tmp/want"
  diff -u "$tmp/want" "$tmp/got" || fail "installed files differ from the expected list (- expected, + installed)"
  for p in velquist wsq2pgm gtm; do
    [ ! -e "$tmp/prefix/bin/$p" ] || [ -x "$tmp/prefix/bin/$p" ] || fail "bin/$p is not executable"
  done
  if [ "$have_wsq2pgm" = 1 ]; then
    out=$("$tmp/prefix/bin/wsq2pgm" --version) || fail "installed wsq2pgm --version exited with $?"
    [[ $out == *"$version"* ]] || fail "installed wsq2pgm --version printed '$out', not version $version"
  fi
  if [ "$have_gtm" = 1 ]; then
    out=$("$tmp/prefix/bin/gtm" --version) || fail "installed gtm --version exited with $?"
    [[ $out == *"$version"* ]] || fail "installed gtm --version printed '$out', not version $version"
  fi
  ;;

desktop)
  [ "$have_gui" = 1 ] || { echo "SKIP: built without the GUI"; exit 77; }
  need desktop-file-validate
  # Errors make the exit status non-zero; warnings count as failures too.
  # Hints (such as two main categories, Graphics and Science) are accepted.
  out=$(desktop-file-validate "$pkg/$app_id.desktop" 2>&1) || { echo "$out"; fail "desktop-file-validate rejected the desktop file"; }
  echo "$out"
  ! grep -qE ': (error|warning):' <<<"$out" || fail "desktop-file-validate reported errors or warnings"
  # A double click on a print in a file manager starts the annotation of that print.
  grep -qx 'Exec=velquist %f' "$pkg/$app_id.desktop" || fail "the desktop entry does not pass the file: Exec=velquist %f"
  mime=$(sed -n 's/^MimeType=//p' "$pkg/$app_id.desktop")
  for t in image/x-wsq image/bmp; do
    [[ ";$mime" == *";$t;"* ]] || fail "the desktop entry does not claim $t (MimeType=$mime)"
  done
  ;;

metainfo)
  [ "$have_gui" = 1 ] || { echo "SKIP: built without the GUI"; exit 77; }
  need appstreamcli
  appstreamcli validate --no-net "$pkg/$app_id.metainfo.xml" || fail "appstreamcli rejected the metainfo file"
  # In an installed tree the launchable must name the desktop file there.
  mkdir -p "$tmp/tree/usr/share/applications" "$tmp/tree/usr/share/metainfo"
  cp "$pkg/$app_id.desktop" "$tmp/tree/usr/share/applications/"
  cp "$pkg/$app_id.metainfo.xml" "$tmp/tree/usr/share/metainfo/"
  appstreamcli validate-tree --no-net "$tmp/tree" || fail "appstreamcli rejected the installed tree"
  grep -q "<release version=\"$version\"" "$pkg/$app_id.metainfo.xml" || fail "no release $version in the metainfo file"
  ;;

mime)
  need update-mime-database gio
  mkdir -p "$tmp/share/mime/packages"
  cp "$pkg/velquist.xml" "$tmp/share/mime/packages/"
  update-mime-database "$tmp/share/mime" || fail "update-mime-database rejected velquist.xml"
  # Detection through the database just built: by content (0xFF 0xA0 at
  # offset 0, any name) and by either spelling of the extension.
  printf '\xff\xa0\xff\xa8' >"$tmp/print.bin"
  printf 'not a wsq file' >"$tmp/lower.wsq"
  printf 'not a wsq file' >"$tmp/upper.WSQ"
  printf '\xa0\xff\xff\xa8' >"$tmp/other.bin"
  type_of() { XDG_DATA_HOME="$tmp/none" XDG_DATA_DIRS="$tmp/share" gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
  for f in print.bin lower.wsq upper.WSQ; do
    t=$(type_of "$tmp/$f")
    [ "$t" = image/x-wsq ] || fail "$f detected as '$t', not image/x-wsq"
  done
  t=$(type_of "$tmp/other.bin")
  [ "$t" != image/x-wsq ] || fail "other.bin (bytes 0xA0 0xFF) detected as image/x-wsq"
  ;;

man)
  need man lexgrog
  pages=()
  [ "$have_gui" = 1 ] && pages+=(velquist.1)
  [ "$have_wsq2pgm" = 1 ] && pages+=(wsq2pgm.1)
  [ "$have_gtm" = 1 ] && pages+=(gtm.1)
  [ ${#pages[@]} -gt 0 ] || { echo "SKIP: none of the programs is built"; exit 77; }
  for p in "${pages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$pkg/$p" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; fail "man reported warnings for $p"; }
    # mandb must find the NAME line, or whatis and apropos miss the page.
    whatis=$(lexgrog "$pkg/$p") || fail "lexgrog cannot parse the NAME section of $p"
    [[ $whatis == *"${p%.1} - "* ]] || fail "NAME section of $p gives '$whatis'"
  done
  ;;

deb)
  need cpack dpkg-deb
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cpack -G DEB failed"; }
  debs=("$tmp"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
  deb=${debs[0]}
  [ "$(basename "$deb")" = "velquist_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected package file name $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Package)" = velquist ] || fail "Package is not velquist"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

  dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort >"$tmp/got"
  expected_files >"$tmp/want"
  diff -u "$tmp/want" "$tmp/got" || fail "package files differ from the expected list (- expected, + packaged, under /usr)"

  # Depends: the runtime packages of the libraries linked, names only.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  got=$(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
  want="libc6 libgcc-s1 libpng16-16 libstdc++6 "
  # The canvas calls GTK itself (classic scroll bars), hence GTK and GLib;
  # wsq2pgm writes PNG through libpng.
  [ "$have_gui" = 1 ] && want="libc6 libgcc-s1 libglib2.0-0 libgtk-3-0 libpng16-16 libstdc++6 libwxbase3.2-1 libwxgtk3.2-1 "
  [ "$got" = "$want" ] || fail "Depends names are '$got', expected '$want'"
  ;;

*)
  fail "unknown check '$check'"
  ;;
esac
echo "PASS: $check"
