// A text picture of what the visible windows show, read from the widgets themselves:
// the end-to-end tests compare it with what the user should see.

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "ui/controls.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_form_window.h"
#include "ui/qt/qt_style.h"
#include "ui/qt/qt_tray.h"
#include "ui/tray_icon.h"

namespace zr::ui::qt {

namespace {

// Keeps each widget on one output line: a caption containing a line feed is written with a literal
// backslash and n in its place.
std::string oneLine(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return flat.toStdString();
}

// Writes one indented line for a control. The cast order matters: a QCheckBox is also a
// QAbstractButton, so it must be tested first for its check state to be shown. A widget of none of
// the listed kinds still gets a line carrying just its name.
void describe(std::ostream& out, const std::string& name, QWidget& w) {
    out << "  " << name;
    if (auto* box = qobject_cast<QCheckBox*>(&w)) {
        out << (box->isChecked() ? " [x] " : " [ ] ") << oneLine(box->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(&w)) {
        out << " button " << oneLine(button->text()) << (button->isEnabled() ? "" : " (disabled)");
    } else if (auto* label = qobject_cast<QLabel*>(&w)) {
        out << " label " << oneLine(label->text());
    } else if (auto* group = qobject_cast<QGroupBox*>(&w)) {
        out << " group " << oneLine(group->title());
    } else if (auto* bar = qobject_cast<QProgressBar*>(&w)) {
        out << " progress " << bar->value() << "/" << bar->maximum();
    } else if (auto* status = qobject_cast<QStatusBar*>(&w)) {
        // The status text comes from the first QLabel child found. Without one, the line ends
        // after "status".
        auto* panel = status->findChild<QLabel*>();
        out << " status " << (panel != nullptr ? oneLine(panel->text()) : std::string());
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(&w)) {
        out << " text";
        // Each text line gets its own indented "| " line, so even an empty editor yields one such
        // line.
        const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
        for (const QString& line : lines) out << "\n    | " << line.toStdString();
    } else if (auto* table = qobject_cast<QTableWidget*>(&w)) {
        out << " table";
        for (int row = 0; row < table->rowCount(); ++row) {
            out << "\n    row";
            for (int column = 0; column < table->columnCount(); ++column) {
                QTableWidgetItem* cell = table->item(row, column);
                // Empty cells are skipped entirely, so a row with no items prints just "row".
                if (cell == nullptr) continue;
                if (cell->flags() & Qt::ItemIsUserCheckable) {
                    out << (cell->checkState() == Qt::Checked ? " [x]" : " [ ]");
                }
                out << " " << cell->text().toStdString() << " |";
            }
        }
    }
    out << "\n";
}

}  // namespace

void QtBackend::writeSnapshot(const std::string& path) {
    // Visible windows are collected and sorted by form name, so the snapshot's order does not
    // depend on the iteration order of forms_.
    std::vector<std::pair<std::string, FormWindow*>> shown;
    for (auto& [form, entry] : forms_) {
        if (entry.window && entry.window->isVisible()) {
            shown.emplace_back(form->name(), entry.window.get());
        }
    }
    std::sort(shown.begin(), shown.end());
    std::ostringstream out;
    for (auto& [name, window] : shown) {
        Form* form = window->form();
        if (form == nullptr) continue;
        out << "window " << name << " \"" << window->windowTitle().toStdString() << "\" "
            << window->client().width() << "x" << window->client().height()
            << (form->enabled() ? "" : " (disabled)")
            << (window->isActiveWindow() ? " (active)" : "") << "\n";
        for (Control* control : form->controls()) {
            ControlView* view = window->view(*control);
            // isVisibleTo(window) drops controls that are hidden themselves or sit inside a hidden
            // parent.
            if (view != nullptr && view->widget().isVisibleTo(window)) {
                describe(out, control->name(), view->widget());
            }
        }
    }
    // Only a visible QMessageBox produces a line; any other kind of modal dialog leaves none.
    if (auto* box = qobject_cast<QMessageBox*>(modalDialog_.data());
        box != nullptr && box->isVisible()) {
        out << "message box \"" << box->windowTitle().toStdString() << "\" " << box->width() << "x"
            << box->height() << " " << oneLine(box->text()) << "\n";
    }
    for (auto& [icon, driver] : trays_) {
        out << "tray " << driver->state() << " hint \"" << oneLine(toQString(icon->hint()))
            << "\" last balloon \"" << oneLine(driver->lastBalloon()) << "\"\n";
    }
    // Written beside and renamed: a reader never sees half a snapshot.
    const std::string partial = path + ".part";
    {
        // The stream is scoped so the file is flushed and closed before the rename below.
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << out.str();
    }
    std::rename(partial.c_str(), path.c_str());
}

// Reads a one-shot command file. All its lines are read and the file removed before any command
// runs, so the same commands are not replayed on the next signal. Each line is split on white
// space into verb, form and name: "pictures" grabs every visible window, "answer" clicks a message
// box button by caption, and "click" clicks a menu item or button of a form.
void QtBackend::takeInput(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    file.close();
    std::remove(path.c_str());
    // The folder is the path up to and including its last slash: "/tmp/e2e/input" gives
    // "/tmp/e2e/". A path without a slash gives npos + 1, which wraps to 0, so the folder is empty
    // and pictures go to the working directory.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string verb, formName, name;
        words >> verb >> formName >> name;
        if (verb == "pictures") {
            // Written beside and renamed: a reader never sees half a picture.
            auto save = [&folder](QWidget& window, const std::string& fileName) {
                const QString target = QString::fromStdString(folder + fileName);
                if (window.grab().save(target + QLatin1String(".part"), "PNG")) {
                    std::rename((target + QLatin1String(".part")).toLocal8Bit().constData(),
                                target.toLocal8Bit().constData());
                }
            };
            for (auto& [form, entry] : forms_) {
                if (entry.window && entry.window->isVisible()) {
                    save(*entry.window, "e2e-" + form->name() + ".png");
                }
            }
            if (modalDialog_) {
                save(*modalDialog_, "e2e-message-box.png");
            }
            continue;
        }
        if (verb == "answer") {
            // The message box open now, answered with the button of that caption.
            if (auto* box = qobject_cast<QMessageBox*>(modalDialog_.data())) {
                for (QAbstractButton* button : box->buttons()) {
                    // Ampersands are stripped before comparing, so a "&Yes" button matches "Yes".
                    // The click is queued, so it runs later from the event loop rather than inside
                    // this handler.
                    if (button->text().remove(QLatin1Char('&')).toStdString() == formName) {
                        QMetaObject::invokeMethod(button, &QAbstractButton::click,
                                                  Qt::QueuedConnection);
                    }
                }
            }
            continue;
        }
        // Any other verb is ignored, as is a blank line, whose verb stays empty.
        if (verb != "click") continue;
        for (auto& [form, entry] : forms_) {
            if (form->name() != formName) continue;
            Form* target = const_cast<Form*>(form);
            // A menu item of that name is preferred over a control of the same name. A control
            // that is not a button is ignored.
            MenuItem* item = target->menu() != nullptr ? target->menu()->find(name) : nullptr;
            Control* control = target->findControl(name);
            if (item != nullptr) {
                // The click is handed to deliverLater for the target form instead of being run
                // inside this loop. The captured raw pointer must still be valid when it runs.
                deliverLater(target, [item] { item->click(); });
            } else if (control != nullptr && control->kind() == ControlKind::Button) {
                auto* button = static_cast<Button*>(control);
                deliverLater(target, [button] { button->click(); });
            }
        }
    }
}

// Does nothing when the backend is not a QtBackend.
void takeInputOnSignal(Backend& backend, const std::string& path) {
    if (auto* qtBackend = dynamic_cast<QtBackend*>(&backend)) {
        qtBackend->takeInputOnSignal(path);
    }
}

// Does nothing when the backend is not a QtBackend.
void writeSnapshotsOnSignal(Backend& backend, const std::string& path) {
    if (auto* qtBackend = dynamic_cast<QtBackend*>(&backend)) {
        qtBackend->writeSnapshotsOnSignal(path);
    }
}

}  // namespace zr::ui::qt
