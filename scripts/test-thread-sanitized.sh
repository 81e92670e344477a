#!/usr/bin/env bash
# Builds the IPC core, routing, hub and merger test executables with ThreadSanitizer, in
# build-tsan, and runs them: a data race or a lock-order inversion fails the test in which it
# happens. Findings known to be benign are suppressed in .ci/sanitizer-suppressions/tsan.supp,
# each with the reason.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tsan"
tests=(ipc_core_tests routing_tests hub_port_assignment_tests hub_trees_tests hub_server_tests hub_tray_tests hub_end_to_end_tests
       hub_lockout_after_flood_tests inputs_hub_midi_tests)

"$root/scripts/install-deps.sh"
CMAKE_ARGS="-DQUORVANE_THREAD_SANITIZE=ON -DQUORVANE_BUILD_BENCHMARKS=OFF" "$root/scripts/build.sh" "$build" "${tests[@]}"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/.ci/sanitizer-suppressions/tsan.supp"

# Only the executables built here: the other tests registered in this folder were not built.
# The bystander's one-second bar during a flood is a promise of a plain build, not of one
# slowed down many times by the sanitizer.
pattern=$(IFS='|'; echo "${tests[*]}")
cd "$build"
ctest -j "$(nproc)" --timeout 300 --output-on-failure -R "^($pattern)\." -E 'ARegisteredBystanderIsAnsweredWithinASecond'
