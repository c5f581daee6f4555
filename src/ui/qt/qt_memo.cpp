/*
 * Shows a model Memo in a QPlainTextEdit, one paragraph per model line. shown_ counts the model
 * lines on screen, so a line added at the end can go in through appendPlainText. Every other
 * change, and every style change, rebuilds the whole text from the model. A left-button release is
 * passed to the model as a click through the backend.
 */
#include "ui/qt/qt_memo.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>

#include "ui/controls.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

namespace {

class MemoView final : public QPlainTextEdit, public ControlView {
  public:
    MemoView(QtBackend& backend, Memo& model, QWidget* parent)
        : QPlainTextEdit(parent), ControlView(backend, model), memo_(model) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setUndoRedoEnabled(false);
    }
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int index) override {
        switch (property) {
            case Property::LinesReset:
                resetLines();
                break;
            case Property::LineAppended:
                // An empty text has no paragraph to append after.
                if (index == shown_ && index > 0 && index < memo_.lineCount()) {
                    // Example: 3 lines are shown and the model now holds 4, so index 3 is appended
                    // and shown_ becomes 4; index 0 on an empty text, or any gap, rebuilds the
                    // text.
                    appendPlainText(toQString(memo_.line(index)));
                    ++shown_;
                } else {
                    resetLines();
                }
                break;
            case Property::Style:
                syncKindAll();
                break;
            default:
                break;
        }
    }
    void syncKindAll() override {
        setReadOnly(memo_.readOnly());
        setVerticalScrollBarPolicy(memo_.verticalScrollBar() ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
        setLineWrapMode(memo_.wordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        resetLines();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QPlainTextEdit::mouseReleaseEvent(event);
        // Only the left button counts as a click, and it is reported after Qt has handled the
        // release.
        if (event->button() == Qt::LeftButton) {
            Memo& memo = memo_;
            backend_.deliver([&memo] { memo.click(); });
        }
    }

  private:
    void resetLines() {
        QStringList lines;
        lines.reserve(memo_.lineCount());
        for (const std::string& line : memo_.lines()) {
            lines.push_back(toQString(line));
        }
        // Joining with newlines makes each model line its own paragraph, and shown_ then matches
        // the model.
        setPlainText(lines.join(QLatin1Char('\n')));
        shown_ = memo_.lineCount();
    }

    Memo& memo_;
    int shown_ = 0;  // lines of the model shown
};

}  // namespace

ControlView* createMemoView(QtBackend& backend, Memo& memo, QWidget* parent) {
    return new MemoView(backend, memo, parent);
}

}  // namespace zr::ui::qt
