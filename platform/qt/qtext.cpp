#include "qtext.h"

#include <QTextDocument>

#include "cp1252.h"

namespace plat {

QString toQt(std::string_view bytes) { return QString::fromStdString(cp1252ToUtf8(bytes)); }

std::string fromQt(const QString& text) { return utf8ToCp1252(text.toStdString()); }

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
