#!/usr/bin/env bash
# The face descriptor's install on a computer without a registry, and with an altered pair: the
# fetch shows npm's own error and one line of advice, install-deps.sh goes on without the model,
# and a pair that no longer matches the converter's record is converted again. Runs on a copy of
# the scripts and the converter with nothing else to install.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/tools" "$tree/resources"
cp "$root/scripts/install-deps.sh" "$root/scripts/fetch-face-descriptor.sh" "$tree/scripts/"
cp -r "$root/scripts/udev" "$tree/scripts/"
cp -r "$root/tools/face_descriptor" "$tree/tools/"
: >"$tree/scripts/debian-packages.txt"

# npm without a registry, failing at once, with a cache of its own so that nothing is found there.
export npm_config_registry=http://127.0.0.1:9/
export npm_config_fetch_retries=0
export npm_config_fetch_timeout=3000
export npm_config_cache="$work/npm-cache"
export npm_config_userconfig="$work/npmrc"
advice="could not be fetched: connect to the internet (or set npm's registry) and run scripts/install-deps.sh again"

# The fetch alone: npm's error, the advice once, a failing status, no model.
"$tree/scripts/fetch-face-descriptor.sh" "$work/out" >"$work/fetch.out" 2>"$work/fetch.err"
status=$?
[ $status -ne 0 ] || fail "the fetch succeeded without a registry"
grep -q "ECONNREFUSED" "$work/fetch.err" || fail "npm's error is not shown: $(cat "$work/fetch.err")"
[ "$(grep -c -F "$advice" "$work/fetch.err")" -eq 1 ] || fail "not one line of advice: $(cat "$work/fetch.err")"
[ ! -e "$work/out/descriptor.json" ] || fail "a model was written"

# install-deps.sh goes on without the model and says so.
"$tree/scripts/install-deps.sh" >"$work/deps.out" 2>"$work/deps.err"
status=$?
[ $status -eq 0 ] || fail "install-deps.sh stopped ($status): $(cat "$work/deps.err")"
grep -q "ECONNREFUSED" "$work/deps.err" || fail "install-deps.sh hides npm's error"
grep -q "Going on without the face descriptor" "$work/deps.err" || fail "install-deps.sh does not say it goes on"

# With the package's files at hand: converted with its record, and converted again once altered.
source="$root/resources/descriptor/source"
if [ -f "$source/face_recognition_model.bin" ]; then
    descriptor="$tree/resources/descriptor"
    mkdir -p "$descriptor"
    cp -r "$source" "$descriptor/"
    "$tree/scripts/install-deps.sh" >"$work/deps2.out" 2>&1 || fail "install-deps.sh failed: $(cat "$work/deps2.out")"
    (cd "$descriptor" && sha256sum --check --quiet --strict descriptor.sha256) || fail "no matching record"
    cp "$descriptor/descriptor.bin" "$work/converted.bin"
    for alter in zero json record; do
        case $alter in
        zero) dd if=/dev/zero of="$descriptor/descriptor.bin" bs=4096 count=1 conv=notrunc status=none ;;
        json) echo " " >>"$descriptor/descriptor.json" ;;
        record) rm "$descriptor/descriptor.sha256" ;;
        esac
        "$tree/scripts/install-deps.sh" >"$work/deps3.out" 2>&1 || fail "$alter: install-deps.sh failed"
        (cd "$descriptor" && sha256sum --check --quiet --strict descriptor.sha256) || fail "$alter: not converted again"
        cmp -s "$descriptor/descriptor.bin" "$work/converted.bin" || fail "$alter: another pair"
    done
    # A matching pair is left alone.
    touch -d '2001-01-01' "$descriptor/descriptor.bin"
    "$tree/scripts/install-deps.sh" >/dev/null 2>&1 || fail "install-deps.sh failed on a matching pair"
    [ "$(stat -c %Y "$descriptor/descriptor.bin")" = "$(date -d '2001-01-01' +%s)" ] || fail "a matching pair was converted again"
else
    echo "the package's files are not in resources/descriptor/source: the conversion part is skipped"
fi

exit $failed
