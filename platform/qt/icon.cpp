/*
 * Paints the board corner and knight with QPainter, and builds the window icon by painting each
 * size afresh rather than scaling one.
 */
#include "icon.h"

#include <QColor>
#include <QFont>
#include <QPainter>

namespace plat {

QPixmap knightPicture(int w, int h) {
  QPixmap pm(w, h);
  pm.fill(QColor(0, 0, 128));
  QPainter p(&pm);
  const int sq = w / 4;
  // At 160 x 208 the squares are 40 pixels, giving six rows with the last cut to 8.
  for (int r = 0; r * sq < h; ++r)
    for (int f = 0; f < 4; ++f)
      p.fillRect(f * sq, r * sq, sq, sq, (r + f) % 2 ? QColor(0, 128, 0) : QColor(255, 255, 255));
  p.setRenderHint(QPainter::Antialiasing);
  QFont knight("DejaVu Sans", sq * 2);
  p.setFont(knight);
  p.setPen(QColor(0, 0, 128));
  p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QString(QChar(0x265E)));
  return pm;
}

QIcon programIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, kIconFileSize}) icon.addPixmap(knightPicture(size, size));
  return icon;
}

}  // namespace plat
