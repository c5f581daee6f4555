#include "qt_fixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <atomic>

namespace zr::ui::qt::testing {

namespace {

int argc = 1;
char programName[] = "test_qt";
char* argv[] = {programName, nullptr};
std::unique_ptr<Backend> theBackend;

// A test that hangs longer than this is ended; its own checks then fail.
constexpr int kWatchdogMs = 60000;

std::atomic<int> raiseReports{0};
QtMessageHandler qtHandler = nullptr;

// The offscreen platform has no stacking order and says so for every raise: the tests
// count those reports instead of printing them.
void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text == QLatin1String("This plugin does not support raise()")) {
        ++raiseReports;
        return;
    }
    if (qtHandler != nullptr) qtHandler(type, context, text);
}

}  // namespace

int raisesReported() {
    return raiseReports.load();
}

QtBackend& backend() {
    if (!theBackend) {
        qtHandler = qInstallMessageHandler(filterMessages);
        theBackend = createQtBackend(argc, argv);
    }
    return static_cast<QtBackend&>(*theBackend);
}

void releaseBackend() {
    theBackend.reset();
}

QtTest::QtTest() {
    app.setTitle("Zu Rodidaziz Uzovavu");
    watchdog_ = new QTimer();
    watchdog_->setSingleShot(true);
    QObject::connect(watchdog_, &QTimer::timeout, [this] {
        ADD_FAILURE() << "the test did not end within " << kWatchdogMs << " ms";
        app.terminate();
    });
    watchdog_->start(kWatchdogMs);
}

QtTest::~QtTest() {
    delete watchdog_;
    // Whatever the test left open is closed and its posted work is run down.
    QApplication::processEvents();
}

bool QtTest::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;  // bounds each wait of the loop
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() > timeout.count()) {
            return false;
        }
        qt.waitForEvents("test");
    }
    return true;
}

void QtTest::when(std::function<bool()> ready, std::function<void()> action) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, ready = std::move(ready), action = std::move(action)] {
                         if (!ready()) return;
                         poll->stop();
                         poll->deleteLater();
                         action();
                     });
    poll->start(5);
}

void QtTest::after(int ms, std::function<void()> action) {
    QTimer::singleShot(ms, qApp, std::move(action));
}

QMessageBox* QtTest::openMessageBox() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

QWidget& QtTest::widget(Control& control) {
    QWidget* shown = qt.widget(control);
    if (shown == nullptr) throw std::logic_error("no widget for " + control.name());
    return *shown;
}

FormWindow& QtTest::window(Form& form) {
    return qt.window(form);
}

void QtTest::click(QWidget& widget) {
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
}

}  // namespace zr::ui::qt::testing
