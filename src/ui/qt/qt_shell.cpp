#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "platform/shell.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

namespace {

// The desktop's own handlers (xdg-open, the portal, the desktop environment) through
// Qt, and the freedesktop Trash as Qt writes it.
class QtShell final : public platform::Shell {
  public:
    bool openUrl(const std::string& url) override {
        const QUrl address(toQString(url), QUrl::StrictMode);
        return address.isValid() && !address.isRelative() && QDesktopServices::openUrl(address);
    }
    bool exploreFolder(const std::string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(path)));
    }
    bool moveToTrash(const std::string& path) override {
        return QFile::moveToTrash(
            QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
    }
};

}  // namespace

platform::Shell& qtShell() {
    static QtShell shell;
    return shell;
}

}  // namespace zr::ui::qt
