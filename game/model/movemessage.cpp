/*
 * Builds the mail texts of a game as lists of lines from a TGameRecord, which it leaves unchanged.
 * Small builders each return a finished block, and MoveMessageBody and MergedGameLines join the
 * blocks in mail order; GameReportLines writes its own move list in another layout. Moves reach
 * the text through plyText, which applies the slot limit and the bounded language. The move list
 * and the subject follow LastPly while the diagram's position line follows CurrentPly, so the two
 * can name different moves.
 */
#include "movemessage.h"

#include <algorithm>

#include "files.h"
#include "utilities.h"

namespace game {

namespace {

// The notation of ply p, or nothing for a ply the record does not hold.
std::string plyText(const TGameRecord& g, int p) {
  // ply(p) indexes Moves[p - 1] without a test, so ply 0 must stop here. The subject and the
  // position line do pass 0 for a game without moves and then write the number part alone.
  if (p < 1 || p > MaxPlies) return {};
  return MoveToText(g.ply(p), boundedLanguage(g));
}

std::string str(std::string_view s) { return std::string(s); }

// White and Black are arguments because the callers differ in name order and, for the reports, in
// where the names come from.
void pushTags(TextLines& out, const TGameRecord& g, std::string_view white, std::string_view black) {
  out.push_back(plat::cutTo255(TagPair("Event", g.Event.view())));
  out.push_back(plat::cutTo255(TagPair("Site", g.Site.view())));
  out.push_back(plat::cutTo255(TagPair("Date", g.Date.view())));
  out.push_back(plat::cutTo255(TagPair("Round", g.Round.view())));
  out.push_back(plat::cutTo255(TagPair("White", white)));
  out.push_back(plat::cutTo255(TagPair("Black", black)));
  out.push_back(plat::cutTo255(TagPair("Result", g.Result.view())));
}

void append(TextLines& out, const TextLines& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

// The answer "?" is not empty, so a caller must test for it before using the result as an address.
std::string OpponentAddress(std::string_view emailAddress, std::string_view whiteAddress, std::string_view blackAddress) {
  const std::string me = plat::upperCase(emailAddress);
  if (me == plat::upperCase(whiteAddress)) return str(blackAddress);
  if (me == plat::upperCase(blackAddress)) return str(whiteAddress);
  return "?";
}

std::string OpponentName(std::string_view emailAddress, const TGameRecord& game) {
  const std::string me = plat::upperCase(emailAddress);
  if (me == plat::upperCase(game.WhiteAddress.view())) return game.Black.str();
  if (me == plat::upperCase(game.BlackAddress.view())) return game.White.str();
  return "?";
}

// LastPly is a 16-bit value and can exceed 200 in a damaged record; the move loops rely on this
// cut to stay inside Moves.
int WrittenPlies(const TGameRecord& game) { return std::min<int>(game.LastPly, MaxPlies); }

std::string TagPair(std::string_view name, std::string_view value) {
  return "[" + str(name) + " \"" + str(value) + "\"]";
}

TextLines MessageHeading(const TGameRecord& g, bool lastNameFirst) {
  TextLines out;
  // Any other nonzero byte gives the plain heading, unlike the date register and diagram flags,
  // which are compared with 0.
  if (g.SendPGN == 1) {
    if (lastNameFirst)
      pushTags(out, g, LastNameFirst(g.White.view()), LastNameFirst(g.Black.view()));
    else
      pushTags(out, g, g.White.view(), g.Black.view());
    out.push_back(" ");
  } else {
    out.push_back(plat::cutTo255(g.White.str() + " - " + g.Black.str()));
    out.push_back("");
  }
  return out;
}

TextLines MoveListLines(const TGameRecord& g) {
  TextLines out;
  std::string line;
  const int plies = WrittenPlies(g);
  for (int p = 1; p <= plies; ++p) {
    std::string token;
    // Ply 5 gives 5 / 2 + 1 = 3, written "3."; ply 6 is Black's reply and gets no number.
    if (p % 2 == 1) token = std::to_string(p / 2 + 1) + ".";
    token += plyText(g, p) + " ";
    // A Black token is added without a length test, so a move pair is never split. With 64
    // characters in the line, "12.Nf3 " (7) makes 71 and opens a new line.
    if (p % 2 == 1 && line.size() + token.size() >= 70) {
      out.push_back(plat::cutTo255(line));
      line = token;
    } else {
      line += token;
    }
  }
  // This also runs for a game without plies, whose only move line is then the result.
  line += g.Result.empty() ? std::string("*") : g.Result.str();
  out.push_back(plat::cutTo255(line));
  out.push_back("");
  return out;
}

TextLines DateRegisterLines(const TGameRecord& g) {
  // The hex escape \xB4 ends before the s, which is no hex digit; a letter from a to f there would
  // be read as part of the escape.
  return {
      " Sent     : " + PadRight(g.SentDate.view(), 9, ' '),
      " Received : " + g.ReceivedDate.str(),
      " Replied  : " + PadRight(g.RepliedDate.view(), 9, ' '),
      "",
      plat::cutTo255("White\xB4s time :  " + std::to_string(g.WhiteTime) + "/" + std::to_string(g.WhiteTotalTime) + " (" +
          g.White.str() + ")"),
      plat::cutTo255("Black\xB4s time :  " + std::to_string(g.BlackTime) + "/" + std::to_string(g.BlackTotalTime) + " (" +
          g.Black.str() + ")"),
      "",
  };
}

// The board is not compared with the record, so the caller must fill it for the position after
// CurrentPly, which the position line names.
TextLines DiagramLines(const TGameRecord& g, const TAsciiBoard& board) {
  const std::string frame = " +---+---+---+---+---+---+---+---+";
  TextLines out{"", "", plat::cutTo255(" Black: " + g.Black.str()), "", frame};
  for (int rank = 7; rank >= 0; --rank) {
    std::string row = " | ";
    for (int file = 0; file < 8; ++file) {
      const char c = board[static_cast<std::size_t>(rank)][static_cast<std::size_t>(file)];
      // Lower case marks a Black piece, as UpdateAsciiBoard writes it. Each square fills four
      // characters, "K | " for White and "K*| " for Black, so the bars stay in line with the plus
      // signs of the frame.
      const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      if (upper == c) {
        row += c;
        row += " | ";
      } else {
        row += upper;
        row += "*| ";
      }
    }
    out.push_back(row);
    out.push_back(frame);
  }
  out.push_back("");
  out.push_back(plat::cutTo255(" White : " + g.White.str()));
  out.push_back("");
  // CurrentPly 5 writes "3." and 6 writes "3....", both for move 3; 0 writes "0....".
  const int cp = g.CurrentPly;
  std::string position = " Position after : ";
  if (cp % 2 == 1)
    position += std::to_string(cp / 2 + 1) + ".";
  else
    position += std::to_string(cp / 2) + "....";
  position += plyText(g, cp);
  out.push_back(plat::cutTo255(position));
  out.push_back("");
  return out;
}

TextLines MoveMessageBody(const TGameRecord& g, const TAsciiBoard& board) {
  TextLines out = MessageHeading(g, true);
  append(out, MoveListLines(g));
  if (g.SendDateRegister != 0) append(out, DateRegisterLines(g));
  if (g.SendDiagram != 0) append(out, DiagramLines(g, board));
  return out;
}

TextLines MergedGameLines(const TGameRecord& g) {
  TextLines out = MessageHeading(g, false);
  append(out, MoveListLines(g));
  if (g.SendDateRegister != 0) append(out, DateRegisterLines(g));
  return out;
}

std::string MoveMessageSubject(std::string_view event, std::string_view round, const TGameRecord& g) {
  const int last = WrittenPlies(g);
  // Plies 7 and 8 both give move 4, as 8 / 2 and 9 / 2 are 4 in whole numbers.
  std::string s = str(event) + " (" + str(round) + "). " + "Move : " + std::to_string((last + 1) / 2);
  s += (last % 2 == 1) ? "." : "....";
  s += plyText(g, last);
  return plat::cutTo255(s);
}

TextLines GameReportLines(ReportKind kind, const TGameRecord& g, std::string_view opponentAddress,
                          std::string_view white, std::string_view black) {
  TextLines out;
  if (kind == ReportKind::OQMA) {
    out.push_back(plat::cutTo255("My opponent email address is : " + str(opponentAddress)));
    out.push_back("");
  }
  pushTags(out, g, LastNameFirst(white), LastNameFirst(black));
  out.push_back("");
  std::string line;
  const int plies = WrittenPlies(g);
  for (int p = 1; p <= plies; ++p) {
    if (p % 2 == 1) line += std::to_string(p / 2 + 1) + ".";
    line += plyText(g, p) + " ";
    // Twelve plies are six full moves, so each line closed here ends with a Black move. With
    // exactly 12 plies the result stands alone on the next line.
    if (p % 12 == 0) {
      out.push_back(plat::cutTo255(line));
      line.clear();
    }
  }
  line += " " + g.Result.str();
  out.push_back(plat::cutTo255(line));
  out.push_back("");
  return out;
}

TextLines EventEntryLines(std::string_view memberKey, std::string_view userFullName, std::string_view emailAddress,
                          int choice) {
  return {"BEGIN OQMA ENTRY", plat::cutTo255("ID: " + str(memberKey)), plat::cutTo255(str(userFullName)), plat::cutTo255(str(emailAddress)),
          std::to_string(choice), "END OQMA ENTRY"};
}

std::string JoinLines(const TextLines& lines) {
  std::string s;
  // The last line gets its CR LF too, and an empty list gives an empty text.
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

}  // namespace game
