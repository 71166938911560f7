#include "pgnreader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <atomic>
#include <random>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chessposition.h"
#include "pgnconvert.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using game::TBuildResult;
using game::TPGNReader;
using Outcome = TBuildResult::Outcome;

const fs::path DataDir = fs::path(VELDAN_SOURCE_DIR) / "tests/game/model/data/pgn";
const fs::path ChessJs = fs::path(VELDAN_SOURCE_DIR) / "tests/game/pgn/chessjs.js";

using testsupport::TempDir;

fs::path writeFile(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
  return p;
}

std::vector<std::string> tokensOf(const std::vector<std::string>& lines) {
  std::vector<std::string> tokens;
  bool inComment = false;
  for (const std::string& l : lines) game::SplitMoveTokens(l, inComment, tokens);
  return tokens;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& t : v) s += (s.empty() ? "" : "|") + t;
  return s;
}

// The games of a PGN text: reads them all and answers the number read.
int countGames(TPGNReader& r, const fs::path& file) {
  EXPECT_TRUE(r.Open(file));
  int n = 0;
  while (r.ReadGame()) ++n;
  r.Close();
  return n;
}

TEST(PGNReader, TagValue) {
  const struct { const char* line; const char* value; } cases[] = {
      {"[Event \"Club Open\"]", "Club Open"},
      {"[Event \"\"]", ""},
      {"[Black \"Quoted \"inner\" name\"]", "Quoted \"inner\" name"},
      {"[Result \"1-0\"] x", "1-0\"]"},  // what follows the bracket stays, less two characters
      {"[Event Open]", "[Event Ope"},     // no quote: from the line's start
      {"\"", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(game::TagValue(c.line), c.value) << c.line;
}

TEST(PGNReader, Tokenizer) {
  const struct { std::vector<std::string> lines; const char* tokens; } cases[] = {
      {{"1. e4 e5 2. Nf3 Nc6"}, "e4|e5|Nf3|Nc6"},
      {{"1.e4 e5 2.Nf3"}, "e4|e5|Nf3"},                          // numbers glued to the moves
      {{"1. e4 {best by test} 1... e5 2. Nf3 2...Nc6"}, "e4|e5|Nf3|Nc6"},  // Black's numbers
      {{"e4 {a; (b)} e5 ; rest {of the line"}, "e4|e5"},      // ";" and "(" inside braces
      {{"e4 {open", "all of this line", "still} e5 {x} Nf3"}, "e4|e5|Nf3"},  // across lines
      {{"e4 } e5"}, "e4|}|e5"},                              // a stray brace reaches the library
      {{"e4{glued}e5"}, "e4|e5"},                            // a comment separates tokens
      {{"e4 $1 e5 $14 Nf3!?"}, "e4|e5|Nf3!?"},
      {{"e4\te5\t\t2.\tNf3"}, "e4|e5|Nf3"},
      {{"   1.   e4    e5  "}, "e4|e5"},
      {{"e4 (1. d4 d5) e5"}, "e4|(|d4|d5|)|e5"},             // a variation is not read
      {{"31. Kg2 1-0"}, "Kg2|1-0"},
      {{"e4 e5 1/2-1/2"}, "e4|e5|1/2-1/2"},
      {{"1. e4 *"}, "e4|*"},
      {{"; a comment line", "1. e4"}, "e4"},
      {{"1. e4 ; note {opens", "still comment} e5"}, "e4|e5"},  // braces first, ";" after them
      {{"1. e4 ; note {shut} here", "e5"}, "e4|e5"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(tokensOf(c.lines)), c.tokens) << c.lines[0];
}

// The token rules of SplitMoveTokens, a character at a time, as the reference for the reader's
// own splitting (which takes most lines many bytes at a time).
std::vector<std::string> referenceTokens(const std::vector<std::string>& lines) {
  std::vector<std::string> tokens;
  bool inComment = false;
  for (const std::string& line : lines) {
    std::string current;
    bool begun = false;
    auto flush = [&] {
      if (!begun) return;
      begun = false;
      std::string t = current;
      current.clear();
      if (const auto dot = t.find('.'); dot != std::string::npos) {
        std::size_t cut = dot + 1;
        while (cut < t.size() && t[cut] == '.') ++cut;
        t.erase(0, cut);
      }
      if (!t.empty() && t[0] != '$') tokens.push_back(t);
    };
    bool lineComment = false;
    for (std::size_t i = 0; i < line.size() && !lineComment; ++i) {
      const char c = line[i];
      if (inComment) {
        if (c == '}') inComment = false;
      } else if (c == '{') {
        flush();
        inComment = true;
      } else if (c == ';') {
        flush();
        const std::string rest = line.substr(i + 1);
        const auto open = rest.rfind('{');
        if (open != std::string::npos && rest.find('}', open) == std::string::npos) inComment = true;
        lineComment = true;
      } else if (c == ' ' || c == '\t') {
        flush();
      } else if (c == '(' || c == ')') {
        flush();
        tokens.emplace_back(1, c);
      } else {
        current += c;
        begun = true;
      }
    }
    if (!lineComment) flush();
  }
  return tokens;
}

TEST(PGNReader, TokenizerAgreesWithTheRulesOnRandomLines) {
  // Pieces that put tokens, numbers and dots on every side of the 64-byte blocks the reader
  // looks at, tokens of 63 to 66 bytes, and comments and variations anywhere in long lines.
  const std::vector<std::string> pieces = {"e4", "Nf3", "exd5", "O-O-O", "Qh4xe1+", "e8=Q#", "12.", "12...", "3.e4",
                                           "7...Nc6", "$14", "!?", "{", "}", ";", "(", ")", ".", "..", "x.y", "1-0",
                                           std::string(1, '\0'), "\r", std::string(63, 'a'), std::string(64, 'b'),
                                           std::string(65, 'c') + ".", "66." + std::string(63, 'd')};
  const std::vector<std::string> gaps = {"", " ", "  ", "\t", " \t "};
  std::mt19937 random(17);
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> lines(1 + random() % 3);
    for (std::string& line : lines) {
      const int count = static_cast<int>(random() % 40);
      // Most lines of a real file hold no comment: a third of them here are moves only.
      const bool plain = random() % 3 == 0;
      for (int k = 0; k < count; ++k) {
        std::string piece = pieces[random() % pieces.size()];
        if (plain && piece.find_first_of("{};()") != std::string::npos) piece = "Kg2";
        line += piece;
        line += gaps[random() % gaps.size()];
      }
    }
    ASSERT_EQ(joined(tokensOf(lines)), joined(referenceTokens(lines))) << testing::PrintToString(lines);
  }
}

TEST(PGNReader, SevenTagsFound) {
  TPGNReader r;
  r.Init();
  ASSERT_TRUE(r.Open(DataDir / "tags.pgn"));
  ASSERT_TRUE(r.ReadGame());
  EXPECT_EQ(r.Event, "Club Open");  // EventDate does not change Event
  EXPECT_EQ(r.Site, "Lisbon");
  EXPECT_EQ(r.Date, "2001.02.03");
  EXPECT_EQ(r.Round, "1234");
  EXPECT_EQ(r.White, "Smith, John");  // WhiteElo does not change White
  EXPECT_EQ(r.Black, "Jones, Ann");
  EXPECT_EQ(r.Result, "1-0");
  ASSERT_EQ(r.MoveLineCount(), 1u);
  EXPECT_EQ(r.MoveLine(0), "1. e4 e5 2. Nf3 Nc6 3. Bb5 {Ruy Lopez} a6 1-0");

  ASSERT_TRUE(r.ReadGame());
  EXPECT_EQ(r.Event, "Indented");
  EXPECT_EQ(r.Site, "Tab indented");
  EXPECT_EQ(r.Date, "");                  // no quote right after "[Date "
  EXPECT_EQ(r.Round, "2\"] [White");     // the first tag of the list decides, cut to 10
  EXPECT_EQ(r.White, "");
  EXPECT_EQ(r.Black, "Quoted \"inner\" name");
  EXPECT_EQ(r.Result, "0-1");
  ASSERT_EQ(r.MoveLineCount(), 1u);
  EXPECT_EQ(r.MoveLine(0), "1.d4 d5 2.c4 0-1");  // leading blanks removed from the first move line
  EXPECT_FALSE(r.ReadGame());

  // The record takes the tags cut to its capacities.
  ASSERT_TRUE(r.SeekGame(1));
  TBuildResult b = r.BuildGameRecord();
  EXPECT_EQ(b.Result, Outcome::Complete) << b.Message;
  EXPECT_EQ(r.GameRecord.Round, "12");
  EXPECT_EQ(r.GameRecord.White, "Smith, John");
  EXPECT_EQ(r.GameRecord.LastPly, 6);
  EXPECT_EQ(r.GameRecord.CurrentPly, 0);
  EXPECT_TRUE(r.GameRecord.hasValidSignature());
  // The tokens were handed to the library where they stand: the move text is as it was read,
  // and a second build gives the same record.
  EXPECT_EQ(r.MoveLine(0), "1. e4 e5 2. Nf3 Nc6 3. Bb5 {Ruy Lopez} a6 1-0");
  const game::TGameRecord first = r.GameRecord;
  r.BuildGameRecord();
  EXPECT_EQ(r.GameRecord.toBytes(), first.toBytes());
  r.Close();
}

TEST(PGNReader, LineEndsAndTheEndOfTheFile) {
  TempDir dir;
  TPGNReader r;
  const struct { const char* name; std::string text; int games; } cases[] = {
      {"lf", "[Event \"a\"]\n\n1. e4 e5 *\n\n[Event \"b\"]\n\n1. d4 *\n", 2},
      {"crlf", "[Event \"a\"]\r\n\r\n1. e4 e5 *\r\n\r\n[Event \"b\"]\r\n\r\n1. d4 *\r\n", 2},
      {"no final line end", "[Event \"a\"]\n\n1. e4 e5 *\n\n[Event \"b\"]\n\n1. d4 *", 2},
      {"one-line game at the end", "[Event \"a\"]\n1. e4 *\n\n1. d4 d5 *\n", 2},
      {"bare one-line game", "1. e4 *", 1},
      {"tags without moves at the end", "[Event \"a\"]\n\n1. e4 *\n\n[Event \"b\"]\n[Site \"x\"]\n", 1},
      {"empty file", "", 0},
      {"no game", "just text\nmore text\n", 0},
      {"blank lines between games", "\n\n\n1. e4 *\n\n\n\n1. d4 *\n\n\n", 2},
  };
  for (const auto& c : cases) {
    const fs::path f = writeFile(dir.path / "t.pgn", c.text);
    EXPECT_EQ(countGames(r, f), c.games) << c.name;
  }
  // Both line ends give the same lines, without CR.
  writeFile(dir.path / "t.pgn", "[Event \"E\"]\r\n[Site \"S\"]\r\n\r\n1. e4 e5\r\n2. Nf3 *\r\n\r\n");
  ASSERT_TRUE(r.Open(dir.path / "t.pgn"));
  ASSERT_TRUE(r.ReadGame());
  EXPECT_EQ(r.Event, "E");
  EXPECT_EQ(r.Site, "S");
  ASSERT_EQ(r.MoveLineCount(), 2u);
  EXPECT_EQ(r.MoveLine(1), "2. Nf3 *");
  r.Close();
}

// The listing reads tags only and passes over the move text: it must find the same games with
// the same tags as the full reading, also when read from a pipe, whatever the
// line ends, blank-only or CR-only lines, and where the lines fall against the scan's blocks.
TEST(PGNReader, ReadingTagsOnlyFindsTheSameGames) {
  TempDir dir;
  const char* pieces[] = {"[Event \"E\"]", "[Site \"S\"] [Round \"3\"]", "[White \"W\"]", "[Result \"1-0\"]",
                          "1. e4 e5", "  1. d4 d5 2. c4", "2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3",
                          "", "", " ", "\r", "%comment", "1.", "[Date \"2001.01.01\"]", "text", "  [Black \"B\"]", "[Round 4]",
                          // Lines near and beyond the 64 bytes a header line is looked at in.
                          "[White \"A long name of fifty characters, give or take.\"]",
                          "a line of seventy characters of text before its tag [Event \"late\"]",
                          // A first move line with a tag in it, or a bracket in a comment; a
                          // tab after a line end; a lone "1"; move text of more than 64 bytes.
                          "1. d4 [Round \"9\"] d5", "1. e4 {[%clk 0:01:00]} e5", "\t3. Bb5", "1",
                          "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 10. d4 Nbd7"};
  std::mt19937 rng(1227);
  auto gamesOf = [](TPGNReader& r, const fs::path& f, bool tagsOnly, bool* opened = nullptr) {
    std::vector<std::string> games;
    const bool open = r.Open(f);
    EXPECT_TRUE(open) << f;
    if (opened) *opened = open;
    while (tagsOnly ? r.ReadGameTags() : r.ReadGame())
      games.push_back(r.Event.str() + "|" + r.Site.str() + "|" + r.Date.str() + "|" + r.Round.str() + "|" +
                      r.White.str() + "|" + r.Black.str() + "|" + r.Result.str());
    r.Close();
    return games;
  };
  TPGNReader r;
  for (int n = 0; n < 400; ++n) {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < lines; ++i) {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
      if (i + 1 < lines || rng() % 2) text += rng() % 3 ? "\n" : "\r\n";
    }
    const fs::path f = writeFile(dir.path / "t.pgn", text);
    const std::vector<std::string> full = gamesOf(r, f, false);
    EXPECT_EQ(gamesOf(r, f, true), full) << text;
    if (n % 4 == 0) {
      // Read from a pipe written in small pieces, so that the reader's blocks end anywhere.
      const fs::path fifo = dir.path / "fifo";
      fs::remove(fifo);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      const unsigned seed = rng();
      std::atomic<bool> written = false;
      std::thread writer([&, seed] {
        // A reader that stops early makes a write fail here instead of killing the program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::ofstream out(fifo, std::ios::binary);
        std::mt19937 pieceRng(seed);
        for (std::size_t at = 0; at < text.size();) {
          const std::size_t n = std::min<std::size_t>(1 + pieceRng() % 40, text.size() - at);
          out.write(text.data() + at, static_cast<std::streamsize>(n)).flush();
          at += n;
        }
        written = true;
      });
      bool opened = false;
      const std::vector<std::string> piped = gamesOf(r, fifo, true, &opened);
      if (!opened) {
        // The writer waits in its open until the pipe has a reader: the pipe is held open here
        // (read and write, so that this open does not wait) and emptied until the writer is done.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        char sink[4096];
        while (fd >= 0 && !written) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 10) > 0) (void)!::read(fd, sink, sizeof sink);
        }
        if (fd >= 0) ::close(fd);
      }
      writer.join();
      EXPECT_EQ(piped, full) << text;
    }
  }
}

TEST(PGNReader, MoveTextRules) {
  TempDir dir;
  TPGNReader r;
  // A "%" line is left out; a line of blanks does not end the move text; an empty line does.
  writeFile(dir.path / "t.pgn", "1. e4 e5\n% escaped\n   \n2. Nf3 *\n\n3. d4\n");
  ASSERT_TRUE(r.Open(dir.path / "t.pgn"));
  ASSERT_TRUE(r.ReadGame());
  ASSERT_EQ(r.MoveLineCount(), 3u);
  EXPECT_EQ(r.MoveLine(1), "   ");
  EXPECT_EQ(r.MoveLine(2), "2. Nf3 *");
  // What follows in the same file is read as a header again: "3. d4" is no first move line.
  EXPECT_FALSE(r.ReadGame());
  r.Close();
  // Any header line whose first two characters are "1." ends the header, whatever follows.
  writeFile(dir.path / "t.pgn", "[Event \"a\"]\n1.whatever\n");
  ASSERT_TRUE(r.Open(dir.path / "t.pgn"));
  ASSERT_TRUE(r.ReadGame());
  ASSERT_EQ(r.MoveLineCount(), 1u);
  EXPECT_EQ(r.MoveLine(0), "1.whatever");
  r.Close();
}

TEST(PGNReader, LongLinesAreReadWhole) {
  TempDir dir;
  TPGNReader r;
  // 100 plies of knight moves on one line (longer than 255 characters), and a comment of
  // 600,000 characters, longer than the reader's buffer.
  std::string line;
  for (int i = 0; i < 25; ++i) line += std::to_string(2 * i + 1) + ". Nf3 Nf6 " + std::to_string(2 * i + 2) + ". Ng1 Ng8 ";
  const std::string comment = "{" + std::string(600000, 'x') + "}";
  writeFile(dir.path / "t.pgn", "[Event \"long\"]\n\n" + line + comment + " *\n\n1. e4 *\n");
  ASSERT_TRUE(r.Open(dir.path / "t.pgn"));
  ASSERT_TRUE(r.ReadGame());
  ASSERT_EQ(r.MoveLineCount(), 1u);
  EXPECT_EQ(r.MoveLine(0).size(), line.size() + comment.size() + 2);
  const TBuildResult b = r.BuildGameRecord();
  EXPECT_EQ(b.Result, Outcome::Complete) << b.Message;
  EXPECT_EQ(r.GameRecord.LastPly, 100);
  ASSERT_TRUE(r.ReadGame());
  EXPECT_EQ(r.MoveLine(0), "1. e4 *");
  r.Close();
}

TEST(PGNReader, SeekGame) {
  TempDir dir;
  TPGNReader r;
  writeFile(dir.path / "t.pgn", "[Event \"one\"]\n1. e4 *\n\n[Event \"two\"]\n1. d4 *\n\n[Event \"three\"]\n1. c4 *\n");
  ASSERT_TRUE(r.Open(dir.path / "t.pgn"));
  EXPECT_TRUE(r.SeekGame(2));
  EXPECT_EQ(r.Event, "two");
  EXPECT_TRUE(r.SeekGame(1));  // from the start again
  EXPECT_EQ(r.Event, "one");
  EXPECT_TRUE(r.SeekGame(3));
  EXPECT_EQ(r.Event, "three");
  EXPECT_FALSE(r.SeekGame(4));
  EXPECT_TRUE(r.SeekGame(0));
  EXPECT_TRUE(r.SeekGame(-5));
  r.Close();
  // A file cut short under the reader: the game cannot be read any more.
  writeFile(dir.path / "t.pgn", "[Event \"one\"]\n1. e4 *\n\n[Event \"two\"]\n");
  ASSERT_TRUE(r.Open(dir.path / "t.pgn"));
  EXPECT_FALSE(r.SeekGame(2));
  r.Close();
  EXPECT_FALSE(r.Open(dir.path / "missing.pgn"));
  EXPECT_FALSE(r.Open(dir.path));  // a directory is not a PGN file
  EXPECT_FALSE(r.ReadGame());
}

// Another program cuts the file short while the reader has it open: the reading ends early and
// cleanly, and every game read before the cut is read whole. The file is larger than the
// reader's buffer, so most of it is read after the cut.
TEST(PGNReader, FileCutShortWhileReadIsNoCrash) {
  TempDir dir;
  std::string text;
  const int total = 20000;
  for (int i = 0; i < total; ++i)
    text += "[Event \"e\"]\n[White \"W" + std::to_string(i) + "\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\n\n";
  const struct { int readBefore; std::uintmax_t cutTo; bool tagsOnly; } cases[] = {
      {0, 0, true}, {0, 5000, false}, {3, 100, true}, {3, 70000, false}, {100, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "after " << c.readBefore << " games, cut to " << c.cutTo);
    const fs::path f = writeFile(dir.path / "t.pgn", text);
    TPGNReader r;
    r.Init();
    ASSERT_TRUE(r.Open(f));
    auto read = [&] { return c.tagsOnly ? r.ReadGameTags() : r.ReadGame(); };
    std::vector<std::string> whites;
    for (int i = 0; i < c.readBefore && read(); ++i) whites.push_back(r.White.str());
    fs::resize_file(f, c.cutTo);
    while (read()) whites.push_back(r.White.str());
    EXPECT_LT(whites.size(), static_cast<std::size_t>(total));
    EXPECT_GE(whites.size(), static_cast<std::size_t>(c.readBefore));
    // The last game may be cut in its header; all before it are whole and in order.
    for (std::size_t i = 0; i + 1 < whites.size(); ++i) ASSERT_EQ(whites[i], "W" + std::to_string(i));
    EXPECT_FALSE(read());
    // Read again from the start, the file holds what is left of it.
    EXPECT_EQ(r.SeekGame(1), c.cutTo > 0);
    r.Close();
  }
}

struct Built {
  TBuildResult result;
  game::TGameRecord record;
};

Built build(const std::string& moveText, const std::string& tags = "[Event \"x\"]\n") {
  TempDir dir;
  TPGNReader r;
  r.Init();
  writeFile(dir.path / "t.pgn", tags + "\n" + moveText + "\n");
  EXPECT_TRUE(r.Open(dir.path / "t.pgn"));
  EXPECT_TRUE(r.ReadGame()) << moveText;
  Built b{r.BuildGameRecord(), r.GameRecord};
  r.Close();
  r.Done();
  return b;
}

TEST(PGNReader, BuildGameRecord) {
  const struct {
    const char* text;
    int plies;
    Outcome outcome;
    const char* message;
  } cases[] = {
      {"1. e4 e5 2. Nf3 {the usual} Nc6\n3. Bb5 1-0", 5, Outcome::Complete, ""},
      {"1.e4 e5 2.Nf3", 3, Outcome::Complete, ""},
      {"1. e4 $1 e5 $14 2. Nf3 *", 3, Outcome::Complete, ""},
      {"1. e4 {a comment} 1... e5 2. Nf3 *", 3, Outcome::Complete, ""},
      {"1. e4 e5 1/2-1/2 2. Nf3 Nc6", 2, Outcome::Complete, ""},  // a result ends it quietly
      {"1. e4 e5 2. Nf6 Nc6", 2, Outcome::ConversionError, "Invalid parameter\rMove Num   : 2\rMove       : [Nf6]"},
      {"1. e4 e5 2. Ab3", 2, Outcome::ConversionError, "Invalid piece type\rMove Num   : 2\rMove       : [Ab3]"},
      {"1. e4 (1. d4 d5) e5", 1, Outcome::ConversionError, "Invalid parameter\rMove Num   : 1\rMove       : [(]"},
      {"1. e4 e5 } 2. Nf3", 2, Outcome::ConversionError, "Invalid parameter\rMove Num   : 2\rMove       : [}]"},
      {"1. e4 {multi\nline\ncomment} e5 *", 2, Outcome::Complete, ""},
  };
  for (const auto& c : cases) {
    const Built b = build(c.text);
    EXPECT_EQ(b.result.Result, c.outcome) << c.text;
    EXPECT_EQ(b.result.Message, c.message) << c.text;
    EXPECT_EQ(b.record.LastPly, c.plies) << c.text;
    EXPECT_EQ(b.record.CurrentPly, 0) << c.text;
  }
  // A knight named by its whole square, as the move message writes it when three knights reach
  // the square: Nb3-d2 with knights on b1 and f3 as well.
  const Built three = build("1.a4 h6 2.a5 h5 3.a6 g6 4.axb7 g5 5.bxa8=N f6 6.Nb6 f5 7.Nc4 e6 8.Na5 Nh6 "
                            "9.Nb3 Ng8 10.Nf3 Nh6 11.d4 Ng8 12.Nb3d2 *");
  EXPECT_EQ(three.result.Result, Outcome::Complete) << three.result.Message;
  ASSERT_EQ(three.record.LastPly, 23);
  EXPECT_EQ(three.record.ply(23).FromSquare, 21);  // b3
  EXPECT_EQ(three.record.ply(23).ToSquare, 13);    // d2
  // The plies kept after an error are the converted ones; the record is otherwise zero.
  const Built b = build("1. e4 e5 2. Nf6");
  EXPECT_EQ(b.record.ply(1).ToSquare, 34);
  EXPECT_EQ(b.record.ply(2).ToSquare, 44);
  EXPECT_EQ(b.record.ply(3), game::TMoveRec{});
  EXPECT_EQ(b.record.FEN, "");
  EXPECT_EQ(b.record.WhiteAtBottom, 0);
  EXPECT_EQ(b.record.WhiteAddress, "");
}

TEST(PGNReader, AtMostTwoHundredPlies) {
  std::string text;
  for (int m = 1; m <= 51; ++m) text += std::to_string(2 * m - 1) + ". Nf3 Nf6 " + std::to_string(2 * m) + ". Ng1 Ng8\n";
  Built b = build(text + "*");  // 204 plies
  EXPECT_EQ(b.result.Result, Outcome::TooManyPlies);
  EXPECT_EQ(b.result.Message, "Too many moves! Only the first 200 plies of this game have been imported.");
  EXPECT_EQ(b.record.LastPly, 200);
  EXPECT_EQ(b.record.ply(200).ToSquare, 76);  // Ng8, the last ply kept
  // Exactly 200 plies and the result: complete.
  text.clear();
  for (int m = 1; m <= 50; ++m) text += std::to_string(2 * m - 1) + ". Nf3 Nf6 " + std::to_string(2 * m) + ". Ng1 Ng8\n";
  b = build(text + "1/2-1/2");
  EXPECT_EQ(b.result.Result, Outcome::Complete) << b.result.Message;
  EXPECT_EQ(b.record.LastPly, 200);
}

// ---- Real input written by others ----------------------------------------------------------

// What an independent look at the file finds: per game (a header followed by a move line that
// begins "1.") whether a FEN set-up stands in the tags since the previous game, and the number of
// tag blocks, which counts the games without such a move line as well.
struct Census {
  std::vector<bool> fen;
  int blocks = 0;
};

Census census(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  Census c;
  bool fen = false, inTags = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (line[first] == '[') {
      if (!inTags) ++c.blocks;
      inTags = true;
      if (line.compare(first, 5, "[FEN ") == 0) fen = true;
      continue;
    }
    inTags = false;
    if (line.compare(first, 2, "1.") == 0) {
      c.fen.push_back(fen);
      fen = false;
      // the rest of this game's move text up to its empty line
      while (std::getline(in, line) && !(line.empty() || line == "\r")) {
      }
    }
  }
  return c;
}

struct CorpusCount {
  int blocks = 0, games = 0, clean = 0, fen = 0, variation = 0, fenErrors = 0, variationErrors = 0, otherErrors = 0;
  std::vector<std::string> failures;
};

CorpusCount importAll(const fs::path& file) {
  CorpusCount n;
  const Census c = census(file);
  const std::vector<bool>& fen = c.fen;
  n.blocks = c.blocks;
  TPGNReader r;
  r.Init();
  EXPECT_TRUE(r.Open(file)) << file;
  while (r.ReadGame()) {
    const int index = n.games++;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < r.MoveLineCount(); ++i) lines.emplace_back(r.MoveLine(i));
    bool variation = false;
    for (const std::string& t : tokensOf(lines)) variation |= t == "(";
    const bool setUp = index < static_cast<int>(fen.size()) && fen[index];
    const TBuildResult b = r.BuildGameRecord();
    const bool error = b.Result == Outcome::ConversionError;
    if (setUp) {
      ++n.fen;
      n.fenErrors += error;
    } else if (variation) {
      ++n.variation;
      n.variationErrors += error;
    } else if (error) {
      ++n.otherErrors;
      n.failures.push_back("game " + std::to_string(index + 1) + ": " + b.Message);
    } else {
      ++n.clean;
    }
  }
  r.Close();
  EXPECT_EQ(n.games, static_cast<int>(fen.size())) << file << ": the reader and the independent count differ";
  return n;
}

// The tags of every game of a file, read whole or tags only.
std::vector<std::string> tagsOfEveryGame(const fs::path& file, bool tagsOnly) {
  TPGNReader r;
  std::vector<std::string> games;
  EXPECT_TRUE(r.Open(file)) << file;
  while (tagsOnly ? r.ReadGameTags() : r.ReadGame())
    games.push_back(r.Event.str() + "|" + r.Site.str() + "|" + r.Date.str() + "|" + r.Round.str() + "|" +
                    r.White.str() + "|" + r.Black.str() + "|" + r.Result.str());
  return games;
}

TEST(PGNRealInput, PgnExtractEcoFile) {
  const fs::path eco = "/usr/share/pgn-extract/eco.pgn";
  if (!fs::exists(eco)) GTEST_SKIP() << eco << " is missing: install the Debian package pgn-extract";
  // The listing finds the games of a real file, with their tags, as the full reading does.
  EXPECT_EQ(tagsOfEveryGame(eco, true), tagsOfEveryGame(eco, false));
  const CorpusCount n = importAll(eco);
  EXPECT_GT(n.games, 2000);
  EXPECT_EQ(n.fen, 0);
  EXPECT_EQ(n.variation, 0);
  EXPECT_EQ(n.otherErrors, 0) << (n.failures.empty() ? "" : n.failures.front());
  EXPECT_EQ(n.clean, n.games);
  std::printf("eco.pgn: %d games, all converted\n", n.games);
}

TEST(PGNRealInput, PychessFiles) {
  const fs::path root = "/usr/share/pychess";
  if (!fs::exists(root))
    GTEST_SKIP() << root << " is missing: install the Debian package pychess to import the PGN files it ships";
  CorpusCount total;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".pgn") continue;
    ++files;
    EXPECT_EQ(tagsOfEveryGame(e.path(), true), tagsOfEveryGame(e.path(), false)) << e.path();
    const CorpusCount n = importAll(e.path());
    total.blocks += n.blocks;
    total.games += n.games;
    total.clean += n.clean;
    total.fen += n.fen;
    total.fenErrors += n.fenErrors;
    total.variation += n.variation;
    total.variationErrors += n.variationErrors;
    total.otherErrors += n.otherErrors;
    for (const std::string& f : n.failures) ADD_FAILURE() << e.path().filename() << " " << f;
  }
  ASSERT_GT(files, 0) << "no .pgn file under " << root;
  EXPECT_EQ(total.otherErrors, 0);
  std::printf(
      "pychess: %d files, %d tag blocks of which %d without moves, %d games: %d converted without error; %d start "
      "from a FEN set-up (%d of them end in a conversion error); %d hold variations (%d end in a conversion error at "
      "the variation)\n",
      files, total.blocks, total.blocks - total.games, total.games, total.clean, total.fen, total.fenErrors, total.variation, total.variationErrors);
  // Every game without a set-up and without a variation converts.
  EXPECT_EQ(total.clean + total.fen + total.variation, total.games);
}

// ---- chess.js: seeded random legal games ---------------------------------------------------

std::uint8_t square(const std::string& name) {
  return game::squareAt(name[1] - '1', name[0] - 'a');
}

std::uint8_t pieceCode(char color, char kind) {
  if (kind == '-') return 0;
  const std::string kinds = "pnbrqk";
  const int k = static_cast<int>(kinds.find(kind)) + 1;
  return static_cast<std::uint8_t>(color == 'w' ? k : k + 6);
}

// The disambiguation that chess.js's SAN writes for a piece move: 0x01 a file, 0x10 a rank, -1
// both, 0 none.
int sanDisambiguation(std::string san) {
  if (san.empty() || std::string("NBRQK").find(san[0]) == std::string::npos) return 0;
  while (!san.empty() && (san.back() == '+' || san.back() == '#')) san.pop_back();
  const std::string body = san.substr(1);
  const std::size_t x = body.find('x');
  const std::string before = x != std::string::npos ? body.substr(0, x) : body.substr(0, body.size() - 2);
  if (before.size() == 2) return 0x11;  // the whole square of departure
  if (before.size() == 1) return std::isdigit(static_cast<unsigned char>(before[0])) ? 0x10 : 0x01;
  return 0;
}

TEST(PGNChessJs, RandomGamesImportAsChessJsPlaysThem) {
  TempDir dir;
  const fs::path pgn = dir.path / "random.pgn", history = dir.path / "history.txt";
  const std::string command = "node '" + ChessJs.string() + "' random --seed 20261227 --games 120 --max-plies 200 --history '" +
                              history.string() + "' > '" + pgn.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " (node and tests/node_modules from npm ci are needed)";

  // chess.js's verbose history per game.
  struct Ply { std::string from, to; char color, piece, captured, promotion; std::string flags, san; };
  std::map<int, std::vector<Ply>> games;
  std::ifstream in(history);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    int g, p;
    Ply ply;
    std::string color, piece, captured, promotion;
    f >> g >> p >> ply.from >> ply.to >> color >> piece >> captured >> promotion >> ply.flags >> ply.san;
    ply.color = color[0];
    ply.piece = piece[0];
    ply.captured = captured[0];
    ply.promotion = promotion[0];
    games[g].push_back(ply);
  }
  ASSERT_EQ(games.size(), 120u);

  TPGNReader r;
  r.Init();
  ASSERT_TRUE(r.Open(pgn));
  int n = 0, plies = 0, doubleDisambiguation = 0, specials = 0;
  const std::size_t refused = std::string::npos;
  while (r.ReadGame()) {
    ++n;
    EXPECT_EQ(r.Event.str(), "Random game " + std::to_string(n));
    const std::vector<Ply>& expected = games[n];
    const TBuildResult b = r.BuildGameRecord();
    for (const Ply& p : expected) doubleDisambiguation += sanDisambiguation(p.san) == 0x11;
    EXPECT_EQ(b.Result, Outcome::Complete) << "game " << n << ": " << b.Message;
    EXPECT_EQ(r.GameRecord.LastPly, expected.size()) << "game " << n;
    for (std::size_t i = 0; i < std::min<std::size_t>(refused, r.GameRecord.LastPly); ++i) {
      const Ply& e = expected[i];
      const game::TMoveRec& m = r.GameRecord.ply(static_cast<int>(i + 1));
      const bool ep = e.flags.find('e') != std::string::npos;
      const std::string where = "game " + std::to_string(n) + " ply " + std::to_string(i + 1) + " " + e.san;
      EXPECT_EQ(m.FromSquare, square(e.from)) << where;
      EXPECT_EQ(m.ToSquare, square(e.to)) << where;
      EXPECT_EQ(m.MovedPiece, pieceCode(e.color, e.piece)) << where;
      EXPECT_EQ(m.CapturedPiece, ep ? 0 : pieceCode(e.color == 'w' ? 'b' : 'w', e.captured)) << where;
      EXPECT_EQ(m.Promotion, pieceCode(e.color, e.promotion)) << where;
      EXPECT_EQ(m.EnPassant, ep ? 1 : 0) << where;
      EXPECT_EQ(m.Check, e.san.find_first_of("+#") != std::string::npos ? 1 : 0) << where;
      EXPECT_EQ(m.Disambiguation, sanDisambiguation(e.san)) << where;
      EXPECT_EQ(m.Reserved3, 0) << where;
      specials += ep || e.promotion != '-' || e.flags.find_first_of("kq") != std::string::npos;
      ++plies;
    }
  }
  r.Close();
  EXPECT_EQ(n, 120);
  EXPECT_GT(specials, 100) << "the corpus should hold en-passant captures, promotions and castlings";
  std::printf("chess.js: %d games, %d plies compared (%d special), %d moves with both a file and a rank\n",
              n, plies, specials, doubleDisambiguation);
}

}  // namespace
