#!/usr/bin/env node
// chess.js as the reference for the PGN reader and writer tests.
//
//   node chessjs.js random --seed S --games N --max-plies P --history FILE > games.pgn
//     Plays seeded random legal games and writes them as PGN with chess.js's own writer
//     (some games on one long line, some with brace comments); FILE gets chess.js's verbose
//     history, one line per ply:
//     game<TAB>ply<TAB>from<TAB>to<TAB>color<TAB>piece<TAB>captured or -<TAB>promotion or -<TAB>flags<TAB>san
//
//   node chessjs.js check FILE
//     Loads every game of a PGN file with loadPgn and prints one line per game:
//     "ok<TAB>plies<TAB>san san ..." or "fail<TAB>message".
'use strict';

const fs = require('fs');
const { Chess } = require('chess.js');

function parseArgs(argv) {
  const args = { mode: argv[2], seed: 1, games: 10, maxPlies: 200, history: null, file: null };
  for (let i = 3; i < argv.length; i++) {
    switch (argv[i]) {
      case '--seed': args.seed = Number(argv[++i]); break;
      case '--games': args.games = Number(argv[++i]); break;
      case '--max-plies': args.maxPlies = Number(argv[++i]); break;
      case '--history': args.history = argv[++i]; break;
      default: args.file = argv[i];
    }
  }
  return args;
}

const { prng } = require('../../prng');

// chess.js 1.4.0's internal move flags: en passant, promotion, castling
const SPECIAL = 8 | 16 | 32 | 64;

function randomGames(args) {
  const pgn = [];
  const history = [];
  for (let g = 0; g < args.games; g++) {
    const random = prng(args.seed * 7919 + g);
    const chess = new Chess();
    chess.setHeader('Event', `Random game ${g + 1}`);
    chess.setHeader('Site', 'chess.js');
    chess.setHeader('Date', '2026.12.27');
    chess.setHeader('Round', String(g + 1));
    chess.setHeader('White', `White Player${g}`);
    chess.setHeader('Black', `Black Player${g}`);
    // every fourth game carries brace comments; chess.js 1.4.0 glues a move to the next move
    // number when it wraps a line after a comment, so those games stay on one line
    const withComments = g % 4 === 1;
    let plies = 0;
    // chess.js's own move routines (legal list, make move, position count), several times
    // cheaper than a public move() per ply; the history and the PGN come from the public API
    while (plies < args.maxPlies) {
      const moves = chess._moves({ legal: true });
      if (moves.length === 0 || chess.isInsufficientMaterial() || chess.isThreefoldRepetition() ||
          chess.isDrawByFiftyMoves()) break;
      // now and then prefer a special move (en passant, promotion, castling)
      const special = moves.filter((m) => m.flags & SPECIAL);
      const pool = special.length > 0 && random() < 0.6 ? special : moves;
      const pick = pool[Math.floor(random() * pool.length)];
      chess._makeMove(pick);
      chess._incPositionCount();
      plies++;
      if (withComments && random() < 0.1) chess.setComment(`comment ${plies}; a (remark)`);
    }
    let result = '*';
    if (chess.isCheckmate()) result = chess.turn() === 'w' ? '0-1' : '1-0';
    else if (chess.isDraw() || chess.isStalemate()) result = '1/2-1/2';
    chess.setHeader('Result', result);
    // games with comments and every third other game on one long line, the rest wrapped
    const oneLine = withComments || g % 3 === 0;
    pgn.push(chess.pgn({ maxWidth: oneLine ? 0 : 79, newline: '\n' }));
    chess.history({ verbose: true }).forEach((m, i) => {
      history.push([g + 1, i + 1, m.from, m.to, m.color, m.piece, m.captured || '-', m.promotion || '-', m.flags, m.san].join('\t'));
    });
  }
  process.stdout.write(pgn.join('\n\n') + '\n\n');
  fs.writeFileSync(args.history, history.join('\n') + '\n');
}

function check(args) {
  const text = fs.readFileSync(args.file, 'latin1').replace(/\r\n/g, '\n');
  const games = text.split(/\n\s*\n(?=\[)/).filter((s) => s.trim().length > 0);
  const out = [];
  for (const game of games) {
    const chess = new Chess();
    try {
      chess.loadPgn(game);
      const sans = chess.history();
      out.push(`ok\t${sans.length}\t${sans.join(' ')}`);
    } catch (e) {
      out.push(`fail\t${String(e.message).replace(/\s+/g, ' ')}`);
    }
  }
  process.stdout.write(out.join('\n') + '\n');
}

const args = parseArgs(process.argv);
if (args.mode === 'random') randomGames(args);
else if (args.mode === 'check') check(args);
else throw new Error('usage: chessjs.js random|check ...');
