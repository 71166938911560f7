#!/usr/bin/env bash
# Benchmark of the PGN picker and the PGN import: reads a large PGN file into the picker's list
# and imports every game of it through the reader and the move library, each side by side with
# pgn-extract reading the same file. The file (100,000 random legal games by default) is written
# once by the move library's game generator (chess.js) and kept in the build directory.
#
#   bash bench/game/run.sh              (after a build; BUILD_DIR defaults to build)
#   GAMES=20000 REPEAT=5 bash bench/game/run.sh
#   PGN=/path/to/file.pgn bash bench/game/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
games=${GAMES:-100000}
pgn=${PGN:-$build/bench/game/random_games_$games.pgn}
bench=$build/bench/game_pgn_bench

if [ ! -x "$bench" ]; then
  echo "no $bench: build the project first (bash scripts/build.sh)" >&2
  exit 1
fi
bash "$root/bench/random_pgn.sh" "$pgn" "$games" 2 --max-plies 200
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "$bench" "$pgn" --repeat "${REPEAT:-3}"
