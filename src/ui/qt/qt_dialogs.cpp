// Message boxes and the save dialog. Each runs a local loop of its own instead of
// QDialog::exec(), whose application-wide block would freeze the tray menu and the
// forms the model leaves enabled; the model has disabled the forms it means to.

#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_form_window.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

namespace {

QMessageBox::StandardButton toQt(MessageButton button) {
    switch (button) {
        case MessageButton::Ok:
            return QMessageBox::Ok;
        case MessageButton::Cancel:
            return QMessageBox::Cancel;
        case MessageButton::Yes:
            return QMessageBox::Yes;
        case MessageButton::No:
            return QMessageBox::No;
        case MessageButton::None:
            break;
    }
    return QMessageBox::NoButton;
}

MessageButton fromQt(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return MessageButton::Ok;
        case QMessageBox::Cancel:
            return MessageButton::Cancel;
        case QMessageBox::Yes:
            return MessageButton::Yes;
        case QMessageBox::No:
            return MessageButton::No;
        default:
            return MessageButton::None;
    }
}

QMessageBox::Icon toQt(MessageType type) {
    switch (type) {
        case MessageType::Warning:
            return QMessageBox::Warning;
        case MessageType::Error:
            return QMessageBox::Critical;
        case MessageType::Information:
            return QMessageBox::Information;
        case MessageType::Confirmation:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A box without a cancel button cannot be dismissed by Escape or its close box: one of
// its buttons must be pressed.
class NoEscape final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            return true;
        }
        if (event->type() == QEvent::Close && watched == parent()) {
            event->ignore();
            return true;
        }
        return false;
    }
};

// Remembers the innermost dialog for the duration of its loop.
class ModalDialogScope {
  public:
    ModalDialogScope(QPointer<QWidget>& slot, QWidget* dialog) : slot_(slot), previous_(slot) {
        slot_ = dialog;
    }
    ~ModalDialogScope() { slot_ = previous_; }
    ModalDialogScope(const ModalDialogScope&) = delete;
    ModalDialogScope& operator=(const ModalDialogScope&) = delete;

  private:
    QPointer<QWidget>& slot_;
    QPointer<QWidget> previous_;
};

bool terminated() {
    return Application::exists() && Application::instance().terminated();
}

}  // namespace

MessageButton QtBackend::messageBox(const MessageBoxSpec& spec) {
    if (terminated()) {
        return MessageButton::None;
    }
    QMessageBox box(toQt(spec.type), toQString(spec.caption), toQString(spec.text));
    box.setObjectName(QStringLiteral("messageBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::NonModal);
    if (spec.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (QAbstractButton* button = box.button(toQt(spec.defaultButton))) {
        box.setDefaultButton(static_cast<QPushButton*>(button));
    }
    NoEscape noEscape(&box);
    // Only a box that can be cancelled has a close box, which cancels it.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (QAbstractButton* button = box.button(toQt(spec.cancelButton))) {
        box.setEscapeButton(button);
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    } else {
        box.installEventFilter(&noEscape);
    }
    box.setWindowFlags(flags);

    std::optional<MessageButton> answer;
    QObject::connect(&box, &QMessageBox::buttonClicked, &box,
                     [&](QAbstractButton* button) { answer = fromQt(box.standardButton(button)); });
    ModalDialogScope scope(modalDialog_, &box);
    box.show();
    raiseAndActivate(box);
    // Ends when a button is pressed (Escape presses the cancel button) or the program
    // is asked to end, which closes the box at once.
    while (!answer && !terminated()) {
        waitForEvents(spec.caption);
        if (!box.isVisible() && !answer) {
            answer = fromQt(box.standardButton(box.clickedButton()));
        }
    }
    box.removeEventFilter(&noEscape);
    box.hide();
    return answer.value_or(MessageButton::None);
}

std::optional<std::string> QtBackend::executeSaveDialog(SaveDialog& dialog) {
    if (terminated()) {
        return std::nullopt;
    }
    QWidget* parent = nullptr;
    QFileDialog box(parent, toQString(dialog.title));
    box.setObjectName(QStringLiteral("saveDialog"));
    box.setWindowModality(Qt::NonModal);
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog: a desktop's native one would run its own application-wide loop.
    box.setOption(QFileDialog::DontUseNativeDialog, true);
    // An existing file is replaced without a question.
    box.setOption(QFileDialog::DontConfirmOverwrite, true);
    QString extension = toQString(dialog.defaultExt);
    while (extension.startsWith(QLatin1Char('*')) || extension.startsWith(QLatin1Char('.'))) {
        extension.remove(0, 1);
    }
    box.setDefaultSuffix(extension);
    if (!dialog.filter.empty()) {
        box.setNameFilter(toQString(dialog.filter));
    }
    box.selectFile(toQString(dialog.fileName));
    if (!dialog.enableSizing) {
        box.setSizeGripEnabled(false);
    }

    std::optional<int> result;
    QObject::connect(&box, &QDialog::finished, &box, [&](int code) { result = code; });
    ModalDialogScope scope(modalDialog_, &box);
    box.show();
    raiseAndActivate(box);
    while (!result && !terminated()) {
        waitForEvents(dialog.title);
    }
    box.hide();
    if (!result || *result != QDialog::Accepted || box.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return toStdString(box.selectedFiles().front());
}

}  // namespace zr::ui::qt
