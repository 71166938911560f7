#pragma once
// The program's own picture: a corner of a board with a knight. The installer's window shows it
// large, and it is the icon of the program's windows and of its desktop menu entries.
#include <QIcon>
#include <QPixmap>

namespace plat {

// The board corner with the knight, w x h pixels, squares a quarter of the width.
QPixmap knightPicture(int w, int h);
// The icon of the program's windows, at the sizes the desktop asks for.
QIcon programIcon();
// The picture for the desktop menu's icon file.
constexpr int kIconFileSize = 128;

}  // namespace plat
