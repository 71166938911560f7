/*
 * Tests the fixed 2745-byte game record and the functions that move it between memory and disk.
 * sample() fills a record with telling values and bytesOf turns it into the byte string that is
 * checked at known offsets, altered in one place for the refusal cases, or compared with a file.
 * parseGameFile judges bytes already in memory, while ReadGameFile and WriteGameFile work on a
 * path. Texts are stored as a length byte followed by characters, two-byte numbers with the low
 * byte first.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <random>

#include "files.h"
#include "gamefile.h"
#include "gamerecord.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using game::TGameRecord;
using game::TMoveRec;

namespace {

using testsupport::TempDir;

std::string bytesOf(const TGameRecord& g) {
  const auto b = g.toBytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

void writeBytes(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TGameRecord sample() {
  TGameRecord g = game::defaultGame();
  g.Event = "Event";
  g.Black = "Black Player";
  g.Result = "1-0";
  g.Round = "12";
  g.LastPly = 2;
  g.CurrentPly = 1;
  g.ply(1) = TMoveRec{14, 34, 0, 1, 1, 0, 0, 0, 0, {0, 0}};
  // The last slot is filled although LastPly is 2: all 200 move records are stored whatever the
  // ply count, and this one marks where they end.
  g.ply(200).ToSquare = 77;
  g.WhiteTime = -2;
  g.BlackTotalTime = 0x1234;
  g.Language = 3;
  g.WhiteAtBottom = 1;
  g.SendGameAttached = 1;
  g.RepliedDate = "3/14/97";
  return g;
}

}  // namespace

TEST(GameRecord, FieldsLieAtTheirOffsets) {
  const std::string b = bytesOf(sample());
  ASSERT_EQ(b.size(), 2745u);
  EXPECT_EQ(b.substr(0, 7), "\x06VELDAN");
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // E of "Event" would become part of the number.
  EXPECT_EQ(b.substr(game::offsets::Event, 6), "\x05""Event");
  EXPECT_EQ(b.substr(game::offsets::Result, 4), "\x03""1-0");
  EXPECT_EQ(b[265], 14);  // ply 1 from square
  EXPECT_EQ(b[266], 34);
  EXPECT_EQ(b[268], 1);
  // A move record takes 11 bytes, so ply n starts at 265 + 11 * (n - 1): ply 200 at 265 + 2189 =
  // 2454. The second byte is the square of arrival.
  EXPECT_EQ(b[2454 + 1], 77);  // ply 200 at offset 2454
  EXPECT_EQ(b.substr(game::offsets::Round, 3), "\x02""12");
  EXPECT_EQ(b.substr(game::offsets::FEN, 1), std::string(1, '\x34'));  // 52 characters of FEN
  EXPECT_EQ(b.substr(game::offsets::LastPly, 4), std::string("\x02\x00\x01\x00", 4));
  EXPECT_EQ(b[game::offsets::Language], 3);
  EXPECT_EQ(b[game::offsets::WhiteAtBottom], 1);
  EXPECT_EQ(b.substr(game::offsets::RepliedDate, 8), "\x07""3/14/97");
  EXPECT_EQ(b.substr(game::offsets::WhiteTime, 2), "\xFE\xFF");
  EXPECT_EQ(b.substr(game::offsets::BlackTotalTime, 2), "\x34\x12");
  EXPECT_EQ(b.substr(game::offsets::Black, 13), "\x0C""Black Player");
  EXPECT_EQ(b[game::offsets::SendGameAttached], 1);
}

TEST(GameRecord, AnyValidFileReadsAndWritesBackByteForByte) {
  // Reserved bytes, the byte of the older layout and the bytes behind the texts pass through.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string b(2745, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    b.replace(0, 7, "\x06VELDAN");
    // Texts within their capacity and sane ply counts, as every writer keeps them.
    for (auto [off, cap] : {std::pair{7, 40}, {48, 40}, {89, 40}, {130, 40}, {171, 10}, {182, 80}, {2465, 2},
                            {2469, 80}, {2570, 80}, {2660, 8}, {2669, 8}, {2678, 8}, {2695, 40}})
      b[off] = static_cast<char>(rng() % (cap + 1));
    // Last ply 200 and current ply 5, low byte first. Random counts would mostly be refused, since
    // the last ply may not pass 200 nor the current one pass the last.
    b.replace(2651, 4, std::string("\xC8\x00\x05\x00", 4));
    TGameRecord g;
    ASSERT_EQ(game::parseGameFile(b, g), game::RecordCheck::Ok);
    EXPECT_EQ(bytesOf(g), b);
  }
}

TEST(GameFile, RefusesWhatIsNotAGame) {
  const std::string good = bytesOf(sample());
  auto with = [&](std::size_t off, const std::string& bytes) {
    std::string b = good;
    b.replace(off, bytes.size(), bytes);
    return b;
  };
  struct Case { const char* what; std::string bytes; game::RecordCheck expect; };
  // Both sides of each limit are tried: 2745 bytes pass and 2744 do not, 200 plies pass and 201 do
  // not. The signature's length byte counts too, so 7 before the right six letters is refused.
  const Case cases[] = {
      {"exact", good, game::RecordCheck::Ok},
      {"longer file loads its first record", good + std::string(255, 'x'), game::RecordCheck::Ok},
      {"one byte short", good.substr(0, 2744), game::RecordCheck::TooShort},
      {"empty", "", game::RecordCheck::TooShort},
      {"lower-case signature", with(0, "\x06veldan"), game::RecordCheck::BadSignature},
      {"length byte 7", with(0, "\x07VELDAN"), game::RecordCheck::BadSignature},
      {"last ply 201", with(2651, std::string("\xC9\x00\x00\x00", 4)), game::RecordCheck::BadPlyCounts},
      {"current beyond last", with(2651, std::string("\x02\x00\x03\x00", 4)), game::RecordCheck::BadPlyCounts},
      {"200 plies", with(2651, std::string("\xC8\x00\xC8\x00", 4)), game::RecordCheck::Ok},
  };
  for (const Case& c : cases) {
    TGameRecord g;
    EXPECT_EQ(game::parseGameFile(c.bytes, g), c.expect) << c.what;
  }
  // Over-long length bytes are cut to the field's capacity.
  TGameRecord g;
  ASSERT_EQ(game::parseGameFile(with(game::offsets::Event, "\xFF"), g), game::RecordCheck::Ok);
  // The stored length byte itself must be corrected from 255 to 40, not just the size reported for
  // it.
  EXPECT_EQ(g.Event.raw()[0], 40);
  EXPECT_EQ(g.Event.size(), 40u);
}

TEST(GameFile, WriteStampsTheSignatureAndReadsBack) {
  TempDir d;
  TGameRecord g = sample();
  g.Signature = "XX";
  game::WriteGameFile(d.path / "a.vld", g);
  std::string bytes;
  ASSERT_TRUE(plat::readFile(d.path / "a.vld", bytes));
  EXPECT_EQ(bytes.size(), 2745u);
  EXPECT_EQ(bytes.substr(0, 7), "\x06VELDAN");
  TGameRecord back;
  ASSERT_TRUE(game::ReadGameFile(d.path / "a.vld", back));
  EXPECT_EQ(bytesOf(back), bytes);
  EXPECT_FALSE(game::ReadGameFile(d.path / "missing.vld", back));
  // A save that cannot be written (the file size limit stops it half-way, as a full disk
  // would) leaves the old game whole.
  {
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error that WriteGameFile can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Less than the 2745 bytes of a game, so the write must fail. Only the soft limit is lowered,
    // which lets the process raise it again afterwards.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    TGameRecord other = sample();
    other.Event = "changed";
    // An ASSERT would leave the test at once on failure, with the small limit still in force for
    // the tests after it.
    EXPECT_ANY_THROW(game::WriteGameFile(d.path / "a.vld", other));
    setrlimit(RLIMIT_FSIZE, &old);
  }
  ASSERT_TRUE(game::ReadGameFile(d.path / "a.vld", back));
  EXPECT_EQ(back.Event.str(), "Event");
  // One entry in the directory means that the failed save left no partial file beside the old
  // game.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(GameFile, DefaultGameIsTheStartWithBlackAtTheBottom) {
  const TGameRecord g = game::defaultGame();
  EXPECT_EQ(g.FEN.str(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(g.WhiteAtBottom, 0);
  EXPECT_EQ(g.LastPly, 0);
  EXPECT_TRUE(g.Result.empty());
  EXPECT_TRUE(g.hasValidSignature());
}

TEST(GameFile, OlderLayoutTakesThePlayersSide) {
  struct Case { int userIsWhite; const char* white; const char* whiteAddr; const char* black; const char* blackAddr; };
  const Case cases[] = {
      {1, "Player P", "e@x.org", "Opponent O", "a@y.org"},
      {0, "Opponent O", "a@y.org", "Player P", "e@x.org"},
      {7, "Player P", "e@x.org", "Opponent O", "a@y.org"},  // any non-zero value
  };
  for (const Case& c : cases) {
    TGameRecord g = game::defaultGame();
    // In the older layout the White fields hold the opponent whichever side he plays, and this
    // byte tells the player's side. Non-zero moves the opponent to Black and puts the player in
    // White; zero leaves White alone and fills in Black.
    g.UserIsWhite = static_cast<std::uint8_t>(c.userIsWhite);
    g.White = "Opponent O";
    g.WhiteAddress = "a@y.org";
    game::convertOldLayout(g, "Player P", "e@x.org");
    EXPECT_EQ(g.White.str(), c.white);
    EXPECT_EQ(g.WhiteAddress.str(), c.whiteAddr);
    EXPECT_EQ(g.Black.str(), c.black);
    EXPECT_EQ(g.BlackAddress.str(), c.blackAddr);
  }
}
