// The floor for the tray program's start-up and idle cost: a Qt 6 program that shows
// only a tray icon (our 32x32 icon) and waits. Nothing else: no windows, no timers.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture;
    if (argc > 1) picture.load(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        picture = QPixmap(32, 32);
        picture.fill(Qt::darkGreen);
    }
    QSystemTrayIcon icon{QIcon(picture)};
    icon.setToolTip(QStringLiteral("tray floor"));
    icon.show();
    return QApplication::exec();
}
