#!/usr/bin/env bash
# Builds the libFuzzer programs of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz and runs them side by side, at
# low priority, for SECONDS each (default 60) on a corpus seeded from the test
# fixtures and the kept regression inputs. Inputs that crash, leak or hang land
# in build-fuzz/achados/<alvo>/; the corpus grows in build-fuzz/corpus/<alvo>.
# Usage: scripts/fuzz.sh [SECONDS] [ALVO...]   (alvos: nfe leitor retornos ini)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
segundos=${1:-60}
[ $# -gt 0 ] && shift
alvos=("$@")
((${#alvos[@]})) || alvos=(nfe leitor retornos ini)

"$root/scripts/setup.sh" --pacotes
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEMISSOR_FUZZ=ON -DEMISSOR_WERROR=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_sementes "${alvos[@]/#/fuzz_}"

rm -rf "$build/sementes"
"$build/tests/fuzz/fuzz_sementes" "$build/sementes"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
pids=()
for alvo in "${alvos[@]}"; do
  mkdir -p "$build/corpus/$alvo" "$build/achados/$alvo" "$build/logs"
  nice -n 10 "$build/tests/fuzz/fuzz_$alvo" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/achados/$alvo/" \
    "$build/corpus/$alvo" "$build/sementes/$alvo" "$root/tests/fuzz/regressao/$alvo" \
    >"$build/logs/$alvo.log" 2>&1 &
  pids+=($!)
done
falhas=0
for i in "${!alvos[@]}"; do
  wait "${pids[$i]}" || falhas=$((falhas + 1))
done

for alvo in "${alvos[@]}"; do
  log="$build/logs/$alvo.log"
  execucoes=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cobertura=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[^ ]*' | tail -1)
  achados=$(find "$build/achados/$alvo" -type f | wc -l)
  echo "$alvo: ${execucoes:-?} execuções em ${segundos}s, ${cobertura:-sem cobertura}, $achados achado(s)"
done
[ "$falhas" -eq 0 ] || { echo "$falhas programa(s) pararam com falha; veja build-fuzz/logs/ e build-fuzz/achados/"; exit 1; }
