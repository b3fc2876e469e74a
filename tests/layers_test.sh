#!/bin/sh
# The layering check itself, on scratch trees: a clean one passes; one bad
# include of each kind fails it, with the file named.
set -u
check=$(cd "$(dirname "$0")/.." && pwd)/scripts/check-layers
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fails=0
tree() {  # a tree of one clean file per layer
  rm -rf "$scratch/t" && mkdir -p "$scratch/t/scripts" && cp "$check" "$scratch/t/scripts/"
  for layer in core formats screen ui term; do mkdir -p "$scratch/t/src/$layer/include/$layer"; done
  echo '#include "core/a.hpp"' > "$scratch/t/src/core/a.cpp"
  printf '#include <sys/stat.h>\n#include "core/a.hpp"\n' > "$scratch/t/src/formats/include/formats/a.hpp"
  echo '#include "screen/a.hpp"' > "$scratch/t/src/screen/a.cpp"
  echo '#include "ui/a.hpp"' > "$scratch/t/src/ui/a.cpp"
  printf '#include "screen/a.hpp"\n#include <curses.h>\n' > "$scratch/t/src/term/a.cpp"
}
tree
if ! out=$(sh "$scratch/t/scripts/check-layers"); then echo "a clean tree failed: $out"; fails=1; fi
for bad in 'ui/b.cpp:#include "term/terminal.hpp"' 'core/include/core/b.hpp:#include "screen/console.hpp"' \
           'screen/b.cpp:#include "ui/app.hpp"' 'formats/b.cpp:#include "screen/console.hpp"' \
           'core/b.cpp:#include "formats/csv.hpp"' 'core/b.cpp:#include "../ui/include/ui/app.hpp"' \
           'core/include/core/b.hpp:#include <ui/menu.hpp>' 'screen/b.cpp:  #include "ui/app.hpp"' \
           'ui/include/ui/b.hpp:#  include "term/keys.hpp"' \
           'ui/b.cpp:#include <curses.h>' 'screen/b.cpp:#include <ncurses.h>' 'core/b.cpp:#include <term.h>' \
           'formats/b.cpp:bool More(char c) { return (c & 0xC0) == 0x80; }'; do
  file=${bad%%:*}
  tree
  echo "${bad#*:}" > "$scratch/t/src/$file"
  out=$(sh "$scratch/t/scripts/check-layers")
  status=$?
  if [ $status -ne 1 ]; then echo "$file (${bad#*:}): exit $status, not 1"; fails=1; fi
  case $out in *"$file"*) ;; *) echo "$file (${bad#*:}) not named: $out"; fails=1 ;; esac
done
exit $fails
