#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs one target, or every target with "all", for the given seconds.
#
#   scripts/fuzz.sh TARGET|all [SECONDS]     (default: 60 seconds a target)
#   scripts/fuzz.sh all --total SECONDS      (SECONDS shared out between the targets)
#
# The seed inputs of a target are in tests/fuzz/corpus/TARGET; what the fuzzer finds new goes
# to build-fuzz/corpus/TARGET. An input that crashes or breaks a property is written to
# build-fuzz/artifacts/TARGET/: add it to tests/fuzz/regressions/TARGET/ with its fix, and the
# ordinary test run replays it from then on.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
usage="usage: scripts/fuzz.sh TARGET|all [SECONDS] | scripts/fuzz.sh all --total SECONDS"
target=${1:?$usage}
total=""
if [[ "${2:-}" == --total ]]; then
    total=${3:?$usage}
    seconds=""
else
    seconds=${2:-60}
fi

targets=$(sed -n 's/^set(QUORVANE_[A-Z]*_FUZZ_TARGETS \(.*\))$/\1/p' "$root/tests/fuzz/CMakeLists.txt" | tr '\n' ' ')
if [[ "$target" != all && " $targets " != *" $target "* ]]; then
    echo "no fuzz target named $target; the targets are: $targets" >&2
    exit 2
fi
[[ "$target" == all ]] && selected=$targets || selected=$target

# A fixed total keeps CI's time the same however many targets there are (at least a second each).
if [[ -n "$total" ]]; then
    count=$(wc -w <<<"$selected")
    seconds=$((total / count > 0 ? total / count : 1))
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' $selected)

# Leaks of objects that live for the whole process (JUCE's singletons) are not faults here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for name in $selected; do
    corpus="$build/corpus/$name"
    artifacts="$build/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzzing $name for $seconds s"
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fuzz/corpus/$name" 2>&1 |
        grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|==|SUMMARY|property broken)|ERROR|Test unit written' || true
    if compgen -G "$artifacts/*" >/dev/null; then
        echo "fuzz target $name found inputs that break it: $artifacts" >&2
        exit 1
    fi
done
