// Conversions at the boundary between the program's bytes and the widgets' Unicode texts,
// and between Windows RGB colour values and Qt colours.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

class QLineEdit;
class QTextDocument;

namespace plat {

// Windows-1252 bytes to a widget's text and back.
QString toQt(std::string_view bytes);
std::string fromQt(const QString& text);

// A path as the program holds it (the file system's own bytes) to a widget's text and back;
// a path the desktop's dialogs answer is read with pathFromQt.
QString pathToQt(const std::string& path);
std::string pathFromQt(const QString& text);
// A path written into a box or a message: its characters in Windows-1252. Bytes that are no
// UTF-8 are taken as they are: a name the program made from its own texts (a game named after
// its players) is already Windows-1252, and travels under the bytes it has on the disk.
std::string pathText(const std::string& path);

// An edit holding a path: it shows the path's characters, and reads back the exact bytes it was
// given as long as its text is unchanged (also bytes that are not text in the file system's
// encoding); a text the player changed is read as the path it spells.
void setPathText(QLineEdit& edit, const std::string& path);
std::string pathOf(const QLineEdit& edit);

// A text document's text with its lines ended by '\n'. Unlike QTextDocument::toPlainText, a
// no-break space stays a no-break space (byte 0xA0 of a tag keeps its byte).
QString plainText(const QTextDocument& doc);

// A Windows RGB value (red in the lowest byte) to a colour and back.
inline QColor toQColor(std::uint32_t rgb) {
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}
inline std::uint32_t fromQColor(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
         (static_cast<std::uint32_t>(c.blue()) << 16);
}

}  // namespace plat
