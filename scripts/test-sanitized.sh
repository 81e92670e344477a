#!/usr/bin/env bash
# Builds everything a second time with AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-asan, and runs every test there: a memory error or undefined behaviour fails the test
# in which it happens. Known-benign findings are suppressed in .ci/sanitizer-suppressions/,
# each with the reason.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"

"$root/scripts/install-deps.sh"
CMAKE_ARGS="-DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_BENCHMARKS=OFF" "$root/scripts/build.sh" "$build"

suppressions="$root/.ci/sanitizer-suppressions"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"

# Mesa's software OpenGL driver keeps allocations until exit in a library that is unloaded
# before LeakSanitizer reports, so they cannot be suppressed by name: the one test that
# attaches an OpenGL context runs in the Debug suite only.
cd "$build"
ctest -j "$(nproc)" --timeout 300 --output-on-failure -E 'FlagFileOnAttachesAnOpenGLContext'
