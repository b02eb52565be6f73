#!/usr/bin/env bash
# Runs the page tests: stages the page files once, then every tests/page/*.test.js with node's
# test runner (Debian's Chromium through playwright-core). Screenshots go to test-artifacts/page/.
# Ends with the line "N passed, N failed" and a non-zero status when anything failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
if ! bash "$root/ui/stage.sh" "$stage" >/dev/null; then
  echo "page files could not be staged"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ ! -d "$root/node_modules/playwright-core" ]; then
  echo "playwright-core missing: run 'npm ci' in $root"
  echo "0 passed, 1 failed"
  exit 1
fi
rm -rf "$root/test-artifacts/page"
mkdir -p "$root/test-artifacts/page"
log="$stage/tap.txt"
cd "$root"
VARNOK_PAGE_STAGE="$stage" node --test --test-concurrency=2 --test-reporter=tap "$here"/*.test.js > "$log" 2>&1
status=$?
# Show the failures in full, the passes as one line each.
grep -E '^(# Subtest|not ok|ok)' "$log" | grep -v '^# Subtest' | sed 's/^/  /'
if [ $status -ne 0 ]; then
  echo "--- failure details ---"
  awk '/^ *not ok/{show=1} show{print} /^ *\.\.\.$/{if(show){show=0}}' "$log" | head -200
fi
pass=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log" | tail -1)
fail=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -1)
pass=${pass:-0}; fail=${fail:-0}
if [ $status -ne 0 ] && [ "$fail" = 0 ]; then fail=1; tail -20 "$log"; fi
echo "$pass passed, $fail failed"
[ $status -eq 0 ] && [ "$fail" = 0 ]
