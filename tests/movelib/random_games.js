#!/usr/bin/env node
// Plays seeded random legal games with chess.js and writes them out, either as one
// line per ply for the differential test of the move library or as a PGN file.
//
//   node random_games.js --seed S --games N [--first K] [--max-plies P] [--pgn]
//
// Ply lines: "G<TAB>game" before each game, then per ply
//   "P<TAB>fen before<TAB>san<TAB>from<TAB>to<TAB>promotion or -<TAB>flags<TAB>fen after<TAB>ep"
// where flags are chess.js's letters and ep is the square a two-square step passed
// over ("-" after any other move), whether or not a capture there is possible.
'use strict';

const { Chess } = require('chess.js');

function parseArgs(argv) {
  const args = { seed: 1, games: 10, first: 0, maxPlies: 240, pgn: false };
  for (let i = 2; i < argv.length; i++) {
    switch (argv[i]) {
      case '--seed': args.seed = Number(argv[++i]); break;
      case '--games': args.games = Number(argv[++i]); break;
      case '--first': args.first = Number(argv[++i]); break;
      case '--max-plies': args.maxPlies = Number(argv[++i]); break;
      case '--pgn': args.pgn = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  return args;
}

const { prng } = require('../prng');

const FILES = 'abcdefgh';
const square = (sq0x88) => FILES[sq0x88 & 7] + (8 - (sq0x88 >> 4));
// chess.js's internal move flags (1.4.0) and the letters its public moves carry
const FLAG_LETTERS = [[1, 'n'], [2, 'c'], [4, 'b'], [8, 'e'], [16, 'p'], [32, 'k'], [64, 'q']];
const SPECIAL = 8 | 16 | 32 | 64; // en passant, promotion, castling
const flagLetters = (bits) => FLAG_LETTERS.filter(([bit]) => bits & bit).map(([, l]) => l).join('');

// Plays with the routines chess.js's own move() and Move use (legal list, SAN, make
// move, position count), which is several times cheaper than a verbose public move per
// ply; checkWithPublicApi() replays some games through the public API to confirm it.
function playGame(random, maxPlies) {
  const chess = new Chess();
  const plies = [];
  let result = '*';
  let before = chess.fen();
  for (;;) {
    const moves = chess._moves({ legal: true });
    if (moves.length === 0) {
      result = chess.isCheck() ? (chess.turn() === 'w' ? '0-1' : '1-0') : '1/2-1/2';
      break;
    }
    if (chess.isInsufficientMaterial() || chess.isThreefoldRepetition() || chess.isDrawByFiftyMoves()) {
      result = '1/2-1/2';
      break;
    }
    if (plies.length >= maxPlies) break;
    // now and then prefer a special move when there is one
    const special = moves.filter((m) => m.flags & SPECIAL);
    const pool = special.length > 0 && random() < 0.5 ? special : moves;
    const pick = pool[Math.floor(random() * pool.length)];
    const san = chess._moveToSan(pick, moves);
    const color = chess.turn();
    chess._makeMove(pick);
    chess._incPositionCount();
    const after = chess.fen();
    const from = square(pick.from);
    const ep = pick.flags & 4 ? from[0] + (color === 'w' ? '3' : '6') : '-';
    plies.push({ before, san, from, to: square(pick.to), promotion: pick.promotion, flags: flagLetters(pick.flags), after, ep });
    before = after;
  }
  return { plies, result };
}

function checkWithPublicApi(game) {
  const chess = new Chess();
  for (const ply of game.plies) {
    const move = chess.move(ply.san);
    const same = move.before === ply.before && move.after === ply.after && move.from === ply.from
      && move.to === ply.to && (move.promotion || undefined) === ply.promotion && move.flags === ply.flags;
    if (!same) throw new Error(`public API disagrees at ${ply.san}: ${JSON.stringify(move)} / ${JSON.stringify(ply)}`);
  }
}

function writePlies(out, index, game) {
  out.push(`G\t${index}`);
  for (const p of game.plies) {
    out.push(['P', p.before, p.san, p.from, p.to, p.promotion || '-', p.flags, p.after, p.ep].join('\t'));
  }
}

// a PGN game in export form, movetext lines of at most 79 characters
function writePgn(out, index, game) {
  out.push('[Event "Random game"]', '[Site "?"]', '[Date "????.??.??"]', `[Round "${index + 1}"]`,
    '[White "White"]', '[Black "Black"]', `[Result "${game.result}"]`, '');
  const tokens = [];
  game.plies.forEach((p, ply) => {
    if (ply % 2 === 0) tokens.push(`${ply / 2 + 1}.`);
    tokens.push(p.san);
  });
  tokens.push(game.result);
  let line = '';
  for (const token of tokens) {
    if (line.length > 0 && line.length + 1 + token.length > 79) {
      out.push(line);
      line = token;
    } else {
      line = line.length > 0 ? `${line} ${token}` : token;
    }
  }
  if (line.length > 0) out.push(line);
  out.push('');
}

function main() {
  const args = parseArgs(process.argv);
  const out = [];
  const flush = () => { if (out.length) { process.stdout.write(out.join('\n') + '\n'); out.length = 0; } };
  for (let i = args.first; i < args.first + args.games; i++) {
    // each game has its own stream, so a chunk of games is the same in any split
    const game = playGame(prng(args.seed * 1000003 + i), args.maxPlies);
    if (i % 50 === 0) checkWithPublicApi(game);
    (args.pgn ? writePgn : writePlies)(out, i, game);
    if (out.length > 4096) flush();
  }
  flush();
}

main();
