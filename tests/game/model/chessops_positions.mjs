// Random positions with chessops's answers, for the differential test of the move rules
// (moverules_chessops_test.cpp reads this script's output).
//
// Usage: node chessops_positions.mjs SEED COUNT
//
// One line per position, fields separated by tabs:
//   FEN  side to move ("w"/"b")  check ("1"/"0")  pseudo-legal destinations
// The destinations are "from:to,to,...;from:..." with squares as 10 * rank + file (a1 = 0,
// h8 = 77). Castling is written as the king's two-square step (chessops names the rook's square).
import { Board } from 'chessops/board';
import { Chess, pseudoDests } from 'chessops/chess';
import { makeFen } from 'chessops/fen';
import { SquareSet } from 'chessops/squareSet';

const seed = Number(process.argv[2] ?? 1);
const count = Number(process.argv[3] ?? 1000);

// A small seeded generator (mulberry32), so a failing run can be repeated.
let state = seed >>> 0;
const random = () => {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const pick = (items) => items[Math.floor(random() * items.length)];

const ours = (sq) => 10 * (sq >> 3) + (sq & 7);

function describe(pos) {
  const ctx = pos.ctx();
  const parts = [];
  for (let sq = 0; sq < 64; sq++) {
    const piece = pos.board.get(sq);
    if (!piece || piece.color !== pos.turn) continue;
    const targets = [];
    for (const to of pseudoDests(pos, sq, ctx)) {
      const there = pos.board.get(to);
      if (piece.role === 'king' && there && there.color === pos.turn && there.role === 'rook') {
        // Castling: the king goes two squares towards the rook.
        targets.push(ours((sq & ~7) | (to > sq ? 6 : 2)));
      } else {
        targets.push(ours(to));
      }
    }
    if (targets.length) parts.push(`${ours(sq)}:${targets.join(',')}`);
  }
  return [makeFen(pos.toSetup()), pos.turn[0], pos.isCheck() ? '1' : '0', parts.join(';')].join('\t');
}

const lines = [];

// Positions of random games from the starting position.
while (lines.length < count * 0.7) {
  const pos = Chess.default();
  const plies = 20 + Math.floor(random() * 120);
  for (let i = 0; i < plies && !pos.isEnd(); i++) {
    lines.push(describe(pos));
    const moves = [];
    for (const [from, dests] of pos.allDests()) for (const to of dests) moves.push({ from, to });
    const move = pick(moves);
    const piece = pos.board.get(move.from);
    const lastRank = (move.to >> 3) === (pos.turn === 'white' ? 7 : 0);
    if (piece.role === 'pawn' && lastRank) move.promotion = pick(['queen', 'rook', 'bishop', 'knight']);
    pos.play(move);
  }
}

// Random placements: both kings and up to 24 other pieces anywhere (pawns off the back ranks).
const roles = ['pawn', 'pawn', 'pawn', 'knight', 'bishop', 'rook', 'queen'];
while (lines.length < count) {
  const board = Board.empty();
  const free = () => {
    for (;;) {
      const sq = Math.floor(random() * 64);
      if (!board.get(sq)) return sq;
    }
  };
  board.set(free(), { role: 'king', color: 'white' });
  board.set(free(), { role: 'king', color: 'black' });
  const n = Math.floor(random() * 25);
  for (let i = 0; i < n; i++) {
    const role = pick(roles);
    let sq = free();
    if (role === 'pawn' && ((sq >> 3) === 0 || (sq >> 3) === 7)) continue;
    board.set(sq, { role, color: random() < 0.5 ? 'white' : 'black' });
  }
  const setup = {
    board,
    pockets: undefined,
    turn: random() < 0.5 ? 'white' : 'black',
    castlingRights: SquareSet.empty(),
    epSquare: undefined,
    remainingChecks: undefined,
    halfmoves: 0,
    fullmoves: 1,
  };
  const pos = Chess.fromSetup(setup);
  if (pos.isErr) continue;  // impossible positions (side not to move in check, ...)
  lines.push(describe(pos.value));
}

process.stdout.write(lines.slice(0, count).join('\n') + '\n');
