#pragma once
// Texts between the program (UTF-8 std::string, the host's code page) and Qt (QString).

#include <QString>
#include <string>
#include <string_view>

namespace keldara {

inline QString to_qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string from_qt(const QString& text) {
  return text.toStdString();
}

}  // namespace keldara
