#!/usr/bin/env bash
# Benchmark of base64 decoding: 48 MB of data as base64 text in lines of 76 characters, read by
# the message reader's own path (BM_ReaderBase64) and by the line decoder alone
# (BM_Base64DecodeLines), each with three instruction sets, beside memcpy (BM_Memcpy) in the
# same run. The repetitions of all of them are run in a random interleaved order, so that a
# change of the machine's load falls on all alike.
#
# Printed, per benchmark, over its repetitions: the speed (MB/s, MB = 2^20 bytes, counting the
# base64 characters the decoder reads, not the line ends) as min, median and max, and its share
# of memcpy's speed, each repetition set beside the memcpy repetition that ended nearest to it
# in time, as min, median and max. Every repetition checks the decoded bytes.
#
#   bash bench/mail/base64/run.sh           (after a build; BUILD_DIR defaults to build)
#   REPEAT=15 bash bench/mail/base64/run.sh (repetitions of each benchmark, 9 by default)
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
"$bench" --benchmark_enable_random_interleaving=true --benchmark_repetitions="${REPEAT:-9}" \
  --benchmark_display_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json
/usr/bin/python3 - "$json" <<'PY'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
failed = [b for b in runs if b.get("error_occurred")]
for b in failed:
    print(f"ERROR: {b['run_name']}: {b.get('error_message', '')}")
copies = sorted((b["ended"], b["bytes_per_second"]) for b in runs
                if b["run_name"] == "BM_Memcpy" and not b.get("error_occurred"))
if not copies:
    sys.exit("no memcpy run")

def nearest_copy(ended):
    return min(copies, key=lambda c: abs(c[0] - ended))[1]

def spread(v):
    return min(v), statistics.median(v), max(v)

order = {b["run_name"]: (b["family_index"], b["per_family_instance_index"]) for b in runs}
names = sorted({b["run_name"] for b in runs if not b.get("error_occurred")}, key=order.get)
print(f"\n{len(copies)} repetitions each, interleaved; MB = 2^20 bytes of base64 characters read")
print(f"{'':30} {'MB/s: min':>10} {'median':>8} {'max':>8}   {'x memcpy: min':>13} {'median':>7} {'max':>7}")
for name in names:
    mine = [b for b in runs if b["run_name"] == name and not b.get("error_occurred")]
    speeds = [b["bytes_per_second"] / 2**20 for b in mine]
    shares = [b["bytes_per_second"] / nearest_copy(b["ended"]) for b in mine]
    s, r = spread(speeds), spread(shares)
    print(f"  {name:28} {s[0]:10.0f} {s[1]:8.0f} {s[2]:8.0f}   {r[0]:13.3f} {r[1]:7.3f} {r[2]:7.3f}")
sys.exit(1 if failed else 0)
PY
