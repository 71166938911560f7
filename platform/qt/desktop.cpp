/*
 * Hands a file to the given program as its sole argument, or to the desktop's handler, without
 * waiting for either to finish.
 */
#include "desktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "qtext.h"

namespace plat {

void openInEditor(const std::string& program, const std::string& file) {
  const QString path = QString::fromLocal8Bit(file.c_str());
  if (program.empty()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return;
  }
  QProcess::startDetached(QString::fromLocal8Bit(program.c_str()), {path});
}

}  // namespace plat
