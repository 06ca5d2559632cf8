#!/usr/bin/env bash
# Shows that scripts/check_layers.sh passes a tree that keeps the folder order and fails one
# that breaks it, naming the file and the include.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/src/core" "$tmp/src/image" "$tmp/src/project" "$tmp/src/core/ui" "$tmp/src/shell/ui"
echo '#include "core/Rectangle.h"' > "$tmp/src/image/Frame.h"
echo '#include "image/Frame.h"' > "$tmp/src/project/Project.h"
echo '#include "core/ui/BaseForm.h"' > "$tmp/src/shell/ui/MainForm.h"
echo '#include "history/OperationHistory.h"' > "$tmp/src/project/Project.cpp"
echo '#include <QString>' > "$tmp/src/core/Rectangle.h"
echo "#include <QWidget>" > "$tmp/src/core/ui/BaseForm.h"

fail() { echo "check_layers_test: $*"; exit 1; }

bash scripts/check_layers.sh "$tmp/src" > "$tmp/out" 2>&1 || fail "a sound tree was refused: $(cat "$tmp/out")"

cases=(
  "core/Rectangle.h|image/Frame.h"      # a model folder reaching up
  "image/Frame.h|core/ui/BaseForm.h"    # model code including a window
  "core/ui/BaseForm.h|shell/ui/MainForm.h" # a ui folder reaching a higher ui folder
  "image/Frame.h|widgets/Button.h"      # a folder the table does not know
)
for c in "${cases[@]}"; do
  file=${c%%|*}; inc=${c#*|}
  cp "$tmp/src/$file" "$tmp/saved"
  echo "#include \"$inc\"" >> "$tmp/src/$file"
  if bash scripts/check_layers.sh "$tmp/src" > "$tmp/out" 2>&1; then
    fail "$file including $inc was not refused"
  fi
  grep -q "^$file: includes \"$inc\"" "$tmp/out" || fail "the refusal does not name $file and $inc: $(cat "$tmp/out")"
  cp "$tmp/saved" "$tmp/src/$file"
done
echo "check_layers_test: passed"
