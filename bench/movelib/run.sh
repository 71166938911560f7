#!/usr/bin/env bash
# Benchmark of the move library: converts every game of a large PGN file move by move
# through libvldpgn16's exports and times it side by side with pgn-extract checking the
# same file.  The file (100,000 random legal games by default, movetext lines of at
# most 79 characters) is written once by the differential test's game generator and
# kept in the build directory.
#
#   bash bench/movelib/run.sh            (after a build; BUILD_DIR defaults to build)
#   GAMES=20000 REPEAT=5 bash bench/movelib/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
games=${GAMES:-100000}
pgn=${PGN:-$build/bench/movelib/random_games_$games.pgn}
bench=$build/bench/movelib_pgn_bench

if [ ! -x "$bench" ]; then
  echo "no $bench: build the project first (bash scripts/build.sh)" >&2
  exit 1
fi
bash "$root/bench/random_pgn.sh" "$pgn" "$games" 1
exec "$bench" "$pgn" --repeat "${REPEAT:-3}"
