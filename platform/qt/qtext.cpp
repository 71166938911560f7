#include "qtext.h"

#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QTextDocument>
#include <QVariant>

#include "cp1252.h"

namespace plat {

QString toQt(std::string_view bytes) { return QString::fromStdString(cp1252ToUtf8(bytes)); }

std::string fromQt(const QString& text) { return utf8ToCp1252(text.toStdString()); }

QString pathToQt(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string pathFromQt(const QString& text) { return QFile::encodeName(text).toStdString(); }

std::string pathText(const std::string& path) { return utf8ToCp1252(path); }

namespace {
// Where an edit keeps the path it was given and the text that showed it.
constexpr const char* kPathBytes = "veldanPathBytes";
constexpr const char* kPathShown = "veldanPathShown";
}  // namespace

void setPathText(QLineEdit& edit, const std::string& path) {
  const QString shown = pathToQt(path);
  edit.setProperty(kPathBytes, QByteArray::fromStdString(path));
  edit.setProperty(kPathShown, shown);
  edit.setText(shown);
}

std::string pathOf(const QLineEdit& edit) {
  const QVariant shown = edit.property(kPathShown);
  if (shown.isValid() && shown.toString() == edit.text()) return edit.property(kPathBytes).toByteArray().toStdString();
  return pathFromQt(edit.text());
}

QString plainText(const QTextDocument& doc) {
  QString text = doc.toRawText();
  for (QChar& c : text) {
    switch (c.unicode()) {
      case 0x2029:  // paragraph separator: a block's end
      case 0x2028:  // line separator
      case 0xFDD0:  // beginning and end of a frame
      case 0xFDD1:
        c = u'\n';
        break;
      default:
        break;
    }
  }
  return text;
}

}  // namespace plat
