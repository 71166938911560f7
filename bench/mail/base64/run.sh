#!/usr/bin/env bash
# Benchmark of the base64 line decoder: 64 MB of base64 text in lines of 76 characters,
# split and decoded the way the message reader does it, side by side with memcpy of the same
# 64 MB in the same run; prints the decoder's speed as a share of memcpy's.
#
#   bash bench/mail/base64/run.sh           (after a build; BUILD_DIR defaults to build)
#   REPEAT=10 bash bench/mail/base64/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
bench=$build/bench/mail_base64_bench

if [ ! -x "$bench" ]; then
  echo "no $bench: build the project first (bash scripts/build.sh)" >&2
  exit 1
fi
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_repetitions="${REPEAT:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json
/usr/bin/python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
copy = runs["BM_Memcpy"]["bytes_per_second"]
print("\nmedian speeds, 64 MB of text (MB = 2^20 bytes):")
for name, b in runs.items():
    speed = b["bytes_per_second"]
    print(f"  {name:34} {speed / 2**20:9.0f} MB/s  {speed / copy:6.2f} x memcpy")
PY
