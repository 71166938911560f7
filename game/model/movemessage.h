// The texts the game desk mails: the move message to the opponent (heading, move list, date
// register, text diagram, subject), the lines a merged game adds to a message, the game reports
// for the OQMA and UVRB tournament officials and the OQMA event entry. Texts are Windows-1252
// bytes; every line is at most 255 characters. No line reads a ply past the record's 200 slots.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gamerecord.h"
#include "notation.h"

namespace game {

using TextLines = std::vector<std::string>;

// The boxes of the move message and of the reports ("\xB4" is the acute accent of Windows-1252).
namespace msgtext {
inline constexpr const char* FillWhite = "You must fill WHITE field";
inline constexpr const char* FillBlack = "You must fill BLACK field";
inline constexpr const char* NoOpponentMatch =
    "Cannot find what is your opponent\xB4s address. It is possible that neither \"W.Address\" or "
    "\"B.Address\" fields match the \"Email address\" config field ";
inline constexpr const char* NoOpponentAddress =
    "Cannot find what is your opponent email address. Please check it and try again.";
inline constexpr const char* GameChanged = "Game has changed, do you want to save it?";
inline constexpr const char* AttachedNotSaved =
    "The game was not saved: the attached game file does not hold the latest move.";
inline constexpr const char* OpponentUndefined = "The opponent email address is undefined";
inline constexpr const char* SetValidResult = "You must set a valid result";
inline constexpr const char* SaveGameFirst = "You must save the game first";
inline constexpr const char* ErrorCreatingTemp = "Error creating temporal file";
inline constexpr const char* ErrorClosingTemp = "Error closing temporal file";
inline constexpr const char* CopyToOpponent = "Do you want to send a copy to your opponent?";
inline constexpr const char* RemindSecretary = "Do not forget to send the message to the Tournament Secretary!";
inline constexpr const char* FillMemberKey = "You must fill the OQMA KEY field in config dialog";
}  // namespace msgtext

// The opponent's address from the player's own address and the two addresses of the game form:
// the player is White (letter case ignored) -> Black's address; else the player is Black ->
// White's address; else "?". White is tested first.
std::string OpponentAddress(std::string_view emailAddress, std::string_view whiteAddress, std::string_view blackAddress);
// The same rule on the record's addresses, answering the opponent's name.
std::string OpponentName(std::string_view emailAddress, const TGameRecord& game);

// The plies a text may write: LastPly, cut at the record's 200 slots.
int WrittenPlies(const TGameRecord& game);

// A PGN tag pair: [Name "value"], the value unchanged.
std::string TagPair(std::string_view name, std::string_view value);

// Heading of a message: the seven tags and a line of one blank when SendPGN is exactly 1
// (White and Black last name first when `lastNameFirst`), else "White - Black" and an empty line.
TextLines MessageHeading(const TGameRecord& game, bool lastNameFirst);

// The move lines: a new line before a White token when the line would reach 70 characters;
// the last line ends with the result ("*" when empty); then an empty line.
TextLines MoveListLines(const TGameRecord& game);

// Sent, received and replied dates, both players' times, each block followed by an empty line.
TextLines DateRegisterLines(const TGameRecord& game);

// The text diagram of `board` (rank 8 at the top), the players and the position line.
TextLines DiagramLines(const TGameRecord& game, const TAsciiBoard& board);

// The whole body of the move message: heading, move list, and as the game asks, the date
// register and the diagram.
TextLines MoveMessageBody(const TGameRecord& game, const TAsciiBoard& board);

// What a merged game adds to a message: heading (names as stored), move list, date register
// when asked; no diagram.
TextLines MergedGameLines(const TGameRecord& game);

// Subject of the move message: event, " (", round, "). ", "Move : ", the move number of the
// last ply, "." for a White move or "...." for a Black one, and that move.
std::string MoveMessageSubject(std::string_view event, std::string_view round, const TGameRecord& game);

enum class ReportKind { OQMA, UVRB };

// The lines of a game report. `opponentAddress` is written by the OQMA form only; `white` and
// `black` are the names of the tags before their last name is put first.
TextLines GameReportLines(ReportKind kind, const TGameRecord& game, std::string_view opponentAddress,
                          std::string_view white, std::string_view black);

// The OQMA event entry; `choice` is 1..4.
TextLines EventEntryLines(std::string_view memberKey, std::string_view userFullName, std::string_view emailAddress,
                          int choice);

// Lines as a text file holds them: each followed by CR LF.
std::string JoinLines(const TextLines& lines);

}  // namespace game
