#!/usr/bin/env bash
# Writes a PGN file of random legal games with the differential tests' game generator
# (chess.js), in parallel chunks, unless the file is already there.
#
#   bash bench/random_pgn.sh FILE GAMES SEED [generator options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pgn=$1 games=$2 seed=$3
shift 3
jobs=${JOBS:-$(nproc)}
[ -s "$pgn" ] && exit 0
if [ ! -d "$root/tests/node_modules/chess.js" ]; then
  echo "chess.js is missing: run npm ci in $root/tests" >&2
  exit 1
fi
echo "writing $games random games to $pgn ($jobs processes) ..."
mkdir -p "$(dirname "$pgn")"
chunks=$(mktemp -d)
trap 'rm -rf "$chunks"' EXIT
chunk=$(( (games + jobs - 1) / jobs ))
pids=()
for ((k = 0; k < jobs; k++)); do
  first=$((k * chunk))
  count=$(( games - first < chunk ? games - first : chunk ))
  [ "$count" -gt 0 ] || break
  node "$root/tests/movelib/random_games.js" --seed "$seed" --first "$first" --games "$count" "$@" --pgn \
    > "$chunks/$(printf '%04d' "$k").pgn" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
cat "$chunks"/*.pgn > "$pgn.tmp"
mv "$pgn.tmp" "$pgn"
