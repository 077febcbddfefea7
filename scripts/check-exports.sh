#!/usr/bin/env bash
# check-exports.sh LIBRARY: fails when the dynamic symbol table of the shared
# library exports anything but the TEV interface and SimpleTimer. Weak symbols
# (inline functions and template instances the compiler emits in every user)
# are not ours to hide and are left out.
set -euo pipefail
lib=$1
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDRB]$/ {print $3}' | c++filt)
unexpected=$(printf '%s\n' "$exported" | grep -v -E \
    '^((typeinfo|typeinfo name|vtable) for )?(TEV::|SimpleTimer::)' \
    | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [ -n "$unexpected" ]; then
    echo "unexpected exported symbols:"
    printf '  %s\n' "$unexpected"
    exit 1
fi
echo "$(printf '%s\n' "$exported" | wc -l) exported symbols, all of the TEV interface"
