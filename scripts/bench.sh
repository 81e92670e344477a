#!/usr/bin/env bash
# Builds the benchmarks with optimisation (Release, in build-release, beside the run command's
# hub) and runs them; the hub's need a display and get a virtual one when there is none.
# Arguments go to every benchmark program (for example --benchmark_filter=Idle).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"
programs=(ports_bench routing_bench inputs_merger_bench hub_benchmarks settings_save_bench)

"$root/scripts/install-deps.sh"
BUILD_TYPE=Release "$root/scripts/build.sh" "$build" "${programs[@]}"

status=0
while IFS= read -r program; do
    echo "== $(basename "$program")"
    "$root/scripts/with-display.sh" --if-none "$program" "$@" || status=1
done < <(find "$build/bench" -type f -executable -name '*bench*' | sort)
exit "$status"
