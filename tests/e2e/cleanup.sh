#!/bin/sh
# After the end-to-end tests, also when one of them was killed on a time-out
# before it could clean up: ends the tmux servers and programs the tests of
# this build started and removes their directories. $1 is the prefix of
# those directories.
prefix=$1
for dir in "$prefix"*; do
  [ -d "$dir" ] || continue
  [ -S "$dir/tmux.sock" ] && TMUX= tmux -S "$dir/tmux.sock" kill-server 2>/dev/null
  # Programs still running with their home there (a pty test's).
  for env in /proc/[0-9]*/environ; do
    if tr '\0' '\n' < "$env" 2>/dev/null | grep -qx "HOME=$dir"; then
      pid=${env#/proc/}
      kill -KILL "${pid%/environ}" 2>/dev/null
    fi
  done
  rm -rf "$dir"
done
exit 0
