// Writes the program's icon file for the distribution folder: drawicon OUTPUT.png
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drawicon OUTPUT.png\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QPixmap pm = plat::knightPicture(plat::kIconFileSize, plat::kIconFileSize);
  if (!pm.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "drawicon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
