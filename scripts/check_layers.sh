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

folder_rank() { # folder of a path relative to src -> rank, or empty
  local dir=$1
  echo "${rank[$dir]:-}"
}

status=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  dir=$(dirname "$rel")
  own=$(folder_rank "$dir")
  if [ -z "$own" ]; then
    echo "$rel: folder '$dir' is not in the layer table of scripts/check_layers.sh"
    status=1
    continue
  fi
  while IFS= read -r inc; do
    idir=$(dirname "$inc")
    [ "$idir" = "." ] && continue
    [ "$idir" = "$dir" ] && continue
    theirs=$(folder_rank "$idir")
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
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

[ $status -eq 0 ] && echo "layers: every include goes to its own folder or one below"
exit $status
