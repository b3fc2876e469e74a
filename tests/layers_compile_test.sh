#!/bin/sh
# Builds each probe (TARGET:HEADER): every one must fail, and for the reason
# that HEADER is not found from its layer.
set -u
cmake=$1 build=$2
shift 2
fails=0
for probe; do
  target=${probe%%:*} header=${probe#*:}
  if out=$("$cmake" --build "$build" --target "$target" 2>&1); then
    echo "$target: built, though it includes $header"; fails=1
  elif ! printf '%s\n' "$out" | grep -q "$header: No such file or directory"; then
    echo "$target: failed for another reason:"; printf '%s\n' "$out" | tail -5; fails=1
  fi
done
[ $fails = 0 ] && echo "$# wrong includes, none compiles"
exit $fails
