#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  zlib1g-dev libzip-dev libjpeg62-turbo-dev libpng-dev libpcre2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth
  # the X11 tests read the order of the program's windows from the server
  libxcb1-dev
  # the key state asked of the X server while a long job runs, and real key presses in the X11 tests
  libxcb-xtest0-dev
  # the clipboard check under Xvfb reads and writes the clipboard from another process
  xclip
  # benchmarks only: other libraries doing the same work in the same run
  libpixman-1-dev libgif-dev
  # independent decoders and encoders that the file-format tests compare against
  python3-pil imagemagick giflib-tools netpbm
  # djpeg and cjpeg, for comparing the JPEG decoder and reading its files
  libjpeg-turbo-progs
  # ffmpeg, a second independent reader of the IFF pictures, IFF animations and AVI files
  ffmpeg
  # the installed video codecs that AVI files are read and written through
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  # GdkPixbuf through Python, an independent reader of animated cursors
  python3-gi gir1.2-gdkpixbuf-2.0
  # pdftoppm and pdfinfo, to look at the pages the print dialog writes
  poppler-utils
  # a session bus of the tests' own, on which a test plays the desktop's colour-pick portal
  dbus-daemon
  # scripts/memcheck.sh: reads of memory nobody wrote, in the optimised build
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
