#!/usr/bin/env bash
# Benchmark of the message reader: reads a folder of small messages (20,000 by default, a
# few KB each, some with an attachment) with the program's reader and, in the same run, with
# GMime. The folder is written once by gen_messages.py (Python's email package, seeded) and
# kept in the build directory.
#
#   bash bench/mail/reader/run.sh           (after a build; BUILD_DIR defaults to build)
#   COUNT=5000 REPEAT=3 bash bench/mail/reader/run.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
count=${COUNT:-20000}
folder=${FOLDER:-$build/bench/mail/reader/messages_$count}
bench=$build/bench/mail_reader_bench

if [ ! -x "$bench" ]; then
  echo "no $bench: build the project first (bash scripts/build.sh)" >&2
  exit 1
fi
if [ ! -f "$folder/.complete" ]; then
  rm -rf "$folder"
  echo "writing $count messages to $folder"
  /usr/bin/python3 "$here/gen_messages.py" "$folder" "$count"
  touch "$folder/.complete"
fi
exec "$bench" "$folder" --repeat "${REPEAT:-5}"
