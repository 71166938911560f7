// The game record: the whole content of a game file, 2745 bytes, and its 11-byte move record.
// Both are read and written field by field, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "shortstring.h"

namespace game {

// One ply. Squares are 10 * rank + file (a1 = 0, h8 = 77); pieces 0 empty, 1..6 the white
// pawn, knight, bishop, rook, queen and king, 7..12 the black pieces in the same order.
struct TMoveRec {
  static constexpr std::size_t Size = 11;

  std::uint8_t FromSquare = 0;
  std::uint8_t ToSquare = 0;
  std::uint8_t Promotion = 0;      // piece a pawn becomes, 0 for none
  std::uint8_t Reserved3 = 0;      // the board sets 1, the PGN import 0; nothing reads it
  std::uint8_t MovedPiece = 0;
  std::uint8_t CapturedPiece = 0;  // 0 for an en-passant capture and a quiet move
  std::uint8_t Disambiguation = 0; // bit 0 from-file letter, bit 4 from-rank digit
  std::uint8_t EnPassant = 0;
  std::uint8_t Check = 0;
  std::array<std::uint8_t, 2> Reserved9{};

  std::array<std::uint8_t, Size> toBytes() const;
  static TMoveRec fromBytes(std::span<const std::uint8_t, Size> b);
  friend bool operator==(const TMoveRec&, const TMoveRec&) = default;
};

constexpr int MaxPlies = 200;

struct TGameRecord {
  static constexpr std::size_t Size = 2745;
  static constexpr const char* SignatureText = "VELDAN";

  plat::ShortString<6> Signature;
  plat::ShortString<40> Event;
  plat::ShortString<40> Site;
  plat::ShortString<40> Date;
  plat::ShortString<40> White;
  plat::ShortString<10> Result;
  plat::ShortString<80> WhiteAddress;
  std::uint8_t UserIsWhite = 0;  // read only by the conversion of games of the older layout
  std::uint8_t SendPGN = 0;
  std::array<TMoveRec, MaxPlies> Moves{};  // ply p in Moves[p - 1]
  plat::ShortString<2> Round;
  std::uint8_t SendDateRegister = 0;
  plat::ShortString<80> BlackAddress;
  std::array<std::uint8_t, 20> Reserved2550{};
  plat::ShortString<80> FEN;
  std::uint16_t LastPly = 0;
  std::uint16_t CurrentPly = 0;
  std::uint8_t Reserved2655 = 0;
  std::uint8_t SendDiagram = 0;
  std::uint8_t Language = 0;       // 0 English, 1 Spanish, 2 German, 3 Italian, 4 French
  std::uint8_t WhiteAtBottom = 0;  // 1 White at the bottom, 0 Black
  std::uint8_t SendSignature = 0;
  plat::ShortString<8> SentDate;
  plat::ShortString<8> ReceivedDate;
  plat::ShortString<8> RepliedDate;
  std::int16_t WhiteTime = 0;
  std::int16_t BlackTime = 0;
  std::int16_t WhiteTotalTime = 0;
  std::int16_t BlackTotalTime = 0;
  plat::ShortString<40> Black;
  std::uint8_t SendGameAttached = 0;
  std::array<std::uint8_t, 8> Reserved2737{};

  TMoveRec& ply(int p) { return Moves[static_cast<std::size_t>(p - 1)]; }
  const TMoveRec& ply(int p) const { return Moves[static_cast<std::size_t>(p - 1)]; }

  bool hasValidSignature() const { return Signature.raw()[0] == 6 && Signature == SignatureText; }

  using Bytes = std::array<std::uint8_t, Size>;
  Bytes toBytes() const;
  static TGameRecord fromBytes(std::span<const std::uint8_t, Size> b);
};

// Offsets of the fields in the file, for readers of raw bytes and for tests.
namespace offsets {
constexpr std::size_t Signature = 0, Event = 7, Site = 48, Date = 89, White = 130, Result = 171,
                      WhiteAddress = 182, UserIsWhite = 263, SendPGN = 264, Moves = 265, Round = 2465,
                      SendDateRegister = 2468, BlackAddress = 2469, Reserved2550 = 2550, FEN = 2570,
                      LastPly = 2651, CurrentPly = 2653, Reserved2655 = 2655, SendDiagram = 2656,
                      Language = 2657, WhiteAtBottom = 2658, SendSignature = 2659, SentDate = 2660,
                      ReceivedDate = 2669, RepliedDate = 2678, WhiteTime = 2687, BlackTime = 2689,
                      WhiteTotalTime = 2691, BlackTotalTime = 2693, Black = 2695, SendGameAttached = 2736,
                      Reserved2737 = 2737;
}  // namespace offsets

// Why a record taken from a file is not a game: a record is a game when it is 2745 bytes long
// (longer files give their first record), carries the signature "VELDAN" exactly, and its ply
// counts hold 0 <= CurrentPly <= LastPly <= 200.
enum class RecordCheck { Ok, TooShort, BadSignature, BadPlyCounts };

// Takes a game from the bytes of a file. Length bytes above a field's capacity are cut to the
// capacity; the language and the orientation are left as stored (readers bound them).
RecordCheck parseGameFile(const std::string& fileBytes, TGameRecord& out);

// The starting position as the game desk stores it.
inline constexpr const char* InitialFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// The language index bounded to 0..4 (English for anything else) and the orientation to 0/1.
inline int boundedLanguage(const TGameRecord& g) { return g.Language <= 4 ? g.Language : 0; }
inline bool whiteAtBottom(const TGameRecord& g) { return g.WhiteAtBottom != 0; }

}  // namespace game
