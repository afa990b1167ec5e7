#!/usr/bin/env bash
# Modules get everything from the host: the only outside routines a module may
# need are the operating system's time, math and memory-move routines.  Lists
# every undefined dynamic symbol of each module given and fails on any other.
set -u
allowed='^(memcpy|memmove|memset|memcmp|gettimeofday|time|localtime|localtime_r|clock_gettime|'
allowed+='sqrt|pow|exp|log|log10|floor|ceil|fabs|fmod|frexp|ldexp|modf|trunc|round|'
allowed+='__cxa_finalize|__gmon_start__|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|'
allowed+='__stack_chk_fail)$'
status=0
count=0
for so in "$@"; do
  [ -f "$so" ] || { echo "missing module: $so"; status=1; continue; }
  count=$((count + 1))
  bad=$(nm -D --undefined-only "$so" | awk '{print $NF}' | sed 's/@.*//' | grep -Ev "$allowed")
  if [ -n "$bad" ]; then
    echo "$(basename "$so") needs symbols from outside the host:"
    echo "$bad" | sed 's/^/  /'
    status=1
  fi
  exports=$(nm -D --defined-only "$so" | awk '{print $NF}')
  echo "$(basename "$so"): exports $(echo $exports)"
done
[ "$count" -gt 0 ] || { echo "no modules given"; exit 1; }
exit $status
