#include "qtext.h"

#include "cp1252.h"

namespace plat {

QString toQt(std::string_view bytes) { return QString::fromStdString(cp1252ToUtf8(bytes)); }

std::string fromQt(const QString& text) { return utf8ToCp1252(text.toStdString()); }

}  // namespace plat
