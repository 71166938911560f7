// A move's round trip: games played on the board, put into a move message, queued, written
// and read as on the wire, stored as new mail and extracted by the mail viewer through the PGN
// picker. The game that arrives must be the game that was sent, ply for ply.
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QRadioButton>
#include <sstream>

#include "editordialog.h"
#include "gamefile.h"
#include "mailstore.h"
#include "msmsg.h"
#include "qtext.h"
#include "reviewmaildialog.h"
#include "selectextractoption.h"
#include "selectpgn.h"
#include "smalldialogs.h"
#include "tabbox.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

struct Ply {
  std::string san, from, to;
  char promo = 0;
};

std::vector<std::vector<Ply>> randomGames(int seed, int games) {
  const std::string cmd = "node " + std::string(VELDAN_SOURCE_DIR) + "/tests/movelib/random_games.js --seed " +
                          std::to_string(seed) + " --games " + std::to_string(games) + " --max-plies 200";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::vector<Ply>> out;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, '\t')) f.push_back(x);
    if (f[0] == "G") out.emplace_back();
    else if (f[0] == "P") out.back().push_back({f[2], f[3], f[4], f[5] == "-" ? char(0) : f[5][0]});
  }
  if (p) pclose(p);
  return out;
}

class MoveTrip : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    game::settings().EmailAddress = "anna@x.org";
    game::settings().UserFullName = "Anna Berg";
  }
  game::TGameRecord fresh() {
    game::TGameRecord g = game::defaultGame();
    g.WhiteAtBottom = 1;
    g.Event = "Club";
    g.Round = "1";
    g.White = "Anna Berg";
    g.WhiteAddress = "anna@x.org";
    g.Black = "Carl Dahl";
    g.BlackAddress = "carl@example.org";
    g.Result = "*";
    return g;
  }
  // Plays the plies by dragging; answers how many were taken.
  int play(const std::vector<Ply>& plies) {
    game::CurrentGame() = fresh();
    form()->Actualizatablero();
    form()->Setdata();
    form()->Modified = false;
    int n = 0;
    for (const Ply& p : plies) {
      if (n >= 200) break;
      const int item = p.promo == 'q' ? 0 : p.promo == 'r' ? 1 : p.promo == 'b' ? 2 : 3;
      dialogs->modalHandlers["game::TPromotionDialog"] = [item](QDialog& d) {
        static_cast<game::TPromotionDialog&>(d).select(item);
        return plat::mrOk;
      };
      dragPiece(*form()->ChessDiagram2D1, p.from, p.to);
      if (game::CurrentGame().LastPly != n + 1) {
        ADD_FAILURE() << "the board refused ply " << n + 1 << " " << p.san;
        break;
      }
      ++n;
    }
    return n;
  }
  // Move message -> queue -> wire -> New mail -> Extract as a new game. Answers the boxes shown
  // on the receiving side.
  std::vector<std::string> trip() {
    namespace md = maildesk;
    const fs::path box = game::dirs().MailboxDir;
    for (const std::string& f : md::MessageFiles(box)) fs::remove(box / f);
    md::RebuildMailIndex(md::MailIndex, md::MailIndexBuffer, box);
    dialogs->messageAnswers = {plat::mrNo};  // do not save
    dialogs->modalHandlers["maildesk::TEditorDialog"] = [](QDialog& d) {
      static_cast<md::TEditorDialog&>(d).QueueButtonClick();
      return d.result();
    };
    form()->MailEditorButtonClick();
    const std::vector<std::string> queued = md::MessageFiles(box);
    EXPECT_EQ(queued.size(), 1u);
    if (queued.empty()) return {"nothing queued"};
    mail::TmsMessage out;
    mail::LoadMessageFromFile((box / queued[0]).string(), out);
    lastBody = out.Body;
    mail::TmsMessage in;
    mail::DecodeMessage(mail::EncodeMessage(out), in);
    fs::remove(box / queued[0]);
    mail::SaveMessageToFile((box / "10000001.000").string(), in);
    md::RebuildMailIndex(md::MailIndex, md::MailIndexBuffer, box);

    md::TReviewMailDialog& viewer = *game::windows().ReviewMailDialog;
    viewer.FormActivate();
    viewer.SelectFolder(md::FolderNew);
    viewer.ListBox->setCurrentRow(0);
    viewer.ListBoxClick();
    dialogs->shown.clear();
    dialogs->modalHandlers["maildesk::TSelectExtractOption"] = [](QDialog&) { return plat::mrOk; };
    dialogs->modalHandlers["game::TSelectPGN"] = [](QDialog& d) {
      auto& picker = static_cast<game::TSelectPGN&>(d);
      picker.listbox->SetItemIndex(0);
      picker.OkButtonClick();
      return plat::mrOk;
    };
    dialogs->messageAnswers = {plat::mrNo};
    viewer.ExctractButtonClick();
    std::vector<std::string> boxes;
    for (const std::string& m : dialogs->messages())
      if (m != "Current game has changed, do you want to save it?") boxes.push_back(m);
    return boxes;
  }
  std::vector<std::string> lastBody;
};

std::string describe(const game::TGameRecord& g, int p) {
  const game::TMoveRec& m = g.ply(p);
  return std::to_string(m.FromSquare) + "-" + std::to_string(m.ToSquare) + "=" + std::to_string(m.Promotion);
}

TEST_F(MoveTrip, RandomGamesArriveAsTheyWereSent) {
  // Random games of chess.js (castling, promotions to each piece, en passant are favoured).
  const auto games = randomGames(5, 12);
  ASSERT_EQ(games.size(), 12u);
  for (std::size_t gi = 0; gi < games.size(); ++gi) {
    const int n = play(games[gi]);
    form()->Modified = true;
    const game::TGameRecord sent = game::CurrentGame();
    EXPECT_EQ(trip(), std::vector<std::string>{}) << "game " << gi;
    const game::TGameRecord& got = game::CurrentGame();
    ASSERT_EQ(got.LastPly, n) << "game " << gi;
    for (int p = 1; p <= n; ++p) ASSERT_EQ(describe(got, p), describe(sent, p)) << "game " << gi << " ply " << p;
  }
}

TEST_F(MoveTrip, AKnightAmongThreeThatReachTheSquareArrivesAsTheKnightMoved) {
  // After a promotion to a knight, knights on b1, b3 and f3 reach d2; the one on b3 goes.
  const std::string line =
      "a2a4 h7h6 a4a5 h6h5 a5a6 g7g6 a6b7 g6g5 b7a8n f7f6 a8b6 f6f5 b6c4 e7e6 c4a5 g8h6 a5b3 h6g8 g1f3 g8h6 d2d4 h6g8 b3d2";
  std::vector<Ply> plies;
  std::stringstream ss(line);
  for (std::string w; ss >> w;) plies.push_back({w, w.substr(0, 2), w.substr(2, 2), w.size() > 4 ? w[4] : char(0)});
  ASSERT_EQ(play(plies), 23);
  form()->Modified = true;
  const game::TGameRecord sent = game::CurrentGame();
  EXPECT_EQ(trip(), std::vector<std::string>{});
  ASSERT_GE(lastBody.size(), 4u);
  EXPECT_NE((lastBody[2] + lastBody[3]).find("Nb3d2"), std::string::npos) << testing::PrintToString(lastBody);
  const game::TGameRecord& got = game::CurrentGame();
  ASSERT_EQ(got.LastPly, 23);
  for (int p = 1; p <= 23; ++p) EXPECT_EQ(describe(got, p), describe(sent, p)) << "ply " << p;
}

TEST_F(MoveTrip, TagsArriveWithTheirOwnBytes) {
  // A no-break space and accented letters in the tags: the message's bytes reach the PGN reader.
  ASSERT_EQ(play({{"e4", "e2", "e4"}, {"e5", "e7", "e5"}}), 2);
  game::TGameRecord& g = game::CurrentGame();
  g.SendPGN = 1;
  g.Event = "Coupe d'\xE9t\xE9";
  g.Site = "Caf\xE9\xA0" "Central";
  g.Black = "Carl\xA0" "Dahl";
  form()->Setdata();
  form()->Modified = true;
  const game::TGameRecord sent = game::CurrentGame();
  EXPECT_EQ(trip(), std::vector<std::string>{});
  const game::TGameRecord& got = game::CurrentGame();
  EXPECT_EQ(got.Site.str(), "Caf\xE9\xA0" "Central");
  EXPECT_EQ(got.Event.str(), sent.Event.str());
  EXPECT_EQ(got.Black.str(), sent.Black.str());
  EXPECT_EQ(got.LastPly, 2);
  // The copy on the clipboard is the message's text too.
  EXPECT_NE(plat::fromQt(QGuiApplication::clipboard()->text()).find("Caf\xE9\xA0" "Central"), std::string::npos);
}

}  // namespace
