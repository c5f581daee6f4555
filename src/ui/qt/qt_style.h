#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>

#include "ui/types.h"

namespace zr::ui::qt {

inline QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string toStdString(const QString& text) {
    return text.toStdString();
}

// The design's font at its pixel size. A family that is not installed is replaced by the
// closest sans family of the machine at the same pixel size (Tahoma by a sans of Arial's
// metrics, "Arial Narrow" by a narrow one), so designed sizes still hold the texts.
QFont toQFont(const Font& font);
// The family actually used for a design family.
QString resolvedFamily(const std::string& family);
// Makes the design's fonts that the system has outside its font configuration known to
// the program (Tahoma from Wine's fonts folder); before the first window is built.
void registerDesignFonts();
// The smallest pixel size a text is shrunk to so that it fits its designed box.
inline constexpr int kSmallestFittedPixelSize = 7;

QColor toQColor(Color color);
// The desktop theme's colour for a system colour (None: invalid colour).
QColor toQColor(SystemColor color);

// Decodes picture bytes; `format` names the encoding ("gif", "ico", "png"; empty: guess).
// For a multi-image file (ICO) the image closest to `preferred` pixels wide is taken.
QPixmap decodePixmap(const std::string& bytes, const std::string& format, int preferred = 0);
// Every image of an icon file, for the tray and window icons.
QIcon decodeIcon(const std::string& bytes);

}  // namespace zr::ui::qt
