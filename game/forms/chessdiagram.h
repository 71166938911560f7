// The board control: shows a TChessPosition as an 8 x 8 board of 38-pixel squares with piece
// pictures, in either orientation, and lets the player drag a piece with any mouse button. It
// never judges a move: when a drag ends it completes its move record and fires OnMouseUp, and
// the main window reads the record with GetMove, judges and plays it.
//
// TChessDiagram owns the position and declares the board operations; TChessDiagram2D paints
// with the piece bitmaps and drags. The board's screen picture is an image of the control's
// own (GetCanvas): Redraw, DrawSquare and every drag step draw into it at once, and the paint
// event only shows it. A drag redraws only the rectangle that the moving piece crosses.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "chessposition.h"
#include "gamerecord.h"

namespace game {

// The piece pictures by resource name: "PIECE1".."PIECE12" are the pictures of piece codes
// 1..12 (black outside the piece's outline), "PIECE13".."PIECE24" their masks (white outside,
// black inside), 38 x 38 each; a null image for any other name. Drawn at the first use from
// the chess glyphs of the DejaVu Sans font.
QImage LoadPieceBitmap(const QString& name);

class TChessDiagram : public QWidget {
  Q_OBJECT

 public:
  // Sender, the button pressed or released, the keyboard modifiers, the pointer position.
  using TMouseEvent = std::function<void(TChessDiagram* Sender, Qt::MouseButton Button,
                                         Qt::KeyboardModifiers Shift, int X, int Y)>;

  explicit TChessDiagram(QWidget* parent = nullptr);
  ~TChessDiagram() override;

  std::string Version() const { return "1.0"; }

  bool WhiteIsAtBottom() const { return whiteIsAtBottom_; }
  // Stores the orientation and paints the whole board at once.
  void SetWhiteIsAtBottom(bool value);

  // The position the board shows; the main window reads and changes it directly.
  TChessPosition& Position() { return *position_; }
  const TChessPosition& Position() const { return *position_; }

  // Mouse events; an unassigned one is skipped. OnMouseDown fires for every press, OnMouseUp
  // only at the end of a drag that started on a piece.
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

  // Paints the whole board at once.
  void Redraw();
  // Sets the piece in the position and draws its square.
  void PutPiece(std::uint8_t piece, std::uint8_t square);
  // True when rank + file is odd (a1 is dark).
  static bool IsLightSquare(std::uint8_t square);

  // The board operations; the base class does nothing (SquareAt answers 255).
  virtual void RedrawSquare(std::uint8_t square);
  virtual void DrawPiece(std::uint8_t piece, int x, int y);
  virtual void ClampToBoard(int& x, int& y);
  virtual void MovePiece(std::uint8_t piece, std::uint8_t from, std::uint8_t to);
  virtual std::uint8_t SquareAt(int x, int y);
  virtual void DrawSquare(std::uint8_t piece, std::uint8_t square);
  virtual void AnimateStep();
  virtual void FinishAnimation();
  virtual void PlayMove(const TMoveRec& move);
  virtual void GetMove(TMoveRec& move) const;

  // The drag record: from and to squares, promotion, byte 3 = 1; the other bytes stay 0.
  const TMoveRec& DragMove() const { return dragMove_; }
  std::uint8_t DragPromotion() const { return dragPromotion_; }
  bool Dragging() const { return dragging_; }
  bool Animating() const { return animating_; }
  std::uint8_t MovingPiece() const { return movingPiece_; }
  std::uint8_t LastFrom() const { return lastFrom_; }
  std::uint8_t LastTo() const { return lastTo_; }

  // Where the board takes its square colours at every drawing: the settings DarkSquaresColor
  // and LightSquaresColor (Windows RGB values, red in the lowest byte), as (dark, light). The
  // default gives 32768 and 16777215; the program points it at its settings.
  using SquareColorSource = std::function<std::pair<std::uint32_t, std::uint32_t>()>;
  static SquareColorSource SquareColors;

 protected:
  // The paint operation: the whole board.
  virtual void Paint();

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  TMoveRec dragMove_;
  std::uint8_t dragPromotion_ = 5;
  bool dragging_ = false;
  bool animating_ = false;
  std::uint8_t movingPiece_ = 1;
  std::uint8_t lastFrom_ = 0;
  std::uint8_t lastTo_ = 0;

 private:
  bool whiteIsAtBottom_ = true;
  std::unique_ptr<TChessPosition> position_;
};

class TChessDiagram2D : public TChessDiagram {
  Q_OBJECT

 public:
  static constexpr int SquareSize = 38;
  static constexpr int BoardSize = 8 * SquareSize;

  explicit TChessDiagram2D(QWidget* parent = nullptr);
  ~TChessDiagram2D() override;

  void RedrawSquare(std::uint8_t square) override;
  void DrawPiece(std::uint8_t piece, int x, int y) override;
  void ClampToBoard(int& x, int& y) override;
  void MovePiece(std::uint8_t piece, std::uint8_t from, std::uint8_t to) override;
  std::uint8_t SquareAt(int x, int y) override;
  void DrawSquare(std::uint8_t piece, std::uint8_t square) override;
  void AnimateStep() override;
  void FinishAnimation() override;

  // The top-left pixel of a square as it is displayed.
  QPoint SquareCorner(std::uint8_t square) const;

  // The board's screen picture (304 x 304), which the paint event shows.
  QImage& GetCanvas() { return screen_; }
  const QImage& GetCanvas() const { return screen_; }
  // The board without the moving piece, during a drag or an animation.
  const QImage& OffscreenBoard() const { return offscreen_; }
  int PieceX() const { return pieceX_; }
  int PieceY() const { return pieceY_; }

 protected:
  void Paint() override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRgb squareColour(std::uint8_t square) const;
  void fillSquare(QImage& target, std::uint8_t square);
  void drawPieceInto(QImage& target, std::uint8_t piece, int x, int y);
  // Draws the moving piece at its new corner: through OffscreenBoard, one copy of the rectangle
  // covering the old and the new place to the screen, and OffscreenBoard restored.
  void movePictureTo(int nx, int ny);
  void showRect(const QRect& r);

  int pieceX_ = 0, pieceY_ = 0;
  int targetX_ = 0, targetY_ = 0;
  int startX_ = 0, startY_ = 0;
  std::array<QImage, 25> pieces_;  // 1..12 pictures, 13..24 masks
  QImage screen_;
  QImage offscreen_;
  QImage saveUnder_;
};

}  // namespace game
