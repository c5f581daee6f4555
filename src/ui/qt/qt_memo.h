#pragma once

#include <QWidget>

namespace zr::ui {
class Memo;
}

namespace zr::ui::qt {

class ControlView;
class QtBackend;

// A read-only (or editable) multi-line text on QPlainTextEdit, one paragraph per line of
// the model; lines added at the end are appended without rebuilding the text.
ControlView* createMemoView(QtBackend& backend, Memo& memo, QWidget* parent);

}  // namespace zr::ui::qt
