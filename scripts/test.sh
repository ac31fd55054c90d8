#!/usr/bin/env bash
# Sets up (packages, configure, build), builds the programs once more as a
# packager does (Release, in build-release: the optimiser's warnings are errors
# too) and runs every test through CTest.
# scripts/test.sh --sanitize [CTEST ARGS]: the whole suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan instead; leaks
# inside system libraries are suppressed by tests/sanitizers/lsan.supp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --sanitize ]; then
  shift
  "$root/scripts/setup.sh" --pacotes
  cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMISSOR_SANITIZE=ON >/dev/null
  cmake --build "$root/build-asan" -j"$(nproc)"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}
  cd "$root/build-asan"
  exec ctest --output-on-failure -j"$(nproc)" "$@"
fi

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-release" -j"$(nproc)" --target emissor nfe-util emissor-consulta sefaz-simulador criar-banco
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" "$@"
