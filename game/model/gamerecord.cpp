/*
 * Converts moves and whole game records to and from a fixed byte layout, and checks the bytes of a
 * file before they become a game. Writer and Reader advance a bare pointer, so a field's place
 * follows only from the order of the calls. The two directions must therefore name the same fields
 * in the same order, or everything behind the difference shifts.
 */
#include "gamerecord.h"

#include <cstring>

namespace game {
namespace {

// Does not check bounds: the buffer must have room for everything written.
class Writer {
 public:
  explicit Writer(std::uint8_t* p) : p_(p) {}
  void byte(std::uint8_t v) { *p_++ = v; }
  // Low byte first on any machine: 300 (0x012C) is stored as 2C 01.
  void word(std::uint16_t v) {
    byte(static_cast<std::uint8_t>(v & 0xFF));
    byte(static_cast<std::uint8_t>(v >> 8));
  }
  void int16(std::int16_t v) { word(static_cast<std::uint16_t>(v)); }
  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& a) {
    std::memcpy(p_, a.data(), N);
    p_ += N;
  }
  // Writes the whole raw array however short the text is, so the fields behind it keep their
  // places.
  template <std::size_t N>
  void text(const plat::ShortString<N>& s) { bytes(s.raw()); }

 private:
  std::uint8_t* p_;
};

class Reader {
 public:
  explicit Reader(const std::uint8_t* p) : p_(p) {}
  std::uint8_t byte() { return *p_++; }
  std::uint16_t word() {
    // Read in a statement of its own, because the order of two byte() calls within one expression
    // is not fixed.
    const std::uint16_t lo = byte();
    return static_cast<std::uint16_t>(lo | (byte() << 8));
  }
  std::int16_t int16() { return static_cast<std::int16_t>(word()); }
  template <std::size_t N>
  void bytes(std::array<std::uint8_t, N>& a) {
    std::memcpy(a.data(), p_, N);
    p_ += N;
  }
  template <std::size_t N>
  void text(plat::ShortString<N>& s) { bytes(s.raw()); }

 private:
  const std::uint8_t* p_;
};

}  // namespace

// The reserved bytes are carried along, so a move read and written again keeps them unchanged.
std::array<std::uint8_t, TMoveRec::Size> TMoveRec::toBytes() const {
  return {FromSquare, ToSquare, Promotion, Reserved3, MovedPiece, CapturedPiece,
          Disambiguation, EnPassant, Check, Reserved9[0], Reserved9[1]};
}

TMoveRec TMoveRec::fromBytes(std::span<const std::uint8_t, Size> b) {
  TMoveRec m;
  m.FromSquare = b[0];
  m.ToSquare = b[1];
  m.Promotion = b[2];
  m.Reserved3 = b[3];
  m.MovedPiece = b[4];
  m.CapturedPiece = b[5];
  m.Disambiguation = b[6];
  m.EnPassant = b[7];
  m.Check = b[8];
  m.Reserved9 = {b[9], b[10]};
  return m;
}

TGameRecord::Bytes TGameRecord::toBytes() const {
  Bytes out{};
  Writer w(out.data());
  w.text(Signature);
  w.text(Event);
  w.text(Site);
  w.text(Date);
  w.text(White);
  w.text(Result);
  w.text(WhiteAddress);
  w.byte(UserIsWhite);
  w.byte(SendPGN);
  // All slots are written, those past LastPly too, which keeps the record's size constant.
  for (const TMoveRec& m : Moves) w.bytes(m.toBytes());
  w.text(Round);
  w.byte(SendDateRegister);
  w.text(BlackAddress);
  w.bytes(Reserved2550);
  w.text(FEN);
  w.word(LastPly);
  w.word(CurrentPly);
  w.byte(Reserved2655);
  w.byte(SendDiagram);
  w.byte(Language);
  w.byte(WhiteAtBottom);
  w.byte(SendSignature);
  w.text(SentDate);
  w.text(ReceivedDate);
  w.text(RepliedDate);
  w.int16(WhiteTime);
  w.int16(BlackTime);
  w.int16(WhiteTotalTime);
  w.int16(BlackTotalTime);
  w.text(Black);
  w.byte(SendGameAttached);
  w.bytes(Reserved2737);
  return out;
}

TGameRecord TGameRecord::fromBytes(std::span<const std::uint8_t, Size> b) {
  TGameRecord g;
  Reader r(b.data());
  r.text(g.Signature);
  r.text(g.Event);
  r.text(g.Site);
  r.text(g.Date);
  r.text(g.White);
  r.text(g.Result);
  r.text(g.WhiteAddress);
  g.UserIsWhite = r.byte();
  g.SendPGN = r.byte();
  for (TMoveRec& m : g.Moves) {
    std::array<std::uint8_t, TMoveRec::Size> mb{};
    r.bytes(mb);
    m = TMoveRec::fromBytes(mb);
  }
  r.text(g.Round);
  g.SendDateRegister = r.byte();
  r.text(g.BlackAddress);
  r.bytes(g.Reserved2550);
  r.text(g.FEN);
  g.LastPly = r.word();
  g.CurrentPly = r.word();
  g.Reserved2655 = r.byte();
  g.SendDiagram = r.byte();
  g.Language = r.byte();
  g.WhiteAtBottom = r.byte();
  g.SendSignature = r.byte();
  r.text(g.SentDate);
  r.text(g.ReceivedDate);
  r.text(g.RepliedDate);
  g.WhiteTime = r.int16();
  g.BlackTime = r.int16();
  g.WhiteTotalTime = r.int16();
  g.BlackTotalTime = r.int16();
  r.text(g.Black);
  g.SendGameAttached = r.byte();
  r.bytes(g.Reserved2737);
  return g;
}

RecordCheck parseGameFile(const std::string& fileBytes, TGameRecord& out) {
  // Only a shorter text is refused; bytes after the first record are ignored.
  if (fileBytes.size() < TGameRecord::Size) return RecordCheck::TooShort;
  const auto* p = reinterpret_cast<const std::uint8_t*>(fileBytes.data());
  TGameRecord g = TGameRecord::fromBytes(std::span<const std::uint8_t, TGameRecord::Size>(p, TGameRecord::Size));
  // The signature must be exactly six characters: a length byte of 7 is not a game.
  if (!g.hasValidSignature()) return RecordCheck::BadSignature;
  // Together these bound both counts by MaxPlies. CurrentPly may equal LastPly: 10 of 10 passes,
  // 11 of 10 is refused.
  if (g.LastPly > MaxPlies || g.CurrentPly > g.LastPly) return RecordCheck::BadPlyCounts;
  // The length bytes come straight from the file and may exceed their fields, so a text field
  // added to the record needs its line here as well.
  g.Event.clampLength();
  g.Site.clampLength();
  g.Date.clampLength();
  g.White.clampLength();
  g.Result.clampLength();
  g.WhiteAddress.clampLength();
  g.Round.clampLength();
  g.BlackAddress.clampLength();
  g.FEN.clampLength();
  g.SentDate.clampLength();
  g.ReceivedDate.clampLength();
  g.RepliedDate.clampLength();
  g.Black.clampLength();
  // The only write to `out`; every refusal above leaves it untouched.
  out = g;
  return RecordCheck::Ok;
}

}  // namespace game
