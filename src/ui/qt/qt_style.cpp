/*
 * Turns the design's fonts, colours and picture bytes into Qt objects. resolvedFamily tries the
 * exact family first, then a fixed list of installed substitutes, then the font configuration's
 * pick, and caches each answer under the family name. registerDesignFonts must run before the
 * first lookup, or Wine's Tahoma is not seen as installed and a substitute gets cached for it.
 * Picture bytes go through readImages: decodePixmap keeps the one image closest to a wanted width,
 * and decodeIcon puts every image into one icon.
 */
#include "ui/qt/qt_style.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <cstdlib>
#include <map>
#include <vector>

namespace zr::ui::qt {

namespace {

// Installed families that stand in for a design family, best first.
const std::map<QString, QStringList>& substitutes() {
    // Keys are lower case because the lookup lowers the wanted family first; substitutes are tried
    // in list order.
    static const std::map<QString, QStringList> table = {
        {"tahoma", {"Liberation Sans", "Arimo", "Nimbus Sans", "Noto Sans", "DejaVu Sans"}},
        {"arial", {"Liberation Sans", "Arimo", "Nimbus Sans", "Noto Sans", "DejaVu Sans"}},
        {"arial narrow",
         {"Liberation Sans Narrow", "Nimbus Sans Narrow", "DejaVu Sans Condensed",
          "Liberation Sans", "Nimbus Sans"}},
        {"ms sans serif", {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"}},
    };
    return table;
}

QByteArray toBytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::vector<QImage> readImages(const std::string& bytes, const std::string& format) {
    QByteArray data = toBytes(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QByteArray name(format.c_str());
    if (name.isEmpty() && data.startsWith(QByteArray("\0\0\1\0", 4))) {
        name = "ico";  // icon files carry no magic word the reader could guess from
    }
    QImageReader reader(&buffer, name);
    std::vector<QImage> images;
    // An ICO file holds one image per size; a GIF is shown by its first frame.
    const int count = format == "gif" ? 1 : std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        QImage image;
        if (!reader.read(&image)) break;
        images.push_back(std::move(image));
        if (!reader.jumpToNextImage()) break;
    }
    return images;
}

// Debian's fonts-wine puts Wine's own Tahoma (the metrics the windows are laid out for)
// here, outside fontconfig's folders.
const char* const kDesignFontFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

}  // namespace

void registerDesignFonts() {
    // The flag is set before any file is checked, so a font file installed later in the same
    // process is not picked up.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    for (const char* file : kDesignFontFiles) {
        if (QFile::exists(QString::fromLatin1(file))) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        }
    }
}

QString resolvedFamily(const std::string& family) {
    // Keyed by the family exactly as given, so "Tahoma" and "tahoma" are resolved and cached
    // separately.
    static std::map<std::string, QString> cache;
    if (auto found = cache.find(family); found != cache.end()) {
        return found->second;
    }
    const QString wanted = toQString(family);
    QString chosen;
    if (QFontDatabase::hasFamily(wanted)) {
        chosen = wanted;
    } else if (auto it = substitutes().find(wanted.toLower()); it != substitutes().end()) {
        for (const QString& candidate : it->second) {
            if (QFontDatabase::hasFamily(candidate)) {
                chosen = candidate;
                break;
            }
        }
    }
    if (chosen.isEmpty()) {
        // Let the font configuration pick its closest sans family.
        QFont probe(wanted);
        probe.setStyleHint(QFont::SansSerif);
        chosen = QFontInfo(probe).family();
    }
    cache.emplace(family, chosen);
    return chosen;
}

QFont toQFont(const Font& font) {
    QFont result(resolvedFamily(font.family));
    result.setStyleHint(QFont::SansSerif);
    // A size of zero or less falls back to 11 pixels.
    result.setPixelSize(font.pixelSize > 0 ? font.pixelSize : 11);
    result.setBold(font.bold);
    result.setUnderline(font.underline);
    return result;
}

QColor toQColor(Color color) {
    return QColor(color.red, color.green, color.blue);
}

QColor toQColor(SystemColor color) {
    switch (color) {
        case SystemColor::None:
            return {};
        case SystemColor::ButtonFace:
            return QColor(240, 240, 240);
        case SystemColor::Window:
            return QColor(255, 255, 255);
        case SystemColor::InactiveCaption:
            // The classic desktop's inactive title bar blue-grey.
            return QColor(191, 205, 219);
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

QPixmap decodePixmap(const std::string& bytes, const std::string& format, int preferred) {
    if (bytes.empty()) {
        return {};
    }
    std::vector<QImage> images = readImages(bytes, format);
    // An empty result with an empty format is final, since a second guess would read the same
    // bytes the same way.
    if (images.empty() && !format.empty()) {
        images = readImages(bytes, {});  // the format named was wrong: guess from the bytes
    }
    if (images.empty()) {
        return {};
    }
    const QImage* best = &images.front();
    if (preferred > 0) {
        for (const QImage& image : images) {
            // The comparison is strict, so the first of two equally close images wins; with
            // `preferred` 20 and widths 16, 24 and 32, both 16 and 24 are 4 away and 16 is kept.
            if (std::abs(image.width() - preferred) < std::abs(best->width() - preferred)) {
                best = &image;
            }
        }
    }
    return QPixmap::fromImage(*best);
}

QIcon decodeIcon(const std::string& bytes) {
    QIcon icon;
    // The format is always guessed here; empty or unreadable bytes give an icon with no pixmaps.
    for (const QImage& image : readImages(bytes, {})) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace zr::ui::qt
