#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own.
# The folder order, bottom to top, is the table below: the one place that states it.
# Every ui/ folder sits above every model folder, in the same order among themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
src=${1:-src}

layers=(
  core
  platform
  image
  project
  history
  painting
  render
  fileio
  tilemap
  canvas
  tools
  commands
  mainwindow
  shell
)

# The one include allowed to go up: the project creates the history it owns.
allowed=(
  "project/Project.cpp history/OperationHistory.h"
)

declare -A rank
n=${#layers[@]}
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
  rank[${layers[$i]}/ui]=$((n + i))
done
rank[app]=$((2 * n))

# One pass over every include line; no subshell per file or include (the tree holds hundreds of
# files and the check must stay quick).
status=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  dir=${rel%/*}
  if [ -z "${rank[$dir]:-}" ]; then
    echo "$rel: folder '$dir' is not in the layer table of scripts/check_layers.sh"
    status=1
  fi
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

while IFS= read -r line; do
  file=${line%%:*}
  inc=${line#*:}
  inc=${inc#*\"}
  inc=${inc%%\"*}
  rel=${file#"$src"/}
  dir=${rel%/*}
  own=${rank[$dir]:-}
  [ -z "$own" ] && continue
  [[ $inc == */* ]] || continue
  idir=${inc%/*}
  [ "$idir" = "$dir" ] && continue
  theirs=${rank[$idir]:-}
  if [ -z "$theirs" ]; then
    echo "$rel: includes \"$inc\" from folder '$idir', which is not in the layer table"
    status=1
    continue
  fi
  if [ "$theirs" -gt "$own" ]; then
    ok=0
    for a in "${allowed[@]}"; do [ "$a" = "$rel $inc" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "$rel: includes \"$inc\", a folder above its own ('$idir' over '$dir')"
      status=1
    fi
  fi
done < <(find "$src" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 -r grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)

[ $status -eq 0 ] && echo "layers: every include goes to its own folder or one below"
exit $status
