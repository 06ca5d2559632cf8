#!/usr/bin/env bash
# Runs test programs under valgrind's memcheck, which sees what the sanitizer build cannot: a read of
# memory nobody wrote (AddressSanitizer fills fresh blocks with one pattern, so such a read gives the
# same answer every time there). The optimised code users run is what is checked.
#
# Usage:
#   scripts/memcheck.sh test_fileio 'ImageFileAccessorTga*:Gif*' test_image
#       test_fileio with that test filter, then all of test_image; an argument that is not a test
#       program's name is a filter (GoogleTest syntax) for the program before it
#   scripts/memcheck.sh                  every test program
#   scripts/memcheck.sh --list           the test programs there are
#
# Several programs run side by side, one per core (KARVELLO_MEMCHECK_JOBS overrides the count).
# A program can also be split over several valgrind processes: 'test_fileio@4' (or with a filter
# after it) runs a quarter of its tests in each, side by side.
#
# By default it configures and builds build/memcheck: the release flags plus line tables, tests on,
# benchmarks off. KARVELLO_MEMCHECK_BUILD=<folder> uses another build folder instead, configured
# already (scripts/test.sh passes its release build; its function names are enough to start from).
# Each run's valgrind output is kept in <build folder>/memcheck-logs/; a failing run's is printed.
# Only the system libraries' own findings are suppressed (tests/valgrind.supp says why for each).
# Leaks are not looked for here: the sanitizer build checks them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if ! command -v valgrind >/dev/null; then
  bash scripts/setup.sh
fi

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

build=${KARVELLO_MEMCHECK_BUILD:-build/memcheck}
jobs=${KARVELLO_MEMCHECK_JOBS:-$(nproc)}

# The test programs, from the folders under tests/ that have them.
all_programs() {
  local dir
  for dir in tests/*/; do
    [ -f "$dir/CMakeLists.txt" ] && echo "test_$(basename "$dir")"
  done
}

if [ "${1:-}" = "--list" ]; then
  all_programs
  exit 0
fi

# Runs: "program shards filter" each.
runs=()
add_run() { runs+=("$1 $2 ${3:-*}"); }
if [ $# -eq 0 ]; then
  for p in $(all_programs); do add_run "$p" 1; done
else
  known=" $(all_programs | tr '\n' ' ') "
  for arg in "$@"; do
    name=${arg%@*}
    shards=1
    [ "$name" != "$arg" ] && shards=${arg##*@}
    if [[ "$known" == *" $name "* ]]; then
      if ! [[ "$shards" =~ ^[1-9][0-9]*$ ]]; then
        echo "memcheck.sh: '$arg': the part after @ is a number of processes" >&2
        exit 2
      fi
      add_run "$name" "$shards"
    elif [ ${#runs[@]} -gt 0 ]; then
      last=${runs[-1]}
      read -r p s f <<<"$last"
      [ "$f" = "*" ] && f=$arg || f="$f:$arg"
      runs[-1]="$p $s $f"
    else
      echo "memcheck.sh: '$arg' is neither a test program nor a filter after one (--list shows them)" >&2
      exit 2
    fi
  done
fi

targets=()
for r in "${runs[@]}"; do
  read -r p _ <<<"$r"
  [[ " ${targets[*]} " == *" $p "* ]] || targets+=("$p")
done

if [ -z "${KARVELLO_MEMCHECK_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" \
    -DKARVELLO_SANITIZE=OFF \
    -DKARVELLO_BUILD_TESTS=ON \
    -DKARVELLO_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}" valgrind_timer_stand_in
# Stands in for a timer measurement valgrind cannot run on processors that hide an instruction
# they have (tests/ValgrindTimerStandIn.cpp says which).
timer_stand_in=$root/$build/tests/libvalgrind_timer_stand_in.so

logs=$root/$build/memcheck-logs
mkdir -p "$logs"

# One valgrind process: program, shard index, shard count, filter. Its output goes to the logs.
run_one() {
  local program=$1 index=$2 count=$3 filter=$4
  local dir exe name
  dir=${program#test_}
  exe=$root/$build/tests/$dir/$program
  name=$program
  [ "$count" -gt 1 ] && name=$program.$index-of-$count
  rm -f "$logs/$name".*
  local status=0 TIMEFORMAT='%R %U %S'
  # The tests' own environment (as CTest sets it), shards through GoogleTest's variables. Qt's
  # regular expressions run interpreted: memcheck cannot follow the machine code Qt would compile
  # them to and reports every branch in it. Under memcheck a test takes many times its usual time:
  # the stuck-test watchdog is off.
  { time (cd "$root/$build/tests/$dir" &&
    QT_QPA_PLATFORM=offscreen QT_ENABLE_REGEXP_JIT=0 GTEST_TOTAL_SHARDS=$count GTEST_SHARD_INDEX=$index \
      KARVELLO_TEST_WATCHDOG_SECONDS=0 \
      LD_PRELOAD=$timer_stand_in valgrind --tool=memcheck --track-origins=yes --error-exitcode=1 --leak-check=no \
      --num-callers=40 --child-silent-after-fork=yes --trace-children=no \
      --suppressions="$root/tests/valgrind.supp" --log-file="$logs/$name.log" \
      "$exe" --gtest_brief=1 --gtest_filter="$filter" >"$logs/$name.out" 2>&1); } 2>"$logs/$name.time" || status=$?
  local errors wall user sys
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$logs/$name.log" | tail -1)
  # The last line: a process that was killed leaves the shell's notice before it.
  read -r wall user sys < <(tail -n 1 "$logs/$name.time")
  # Wall time and processor time: on a busy machine the second tells the work itself.
  echo "$status ${errors:-?} ${wall%.*} $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", u + s }') $name" \
    >"$logs/$name.result"
}

started=$SECONDS
pids=()
names=()
for r in "${runs[@]}"; do
  read -r p s f <<<"$r"
  for ((i = 0; i < s; i++)); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$p" "$i" "$s" "$f" &
    pids+=($!)
    if [ "$s" -gt 1 ]; then names+=("$p.$i-of-$s"); else names+=("$p"); fi
  done
done
wait "${pids[@]}" || true

passed=0
failed=0
for name in "${names[@]}"; do
  result=$logs/$name.result
  status=? errors=? seconds=? cpu=?
  [ -f "$result" ] && read -r status errors seconds cpu name <"$result"
  if [ "$status" = 0 ] && [ "$errors" = 0 ]; then
    passed=$((passed + 1))
    echo "memcheck: $name clean (${seconds}s, ${cpu}s of processor time)"
  else
    failed=$((failed + 1))
    echo "memcheck: $name FAILED (${seconds}s, exit status $status, $errors valgrind errors)"
    echo "---- $logs/$name.out (last lines)"
    tail -n 40 "$logs/$name.out"
    echo "---- $logs/$name.log"
    grep -v '^==[0-9]*== *$' "$logs/$name.log" | sed -n '/Memcheck, a memory error detector/,$p' | head -n 400
  fi
done
echo "memcheck: $((SECONDS - started))s with up to $jobs at once"
echo "memcheck: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
