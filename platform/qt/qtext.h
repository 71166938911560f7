// Conversions at the boundary between the program's bytes and the widgets' Unicode texts,
// and between Windows RGB colour values and Qt colours.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

class QTextDocument;

namespace plat {

// Windows-1252 bytes to a widget's text and back.
QString toQt(std::string_view bytes);
std::string fromQt(const QString& text);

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
