#!/usr/bin/env bash
# Builds the fixture project twice with the project's own CMake functions:
# - after configuring and building again with nothing changed, the build does nothing;
# - after a change to an embedded file, the program shows the new content;
# - a warning in one of our own targets fails its build.
#
#   check-build-setup.sh <cmake> <repository root> <fixture folder>
set -euo pipefail

cmake=$1
root=$2
fixture=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

build="$work/build"
asset="$work/asset.txt"
printf 'first\n' >"$asset"

configure() {
    "$cmake" -S "$fixture" -B "$build" -G Ninja -DQUORVANE_SOURCE_DIR="$root" -DFIXTURE_ASSET="$asset" "$@" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "configure"; }
}

buildAll() {
    "$cmake" --build "$build" -j 1 "$@" 2>&1
}

configure
buildAll >/dev/null || fail "first build"
[[ $("$build/fixture_reader") == first ]] || fail "the program does not carry the embedded file"

configure
second=$(buildAll) || fail "second build"
if grep -qE 'Generating|Building|Linking' <<<"$second"; then
    echo "$second"
    fail "the second build of an unchanged tree did work"
fi

printf 'second\n' >"$asset"
buildAll >/dev/null || fail "build after a change"
[[ $("$build/fixture_reader") == second ]] || fail "a changed embedded file was not embedded again"

configure -DFIXTURE_WITH_WARNING=ON
if output=$(buildAll --target fixture_warning); then
    echo "$output"
    fail "a warning in our own code did not fail the build"
fi
grep -q -- '-Werror' <<<"$output" || { echo "$output"; fail "the build failed, but not for the warning"; }

echo "The fixture rebuilds nothing unchanged, embeds a changed file again and fails on a warning."
