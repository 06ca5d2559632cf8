#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once with AddressSanitizer and
# UndefinedBehaviorSanitizer, once in the release configuration that scripts/run.sh builds (what
# users run is what is tested: the sanitizer build hides reads of memory nobody wrote).
# KARVELLO_TEST_CONFIGS picks the configurations ("check release memcheck-quick" by default).
# Both builds treat a compiler warning about our own code as an error (KARVELLO_WERROR).
# "memcheck-quick" runs the tile-map, render and history tests under valgrind's memcheck in the
# release build, which sees exactly those reads (scripts/memcheck.sh); about two minutes on two
# cores. "memcheck" runs the file decoders and the tile maps there too: it is not in the default
# set, as under memcheck the decoder cases take many times the few minutes CI can spare.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The folder order: no include may go up (checked before anything is built).
bash scripts/check_layers_test.sh
bash scripts/check_layers.sh

# ccache: the same hits from any clone of the tree (CI builds a fresh clone in another folder).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

jobs=$(nproc)
root=$PWD

# The decoder cases of test_fileio for the memcheck configuration (those that only compare with
# other programs' decoders are left out: their time goes to those programs).
memcheck_decoders='ImageFileAccessor*:Gif*:Flic*:*FlicDecode*:AnimationFileAccessor*:IffAnim*:AniAccessor*'
memcheck_decoders+=':SprAccessor*:ByteRun1*:BufferedFileReader*:FileTypeDetection*:*FuzzSmoke*:PaletteFile*'
memcheck_decoders+=':*PaletteLayout*:*PaletteBadInput*:StencilSelection*:ProjectFile*:*ProjectFileRoundTrip*'
memcheck_decoders+=':-*Interop*'

# The build type and flags of scripts/run.sh, with the tests and the benchmarks.
configure_release() {
  cmake -S . -B build/release-test -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DKARVELLO_WERROR=ON \
    -DKARVELLO_BUILD_TESTS=ON \
    -DKARVELLO_BUILD_BENCH=ON
}

run_suite() {
  local build=$1
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 900)
}

for config in ${KARVELLO_TEST_CONFIGS:-check release memcheck-quick}; do
  case $config in
  check)
    # Line tables only (-g1): reports keep their files and lines, and the build takes half the time
    # full debug information costs under the sanitizers. The benchmarks are built in release only.
    build=build/check
    cmake -S . -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
      -DKARVELLO_SANITIZE=ON \
      -DKARVELLO_WERROR=ON \
      -DKARVELLO_BUILD_TESTS=ON \
      -DKARVELLO_BUILD_BENCH=OFF
    cmake --build "$build" --parallel "$jobs"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}" \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      run_suite "$build"
    ;;
  release)
    build=build/release-test
    configure_release
    cmake --build "$build" --parallel "$jobs"
    run_suite "$build"
    ;;
  memcheck)
    # The release build's own test programs (no third build): valgrind's function names are
    # enough to start from; scripts/memcheck.sh with its own build adds files and lines. The cases
    # that read image, animation, palette and project files, and the tile maps, split over the cores.
    configure_release
    KARVELLO_MEMCHECK_BUILD=build/release-test bash scripts/memcheck.sh \
      test_fileio@"$jobs" "$memcheck_decoders" test_tilemap@"$jobs"
    ;;
  memcheck-quick)
    configure_release
    KARVELLO_MEMCHECK_BUILD=build/release-test bash scripts/memcheck.sh test_tilemap test_render test_history
    ;;
  *)
    echo "test.sh: unknown configuration '$config' (check, release, memcheck-quick, memcheck)" >&2
    exit 2
    ;;
  esac
done
